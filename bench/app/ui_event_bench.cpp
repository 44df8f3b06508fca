// The game screen's UI event routing: one click that no window above them
// takes, walked past the pause menu's, the follow window's, the ribbon's and
// the toolbar's checks to twenty open entity windows (the way of a click on
// a utility window). A click is rare, but it must not be felt: aim under
// 50 µs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/gameplay/script/script.hpp"
#include "hm/app/gameplay/ui_events/ui_events.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/testkit/game_world.hpp"
#include "town_packages.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/tree/tree.hpp"

namespace {

using namespace hm;

constexpr std::size_t kWindows = 20;

void BM_UiEventPastTwentyEntityWindows(benchmark::State& state) {
    app::AppContext ctx = bench_support::demo_bench_context();
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    app::enter_game_session_ui(*screen, loop);
    if (!screen->sim.town || !screen->dialog_stack) std::abort();
    // Every citizen's window, then the buildings', pinned so that each stays.
    std::vector<app::EntityKey> keys;
    for (std::uint64_t c = 0; c < screen->sim.town->citizens.size(); ++c) keys.push_back({app::kCitizenKey, c});
    for (std::uint64_t e = 0; e < screen->sim.town->placed.size(); ++e)
        if (screen->sim.town->placed[e].alive != 0) keys.push_back({app::kPlacedEntityKey, e});
    for (const app::EntityKey& key : keys) {
        if (screen->entity_windows.windows.size() == kWindows) break;
        app::open_entity_info(screen->entity_windows, ctx.ui, *screen->dialog_stack, *ctx.resources, screen->sim, key);
        for (app::EntityWindow& w : screen->entity_windows.windows) w.pinned = true;
    }
    // The start town has fewer entities than that: sheds make up the rest.
    for (int tries = 0; screen->entity_windows.windows.size() < kWindows && tries < 40; ++tries) {
        if (!app::run_script(*screen, loop, "place Template\\Shed.rsc")) continue;
        const app::EntityKey shed{app::kPlacedEntityKey, screen->sim.town->placed.size() - 1};
        app::open_entity_info(screen->entity_windows, ctx.ui, *screen->dialog_stack, *ctx.resources, screen->sim, shed);
        for (app::EntityWindow& w : screen->entity_windows.windows) w.pinned = true;
    }
    if (screen->entity_windows.windows.size() != kWindows) {
        std::fprintf(stderr, "%zu entity windows open, not %zu\n", screen->entity_windows.windows.size(), kWindows);
        std::abort();
    }
    // A control of a window that none of these is.
    const ui::NodeId elsewhere = ui::push_node(ctx.ui, ui::make_node(ui::GroupNode{}));
    for (auto _ : state) {
        app::LoopContext l = app::loop_context(ctx);
        benchmark::DoNotOptimize(app::game_ui_event(*screen, l, ui::clicked_event(elsewhere)));
    }
    state.counters["windows"] = static_cast<double>(screen->entity_windows.windows.size());
}
BENCHMARK(BM_UiEventPastTwentyEntityWindows)->Unit(benchmark::kMicrosecond);

}  // namespace
