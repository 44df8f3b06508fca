// Player commands: one queued town command, starting a drag tool and a
// placement tool, and the path tool's query for 50 workers on a 256-cell map.
#include <benchmark/benchmark.h>

#include "hm/formats/economy/drag.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm;
namespace pc = sim::player_command;

// Finishes a kit town and moves it into a simulation. The paths are refreshed while the kit still
// holds the town, so buildings and citizens must be added before this call; later changes go
// through s.town.
sim::SimState kit_sim(testkit::TownKit& kit) {
    kit.refresh_paths();
    sim::SimState s;
    s.terrain = kit.heights();
    s.town = std::move(kit.town());
    return s;
}

// Mounts one template for each kind of tool: the road carries a createroad description and the
// hall a createplaced one. That record is what sets the two StartTool benchmarks apart, as both
// run the same code below.
formats::ResourceIndex tool_resources() {
    testkit::ResourceSet set;
    testkit::put_template(set, "Template/Road.rsc", 0, {});
    testkit::put_template(set, "Template/Hall.rsc", 0, {});
    formats::CreateRoadDescription road;
    road.road_kind = 1;
    set.put("Template/Road.rsc:createroad", testkit::make_description(road));
    set.put("Template/Road.rsc:map", testkit::make_map_description({0x103, "", false, false, false, 0}));
    formats::CreatePlacedDescription placed;
    placed.mask = 4;
    placed.width = 3;
    placed.height = 3;
    set.put("Template/Hall.rsc:createplaced", testkit::make_description(placed));
    // The pattern has three rows of three cells, in step with the width and height of 3 given
    // above; change them together.
    set.put("Template/Hall.rsc:map", testkit::make_map_description({2, "xxx\nx.x\nxxx\n", false, false, false, 0}));
    formats::ModelDescription model;
    for (int v = 0; v < 3; ++v) model.variants.push_back({std::nullopt, {std::string("Models/Hall.gm")}});
    set.put("Template/Hall.rsc:model", testkit::make_model_description(model));
    return set.mount();
}

void BM_QueuedTownCommand(benchmark::State& state) {
    testkit::TownKit kit(16);
    sim::SimState s = kit_sim(kit);
    // Makes indices 0 to 3 exist, so the 2 in the command lies inside the list.
    s.town->placed.resize(4);
    const formats::ResourceIndex resources;
    const sim::PlayerCommand command = pc::Town{game::command::SetLimit{2, 5}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim::apply_player_command(s, resources, command));
        // No step runs here to empty the queue, so it is cleared at 4,096 entries. Otherwise its
        // size would grow with the iteration count, and the cost of one clear is spread over
        // thousands of commands.
        if (s.town->changes.commands.size() >= 4096) s.town->changes.commands.clear();
    }
}
BENCHMARK(BM_QueuedTownCommand)->Unit(benchmark::kNanosecond);

// Shared body of the two tool benchmarks. The simulation is kept between iterations, so from the
// second one on the command reaches a state where the same tool has already been started.
void start_tool(benchmark::State& state, const char* name) {
    testkit::TownKit kit(16);
    sim::SimState s = kit_sim(kit);
    const formats::ResourceIndex resources = tool_resources();
    const sim::PlayerCommand command = pc::StartTool{name};
    for (auto _ : state) benchmark::DoNotOptimize(sim::apply_player_command(s, resources, command));
}
void BM_StartToolDrag(benchmark::State& state) { start_tool(state, "Template/Road.rsc"); }
void BM_StartToolPlacement(benchmark::State& state) { start_tool(state, "Template/Hall.rsc"); }
BENCHMARK(BM_StartToolDrag)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartToolPlacement)->Unit(benchmark::kMicrosecond);

// 50 workers of one workplace, each living in one of ten huts spread over
// a 16 × 16 map.
void BM_PathToolQuery50Workers(benchmark::State& state) {
    testkit::TownKit kit(16);
    const auto hut = kit.building("hut", 1, 1);
    std::vector<game::EntityId> homes;
    // Two rows of five huts: x runs 1, 4, 7, 10, 13, at y = 1 for the first five and y = 14 for
    // the rest. For example, i = 7 stands at (7, 14).
    for (std::int32_t i = 0; i < 10; ++i) homes.push_back(kit.place(hut, 1 + (i % 5) * 3, i < 5 ? 1 : 14));
    const game::EntityId work = kit.place(hut, 8, 8);
    auto& workplace = kit.town().professions.workplaces[work];
    workplace.profession = 0;
    for (std::int32_t i = 0; i < 50; ++i) {
        const game::CitizenIndex c = kit.add_citizen(2, 2);
        // Fifty workers over ten huts makes five to a home. The workplace link is set from both
        // sides, in the citizen's record and in the workplace's list of workers, and the two must
        // agree.
        kit.town().agents.citizen_records[c].home = homes[static_cast<std::size_t>(i % 10)];
        kit.town().agents.citizen_records[c].workplace = work;
        workplace.workers.push_back(c);
    }
    sim::SimState s = kit_sim(kit);
    for (auto _ : state) {
        // A new tool each time, so no query starts with the cells of the one before.
        sim::PathTool tool;
        sim::path_tool_query(tool, s, sim::path_target::Placed{work});
        benchmark::DoNotOptimize(tool.cells.size());
    }
}
BENCHMARK(BM_PathToolQuery50Workers)->Unit(benchmark::kMicrosecond);

}  // namespace
