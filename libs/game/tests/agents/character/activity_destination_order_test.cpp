// The destination choice with its reused lists against the choice as first
// written (a fresh vector per list and an ordered set of the near
// locations), kept here: the same destination and the same draws over many
// random maps, starting cells, homes and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/activity.hpp"
#include "hm/game/agents/character/movement.hpp"

namespace hm::game {
namespace {

namespace first_written {

// The test reads this counter at its end. The order of the near locations can only affect the
// outcome when two or more were found, so it shows that the ordered set really was exercised.
int g_near_draws = 0;  // near-location draws among two or more

// The map is square, so the width bounds the rows too. This has to run before a cell index is
// formed: on a map 8 wide, column -1 of row 3 would give -1 + 24 = 23, which is the cell (7, 2).
bool on_map(const RegionMap& map, std::int64_t column, std::int64_t row) {
    return column >= 0 && row >= 0 && column < map.width && row < map.width;
}
std::int32_t spot_cell(const RegionMap& map, const ActivitySpotPoint& spot) {
    return world_to_cell(map.width, spot.x, spot.y);
}

// Collects the indices that pass every filter, in the order of the candidate list, and spends one
// draw on the whole list. An empty list returns before the draw, so a failed search leaves the
// generator untouched.
std::optional<std::uint64_t> location_choice(const RegionMap& map, std::int32_t cell, std::int32_t limit,
                                             core::Mt19937& rng, const CellCostFn& cost) {
    std::vector<std::uint64_t> found;
    // The cost must stay strictly below twice the limit: a limit of 3 admits a cost of 5 and
    // refuses 6, and a limit of 0 refuses even a cost of 0. The product saturates, so a huge limit
    // stays huge instead of overflowing.
    const std::int32_t bound = core::saturating_mul(limit, 2);
    for (const std::uint64_t index : map.candidates) {
        const ActivityLocation& location = map.locations[index];
        const std::int32_t c = activity_cell(map, location);
        // A negative cell means the location has no place on the map. It has to go before the cost
        // and region tests, which take a cell index.
        if (c < 0) continue;
        if (cost(cell, c) >= bound) continue;
        if (!cells_in_same_region(map, c, cell).connected) continue;
        // Only the presence of a radius counts, so a radius of 0 passes.
        if (!location.wander_radius) continue;
        found.push_back(index);
    }
    if (found.empty()) return std::nullopt;
    return found[core::rand_below(rng, static_cast<std::uint32_t>(found.size()))];
}

// Tries in turn the location underfoot, a candidate near the cell, a candidate near home and a
// location close by, then picks a walkable cell around whatever was found. The order and number of
// draws belong to the result, because the test also compares the generators afterwards.
std::optional<ActivityDestination> destination(const RegionMap& map, std::int32_t cell,
                                               std::optional<std::uint64_t> home, std::int32_t limit,
                                               core::Mt19937& rng, const CellCostFn& cost) {
    // Picked before anything else, though it is used only if the search from the cell fails. The
    // pick can draw among several spots, so moving it down would shift the draws that follow.
    const std::int32_t home_cell = home ? activity_pick_cell(map, map.locations[*home], rng) : -1;
    std::optional<std::uint64_t> chosen;
    const float r = core::rand_float(rng);
    if (!(r < 0.25f)) {
        // Only the first overlay can keep a walker where it stands; the search close by also falls
        // back to the second.
        const LocationOverlay& here = map.first[static_cast<std::size_t>(cell)];
        if (here.present) {
            const ActivityLocation& location = map.locations[here.location];
            // The emptiness test guards front(). A location that has a rectangle but no spots is
            // not kept here.
            if (location.wander_radius && !location.spots.empty() &&
                cells_in_same_region(map, spot_cell(map, location.spots.front()), cell).connected) {
                chosen = here.location;
            }
        }
    }
    if (!chosen) {
        chosen = location_choice(map, cell, limit, rng, cost);
        // The second search measures both cost and region from the home cell, not from the
        // walker's cell.
        if (!chosen && home_cell >= 0) chosen = location_choice(map, home_cell, limit, rng, cost);
    }
    if (!chosen) {
        // The set holds a location once, in ascending index order, whatever order the cells are
        // scanned in. Meeting 5, 2, 5 leaves {2, 5}, so a draw of 0 picks 2.
        std::set<std::uint64_t> near;
        const std::int32_t cx = cell % map.width;
        const std::int32_t cy = cell / map.width;
        for (std::int64_t row = std::int64_t{cy} - 6; row <= cy + 6; ++row) {
            for (std::int64_t column = std::int64_t{cx} - 6; column <= cx + 6; ++column) {
                if (!on_map(map, column, row)) continue;
                const auto k = static_cast<std::size_t>(column + row * map.width);
                // A location in the first overlay hides the second one on that cell, even if the
                // tests below then refuse it.
                const LocationOverlay& o = map.first[k].present ? map.first[k] : map.second[k];
                if (!o.present) continue;
                const ActivityLocation& location = map.locations[o.location];
                if (!location.rect) continue;
                // The pick runs for each cell, not for each location: one that stands on three
                // cells is picked three times, though the set keeps it once. Dropping repeats
                // before the pick could change both the draws and which spot is tested.
                const std::int32_t p = activity_pick_cell(map, location, rng);
                if (p >= 0 && cells_in_same_region(map, p, cell).connected) near.insert(o.location);
            }
        }
        // Home joins without needing a rectangle or lying within the window, and its cell is
        // picked afresh. If it is in the set already, the insert does nothing.
        if (home) {
            const std::int32_t p = activity_pick_cell(map, map.locations[*home], rng);
            if (p >= 0 && cells_in_same_region(map, p, cell).connected) near.insert(*home);
        }
        if (near.size() >= 2) ++g_near_draws;
        if (!near.empty()) {
            auto it = near.begin();
            std::advance(it, core::rand_below(rng, static_cast<std::uint32_t>(near.size())));
            chosen = *it;
        }
    }
    // Without a location, the area is the start cell with six cells on every side. A location
    // without a rectangle keeps this area but brings its own radius: a radius of 2 gives 5 by 5
    // cells around the walker.
    ActivityRect area{cell % map.width, cell / map.width, 1, 1};
    std::int32_t margin = 6;
    if (chosen) {
        const ActivityLocation& location = map.locations[*chosen];
        margin = location.wander_radius.value_or(6);
        if (location.rect) area = *location.rect;
    }
    std::vector<std::int32_t> cells;
    const std::int64_t m = margin;
    // Both bounds are inclusive. With y0 = 3, a height of 2 and a margin of 1, the rows run from 2
    // to 5. The sums are 64-bit so that extreme rectangles don't overflow.
    for (std::int64_t row = std::int64_t{area.y0} - m; row <= std::int64_t{area.y0} + area.height + m - 1; ++row) {
        for (std::int64_t column = std::int64_t{area.x0} - m; column <= std::int64_t{area.x0} + area.width + m - 1;
             ++column) {
            if (!on_map(map, column, row)) continue;
            const auto k = static_cast<std::int32_t>(column + row * map.width);
            if (map.cell_types[static_cast<std::size_t>(k)] > 2) continue;
            // Connection is tested against the walker's cell, not the location's.
            if (!cells_in_same_region(map, k, cell).connected) continue;
            cells.push_back(k);
        }
    }
    if (cells.empty()) return std::nullopt;
    const std::int32_t target = cells[core::rand_below(rng, static_cast<std::uint32_t>(cells.size()))];
    const Vec3 at = cell_centre(map.width, target);
    // The first draw shifts y, the second x and the third sets the duration, where c = -1 gives 5
    // and c = 1 gives 15. Swapping them would move the position for the same generator state.
    const float a = core::rand_float_tol(rng);
    const float b = core::rand_float_tol(rng);
    const float c = core::rand_float_tol(rng);
    // The index is 0 when no location was chosen, so it means something only together with the
    // presence flag.
    return ActivityDestination{chosen.has_value(), chosen.value_or(0),
                               Vec3{at.x + 0.33f * b, at.y + 0.33f * a, at.z}, 10.0f + 5.0f * c};
}

}  // namespace first_written

// A random map: mostly walkable ground in a few regions, locations with
// spots, rectangles (some reaching past the edge) and wander radii, standing on
// random cells of both overlays.
struct RandomArea {
    std::int32_t width = 0;
    std::vector<std::uint8_t> types{};
    std::vector<std::uint16_t> regions{};
    std::vector<LocationOverlay> first{};
    std::vector<LocationOverlay> second{};
    std::vector<ActivityLocation> locations{};
    std::vector<std::uint64_t> candidates{};

