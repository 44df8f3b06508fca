// The game screen's town and buildings probes on a town of about 1,000
// citizens (360 founding families of two adults and up to two children).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/queries/queries.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/testkit/game_world.hpp"

namespace {

using namespace hm;

app::AppContext families_context(std::size_t households) {
    datagen::ResourceSet set;
    datagen::put_new_game(set, 128);
    formats::MapGenerator start = datagen::new_game_start_condition();
    start.start_households.assign(households, formats::StartHousehold{true, 2});
    set.put(datagen::kNewGameStartCondition, datagen::make_map_generator(start));
    auto [ground_name, ground] = testkit::game_ground_package();
    std::vector<app::BasePackage> packages{{ground_name, std::move(ground)}, {"data0.pkg", set.package()}};
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) std::abort();
    return std::move(*made);
}

void BM_ProbeQuery(benchmark::State& state, const char* word) {
    app::AppContext ctx = families_context(360);
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    if (!screen->sim.town) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(app::probe_query(*screen, word, std::nullopt));
    state.counters["citizens"] = static_cast<double>(screen->sim.town->citizens.size());
}
BENCHMARK_CAPTURE(BM_ProbeQuery, town, "town")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProbeQuery, buildings, "buildings")->Unit(benchmark::kMicrosecond);

}  // namespace
