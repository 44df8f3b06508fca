#include "hm/path/pathfind/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "hm/path/pathfind/regions.hpp"
#include "reference_search.hpp"

namespace hm::path {
namespace {

using reference::dijkstra_cost;
using reference::ordered_set_astar;

// Cost factors of kinds 0 to 10 by movement profile; the profiles that move
// diagonally are 0, 1 and 3. Every setting is also tried with four neighbours.
struct Profile {
    std::array<std::int32_t, 11> factors;
    bool diagonal;
};
constexpr Profile kProfiles[] = {
    {{3, 3, 4, 8, 16, 16, 16, 16, 16, 3, 4}, true},
    {{16, 16, 4, 4, 16, 16, 16, 4, 4, 4, 4}, true},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
    {{10, 10, 10, 10, 10, 10, 10, 5, 1, 5, 10}, true},
    // Not a movement profile: factors so far apart that the open estimates
    // spread wider than the open list's bucket ring.
    {{1, 700, 2, 3000, 1, 5, 9, 40, 1, 250, 3}, true},
};

void apply_profile(PathSearch& s, const Profile& p) {
    std::copy(p.factors.begin(), p.factors.end(), s.kind_costs.begin());
    s.diagonal = p.diagonal;
    s.manhattan = false;
    s.occupied_blocks = false;
}

// A square grid: walkable kinds mostly, the rest from every other kind, with
// noise in bits 5 and 6 that the kind must ignore.
std::vector<std::uint8_t> random_grid(std::mt19937& rng, std::int32_t width, double blocked) {
    static constexpr std::uint8_t kWalk[] = {0, 1, 2, 3, 4, 9, 10, 11};
    static constexpr std::uint8_t kOther[] = {5, 6, 7, 8, 12, 13, 20, 31};
    std::bernoulli_distribution wall(blocked);
    std::uniform_int_distribution<int> pick(0, 7), noise(0, 3);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(width) * width);
    for (auto& c : cells) {
        c = static_cast<std::uint8_t>((wall(rng) ? kOther[pick(rng)] : kWalk[pick(rng)]) | (noise(rng) << 5));
    }
    return cells;
}

// The rules of a step, written out: inside the grid, not blocked, kind in the
// mask, 10 or 14 times the factor of the kind entered.
reference::Steps grid_steps(const PathSearch& s, const std::vector<std::uint8_t>& blocked = {}) {
    return [&s, &blocked](std::int32_t cur, const reference::EmitStep& emit) {
        static constexpr int kDx[] = {1, -1, 0, 0, 1, 1, -1, -1};
        static constexpr int kDy[] = {0, 0, 1, -1, 1, -1, -1, 1};
        const std::int32_t w = s.width;
        for (int k = 0; k < (s.diagonal ? 8 : 4); ++k) {
            const std::int32_t nx = cur % w + kDx[k];
            const std::int32_t ny = cur / w + kDy[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= w) continue;
            const std::int32_t n = nx + ny * w;
            if (!blocked.empty() && blocked[n]) continue;
            if (s.occupied_blocks && (s.cells[n] & 0x80)) continue;
            if (((s.kind_mask >> (s.cells[n] & 31)) & 1) == 0) continue;
            emit(n, std::int64_t{k < 4 ? 10 : 14} * s.kind_costs[s.cells[n] & 31]);
        }
    };
}

std::function<std::int64_t(std::int32_t)> grid_heuristic(const PathSearch& s, std::int32_t goal) {
    return [&s, goal](std::int32_t n) -> std::int64_t {
        const std::int64_t dx = std::abs(n % s.width - goal % s.width);
        const std::int64_t dy = std::abs(n / s.width - goal / s.width);
        if (s.diagonal) return 10 * (dx + dy) - 6 * std::min(dx, dy);
        return s.manhattan ? 10 * (dx + dy) : 10 * std::max(dx, dy);
    };
}

// The cost of walking `path` under the searcher's rules; none when some step
// is not a legal move.
std::optional<std::int64_t> walk_cost(const PathSearch& s, const std::vector<std::int32_t>& path,
                                      const std::vector<std::uint8_t>& blocked = {}) {
    std::int64_t total = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        std::optional<std::int64_t> step;
        grid_steps(s, blocked)(path[i - 1], [&](std::int32_t n, std::int64_t c) {
            if (n == path[i]) step = c;
        });
        if (!step) return std::nullopt;
        total += *step;
    }
    return total;
}