    // Everything comes from the one generator passed in, so adding or moving a draw changes this
    // map and all that follow it.
    explicit RandomArea(core::Mt19937& g) {
        const auto draw = [&](std::uint32_t n) { return static_cast<std::int32_t>(core::rand_below(g, n)); };
        // Widths run from 6 to 23. On the smallest maps a window of six cells each way covers
        // everything; on the larger ones it leaves cells out.
        width = 6 + draw(18);
        const auto cells = static_cast<std::size_t>(width * width);
        for (std::size_t k = 0; k < cells; ++k) {
            // Six of the nine entries are at most 2 and pass the walkable test; 3, 7 and 9 fail
            // it.
            constexpr std::uint8_t kinds[] = {0, 1, 2, 2, 2, 2, 3, 7, 9};
            types.push_back(kinds[draw(9)]);
            const std::int32_t region = draw(10);
            // One cell in ten gets region 0, seven get region 1 and two get region 2, on average.
            regions.push_back(static_cast<std::uint16_t>(region == 0 ? 0 : region < 8 ? 1 : 2));
        }
        // At least one location, so the overlays below have an index to draw from.
        const std::int32_t count = 1 + draw(10);
        for (std::int32_t i = 0; i < count; ++i) {
            ActivityLocation l;
            const std::int32_t spots = draw(4);
            for (std::int32_t s = 0; s < spots; ++s) {
                const Vec3 c = cell_centre(width, draw(width * width));
                l.spots.push_back({c.x, c.y, draw(50)});
            }
            if (draw(3) != 0) {
                // Centred on the map, as the town's locations are; edges may
                // reach past it.
                const std::int32_t w = 1 + draw(5);
                const std::int32_t h = 1 + draw(5);
                // Braces evaluate from left to right, which fixes the x draw before the y draw. A
                // centre of 0 with a width of 5 starts at -2.
                l.rect = ActivityRect{draw(width) - w / 2, draw(width) - h / 2, w, h};
            }
            if (draw(3) != 0) l.wander_radius = draw(9);
            l.nearest_by_spots = !l.spots.empty();
            locations.push_back(l);
            if (draw(2) == 0) candidates.push_back(static_cast<std::uint64_t>(i));
        }
        first.resize(cells);
        second.resize(cells);
        for (std::size_t k = 0; k < cells; ++k) {
            if (draw(4) == 0) first[k] = {true, static_cast<std::uint64_t>(draw(count))};
            if (draw(3) == 0) second[k] = {true, static_cast<std::uint64_t>(draw(count))};
        }
    }
    // The overlays have the same type and are passed by position, so swapping them would still
    // compile.
    RegionMap map() const { return RegionMap{types, regions, width, first, second, locations, candidates}; }

