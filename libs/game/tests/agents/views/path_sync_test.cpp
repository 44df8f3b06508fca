// The path map sync: cell types copied into the search bytes with bit 7 kept,
// regions relabelled only on a change of passability class, changed cells
// marking their sectors, nothing done twice, and no sector left stale when
// the town empties its changed-cell list and refills it; the removal tool's
// search; the template points in the world; id ranges.
#include <gtest/gtest.h>

#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/path/pathfind/regions.hpp"
#include "hm/path/sectors/sector_map.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

bool sector_dirty(const Agents& a, std::int32_t x, std::int32_t y) {
    const auto& m = a.sector_map;
    const std::size_t s = static_cast<std::size_t>((y / path::kSectorSize) * m.sectors_per_row + x / path::kSectorSize);
    return m.sectors.at(s).dirty;
}

std::size_t dirty_count(const Agents& a) {
    std::size_t n = 0;
    for (const auto& s : a.sector_map.sectors) n += s.dirty ? 1 : 0;
    return n;
}

TEST(PathSync, CopiesTypesKeepsTheSearchMarkAndRelabelsOnlyOnAClassChange) {
    struct Case {
        std::uint8_t from, to;
        bool relabel;
    };
    for (const Case c : {Case{1, 3, false}, Case{3, 5, true}, Case{8, 2, true}}) {
        TownKit kit = TownKit::small();
        const std::int32_t cell = kit.cell(4, 4);
        kit.paint(4, 4, 4, 4, c.from);
        (void)kit.context();
        Agents& a = kit.town().agents;
        a.path_finder.cells[static_cast<std::size_t>(cell)] |= 0x80;
        const auto regions_before = a.regions;

        set_cell_type(kit.town().town_map, cell, c.to);
        sync_path_map(a, kit.town().town_map);

        const auto i = static_cast<std::size_t>(cell);
        EXPECT_EQ(a.cells[i], c.to);
        EXPECT_EQ(a.path_finder.cells[i], 0x80 | c.to) << int(c.from);
        EXPECT_EQ(a.regions, path::label_regions(kit.width(), path::CellTypes{kit.town().town_map.cell_types}));
        EXPECT_EQ(a.regions != regions_before, c.relabel) << int(c.from) << " -> " << int(c.to);
    }
}

TEST(PathSync, ChangedCellEntriesMarkTheSectorOfTheirCell) {
    struct Case {
        std::int32_t width, entry, x, y;
    };
    for (const Case c : {Case{16, 0, 0, 0}, Case{256, 257, 1, 1}, Case{16, 9 * 16 + 10, 10, 9}}) {
        TownKit kit(c.width);
        (void)kit.context();
        Agents& a = kit.town().agents;
        ASSERT_EQ(dirty_count(a), 0u);
        kit.town().town_map.changed_cells.push_back(c.entry);
        sync_path_map(a, kit.town().town_map);
        EXPECT_TRUE(sector_dirty(a, c.x, c.y)) << c.entry;
        EXPECT_EQ(dirty_count(a), 1u);
        EXPECT_EQ(a.changed_cells_seen, 1u);
    }
}

TEST(PathSync, ASecondSyncWithoutChangesDoesNothing) {
    TownKit kit = TownKit::small();
    (void)kit.context();
    Agents& a = kit.town().agents;
    set_cell_type(kit.town().town_map, kit.cell(3, 3), kKindDeep);
    sync_path_map(a, kit.town().town_map);
    path::rebuild_sectors(a.sector_map, path::CellTypes{kit.town().town_map.cell_types});
    const auto cells = a.cells;
    const auto search = a.path_finder.cells;
    const auto regions = a.regions;

    a.regions.assign(a.regions.size(), 0);  // a relabel would show
    sync_path_map(a, kit.town().town_map);
    EXPECT_EQ(dirty_count(a), 0u);
    EXPECT_EQ(a.cells, cells);
    EXPECT_EQ(a.path_finder.cells, search);
    EXPECT_NE(a.regions, regions);
}

TEST(PathSync, NoSectorIsLeftStaleWhenTheChangedCellListIsEmptiedAndRefilled) {
    TownKit kit = TownKit::small();
    (void)kit.context();
    Agents& a = kit.town().agents;
    TownMap& map = kit.town().town_map;
    const path::CellTypes types{map.cell_types};

    set_cell_type(map, kit.cell(1, 1), kKindDeep);
    sync_path_map(a, map);
    path::rebuild_sectors(a.sector_map, types);
    ASSERT_EQ(a.changed_cells_seen, 1u);

    // The town empties its list; two changes refill it past the count read.
    map.changed_cells.clear();
    const std::int32_t lost = kit.cell(12, 3);  // entry 0: below the count read
    const std::int32_t seen = kit.cell(4, 12);
    set_cell_type(map, lost, kKindDeep);
    set_cell_type(map, seen, kKindDeep);
    sync_path_map(a, map);
    EXPECT_TRUE(sector_dirty(a, 12, 3));
    EXPECT_TRUE(sector_dirty(a, 4, 12));

    path::rebuild_sectors(a.sector_map, types);
    const path::SectorMap fresh = path::new_sector_map(kit.width(), types);
    for (std::size_t i = 0; i < map.cell_types.size(); ++i)
        EXPECT_EQ(a.sector_map.cell_parts[i] >= 0, fresh.cell_parts[i] >= 0) << "cell " << i;
}

