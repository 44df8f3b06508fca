// The game frame: one update at speed index 3 on the demo-sized town and on
// a town of about 300 citizens, with its steps and without them (a paused
// update: the frame's own overhead); the headless digest run's updates per
// second on the same towns; hud_update on a town of about 1,000 citizens.
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/headless/headless_run.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/testkit/game_world.hpp"

namespace {

using namespace hm;

// The new-game data with `households` founding families of two adults and
// up to two children.
app::AppContext town_context(std::size_t households) {
    datagen::ResourceSet set;
    datagen::put_new_game(set, 128);
    // With 0 the start condition from put_new_game stays; otherwise one with the requested
    // families is put under the start condition's key after it.
    if (households > 0) {
        formats::MapGenerator start = datagen::new_game_start_condition();
        start.start_households.assign(households, formats::StartHousehold{true, 2});
        set.put(datagen::kNewGameStartCondition, datagen::make_map_generator(start));
    }
    auto [ground_name, ground] = testkit::game_ground_package();
    std::vector<app::BasePackage> packages{{ground_name, std::move(ground)}, {"data0.pkg", set.package()}};
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) std::abort();
    return std::move(*made);
}

// The first argument is the number of founding families, the second whether the simulation steps
// (1) or is paused (0). One screen serves all iterations, so an unpaused town goes on living from
// one update to the next, and the difference between the paused and unpaused times is the cost of
// the steps.
void BM_GameUpdate(benchmark::State& state) {
    app::AppContext ctx = town_context(static_cast<std::size_t>(state.range(0)));
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    screen->speed_index = 3;
    screen->paused = state.range(1) == 0;
    for (auto _ : state) {
        // The loop context is made anew for each update, so its small cost is part of the figure.
        app::LoopContext l = app::loop_context(ctx);
        benchmark::DoNotOptimize(app::game_frame_update(*screen, l, 1.0f / 60.0f));
    }
    // Counted after the loop, so it shows the living at the end of the run; a screen without a
    // town reports 0.
    std::size_t citizens = 0;
    if (screen->sim.town)
        for (const auto& c : screen->sim.town->citizens) citizens += c.alive ? 1 : 0;
    state.counters["citizens"] = static_cast<double>(citizens);
    state.SetLabel(state.range(1) == 0 ? "frame only (paused)" : "with 10 steps");
}
BENCHMARK(BM_GameUpdate)->Args({0, 0})->Args({0, 1})->Args({110, 0})->Args({110, 1})->Unit(benchmark::kMicrosecond);

void BM_HeadlessDigestRun(benchmark::State& state) {
    app::AppContext ctx = town_context(static_cast<std::size_t>(state.range(0)));
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    auto bytes = app::game_save_bytes(*screen, *ctx.resources);
    if (!bytes) std::abort();
    auto file = sim::parse_save_file(*bytes);
    if (!file) std::abort();
    // The save is parsed once and shared as const, so each iteration can start a fresh screen from
    // it without parsing again. The time therefore holds the load and the updates but not the
    // parsing.
    const app::SharedSave save = std::make_shared<const sim::SaveFile>(std::move(*file));
    // 60 updates of 1/60 second each cover one second of frame time.
    constexpr std::uint32_t kUpdates = 60;
    for (auto _ : state) {
        auto digests = app::run_game_headless_digest(ctx, app::game_screen_new(save), kUpdates, 1.0f / 60.0f, 60);
        benchmark::DoNotOptimize(digests);
    }
    // The rate is all updates over the elapsed time: 10 iterations count as 600 updates, with each
    // iteration's load included in the time.
    state.counters["updates/s"] = benchmark::Counter(static_cast<double>(kUpdates) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.SetLabel("60 updates at speed 3, with the load and two digests");
}
BENCHMARK(BM_HeadlessDigestRun)->Arg(0)->Arg(110)->Unit(benchmark::kMillisecond);

void BM_HudUpdate(benchmark::State& state) {
    app::AppContext ctx = town_context(static_cast<std::size_t>(state.range(0)));
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    // No game update runs between the calls, so this measures the HUD over a town that the loop
    // itself does not step.
    for (auto _ : state) benchmark::DoNotOptimize(app::hud_update(*screen));
    std::size_t citizens = 0;
    if (screen->sim.town)
        for (const auto& c : screen->sim.town->citizens) citizens += c.alive ? 1 : 0;
    state.counters["citizens"] = static_cast<double>(citizens);
}
// 360 families of two adults give 720 adults, and the children bring the town to about 1,000.
BENCHMARK(BM_HudUpdate)->Arg(360)->Unit(benchmark::kMicrosecond);

}  // namespace