    // The overlays cut down to the cells within `margin` of one cell (clipped
    // to the map), with the map's other fields.
    struct Window {
        std::vector<LocationOverlay> first{};
        std::vector<LocationOverlay> second{};
        // Says where the two lists lie on the map: the entry for a cell is at (column - x0) + (row
        // - y0) * area.width.
        ActivityRect area{};
    };
    // On a map 10 wide, cell 12 is (2, 1). A margin of 6 clips to columns 0 to 8 and rows 0 to 7,
    // so each list gets 72 entries.
    Window window(std::int32_t cell, std::int32_t margin) const {
        Window out;
        const std::int32_t x0 = std::max(cell % width - margin, 0);
        const std::int32_t y0 = std::max(cell / width - margin, 0);
        const std::int32_t x1 = std::min(cell % width + margin, width - 1);
        const std::int32_t y1 = std::min(cell / width + margin, width - 1);
        out.area = ActivityRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        for (std::int32_t row = y0; row <= y1; ++row) {
            for (std::int32_t column = x0; column <= x1; ++column) {
                out.first.push_back(first[static_cast<std::size_t>(column + row * width)]);
                out.second.push_back(second[static_cast<std::size_t>(column + row * width)]);
            }
        }
        return out;
    }
};

TEST(DestinationChoice, ReusedListsChooseAsTheOrderedSetDid) {
    core::Mt19937 g = core::rand_seed(2024);
    int chosen = 0;
    int none = 0;
    for (int t = 0; t < 400; ++t) {
        const RandomArea area(g);
        const RegionMap map = area.map();
        const CellCostFn manhattan = [w = area.width](std::int32_t a, std::int32_t b) {
            return std::abs(a % w - b % w) + std::abs(a / w - b / w);
        };
        for (int q = 0; q < 25; ++q) {
            const auto cell = static_cast<std::int32_t>(core::rand_below(g, static_cast<std::uint32_t>(area.types.size())));
            // Drawn from twice the number of locations, so about half of the queries have no home.
            const std::uint32_t h = core::rand_below(g, static_cast<std::uint32_t>(area.locations.size() * 2));
            const std::optional<std::uint64_t> home =
                h < area.locations.size() ? std::optional<std::uint64_t>(h) : std::nullopt;
            const auto limit = static_cast<std::int32_t>(core::rand_below(g, 12));
            core::Mt19937 expected_rng = core::rand_seed(static_cast<std::uint32_t>(t * 100 + q));
            // A copy, so both versions start from the same state.
            core::Mt19937 rng = expected_rng;
            const auto expected = first_written::destination(map, cell, home, limit, expected_rng, manhattan);
            const auto got = choose_activity_destination(map, cell, home, limit, rng, manhattan);
            ASSERT_EQ(got, expected) << "map " << t << " query " << q;
            // Equal states catch a missing or extra draw even where the destinations happen to
            // agree.
            ASSERT_EQ(rng, expected_rng) << "map " << t << " query " << q;
            // The search reads no overlay farther than six cells from the
            // start: overlays of that window alone choose the same.
            const RandomArea::Window window = area.window(cell, 6);
            RegionMap windowed = map;
            windowed.first = window.first;
            windowed.second = window.second;
            windowed.overlay_area = window.area;
            // Seeded again, because the generators above have already moved on.
            core::Mt19937 window_rng = core::rand_seed(static_cast<std::uint32_t>(t * 100 + q));
            ASSERT_EQ(choose_activity_destination(windowed, cell, home, limit, window_rng, manhattan), expected)
                << "map " << t << " query " << q;
            ASSERT_EQ(window_rng, expected_rng) << "map " << t << " query " << q;
            if (got && got->location_present) ++chosen;
            if (!got) ++none;
        }
    }
    // Every way of choosing was taken many times.
    EXPECT_GT(first_written::g_near_draws, 300);
    // Out of 10,000 queries, these floors keep the comparison from passing on maps that rarely
    // reach a branch.
    EXPECT_GT(chosen, 1000);
    EXPECT_GT(none, 20);
}

}  // namespace
}  // namespace hm::game
