// The tools under the pointer on the demo town: placement_preview_update per
// pointer move on the demo town and on the town grown to 5,000 placed
// entities, with a ghost change (a new cell each move: the town's model
// instances are rebuilt whole, a known cost) and without (the same cell);
// drag_tool_update per move of a removal's 256 × 256 area drag and of a
// road drag of about 200 cells, on a new-game map of 256 cells a side.
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/tools/drag/drag.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/testkit/game_world.hpp"

namespace {

using namespace hm;

// The demo data (a map of 64 cells a side), or with `side` above 0 the
// new-game data on a map of that side, with a road and a removal template.
app::AppContext demo_with_drag_tools(std::int32_t side = 0) {
    const std::span<const std::uint8_t> demo = app::demo_package();
    auto [ground_name, ground] = testkit::game_ground_package();
    datagen::ResourceSet set;
    if (side > 0) datagen::put_new_game(set, side);
    datagen::put_template(set, "Template\\Road.rsc", 0,
                          {{"createroad", datagen::make_description(formats::CreateRoadDescription{1, std::nullopt})}});
    formats::CreateRemovalDescription removal;
    removal.demolish = true;
    datagen::put_template(set, "Template\\Remove.rsc", 0, {{"createremoval", datagen::make_description(removal)}});
    std::vector<app::BasePackage> packages{{ground_name, std::move(ground)}};
    if (side == 0) packages.push_back({"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())});
    packages.push_back({"patch0.pkg", set.package()});
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) std::abort();
    return std::move(*made);
}

struct Bench {
    app::AppContext ctx;
    std::unique_ptr<app::GameScreen> screen = app::game_screen_new(sim::new_game_params_default());
    std::optional<app::Cell> cell;
    app::ToolServices services = app::game_tool_services();
    explicit Bench(std::int32_t side = 0) : ctx(demo_with_drag_tools(side)) {
        app::LoopContext loop = app::loop_context(ctx);
        app::load_world(*screen, loop, app::JobThreads{1});
        if (!screen->sim.town) std::abort();
        services.pointer_cell = [this](const app::GameScreen&, app::Cell) { return cell; };
    }
    void start(std::string_view name) {
        auto started = std::visit([](auto&& r) -> app::CommandOutcome { return std::move(r); },
                                  sim::apply_player_command(screen->sim, *ctx.resources,
                                                            sim::PlayerCommand{sim::player_command::StartTool{std::string(name)}}));
        if (auto* placement = std::get_if<sim::command_result::PlacementToolStarted>(&started)) {
            // The demo's buildings have no model of their own: a ghost to rebuild.
            placement->tool.models.variants = {{std::nullopt, {std::string("Models/Hut.gm")}}};
            placement->tool.model_bounds = {sim::ModelBounds{true, {-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 2.0f}}};
            placement->tool.variant = 0;
        }
        app::LoopContext loop = app::loop_context(ctx);
        app::choose_tool(*screen, loop, name, std::move(started), services);
    }
};

void BM_PlacementPreviewPerMove(benchmark::State& state) {
    Bench b;
    game::Town& town = *b.screen->sim.town;
    const game::PlacedEntity copy = town.placed.front();
    while (static_cast<std::int64_t>(town.placed.size()) < state.range(0)) town.placed.push_back(copy);
    b.start("Template\\WoodcuttersHut.rsc");
    const auto [sx, sy] = town.start_cell;
    const bool moving = state.range(1) != 0;
    std::int32_t i = 0;
    for (auto _ : state) {
        b.cell = app::Cell{sx - 8 + (moving ? (i++ % 2) : 0), sy + 8};
        app::LoopContext loop = app::loop_context(b.ctx);
        app::placement_preview_update(*b.screen, loop, b.services);
    }
    state.counters["placed"] = static_cast<double>(town.placed.size());
    state.SetLabel(moving ? "a new cell each move: the ghost changes" : "the same cell: no ghost change");
}
BENCHMARK(BM_PlacementPreviewPerMove)->Args({0, 0})->Args({0, 1})->Args({5000, 0})->Args({5000, 1})->Unit(benchmark::kMicrosecond);

// Arg 0: a removal's area of 256 × 256 cells, corner to corner of the
// new-game map of that side; 1: a road of about 200 cells (100 east, 100
// north) on the same map. Each move swaps between two end cells, so each one
// is a new end.
void BM_DragToolUpdatePerMove(benchmark::State& state) {
    Bench b(256);
    const bool road = state.range(0) == 1;
    b.start(road ? "Template\\Road.rsc" : "Template\\Remove.rsc");
    const std::int32_t side = static_cast<std::int32_t>(b.screen->sim.town->town_map.side());
    const app::Cell from = road ? app::Cell{10, 10} : app::Cell{0, 0};
    const app::Cell to = road ? app::Cell{std::min(110, side - 1), std::min(110, side - 1)} : app::Cell{side - 1, side - 1};
    b.cell = from;
    app::LoopContext loop = app::loop_context(b.ctx);
    app::drag_tool_update(*b.screen, loop, app::DragPointer::Down, b.services);
    std::int32_t i = 0;
    for (auto _ : state) {
        b.cell = app::Cell{to.first - (i++ % 2), to.second};
        app::LoopContext l = app::loop_context(b.ctx);
        app::drag_tool_update(*b.screen, l, app::DragPointer::Moved, b.services);
    }
    state.counters["map side"] = side;
    state.SetLabel(road ? "a road of about 200 cells" : "an area across the whole map");
}
BENCHMARK(BM_DragToolUpdatePerMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
