// The frame's whole view, sound and light refresh of one update (decals,
// particles, weather, models, marks, icons, minimap, sprite sheets, music,
// ambience, step sounds, listener and light) on the demo town and on a town
// of about 1,000 citizens: an update where the steps changed nothing, and
// one where they changed the town (models and minimap rebuilt).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <span>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/refresh/refresh.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/testkit/game_world.hpp"
#include "town_packages.hpp"

namespace {

using namespace hm;

constexpr float kDt = 1.0f / 60.0f;

// The demo data (households 0), or the new-game data with that many founding
// families of two adults and up to two children.
app::AppContext refresh_context(std::size_t households) {
    if (households == 0) return bench_support::bench_context({bench_support::demo_data_package()});
    return bench_support::bench_context({bench_support::ground_package(), bench_support::families_package(households)});
}

void BM_RefreshUpdate(benchmark::State& state) {
    app::AppContext ctx = refresh_context(static_cast<std::size_t>(state.range(0)));
    sim::NewGameParams params = sim::new_game_params_default();
    if (state.range(0) == 0) params.start_condition = sim::kDefaultStartCondition;
    auto screen = app::game_screen_new(params);
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    if (!screen->sim.town || !screen->world_view) std::abort();
    const bool changed = state.range(1) != 0;
    for (auto _ : state) {
        app::LoopContext l = app::loop_context(ctx);
        app::refresh_views(*screen, l, kDt, 10, changed, false);
        app::refresh_marks_and_sprites(*screen, l, changed);
        app::refresh_audio(*screen, l, kDt);
        app::refresh_lighting(*screen, l);
        benchmark::DoNotOptimize(screen->world_view->lighting);
    }
    std::size_t citizens = 0;
    for (const auto& c : screen->sim.town->citizens) citizens += c.alive ? 1 : 0;
    state.counters["citizens"] = static_cast<double>(citizens);
    state.SetLabel(std::string(state.range(0) == 0 ? "demo town" : "new town") +
                   (changed ? ", town changed" : ", nothing changed"));
}
BENCHMARK(BM_RefreshUpdate)->Args({0, 0})->Args({0, 1})->Args({360, 0})->Args({360, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