struct Setting {
    int profile;
    bool diagonal;
    bool manhattan;
};

std::string trace(const Setting& s, std::int32_t width, std::int32_t start, std::int32_t goal) {
    return "profile " + std::to_string(s.profile) + (s.diagonal ? " diagonal" : s.manhattan ? " manhattan" : " square") +
           " width " + std::to_string(width) + " from " + std::to_string(start) + " to " + std::to_string(goal);
}

std::vector<Setting> all_settings() {
    std::vector<Setting> out;
    for (int p = 0; p < static_cast<int>(std::size(kProfiles)); ++p) {
        out.push_back({p, true, false});
        out.push_back({p, false, false});
        out.push_back({p, false, true});
    }
    return out;
}

constexpr std::uint32_t kMasks[] = {kWalkableKinds, kWalkableKinds | kWaterKinds, 0x380, 0xFFFFFFFF};

TEST(PathSearch, CostsEqualDijkstraForEveryProfileAndNeighbourhood) {
    std::mt19937 rng(8110);
    int found = 0, unreachable = 0;
    for (const Setting& setting : all_settings()) {
        for (const std::int32_t width : {1, 9, 23, 34}) {
            const auto cells = random_grid(rng, width, 0.3);
            PathSearch s = new_path_search(width, cells);
            apply_profile(s, kProfiles[setting.profile]);
            s.diagonal = setting.diagonal;
            s.manhattan = setting.manhattan;
            std::uniform_int_distribution<std::int32_t> cell(0, width * width - 1);
            for (int q = 0; q < 20; ++q) {
                s.kind_mask = kMasks[q % 4];
                const std::int32_t start = cell(rng), goal = cell(rng);
                const auto got = astar_cells(s, start, goal);
                const auto want = dijkstra_cost(s.nodes.size(), start, goal, grid_steps(s));
                SCOPED_TRACE(trace(setting, width, start, goal));
                ASSERT_EQ(got.has_value(), want.has_value());
                if (!got) {
                    ++unreachable;
                    continue;
                }
                ++found;
                EXPECT_FALSE(got->cut);
                ASSERT_EQ(got->cells.front(), start);
                ASSERT_EQ(got->cells.back(), goal);
                EXPECT_EQ(walk_cost(s, got->cells), *want);
            }
        }
    }
    // Both outcomes must be well represented for the comparison to mean much.
    EXPECT_GT(found, 200);
    EXPECT_GT(unreachable, 100);
}

// Among equal routes the one found is fixed by the neighbour order and by
// expanding the newest of equal estimates first; every peer must agree.
TEST(PathSearch, RouteEqualsTheOrderedSetScheme) {
    std::mt19937 rng(4110);
    for (const Setting& setting : all_settings()) {
        for (const std::int32_t width : {12, 26}) {
            const auto cells = random_grid(rng, width, 0.2);
            PathSearch s = new_path_search(width, cells);
            apply_profile(s, kProfiles[setting.profile]);
            s.diagonal = setting.diagonal;
            s.manhattan = setting.manhattan;
            std::uniform_int_distribution<std::int32_t> cell(0, width * width - 1);
            for (int q = 0; q < 15; ++q) {
                s.kind_mask = kMasks[q % 4];
                const std::int32_t start = cell(rng), goal = cell(rng);
                const auto got = astar_cells(s, start, goal);
                const auto want = ordered_set_astar(s.nodes.size(), start, goal, grid_steps(s), grid_heuristic(s, goal));
                SCOPED_TRACE(trace(setting, width, start, goal));
                ASSERT_EQ(got.has_value(), want.has_value());
                if (got) {
                    EXPECT_EQ(got->cells, *want);
                }
            }
        }
    }
}

