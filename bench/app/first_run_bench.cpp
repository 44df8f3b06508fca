// The default run on the built-in demo data: the new town made, run for a
// game month, saved and reported on (the executable's run without the file
// write and the printing).
#include <benchmark/benchmark.h>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace {

void BM_FirstRun(benchmark::State& state) {
    const std::span<const std::uint8_t> demo = hm::app::demo_package();
    for (auto _ : state) {
        std::vector<hm::app::BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
        auto context = hm::app::headless_context(std::move(packages), std::nullopt);
        hm::sim::NewGameParams params = hm::sim::new_game_params_default();
        params.start_condition = hm::sim::kDefaultStartCondition;
        auto game = hm::app::new_town_simulation(*context->resources, params);
        hm::app::run_steps(game->sim, *context->resources, params, hm::app::kNewTownSteps);
        auto file = hm::app::new_town_save_file(*game, *context->resources, params);
        benchmark::DoNotOptimize(file);
        benchmark::DoNotOptimize(hm::app::town_report(game->sim, *context->resources,
                                                      hm::app::as_new_game(game->sim, game->map, params),
                                                      hm::app::kNewTownSteps));
    }
}
BENCHMARK(BM_FirstRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
