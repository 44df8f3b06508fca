// The placement and drag tools: an area preview of 256 × 256 cells, the
// scripts' placement search that finds nothing on a 1024-cell map, and a
// removal drag over 128 × 128 cells.
#include <benchmark/benchmark.h>

#include "hm/formats/world/nature.hpp"
#include "hm/sim/driver/drag_tools.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm;

// Moves the town out of the kit, so a caller must finish placing and painting first and must not
// use the kit's town afterwards.
sim::SimState tools_kit_sim(testkit::TownKit& kit) {
    sim::SimState s;
    s.terrain = kit.heights();
    s.town = std::move(kit.town());
    return s;
}

void BM_DragPreviewArea256(benchmark::State& state) {
    testkit::TownKit kit(256);
    const auto field = kit.building("kit:field", 1, 1);
    sim::SimState s = tools_kit_sim(kit);
    sim::DragTool tool;
    // The limits equal the map's side, so they do not cut the drag short. The cell type mask has
    // bit 2 alone set.
    tool.area = sim::AreaToolPart{.cell_types = 1u << 2, .max_width = 256, .max_height = 256, .created = field};
    tool.start = 0;
    // Cells are numbered row by row: 256 * 256 - 1 = 65535 is the corner opposite cell 0, so the
    // drag spans the whole map.
    tool.end = 256 * 256 - 1;
    tool.dragging = true;
    for (auto _ : state) benchmark::DoNotOptimize(sim::drag_tool_cells(tool, s, *s.terrain, -1));
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_DragPreviewArea256)->Unit(benchmark::kMillisecond);

void BM_PlacementSearchNothingFound(benchmark::State& state) {
    testkit::TownKit kit(32);
    // Paints the whole map, both corners included, with 12, while the tool's mask below holds bit
    // 2 alone. A fitting spot could let the search end early and change what is measured.
    kit.paint(0, 0, 31, 31, 12);
    sim::SimState s = tools_kit_sim(kit);
    sim::PlacementTool tool;
    tool.rules.mask = 1u << 2;
    tool.rules.width = 3;
    tool.rules.height = 3;
    // Three rows of three, which must agree with the width and height set above.
    tool.rules.footprint = "xxx\nxxx\nxxx\n";
    for (auto _ : state) benchmark::DoNotOptimize(sim::placement_search(tool, s, *s.terrain, 16, 16, false));
}
BENCHMARK(BM_PlacementSearchNothingFound)->Unit(benchmark::kMicrosecond);

// Every fourth cell a tree to mark; each run starts from a new town.
sim::SimState removal_town(std::uint64_t& marker) {
    testkit::TownKit kit(128);
    // Handed back through the parameter, because the kit that made it ends with this function and
    // the drag tool needs the marker's number.
    marker = kit.building("kit:marker", 1, 1);
    const auto tree = kit.natural("kit:tree");
    kit.town().templates[tree].natural_values = formats::NaturalResourceDescription{};
    // Steps of two both ways give 64 × 64 = 4096 trees on 16384 cells.
    for (std::int32_t y = 0; y < 128; y += 2)
        for (std::int32_t x = 0; x < 128; x += 2) {
            kit.place(tree, x, y);
            // Clears what placing the tree left in the cell's occupancy entry. The index is row by
            // row, so x = 2, y = 4 is entry 514; the 128 must match the kit's side.
            kit.town().town_map.occupancy[static_cast<std::size_t>(x + y * 128)] = {};
        }
    return tools_kit_sim(kit);
}

void BM_RemovalDrag128(benchmark::State& state) {
    sim::DragTool tool;
    tool.name = "kit:remove";
    // The description has to be set before the next line writes through it.
    tool.marker_drag = formats::CreateDragDescription{};
    tool.marker_drag->cell_mask = 1u << 2;
    tool.removal = sim::RemovalSettings{.mark = true, .clear = true, .demolish = true, .cancel = true,
                                        .prioritize = true};
    tool.start = 0;
    tool.end = 128 * 128 - 1;
    const formats::ResourceIndex resources;
    for (auto _ : state) {
        // Applying the drag changes the town, so each run needs a new one, built while the timer
        // is paused.
        state.PauseTiming();
        std::uint64_t marker = 0;
        sim::SimState s = removal_town(marker);
        tool.marker = marker;
        state.ResumeTiming();
        benchmark::DoNotOptimize(sim::apply_drag(tool, resources, s, *s.terrain));
        state.PauseTiming();
        // Frees the town while the timer is still paused; left to the end of the loop body, its
        // release would be timed with the drag.
        s.town.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemovalDrag128)->Unit(benchmark::kMillisecond);

}  // namespace
