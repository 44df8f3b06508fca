/*
 * Builds sector maps from random and hand-made grids and compares them with a graph worked out
 * independently, cell by cell. The random tests hand each built or rebuilt map to one checker,
 * which floods the walkable cells of a sector afresh and derives ids, centres, border cells and
 * links from the result. The checker also demands empty dirty lists, so it may run only on a new
 * map or after rebuild_sectors, and with the same cells the map was last built from. The smaller
 * tests pin exact values: corner links, marking order, lookup range and id reuse.
 */
#include "hm/path/sectors/sector_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>

#include "random_cells.hpp"

namespace hm::path {
namespace {

// The mask has bits 0 to 4 and 9 to 11 set, so those types are walkable: 2 and 10 pass, while 6, 7
// and 12 do not. Only the low five bits of the type count, which keeps the shift in range; type 34
// is treated like 2.
bool walkable(std::uint8_t type) { return ((0xE1Fu >> (type & 31)) & 1) != 0; }

// Checks the whole graph against its definition, worked out cell by cell:
// parts are the eight-connected groups of walkable cells inside a sector,
// numbered in the sector by their first cell in row-major order; border cells
// are the cells outside the sector touching a rim cell of the part; links are
// the parts of those border cells.
void expect_graph_matches(const SectorMap& map, const std::vector<std::uint8_t>& cells) {
    const std::int32_t w = map.width;
    // Only whole sectors count, so the division drops a remainder: width 27 gives 3 sectors per
    // row and leaves columns 24 to 26 in none, and width 7 gives no sector. A failed ASSERT leaves
    // just this function; the calling test carries on.
    ASSERT_EQ(map.sectors_per_row, w / 8);
    ASSERT_EQ(map.sectors.size(), static_cast<std::size_t>((w / 8) * (w / 8)));
    EXPECT_TRUE(map.dirty_sectors.empty());
    EXPECT_TRUE(map.link_dirty_sectors.empty());
    EXPECT_EQ(map.part_nodes.size(), map.parts.size());

    // Counts how many times a sector claims each part id; the last loop combines it with the free
    // list.
    std::vector<int> listed(map.parts.size(), 0);
    for (std::size_t si = 0; si < map.sectors.size(); ++si) {
        const Sector& sector = map.sectors[si];
        const std::int32_t x0 = sector.x * 8, y0 = sector.y * 8;
        ASSERT_EQ(static_cast<std::size_t>(sector.x + sector.y * map.sectors_per_row), si);
        EXPECT_FALSE(sector.dirty || sector.links_dirty);
        auto inside = [&](std::int32_t x, std::int32_t y) { return x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 8; };

        std::vector<std::vector<std::int32_t>> groups;
        // 0 means not yet reached; otherwise the label is the group's number counted from 1.
        std::vector<int> label(64, 0);
        // Scanning in row-major order creates the groups in order of their first cell, which is
        // what lets groups[g] be compared with sector.parts[g] further down.
        for (int local = 0; local < 64; ++local) {
            const std::int32_t first = x0 + local % 8 + (y0 + local / 8) * w;
            if (label[local] != 0 || !walkable(cells[first])) continue;
            groups.emplace_back();
            std::deque<int> queue{local};
            label[local] = static_cast<int>(groups.size());
            while (!queue.empty()) {
                const int l = queue.front();
                queue.pop_front();
                groups.back().push_back(x0 + l % 8 + (y0 + l / 8) * w);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int cx = l % 8 + dx, cy = l / 8 + dy;
                        // The flood stops at the sector's edge, so cells that join only by way of
                        // a neighbouring sector stay separate groups.
                        if (cx < 0 || cy < 0 || cx > 7 || cy > 7) continue;
                        const int n = cx + cy * 8;
                        if (label[n] == 0 && walkable(cells[x0 + cx + (y0 + cy) * w])) {
                            // Labelling on push, not on pop, puts each cell in the queue once, so
                            // the sums for the centre count no cell twice.
                            label[n] = label[l];
                            queue.push_back(n);
                        }
                    }
                }
            }
        }
        // Has to stop here on a mismatch, because the loop below indexes sector.parts by group
        // number.
        ASSERT_EQ(sector.parts.size(), groups.size()) << "sector " << si;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::int32_t id = sector.parts[g];
            ASSERT_GE(id, 0);
            ASSERT_LT(static_cast<std::size_t>(id), map.parts.size());
            ++listed[id];
            const SectorPart& part = map.parts[id];
            EXPECT_EQ(part.sector, static_cast<std::int32_t>(si));
            std::int64_t sx = 0, sy = 0;
            std::set<std::int32_t> border;
            for (const std::int32_t c : groups[g]) {
                EXPECT_EQ(map.cell_parts[c], id);
                const std::int32_t x = c % w, y = c / w;
                sx += x;
                sy += y;
                // Only a cell on the sector's rim can touch a cell outside it, so inner cells add
                // to the centre and nothing else.
                if (x != x0 && x != x0 + 7 && y != y0 && y != y0 + 7) continue;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::int32_t nx = x + dx, ny = y + dy;
                        // Border cells are clipped to the map but not filtered: walls belong to
                        // them, and so do cells in the strip outside whole sectors.
                        if (nx >= 0 && ny >= 0 && nx < w && ny < w && !inside(nx, ny)) border.insert(nx + ny * w);
                    }
                }
            }
            // Never zero, since a group holds at least the cell that started it. The centre is a
            // mean rounded down: cells (2, 1) and (3, 2) give 5 / 2 = 2 and 3 / 2 = 1.
            const auto n = static_cast<std::int64_t>(groups[g].size());
            EXPECT_EQ(part.centre_x, sx / n);
            EXPECT_EQ(part.centre_y, sy / n);
            EXPECT_EQ(part.border_cells.size(), border.size()) << "duplicates or missing border cells";
            EXPECT_EQ(std::set<std::int32_t>(part.border_cells.begin(), part.border_cells.end()), border);
            std::set<std::int32_t> links;
            for (const std::int32_t b : border) {
                // Walls and cells outside whole sectors carry -1 and give no link.
                if (map.cell_parts[b] != -1) links.insert(map.cell_parts[b]);
            }
            // The sizes are compared first because turning the links into a set would hide a
            // duplicate.
            EXPECT_EQ(part.links.size(), links.size());
            EXPECT_EQ(std::set<std::int32_t>(part.links.begin(), part.links.end()), links);
            for (const std::int32_t other : part.links) {
                const auto& back = map.parts[other].links;
                EXPECT_NE(std::find(back.begin(), back.end(), id), back.end()) << "links not symmetric";
            }
        }
    }
    // Walkable cells in whole sectors were matched to their part above; this covers the rest,
    // which must have no part.
    for (std::int32_t c = 0; c < w * w; ++c) {
        const std::int32_t x = c % w, y = c / w;
        if (x >= map.sectors_per_row * 8 || y >= map.sectors_per_row * 8 || !walkable(cells[c])) {
            EXPECT_EQ(map.cell_parts[c], -1) << "cell " << c;
        }
    }
    // Every slot is either some sector's part or free and reset.
    const std::set<std::int32_t> free(map.free_parts.begin(), map.free_parts.end());
    // Equal sizes mean that no id is on the free list twice.
    EXPECT_EQ(free.size(), map.free_parts.size());
    for (std::size_t id = 0; id < map.parts.size(); ++id) {
        // The sum is 1 only if the id is either claimed by one sector or free, so a leaked id (0)
        // and one both used and free (2) fail alike.
        EXPECT_EQ(listed[id] + static_cast<int>(free.count(static_cast<std::int32_t>(id))), 1) << "part " << id;
        if (listed[id] == 0) {
            EXPECT_EQ(map.parts[id].sector, -1);
            EXPECT_TRUE(map.parts[id].links.empty() && map.parts[id].border_cells.empty());
        }
    }
}