TEST(PathSync, RemovalToolSearchTreatsOccupiedCellsAsWallsForThatSearchOnly) {
    TownKit kit = TownKit::small();
    kit.paint(8, 0, 8, 15, kKindDeep).paint(8, 8, 8, 8, kKindFlat);
    const std::uint64_t hut = kit.building("hut", 1, 1);
    (void)kit.context();
    Agents& a = kit.town().agents;
    const std::int32_t from = kit.cell(2, 8), to = kit.cell(13, 8);
    EXPECT_TRUE(path_map_snapshot(a, kit.town().town_map, from, to, kWalkableKindMask, false).has_value());

    kit.place(hut, 8, 8);  // the only gap
    const auto search = a.path_finder.cells;
    EXPECT_FALSE(path_map_snapshot(a, kit.town().town_map, from, to, kWalkableKindMask, false).has_value());
    EXPECT_EQ(a.path_finder.cells, search);
}

// The town keeps its view targets between passes and looks again only at
// the entities present at the last refresh and those placed since. Whatever
// happened between two refreshes (entities placed, ended, moved, the list
// cut short, the map gone), the kept list must equal the list built new as
// the passes built it before.
std::vector<ViewTarget> targets_built_new(const Town& town) {
    std::vector<ViewTarget> targets;
    targets.reserve(town.placed.size());
    const auto width = static_cast<std::int64_t>(town.town_map.width);
    for (EntityId id = 0; id < town.placed.size(); ++id) {
        const PlacedEntity& p = town.placed[id];
        const std::int32_t cell = width > 0 ? world_to_cell_index(width, p.position.x, p.position.y) : -1;
        targets.push_back({id, p.template_index, p.position, cell, p.alive != 0});
    }
    return targets;
}

TEST(ViewRoutines, KeptTargetsEqualTargetsBuiltNew) {
    TownKit kit{12};
    const std::uint64_t hut = kit.building("hut", 1, 1);
    for (int round = 0; round < 5; ++round) {
        Town& town = kit.town();
        if (round == 1) {
            for (int i = 0; i < 5; ++i) kit.place(hut, 1 + 2 * i, 2 + i);
        }
        if (round == 2) {
            town.placed[1].alive = 0;
            town.placed[3].position = {-4.0f, 50.0f, 0.0f};  // off the map
            kit.place(hut, 10, 10);
        }
        if (round == 3) {
            town.placed[4].position = {2.0f, 2.0f, 0.0f};  // moved while the ended one stays
            town.placed[2].position.y += 3.0f;             // moved along one axis only
        }
        if (round == 4) {
            town.placed.resize(2);
            town.town_map.width = 0;
        }
        const ViewTargets kept = kept_view_targets(town);
        EXPECT_EQ(std::vector<ViewTarget>(kept.begin(), kept.end()), targets_built_new(town)) << round;
        EXPECT_EQ(collect_view_targets(town), targets_built_new(town)) << round;
    }
}

// A pass holds its targets while a nested pass refreshes the town's list and
// lengthens it: the pass still reads the records it was given.
TEST(ViewRoutines, TargetsHeldByAPassOutliveARefreshThatLengthensTheList) {
    TownKit kit{32};
    const std::uint64_t hut = kit.building("hut", 1, 1);
    kit.place(hut, 1, 1);
    const ViewTargets held = kept_view_targets(kit.town());
    for (int i = 0; i < 200; ++i) kit.place(hut, i % 30, 2 + i / 30);
    EXPECT_EQ(kept_view_targets(kit.town()).size(), 201u);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], targets_built_new(kit.town())[0]);
}

TEST(ViewRoutines, TemplatePointsTurnWithTheEntityUnlessItsOrientationIsFixed) {
    TownKit kit = TownKit::small();
    std::uint64_t turning = kit.building("turning", 1, 1);
    kit.town().templates[turning].use_points = {{1.0f, 0.0f, 0.0f}};
    std::uint64_t fixed = kit.building("fixed", 1, 1);
    kit.town().templates[fixed].use_points = {{1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}};
    kit.town().templates[fixed].fixed_orientation = true;
    const EntityId a = kit.place(turning, 4, 4, 90.0f);
    const EntityId b = kit.place(fixed, 10, 10, 90.0f);
    const Vec3 pa = kit.town().placed[a].position;
    const Vec3 pb = kit.town().placed[b].position;

    PointSources src;
    src.first = b;
    src.entities = {a, 999};  // beyond the placed list: skipped
    src.extra = {{1.0f, 0.0f, 0.0f}};
    src.extra_pose = core::pose_from_heading(180.0f, {5.0f, 5.0f, 1.0f});
    const std::vector<Vec3> points = entity_point_positions(kit.town(), src);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], (Vec3{pb.x + 1.0f, pb.y, pb.z}));
    EXPECT_EQ(points[1], (Vec3{pb.x, pb.y + 2.0f, pb.z}));
    EXPECT_NEAR(points[2].x, pa.x, 1e-6f);  // (1, 0) turned a quarter to (0, 1)
    EXPECT_NEAR(points[2].y, pa.y + 1.0f, 1e-6f);
    EXPECT_NEAR(points[3].x, 4.0f, 1e-6f);
    EXPECT_NEAR(points[3].y, 5.0f, 1e-6f);
}

TEST(ViewRoutines, IdRangeKeepsOrderAndSubtractsTheBase) {
    const std::vector<std::pair<std::uint64_t, int>> pairs = {
        {0x40000003, 1}, {5, 2}, {0x40000000, 3}, {0x60000000, 4}, {0x3FFFFFFF, 5}};
    const auto got = select_id_range<int>(pairs, 0x40000000, 0x60000000, 0x40000000);
    EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, int>>{{3, 1}, {0, 3}}));
}

}  // namespace
}  // namespace hm::game