TEST(PathSearch, EqualEstimatesExpandTheNewestEntryFirst) {
    // 2 × 2 open ground, four neighbours: both ways round cost 20; (0, 1) is
    // added after (1, 0) and so is expanded first.
    const std::vector<std::uint8_t> cells(4, 2);
    PathSearch s = new_path_search(2, cells);
    s.diagonal = false;
    s.kind_mask = kWalkableKinds;
    EXPECT_EQ(astar_cells(s, 0, 3)->cells, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(astar_cells(s, 3, 0)->cells, (std::vector<std::int32_t>{3, 1, 0}));
}

TEST(PathSearch, StartEqualToGoalAndEnclosedGoals) {
    // 5 × 5 of kind 2 with the centre walled in by kind 12.
    std::vector<std::uint8_t> cells(25, 2);
    for (const int c : {6, 7, 8, 11, 13, 16, 17, 18}) cells[c] = 12;
    PathSearch s = new_path_search(5, cells);
    s.kind_mask = kWalkableKinds;
    EXPECT_EQ(astar_cells(s, 12, 12)->cells, (std::vector<std::int32_t>{12}));
    EXPECT_FALSE(astar_cells(s, 0, 12));
    // The start's own kind is never tested: leaving the enclosure works once
    // the wall kind is allowed, entering it never without.
    s.kind_mask = kWalkableKinds | (1u << 12);
    EXPECT_TRUE(astar_cells(s, 12, 0));
    s.kind_mask = kWalkableKinds;
    EXPECT_FALSE(astar_cells(s, 12, 0));
}

TEST(PathSearch, NewSearcherClearsTheOccupiedBit) {
    const std::vector<std::uint8_t> cells = {0x82, 0x02, 0xFF, 0x7F};
    const PathSearch s = new_path_search(2, cells);
    EXPECT_EQ(s.cells, (std::vector<std::uint8_t>{0x02, 0x02, 0x7F, 0x7F}));
    EXPECT_EQ(s.nodes.size(), 4u);
    EXPECT_TRUE(std::all_of(s.kind_costs.begin(), s.kind_costs.end(), [](std::int32_t c) { return c == 1; }));
    EXPECT_TRUE(s.diagonal);
    EXPECT_FALSE(s.manhattan || s.occupied_blocks);
    EXPECT_EQ(s.kind_mask, 0u);
    EXPECT_EQ(s.generation, 0u);
}

// A one-cell corridor winding over a `width`-wide grid (four neighbours), as
// the list of its cells from its start.
std::vector<std::int32_t> serpentine(std::int32_t width, std::vector<std::uint8_t>& cells) {
    cells.assign(static_cast<std::size_t>(width) * width, 12);
    std::vector<std::int32_t> order;
    for (std::int32_t row = 0; row < width; row += 2) {
        const bool rightwards = (row / 2) % 2 == 0;
        for (std::int32_t i = 0; i < width; ++i) order.push_back((rightwards ? i : width - 1 - i) + row * width);
        if (row + 1 < width && row + 2 < width) order.push_back((rightwards ? width - 1 : 0) + (row + 1) * width);
    }
    for (const std::int32_t c : order) cells[c] = 2;
    return order;
}

TEST(PathSearch, LongPathsComeBackCutAndMarked) {
    std::vector<std::uint8_t> cells;
    const auto corridor = serpentine(203, cells);  // about 20,700 cells long
    PathSearch s = new_path_search(203, cells);
    s.kind_mask = kWalkableKinds;
    s.diagonal = false;
    for (const std::size_t length : {std::size_t{2}, kMaxPathCells - 1, kMaxPathCells, kMaxPathCells + 1,
                                     corridor.size()}) {
        SCOPED_TRACE(length);
        const auto path = astar_cells(s, corridor.front(), corridor[length - 1]);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->cut, length > kMaxPathCells);
        const std::size_t kept = std::min(length, kMaxPathCells);
        EXPECT_EQ(path->cells, std::vector<std::int32_t>(corridor.begin(), corridor.begin() + kept));
    }
}

