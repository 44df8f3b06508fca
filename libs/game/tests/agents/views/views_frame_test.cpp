// The path map sync inside the kit's town frame: cells that the town changes
// between two frames are in the agents' path map after the next frame (types,
// search bytes with their marks, regions, sectors), also when the town has
// emptied its changed-cell list and refilled it past what was read.
#include <gtest/gtest.h>

#include "hm/game/layout/world/map.hpp"
#include "hm/path/pathfind/regions.hpp"
#include "hm/path/sectors/sector_map.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

TEST(ViewsFrame, CellsChangedBetweenFramesAreInThePathMapAfterTheNextFrame) {
    TownKit kit = testkit::fixture_town(12);
    FrameTables tables;
    Town& town = kit.town();
    TownMap& map = town.town_map;
    Agents& agents = town.agents;
    for (std::int32_t x = 0; x < 3; ++x) set_cell_type(map, kit.cell(x, 31), kKindDeep);
    testkit::run_town_steps(kit, tables, 30);
    ASSERT_EQ(agents.changed_cells_seen, 3u);

    // A wall across the lower rows: the town below it is cut off. The town
    // first empties its changed-cell list, then refills it past the count the
    // path map has read: the first three entries, the corner cells of a
    // sector that no later entry names, are below that count.
    map.changed_cells.clear();
    for (const auto& [x, y] : {std::pair{30, 0}, {31, 0}, {30, 1}}) set_cell_type(map, kit.cell(x, y), kKindDeep);
    const std::int32_t marked = kit.cell(3, 29);
    agents.path_finder.cells[static_cast<std::size_t>(marked)] |= 0x80;  // a tool's search
    for (std::int32_t x = 0; x < 32; ++x) set_cell_type(map, kit.cell(x, 29), kKindDeep);
    const auto regions_before = agents.regions;

    testkit::run_town_frame(kit, tables, 1.0f / 60.0f);

    EXPECT_EQ(agents.cells, map.cell_types);
    EXPECT_EQ(agents.changed_cells_seen, map.changed_cells.size());
    for (std::size_t i = 0; i < map.cell_types.size(); ++i)
        ASSERT_EQ(agents.path_finder.cells[i] & 0x7F, map.cell_types[i]) << "cell " << i;
    EXPECT_EQ(agents.path_finder.cells[static_cast<std::size_t>(marked)], 0x80 | kKindDeep);
    const path::CellTypes types{map.cell_types};
    EXPECT_EQ(agents.regions, path::label_regions(kit.width(), types));
    EXPECT_NE(agents.regions, regions_before);
    EXPECT_NE(agents.regions[static_cast<std::size_t>(kit.cell(3, 30))],
              agents.regions[static_cast<std::size_t>(kit.cell(3, 28))]);

    // No sector kept its old parts: once rebuilt, the sector map is the one
    // built afresh from the town's cells.
    path::rebuild_sectors(agents.sector_map, types);
    const path::SectorMap fresh = path::new_sector_map(kit.width(), types);
    for (std::size_t i = 0; i < map.cell_types.size(); ++i)
        ASSERT_EQ(agents.sector_map.cell_parts[i] >= 0, fresh.cell_parts[i] >= 0) << "cell " << i;
}

}  // namespace
}  // namespace hm::game