TEST(SectorMap, NewMapMatchesItsDefinition) {
    std::mt19937 rng(4112);
    // Widths 0 and 7 hold no whole sector, 16 and 40 divide evenly, and 27 leaves a strip of three
    // cells.
    for (const std::int32_t width : {0, 7, 16, 27, 40}) {
        for (const double blocked : {0.0, 0.3, 0.6}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " blocked " << blocked);
            const auto cells = random_cells(rng, width, blocked, 7);
            const SectorMap map = new_sector_map(width, cells);
            expect_graph_matches(map, cells);
            EXPECT_TRUE(map.free_parts.empty());
            EXPECT_EQ(map.generation, 1u);
        }
    }
}

TEST(SectorMap, RebuildAfterChangesMatchesItsDefinition) {
    std::mt19937 rng(5140);
    for (const std::int32_t width : {19, 36}) {
        auto cells = random_cells(rng, width, 0.35, 7);
        SectorMap map = new_sector_map(width, cells);
        std::uniform_int_distribution<std::int32_t> cell(0, width * width - 1);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(testing::Message() << "width " << width << " round " << round);
            // Copied before any marking, so that ids from before the rebuild can be compared with
            // those after it.
            const std::vector<std::int32_t> before = map.cell_parts;
            std::set<std::size_t> touched;
            for (int k = 0; k < 1 + round % 5; ++k) {
                const std::int32_t c = cell(rng);
                // Flips the cell between blocked and walkable. A cell drawn twice in a round flips
                // back, yet its sector stays marked and is relabelled all the same.
                cells[c] = walkable(cells[c]) ? 6 : 10;
                mark_sector_dirty(map, c % width, c / width);
                // Marking a cell in the leftover strip has no effect, so it must not count as
                // touched. At width 19, cell 200 is (10, 10) and falls in sector 1 + 1 * 2 = 3.
                if (c % width < map.sectors_per_row * 8 && c / width < map.sectors_per_row * 8) {
                    touched.insert(static_cast<std::size_t>(c % width / 8 + c / width / 8 * map.sectors_per_row));
                }
            }
            rebuild_sectors(map, cells);
            expect_graph_matches(map, cells);
            // Sectors that were not marked keep their part ids.
            for (std::int32_t c = 0; c < width * width; ++c) {
                const std::int32_t sx = c % width / 8, sy = c / width / 8;
                if (sx >= map.sectors_per_row || sy >= map.sectors_per_row) continue;
                // Neighbours of a marked sector are held to this too: their links may change, but
                // their part ids may not.
                if (touched.count(static_cast<std::size_t>(sx + sy * map.sectors_per_row)) == 0) {
                    EXPECT_EQ(map.cell_parts[c], before[c]) << "cell " << c;
                }
            }
        }
    }
}