TEST(PathSearch, FindPathRefusesOtherRegionsWithoutSearching) {
    // Two walkable columns split by high ground (kind 6, region-less) with a
    // kind 12 cell in its middle.
    std::vector<std::uint8_t> cells = {2, 6, 2, 2, 12, 2, 2, 6, 2};
    PathSearch s = new_path_search(3, cells);
    const auto regions = label_regions(3, cells);
    ASSERT_NE(regions[0], regions[2]);
    EXPECT_FALSE(find_path(s, cells, regions, kWalkableKinds, 0, 2));
    EXPECT_EQ(s.generation, 0u);
    // A start outside every region (id 0) is refused too.
    EXPECT_FALSE(find_path(s, cells, regions, kWalkableKinds, 4, 0));
    EXPECT_EQ(s.generation, 0u);
    // Inside one region it searches, with the start's and goal's kinds allowed.
    const auto path = find_path(s, cells, regions, 0, 0, 6);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->cells, (std::vector<std::int32_t>{0, 3, 6}));
    EXPECT_EQ(s.kind_mask, 1u << 2);
    // Allowing a region-less kind skips the region test: across the ridge.
    EXPECT_TRUE(find_path(s, cells, regions, 1u << 6, 0, 2));
}

// Between walkable cells with only walkable kinds allowed, the region test
// only ever saves a search: it must never refuse a goal that can be reached.
TEST(PathSearch, FindPathAnswersLikeDijkstraBetweenWalkableCells) {
    std::mt19937 rng(8144);
    for (const Setting& setting : all_settings()) {
        const std::int32_t width = 27;
        const auto cells = random_grid(rng, width, 0.4);
        const auto regions = label_regions(width, cells);
        PathSearch s = new_path_search(width, cells);
        std::vector<std::int32_t> walkable;
        for (std::int32_t c = 0; c < width * width; ++c) {
            if (is_walkable(cells[c])) walkable.push_back(c);
        }
        std::uniform_int_distribution<std::size_t> pick(0, walkable.size() - 1);
        for (int q = 0; q < 12; ++q) {
            apply_profile(s, kProfiles[setting.profile]);
            s.diagonal = setting.diagonal;
            s.manhattan = setting.manhattan;
            const std::uint32_t extra = kWalkableKinds & static_cast<std::uint32_t>(rng());
            const std::int32_t start = walkable[pick(rng)], goal = walkable[pick(rng)];
            const auto got = find_path(s, cells, regions, extra, start, goal);
            s.kind_mask = extra | (1u << (cells[start] & 31)) | (1u << (cells[goal] & 31));
            const auto want = dijkstra_cost(s.nodes.size(), start, goal, grid_steps(s));
            SCOPED_TRACE(trace(setting, width, start, goal));
            ASSERT_EQ(got.has_value(), want.has_value());
            if (got) {
                EXPECT_EQ(walk_cost(s, got->cells), *want);
            }
        }
    }
}

TEST(PathSearch, SharedOverflowRegionIdStillSearches) {
    // 65,536 single cells at even (x, y) of a 512 grid, so the last two share
    // the id 65,535; (511, 511) joins the last one.
    constexpr std::int32_t w = 512;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(w) * w, 12);
    for (std::int32_t y = 0; y < w; y += 2) {
        for (std::int32_t x = 0; x < w; x += 2) cells[x + y * w] = 2;
    }
    cells[511 + 511 * w] = 2;
    const auto regions = label_regions(w, cells);
    const std::int32_t second_last = 508 + 510 * w, last = 510 + 510 * w, corner = 511 + 511 * w;
    ASSERT_EQ(regions[second_last], regions[last]);
    PathSearch s = new_path_search(w, cells);
    EXPECT_FALSE(find_path(s, cells, regions, kWalkableKinds, second_last, last));
    EXPECT_EQ(s.generation, 1u);  // searched, found nothing
    const auto path = find_path(s, cells, regions, kWalkableKinds, last, corner);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->cells, (std::vector<std::int32_t>{last, corner}));
}

