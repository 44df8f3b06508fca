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
#include "town_packages.hpp"

namespace {

using namespace hm;

// The ground and the families come as two separate packages, and the household count affects only
// the second.
app::AppContext families_context(std::size_t households) {
    return bench_support::bench_context({bench_support::ground_package(), bench_support::families_package(households)});
}

void BM_ProbeQuery(benchmark::State& state, const char* word) {
    app::AppContext ctx = families_context(360);
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    // The loaded town is tested before the loop because the counter at the end dereferences it.
    if (!screen->sim.town) std::abort();
    // The game is not updated between iterations, so every query sees the same town.
    for (auto _ : state) benchmark::DoNotOptimize(app::probe_query(*screen, word, std::nullopt));
    // This is the length of the citizen list, without a look at whether an entry is alive.
    state.counters["citizens"] = static_cast<double>(screen->sim.town->citizens.size());
}
// The second argument only names the variant in the report; the string after it is the word passed
// to the query.
BENCHMARK_CAPTURE(BM_ProbeQuery, town, "town")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProbeQuery, buildings, "buildings")->Unit(benchmark::kMicrosecond);

}  // namespace