TEST(SectorMap, SixteenWideMapHasFourCleanSectors) {
    const std::vector<std::uint8_t> cells(256, 2);
    const SectorMap map = new_sector_map(16, cells);
    EXPECT_EQ(map.sectors.size(), 4u);
    EXPECT_EQ(map.parts.size(), 4u);
    EXPECT_TRUE(map.dirty_sectors.empty());
    EXPECT_TRUE(map.link_dirty_sectors.empty());
    // Each sector is one open part, and in a 2 x 2 grid it touches the other three, the diagonal
    // one included.
    for (std::int32_t id = 0; id < 4; ++id) EXPECT_EQ(map.parts[id].links.size(), 3u);
}

TEST(SectorMap, CornerTouchesJoinPartsAndLinkSectors) {
    // 16 wide. Sector 0: a wall of kind 12 down column 4 splits it in two; its
    // cells (2, 1) and (3, 2) touch only by a corner. (7, 7) touches (8, 8) of
    // sector 3 only by a corner.
    std::vector<std::uint8_t> cells(256, 12);
    // Everything else is wall, so these five cells alone make up the parts.
    for (const auto& [x, y] : {std::pair{2, 1}, {3, 2}, {6, 0}, {7, 7}, {8, 8}}) cells[x + y * 16] = 2;
    const SectorMap map = new_sector_map(16, cells);
    expect_graph_matches(map, cells);
    const auto& s0 = map.sectors[0].parts;
    ASSERT_EQ(s0.size(), 3u);  // {(2, 1), (3, 2)}, {(6, 0)}, {(7, 7)}
    EXPECT_EQ(map.cell_parts[2 + 16], map.cell_parts[3 + 32]);
    EXPECT_NE(map.cell_parts[6], map.cell_parts[2 + 16]);
    const std::int32_t a = map.cell_parts[7 + 7 * 16];
    const std::int32_t b = map.cell_parts[8 + 8 * 16];
    EXPECT_EQ(map.parts[a].links, std::vector<std::int32_t>{b});
    EXPECT_EQ(map.parts[b].links, std::vector<std::int32_t>{a});
    // A sector of nothing but walls still exists in the map, with an empty part list.
    EXPECT_TRUE(map.sectors[1].parts.empty());
    for (std::int32_t x = 8; x < 16; ++x) EXPECT_EQ(map.cell_parts[x], -1);
}