TEST(PathSearch, FindPathFromWaterAllowsBothWaterKinds) {
    // Start on shallow water (7); the only way to the shore crosses deep water (8).
    const std::vector<std::uint8_t> cells = {7, 8, 8, 2,
                                             12, 12, 12, 12,
                                             12, 12, 12, 12,
                                             12, 12, 12, 12};
    PathSearch s = new_path_search(4, cells);
    const auto regions = label_regions(4, cells);
    const auto path = find_path(s, cells, regions, 0, 0, 3);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->cells, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.kind_mask, kWaterKinds | (1u << 2));
}

TEST(PathSearch, OccupiedCellsAreWallsForOneSearchOnly) {
    std::mt19937 rng(5141);
    for (const std::int32_t width : {7, 26}) {
        const auto cells = random_grid(rng, width, 0.15);
        PathSearch s = new_path_search(width, cells);
        apply_profile(s, kProfiles[0]);
        s.kind_mask = 0x1234;
        s.generation = 77;
        const PathSearch before = s;
        std::bernoulli_distribution occupied(0.2);
        // A flag list one row short: the last row is never occupied.
        std::vector<std::uint8_t> flags(static_cast<std::size_t>(width) * (width - 1));
        for (auto& f : flags) f = occupied(rng) ? static_cast<std::uint8_t>(1 + rng() % 200) : 0;
        std::vector<std::uint8_t> blocked(static_cast<std::size_t>(width) * width, 0);
        for (std::size_t i = 0; i < flags.size(); ++i) blocked[i] = flags[i] != 0;

        std::uniform_int_distribution<std::int32_t> cell(0, width * width - 1);
        for (int q = 0; q < 30; ++q) {
            const bool manhattan = q % 2 == 1;
            const std::int32_t start = cell(rng), goal = cell(rng);
            const auto got = find_path_with_settings(s, start, goal, kWalkableKinds, manhattan, flags);
            // The same search written out: unit costs, four neighbours.
            PathSearch plain = new_path_search(width, cells);
            plain.diagonal = false;
            plain.manhattan = manhattan;
            plain.kind_mask = kWalkableKinds;
            const auto want = ordered_set_astar(plain.nodes.size(), start, goal, grid_steps(plain, blocked),
                                                grid_heuristic(plain, goal));
            ASSERT_EQ(got.has_value(), want.has_value());
            if (got) {
                EXPECT_EQ(got->cells, *want);
                EXPECT_EQ(walk_cost(plain, got->cells, blocked),
                          *dijkstra_cost(plain.nodes.size(), start, goal, grid_steps(plain, blocked)));
            }
            EXPECT_EQ(s.cells, before.cells);
            EXPECT_EQ(s.kind_costs, before.kind_costs);
            EXPECT_EQ(s.kind_mask, before.kind_mask);
            EXPECT_EQ(s.diagonal, before.diagonal);
            EXPECT_EQ(s.manhattan, before.manhattan);
            EXPECT_EQ(s.occupied_blocks, before.occupied_blocks);
        }
    }
}

TEST(PathSearch, OccupiedMarkerBlocksOnlyWhenAskedTo) {
    // A corridor whose middle cell carries the occupied marker.
    PathSearch s = new_path_search(3, std::vector<std::uint8_t>{2, 2, 2, 12, 12, 12, 12, 12, 12});
    s.cells[1] |= kOccupiedBit;
    s.kind_mask = kWalkableKinds;
    EXPECT_TRUE(astar_cells(s, 0, 2));
    s.occupied_blocks = true;
    EXPECT_FALSE(astar_cells(s, 0, 2));
}

