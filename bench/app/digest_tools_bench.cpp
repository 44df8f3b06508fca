// --sim-digest's run: updates a second at speed index 3 from the save's bytes
// (parsed, loaded, entered and run), on the demo town and on the demo data
// with about 300 citizens.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/digest_tools.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"

namespace {

using namespace hm;

// The built-in demo data, with `households` founding families in place of
// its own when not 0.
app::AppContext digest_town_context(std::size_t households) {
    const std::span<const std::uint8_t> demo = app::demo_package();
    std::vector<app::BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    // With 0 the demo package stands alone; otherwise a second package follows it that carries
    // nothing but a start condition.
    if (households > 0) {
        datagen::ResourceSet set;
        formats::MapGenerator start = datagen::new_game_start_condition();
        // assign drops whatever families the start condition came with and puts in `households`
        // equal ones.
        start.start_households.assign(households, formats::StartHousehold{true, 2});
        set.put(datagen::kNewGameStartCondition, datagen::make_map_generator(start));
        packages.push_back({"patch0.pkg", set.package()});
    }
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) std::abort();
    return std::move(*made);
}

// Loading the world and saving it happen once, before the loop, so the time covers only
// run_sim_digest, which starts from the same bytes in every iteration.
void BM_SimDigestTool(benchmark::State& state) {
    app::AppContext ctx = digest_town_context(static_cast<std::size_t>(state.range(0)));
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    auto bytes = app::save_game(*screen, *ctx.resources, {}, {}, std::nullopt, std::nullopt);
    if (!bytes) std::abort();
    constexpr std::uint32_t kUpdates = 120;
    std::size_t citizens = 0;
    for (auto _ : state) {
        auto digests = app::run_sim_digest(ctx, *bytes, kUpdates, 60);
        if (!digests) std::abort();
        // back() needs at least one digest in the result; the count kept is that of the last
        // digest of the last iteration.
        citizens = digests->back().citizens;
        benchmark::DoNotOptimize(digests);
    }
    // kIsRate divides the total by the elapsed time: 10 iterations are 1,200 updates, and over 5
    // seconds that reads 240. Parsing and loading the save count in that time, so this is lower
    // than the rate of the bare updates.
    state.counters["updates/s"] = benchmark::Counter(
        static_cast<double>(kUpdates) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["citizens"] = static_cast<double>(citizens);
}
BENCHMARK(BM_SimDigestTool)->Arg(0)->Arg(110)->Unit(benchmark::kMillisecond);

}  // namespace
