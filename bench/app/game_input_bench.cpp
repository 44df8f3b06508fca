// The game screen's input: one pointer move with the house's placement tool
// active on the demo town (the path every move of the mouse takes while a
// building is being placed). It should take a few microseconds at most, far
// below an update's 16 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <span>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/input/input.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/testkit/game_world.hpp"
#include "town_packages.hpp"

namespace {

using namespace hm;

void BM_PointerMoveWithPlacementTool(benchmark::State& state) {
    app::AppContext ctx = bench_support::demo_bench_context();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto screen = app::game_screen_new(std::move(params));
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    screen->dialog_stack = app::new_dialog_state(ctx.ui);
    const sim::CommandResult started =
        sim::apply_player_command(screen->sim, *ctx.resources, sim::player_command::StartTool{"Template\\House.rsc"});
    const auto* tool = std::get_if<sim::command_result::PlacementToolStarted>(&started);
    if (tool == nullptr) std::abort();
    screen->tool = tool->tool;
    std::int32_t x = 0;
    for (auto _ : state) {
        x = (x + 7) % 1280;
        app::LoopContext l = app::loop_context(ctx);
        benchmark::DoNotOptimize(app::input_event(*screen, l, app::PointerMoved{x, 360}));
    }
}
BENCHMARK(BM_PointerMoveWithPlacementTool)->Unit(benchmark::kMicrosecond);

}  // namespace