// Factors below 1 break the heuristic's promise, and negative ones make
// loops that pay; the search must still end, and anything it returns must be
// a real walk from start to goal.
TEST(PathSearch, WorkStaysBoundedWithAnyCostFactors) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<std::int32_t> factor(-3, 2);
    for (int round = 0; round < 40; ++round) {
        const std::int32_t width = 6 + round % 9;
        const auto cells = random_grid(rng, width, 0.2);
        PathSearch s = new_path_search(width, cells);
        for (auto& k : s.kind_costs) k = factor(rng);
        s.kind_mask = 0xFFFFFFFF;
        s.diagonal = round % 2 == 0;
        std::uniform_int_distribution<std::int32_t> cell(0, width * width - 1);
        const std::int32_t start = cell(rng), goal = cell(rng);
        const auto path = astar_cells(s, start, goal);
        if (path) {
            EXPECT_EQ(path->cells.front(), start);
            EXPECT_EQ(path->cells.back(), goal);
            EXPECT_TRUE(walk_cost(s, path->cells));  // every step legal
        }
    }
    // A paying loop beside a start whose goal is walled off.
    std::vector<std::uint8_t> cells(16, 12);
    cells[0] = cells[1] = 2;
    cells[15] = 2;
    PathSearch s = new_path_search(4, cells);
    s.kind_costs[2] = -5;
    s.kind_mask = kWalkableKinds;
    EXPECT_FALSE(astar_cells(s, 0, 15));
}

TEST(PathSearch, GenerationWrapLeavesNoStaleNodeCurrent) {
    std::mt19937 rng(32);
    const auto cells = random_grid(rng, 20, 0.2);
    PathSearch fresh = new_path_search(20, cells);
    PathSearch worn = new_path_search(20, cells);
    fresh.kind_mask = worn.kind_mask = kWalkableKinds;
    worn.generation = 0xFFFFFFFE;
    std::uniform_int_distribution<std::int32_t> cell(0, 399);
    for (int q = 0; q < 6; ++q) {
        const std::int32_t start = cell(rng), goal = cell(rng);
        const auto a = astar_cells(fresh, start, goal);
        const auto b = astar_cells(worn, start, goal);
        ASSERT_EQ(a.has_value(), b.has_value()) << "search " << q;
        if (a) {
            EXPECT_EQ(a->cells, b->cells);
        }
    }
    EXPECT_EQ(worn.generation, 5u);
}

TEST(NearestPassableCell, PicksTheNearestAllowedNeighbour) {
    // 4 × 4: kind 2 everywhere except kind 12 at (1, 0), (2, 1) and (1, 2).
    std::vector<std::uint8_t> cells(16, 2);
    cells[1] = 12;
    cells[6] = 12;
    cells[9] = 12;
    struct Case {
        std::int32_t centre, target;
        std::uint32_t mask;
        std::optional<std::int32_t> want;
    };
    const Case cases[] = {
        {5, 15, kWalkableKinds, 10},    // towards the far corner: (2, 2)
        {5, 5, kWalkableKinds, 4},      // the centre itself never counts; (0, 1) is the first at distance 1
        {5, 13, kWalkableKinds, 8},     // (0, 2) and (2, 2) tie: the smaller x wins
        {5, 7, kWalkableKinds, 2},      // (2, 0) and (2, 2) tie: the smaller y wins
        {4, 7, kWalkableKinds, 5},      // column 0: only x and x + 1 are looked at
        {0, 0, 1u << 12, 1},            // only the walls allowed
        {5, 5, 1u << 7, std::nullopt},  // nothing allowed around
        {15, 0, kWalkableKinds, 10},    // bottom-right corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_passable_cell(4, cells, c.centre, c.target, c.mask), c.want)
            << "centre " << c.centre << " target " << c.target;
    }
}

}  // namespace
}  // namespace hm::path