TEST(SectorMap, MarkingDirtiesTheSectorAndTheBlockAround) {
    const std::vector<std::uint8_t> cells(32 * 32, 2);
    SectorMap map = new_sector_map(32, cells);
    mark_sector_dirty(map, 9, 17);  // sector (1, 2) of a 4 × 4 sector grid
    EXPECT_EQ(map.dirty_sectors, std::vector<std::uint64_t>{9});
    // The block is the 3 x 3 sectors around (1, 2), columns 0 to 2 of rows 1 to 3, listed row by
    // row. The comparison is on vectors, so the order matters as well.
    EXPECT_EQ(map.link_dirty_sectors, (std::vector<std::uint64_t>{4, 5, 6, 8, 9, 10, 12, 13, 14}));
    mark_sector_dirty(map, 14, 22);  // same sector again: nothing more
    EXPECT_EQ(map.dirty_sectors.size(), 1u);
    EXPECT_EQ(map.link_dirty_sectors.size(), 9u);
    mark_sector_dirty(map, 0, 0);  // corner: the block is clipped; 4 and 5 already listed
    EXPECT_EQ(map.dirty_sectors, (std::vector<std::uint64_t>{9, 0}));
    // The clipped block is 0, 1, 4 and 5; only the two new ones are appended, behind the earlier
    // entries.
    EXPECT_EQ(map.link_dirty_sectors, (std::vector<std::uint64_t>{4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 1}));
}

TEST(SectorMap, CellsOutsideWholeSectorsMarkNothing) {
    // 20 wide: two sectors per row; columns and rows 16 to 19 are in no sector.
    // (17, 3) would otherwise name index 2, the first sector of the next row.
    const std::vector<std::uint8_t> cells(400, 2);
    SectorMap map = new_sector_map(20, cells);
    // The negative coordinates need a check of their own: -1 / 8 truncates to 0 in C++, so
    // dividing first would name sector 0.
    for (const auto& [x, y] : {std::pair{17, 3}, {16, 0}, {3, 17}, {19, 19}, {-1, 0}, {0, -1}, {20, 0}}) {
        mark_sector_dirty(map, x, y);
        EXPECT_TRUE(map.dirty_sectors.empty()) << x << ", " << y;
        EXPECT_TRUE(map.link_dirty_sectors.empty()) << x << ", " << y;
    }
    for (const Sector& s : map.sectors) EXPECT_FALSE(s.dirty || s.links_dirty);
}

TEST(SectorMap, PartOfCellLooksUpToThreeCellsAround) {
    // 24 wide, all water (kind 7) but one walkable cell at (10, 10).
    std::vector<std::uint8_t> cells(24 * 24, 7);
    cells[10 + 10 * 24] = 2;
    const SectorMap map = new_sector_map(24, cells);
    const std::int32_t part = map.cell_parts[10 + 10 * 24];
    // With -1 here, the cases that expect the part could not be told from those that expect none.
    ASSERT_NE(part, -1);
    struct Case {
        std::int32_t x, y, want;
    };
    // The reach is a square, not a circle: (7, 7) and (13, 13) lie three cells off on both axes
    // and still find the part, while (14, 10) is four off on one axis and does not.
    const Case cases[] = {
        {10, 10, part}, {11, 10, part}, {9, 11, part}, {13, 10, part}, {7, 7, part}, {13, 13, part},
        {14, 10, -1},   {10, 6, -1},    {6, 10, -1},   {0, 0, -1},     {23, 23, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(sector_part_of_cell(map, c.x + c.y * 24), c.want) << c.x << ", " << c.y;
}

TEST(SectorMap, RebuildHandsFreedIdsBackInReverse) {
    // Two parts in sector 0; relabelling frees [p0, p1] and takes from the end.
    std::vector<std::uint8_t> cells(16 * 16, 12);
    cells[0] = 2;
    cells[5] = 2;
    SectorMap map = new_sector_map(16, cells);
    // The other three sectors are all wall, so the two cells of sector 0 take the first ids in
    // scan order.
    EXPECT_EQ(map.sectors[0].parts, (std::vector<std::int32_t>{0, 1}));
    const std::uint32_t v0 = map.parts[0].version;
    mark_sector_dirty(map, 0, 0);
    rebuild_sectors(map, cells);
    EXPECT_EQ(map.sectors[0].parts, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(map.cell_parts[0], 1);
    // Id 0 is in use again but now stands for the cell at (5, 0); the changed version is what
    // tells the new part from the old one under the same id.
    EXPECT_NE(map.parts[0].version, v0);
    expect_graph_matches(map, cells);
}

}  // namespace
}  // namespace hm::path
