// The town digest that lockstep games, the relay's game, recordings and the
// headless tools take every digest interval: the demo town written as its new
// game's save would hold it, encoded and checksummed, a day, a month and a
// year after it was founded. The label shows the digest itself, so that two
// builds can be seen to agree.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <fmt/format.h>
#include <vector>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace {

using namespace hm;

void BM_TownDigestDemoTown(benchmark::State& state) {
    const std::span<const std::uint8_t> demo = app::demo_package();
    std::vector<app::BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto context = app::headless_context(std::move(packages), std::nullopt);
    if (!context) std::abort();
    const formats::ResourceIndex& resources = *context->resources;
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = app::new_town_simulation(resources, params);
    if (!game) std::abort();
    app::run_steps(game->sim, resources, params, static_cast<std::uint64_t>(state.range(0)));
    sim::SimStringTables texts(resources);
    const sim::NewGameSaveInput input = app::as_new_game(game->sim, game->map, params);
    std::uint32_t crc = 0;
    for (auto _ : state) {
        const auto digest = sim::town_digest(game->sim, resources, texts, input, 0);
        if (!digest) std::abort();
        crc = digest->crc;
        benchmark::DoNotOptimize(crc);
    }
    state.SetLabel(fmt::format("crc {:08x}", crc));
    state.counters["citizens"] = static_cast<double>(game->sim.town->citizens.size());
    state.counters["placed"] = static_cast<double>(game->sim.town->placed.size());
}
// A day (600 steps), a month (18,000) and a year (216,000) after the founding.
BENCHMARK(BM_TownDigestDemoTown)->Arg(600)->Arg(18000)->Arg(216000)->Unit(benchmark::kMillisecond);

}  // namespace
