// Activity locations, region tests and destination choice.
#include "hm/game/agents/character/activity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/path/pathfind/grid.hpp"
#include "hm/path/sectors/search.hpp"

namespace hm::game {

namespace {

// The lists of the destination search, kept from call to call and from step
// to step so that a steady town's search allocates nothing. They are only
// ever scratch: no result depends on what they held before.
struct DestinationScratch {
    // Indices of the candidates that passed every test of choose_activity_location_in, which
    // empties the list on entry.
    std::vector<std::uint64_t> found{};
    // Locations gathered around the start cell when no candidate was found. It holds duplicates
    // until it is sorted and made unique.
    std::vector<std::uint64_t> near{};
    // Cells that may become the final target. Each is entered once, so a draw by position favours
    // none of them.
    std::vector<std::int32_t> cells{};
};

// The thread's scratch, or a fresh one when a search runs inside another (a
// cost function that searches itself).
using DestinationClaim = core::ThreadScratch<DestinationScratch>;

// The map is square, so width bounds the rows as well. The arguments are 64-bit because callers
// widen rectangles by a margin and may step below zero or past the 32-bit range before asking.
bool on_map(const RegionMap& map, std::int64_t column, std::int64_t row) {
    return column >= 0 && row >= 0 && column < map.width && row < map.width;
}

std::int32_t spot_cell(const RegionMap& map, const ActivitySpotPoint& spot) {
    return world_to_cell(map.width, spot.x, spot.y);
}

const ActivityLocation& location_at(const RegionMap& map, std::uint64_t index) {
    HM_ASSERT(index < map.locations.size(), "activity location outside the list");
    return map.locations[index];
}

// The location standing on a cell of the map in one of its overlays.
[[gnu::always_inline]] inline const LocationOverlay& overlay_at(const RegionMap& map,
                                                                std::span<const LocationOverlay> layer,
                                                                std::int64_t column, std::int64_t row) {
    const ActivityRect& area = map.overlay_area;
    // An overlay area without width means the layer covers the whole map and is indexed by map
    // cell, so the caller must pass a cell on the map. Otherwise the layer holds only the area's
    // own rows.
    if (area.width <= 0) return layer[static_cast<std::size_t>(column + row * map.width)];
    static constexpr LocationOverlay kNone{};
    // Negative offsets wrap to values past the width.
    const auto x = static_cast<std::uint64_t>(column - area.x0);
    const auto y = static_cast<std::uint64_t>(row - area.y0);
    if (x >= static_cast<std::uint64_t>(area.width) || y >= static_cast<std::uint64_t>(area.height)) return kNone;
    // Rows are packed at the area's width, not the map's. With x0 = 10, y0 = 20 and width 4, the
    // cell at column 12, row 21 gives x = 2, y = 1 and index 1 * 4 + 2 = 6.
    return layer[y * static_cast<std::uint64_t>(area.width) + x];
}

// Asks for the cell kinds and regions of the rectangle's rows, widened by
// the margin, ahead of the walk over them: the rows lie a map's width apart,
// and fetched together they cost little more than one.
void prefetch_area_rows(const RegionMap& map, const ActivityRect& area, std::int64_t margin) {
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{area.x0} - margin, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{area.x0} + area.width + margin - 1, map.width - 1);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{area.y0} - margin, 0);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{area.y0} + area.height + margin - 1, map.width - 1);
    // A rectangle wholly off the map leaves an empty range after clamping, and there is nothing to
    // fetch.
    if (x0 > x1 || y0 > y1) return;
    const auto cells = static_cast<std::int64_t>(std::min(map.cell_types.size(), map.regions.size()));
    for (std::int64_t row = y0; row <= y1; ++row) {
        const std::int64_t first = x0 + row * map.width;
        const std::int64_t last = x1 + row * map.width;
        // Cell indices grow with the row, so once one row ends past the shorter of the two tables,
        // all later rows do too.
        if (last >= cells) break;
        __builtin_prefetch(map.cell_types.data() + first);
        __builtin_prefetch(map.regions.data() + first);
        __builtin_prefetch(map.regions.data() + last);
    }
}

// The height comes from the floor under the cell's centre, but only when the map carries both
// floors and heights. Otherwise z stays as cell_centre gave it.
Vec3 cell_position(const RegionMap& map, std::int32_t cell) {
    Vec3 p = cell_centre(map.width, cell);
    if (map.floors != nullptr && map.heights != nullptr) {
        p.z = floor_height_at(*map.floors, map.width, *map.heights, p.x, p.y).height;
    }
    return p;
}

}  // namespace

// Tells whether two cells are connected and, as the second field, whether cell a has a region. The
// connection is the same with a and b swapped, the second field is not. Region 0 means no region:
// two cells of region 3 are connected, two cells of region 0 are not, unless one of them is of a
// regionless kind.
RegionTest cells_in_same_region(const RegionMap& map, std::int32_t a, std::int32_t b) {
    HM_ASSERT(a >= 0 && b >= 0 && static_cast<std::size_t>(a) < map.cell_types.size() &&
                  static_cast<std::size_t>(b) < map.cell_types.size() &&
                  static_cast<std::size_t>(a) < map.regions.size() && static_cast<std::size_t>(b) < map.regions.size(),
              "cell outside the cell tables");
    const auto ia = static_cast<std::size_t>(a);
    const auto ib = static_cast<std::size_t>(b);
    const bool has_region = map.regions[ia] != 0;
    // One regionless kind on either side is enough to connect the pair, whatever the region
    // numbers say, so this test must come before they are compared.
    if (path::kind_allowed(path::kRegionlessKinds, map.cell_types[ia]) ||
        path::kind_allowed(path::kRegionlessKinds, map.cell_types[ib])) {
        return {true, has_region};
    }
    return {has_region && map.regions[ia] == map.regions[ib], has_region};
}

namespace {

// `cells_in_same_region(map, k, cell).connected` for many cells k against
// one cell: the fixed cell's kind and region are read once.
class ConnectedTo {
public:
    // A cell outside the tables is only remembered here, and the assertion fires when the first
    // cell is tested against it. The map is held by reference and must outlive this object.
    ConnectedTo(const RegionMap& map, std::int32_t cell)
        : map_(map),
          in_tables_(cell >= 0 && static_cast<std::size_t>(cell) < map.cell_types.size() &&
                     static_cast<std::size_t>(cell) < map.regions.size()) {
        if (!in_tables_) return;
        const auto i = static_cast<std::size_t>(cell);
        regionless_ = path::kind_allowed(path::kRegionlessKinds, map.cell_types[i]);
        region_ = map.regions[i];
    }

    bool operator()(std::int32_t k) const {
        HM_ASSERT(in_tables_ && k >= 0 && static_cast<std::size_t>(k) < map_.cell_types.size() &&
                      static_cast<std::size_t>(k) < map_.regions.size(),
                  "cell outside the cell tables");
        const auto i = static_cast<std::size_t>(k);
        if (regionless_ || path::kind_allowed(path::kRegionlessKinds, map_.cell_types[i])) return true;
        // The zero test keeps two cells without a region from matching each other, as in
        // cells_in_same_region.
        return map_.regions[i] != 0 && map_.regions[i] == region_;
    }

private:
    const RegionMap& map_;
    bool in_tables_ = false;
    bool regionless_ = false;
    std::uint16_t region_ = 0;
};

}  // namespace

// Asks the sector graph for the distance when the map has one, and otherwise estimates it. The
// sectors are rebuilt from the cell kinds before the query, so the distance does not rest on an
// outdated graph. Both cells must lie in the cell tables when sectors are present.
std::int32_t cell_travel_cost(const RegionMap& map, std::int32_t from, std::int32_t to) {
    std::int32_t d = path::kSectorUnreachable;
    if (map.sectors != nullptr) {
        const bool connected = cells_in_same_region(map, from, to).connected;
        path::rebuild_sectors(*map.sectors, map.cell_types);
        d = path::sector_distance(*map.sectors, from, to, connected, true, map.cell_types);
    }
    // A negative distance means no sector answer, and the estimate takes over: the map's width
    // plus the straight-line distance in cells. On a map 100 wide, from cell 205 (column 5, row 2)
    // to cell 608 (column 8, row 6) the offsets are 3 and 4, so the cost is 100 + 5 = 105.
    if (d >= 0) return d;
    const std::int32_t dx = from % map.width - to % map.width;
    const std::int32_t dy = from / map.width - to / map.width;
    const auto straight = static_cast<float>(dx * dx + dy * dy);
    return core::saturating_add(map.width, core::sat_f32_to_i32(std::sqrt(straight)));
}

// Gives one fixed cell for a location without drawing: the first spot, else the middle of the
// rectangle, else -1, which callers test for as no cell. On a map 100 wide, a rectangle at column
// 10, row 20, 4 wide and 3 high gives column 12, row 21 and cell 2112.
std::int32_t activity_cell(const RegionMap& map, const ActivityLocation& location) {
    if (!location.spots.empty()) return spot_cell(map, location.spots.front());
    if (location.rect) {
        const ActivityRect& r = *location.rect;
        const std::int64_t column = std::int64_t{r.x0} + r.width / 2;
        const std::int64_t row = std::int64_t{r.y0} + r.height / 2;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(column + row * map.width,
                                                                   std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    }
    return -1;
}

// Like activity_cell, but draws among the spots. The generator is used only when there are two or
// more, so the number of draws depends on the location's data.
std::int32_t activity_pick_cell(const RegionMap& map, const ActivityLocation& location, core::Mt19937& rng) {
    const std::size_t n = location.spots.size();
    if (n == 0) return activity_cell(map, location);
    if (n == 1) return spot_cell(map, location.spots.front());
    // The cap keeps a huge count from wrapping when narrowed to 32 bits; 2^32 spots would
    // otherwise become a bound of 0.
    const std::uint32_t j = core::rand_below(rng, static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)));
    return spot_cell(map, location.spots[j]);
}

// Draws one spot and judges only that one: if it is not connected to the cell the result is empty,
// even where another spot would have been. Callers must be ready for that.
std::optional<SpotChoice> activity_random_spot(const RegionMap& map, const ActivityLocation& location,
                                               std::int32_t cell, core::Mt19937& rng) {
    const std::size_t n = location.spots.size();
    const std::uint32_t j = core::rand_below(rng, static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)));
    // A location without spots ends here, since no index is below zero. The draw has been made by
    // then.
    if (j >= n) return std::nullopt;
    const ActivitySpotPoint& spot = location.spots[j];
    const std::int32_t target = spot_cell(map, spot);
    if (!cells_in_same_region(map, target, cell).connected) return std::nullopt;
    return SpotChoice{cell_travel_cost(map, cell, target), Vec3{spot.x, spot.y, 0.0f}, spot.value};
}

// Finds the cheapest connected spot or, for locations not searched by spots, the cheapest
// connected cell in and around the rectangle. The comparison is strict, so of equal costs the
// first one met wins. The last field of the result is the spot's value in the first case and the
// cell index in the second.
std::optional<SpotChoice> activity_nearest_spot(const RegionMap& map, const ActivityLocation& location,
                                                std::int32_t cell) {
    std::optional<SpotChoice> best;
    std::int32_t best_cost = std::numeric_limits<std::int32_t>::max();
    if (location.nearest_by_spots) {
        for (const ActivitySpotPoint& spot : location.spots) {
            const std::int32_t target = spot_cell(map, spot);
            if (!cells_in_same_region(map, target, cell).connected) continue;
            const std::int32_t c = cell_travel_cost(map, cell, target);
            if (c >= 0 && c < best_cost) {
                best_cost = c;
                best = SpotChoice{c, Vec3{spot.x, spot.y, 0.0f}, spot.value};
            }
        }
        return best;
    }
    if (!location.rect) return std::nullopt;
    const ActivityRect& r = *location.rect;
    // The rectangle is widened by one cell on each side, and its inside is walked too. With x0 =
    // 10 and width 4 the columns run from 9 to 14.
    for (std::int64_t row = std::int64_t{r.y0} - 1; row <= std::int64_t{r.y0} + r.height; ++row) {
        for (std::int64_t column = std::int64_t{r.x0} - 1; column <= std::int64_t{r.x0} + r.width; ++column) {
            // This must precede the table lookup: the ring of a location at the map's edge leaves
            // the map, and a column of -1 would otherwise index into the row above.
            if (!on_map(map, column, row)) continue;
            const auto k = static_cast<std::int32_t>(column + row * map.width);
            if (!path::kind_allowed(kRingKindMask, map.cell_types[static_cast<std::size_t>(k)])) continue;
            if (!cells_in_same_region(map, k, cell).connected) continue;
            const std::int32_t c = cell_travel_cost(map, k, cell);
            if (c < best_cost) {
                best_cost = c;
                best = SpotChoice{c, cell_position(map, k), k};
            }
        }
    }
    return best;
}

namespace {

// Collects the candidates that cost less than twice the limit, are connected to the cell and have
// a wander radius, then draws one. A limit of 30 admits costs up to 59, and the doubling saturates
// instead of overflowing. The list is the caller's, so a caller that already holds the scratch can
// lend its own. Nothing is drawn when no candidate passes.
std::optional<std::uint64_t> choose_activity_location_in(const RegionMap& map, std::int32_t cell, std::int32_t limit,
                                                         core::Mt19937& rng, const CellCostFn& cost,
                                                         std::vector<std::uint64_t>& found) {
    found.clear();
    const std::int32_t bound = core::saturating_mul(limit, 2);
    for (const std::uint64_t index : map.candidates) {
        const ActivityLocation& location = location_at(map, index);
        const std::int32_t c = activity_cell(map, location);
        if (c < 0) continue;
        if (cost(cell, c) >= bound) continue;
        if (!cells_in_same_region(map, c, cell).connected) continue;
        if (!location.wander_radius) continue;
        found.push_back(index);
    }
    if (found.empty()) return std::nullopt;
    return found[core::rand_below(rng, static_cast<std::uint32_t>(found.size()))];
}

}  // namespace

std::optional<std::uint64_t> choose_activity_location(const RegionMap& map, std::int32_t cell, std::int32_t limit,
                                                      core::Mt19937& rng, const CellCostFn& cost) {
    DestinationClaim claim;
    return choose_activity_location_in(map, cell, limit, rng, cost, claim.get().found);
}

// Chooses a location in stages, each tried only if the one before gave none: the one underfoot, a
// candidate near the cell, a candidate near home, then whatever stands within six cells or is
// home. A random cell around the choice, or around the start, becomes the target. The order of the
// draws is part of the result: moving one changes what the same generator state yields.
std::optional<ActivityDestination> choose_activity_destination(const RegionMap& map, std::int32_t cell,
                                                               std::optional<std::uint64_t> home, std::int32_t limit,
                                                               core::Mt19937& rng, const CellCostFn& cost) {
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < map.cell_types.size(), "cell outside the cell tables");
    DestinationClaim claim;
    DestinationScratch& s = claim.get();
    // Stays -1 without a home, or when home has neither spots nor rectangle. It serves only as the
    // second starting point for the candidate search.
    const std::int32_t home_cell = home ? activity_pick_cell(map, location_at(map, *home), rng) : -1;
    std::optional<std::uint64_t> chosen;

    const float r = core::rand_float(rng);
    // A draw below 0.25 skips the location underfoot, so a character standing in one can still be
    // sent elsewhere.
    if (!(r < 0.25f)) {
        const LocationOverlay& here = overlay_at(map, map.first, cell % map.width, cell / map.width);
        if (here.present) {
            const ActivityLocation& location = location_at(map, here.location);
            if (location.wander_radius && !location.spots.empty() &&
                cells_in_same_region(map, spot_cell(map, location.spots.front()), cell).connected) {
                chosen = here.location;
            }
        }
    }
    if (!chosen) {
        chosen = choose_activity_location_in(map, cell, limit, rng, cost, s.found);
        // Cost and region are measured from home here, so the chosen location may not be connected
        // to the start cell. The cells collected further down are still tested against the start.
        if (!chosen && home_cell >= 0) chosen = choose_activity_location_in(map, home_cell, limit, rng, cost, s.found);
    }
    const ConnectedTo connected(map, cell);
    if (!chosen) {
        // The distinct locations in ascending order, drawn by position.
        std::vector<std::uint64_t>& near = s.near;
        near.clear();
        const std::int32_t cx = cell % map.width;
        const std::int32_t cy = cell / map.width;
        // The cells within six of the start that lie on the map, row by row.
        const std::int64_t last_row = std::min<std::int64_t>(std::int64_t{cy} + 6, map.width - 1);
        const std::int64_t first_column = std::max<std::int64_t>(std::int64_t{cx} - 6, 0);
        const std::int64_t last_column = std::min<std::int64_t>(std::int64_t{cx} + 6, map.width - 1);
        for (std::int64_t row = std::max<std::int64_t>(std::int64_t{cy} - 6, 0); row <= last_row; ++row) {
            for (std::int64_t column = first_column; column <= last_column; ++column) {
                const LocationOverlay& on_top = overlay_at(map, map.first, column, row);
                // The second overlay counts only where the first holds nothing on that cell.
                const LocationOverlay& o = on_top.present ? on_top : overlay_at(map, map.second, column, row);
                if (!o.present) continue;
                const ActivityLocation& location = location_at(map, o.location);
                if (!location.rect) continue;
                // A spot is picked anew for each cell, not once per location: one covering four
                // cells in range gets four picks and enters if any of them is connected.
                const std::int32_t p = activity_pick_cell(map, location, rng);
                if (p >= 0 && connected(p)) near.push_back(o.location);
            }
        }
        // Home joins the draw whatever its distance, and it needs no rectangle as the others do.
        if (home) {
            const std::int32_t p = activity_pick_cell(map, location_at(map, *home), rng);
            if (p >= 0 && connected(p)) near.push_back(*home);
        }
        // Sorting brings equal indices together for unique to drop, so a location that covers many
        // cells counts once in the draw.
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        if (!near.empty()) chosen = near[core::rand_below(rng, static_cast<std::uint32_t>(near.size()))];
    }

    // Without a choice the target is sought around the start cell, 13 by 13 cells with the margin
    // of 6. A chosen location without a rectangle keeps this area but brings its own margin.
    ActivityRect area{cell % map.width, cell / map.width, 1, 1};
    std::int32_t margin = 6;
    if (chosen) {
        const ActivityLocation& location = location_at(map, *chosen);
        // Locations found within six cells, and home, were not tested for a wander radius, so it
        // may be absent here.
        margin = location.wander_radius.value_or(6);
        if (location.rect) area = *location.rect;
    }
    std::vector<std::int32_t>& cells = s.cells;
    cells.clear();
    const std::int64_t m = margin;
    prefetch_area_rows(map, area, m);
    // The margin widens the rectangle on both sides: x0 = 10, width 4 and margin 2 give columns 8
    // to 15.
    for (std::int64_t row = std::int64_t{area.y0} - m; row <= std::int64_t{area.y0} + area.height + m - 1; ++row) {
        for (std::int64_t column = std::int64_t{area.x0} - m; column <= std::int64_t{area.x0} + area.width + m - 1;
             ++column) {
            if (!on_map(map, column, row)) continue;
            const auto k = static_cast<std::int32_t>(column + row * map.width);
            if (map.cell_types[static_cast<std::size_t>(k)] > 2) continue;
            if (!connected(k)) continue;
            cells.push_back(k);
        }
    }
    // Even with a location chosen there may be no cell to walk to, and the caller then gets no
    // destination.
    if (cells.empty()) return std::nullopt;
    const std::int32_t target = cells[core::rand_below(rng, static_cast<std::uint32_t>(cells.size()))];
    const Vec3 at = cell_position(map, target);
    const float a = core::rand_float_tol(rng);
    const float b = core::rand_float_tol(rng);
    const float c = core::rand_float_tol(rng);
    // The flag tells whether a location was chosen, since the 0 given otherwise is also a valid
    // index. The second draw shifts x and the first shifts y, while z stays that of the unshifted
    // point. With c = 1 the last value is 15.
    return ActivityDestination{chosen.has_value(), chosen.value_or(0),
                               Vec3{at.x + 0.33f * b, at.y + 0.33f * a, at.z}, 10.0f + 5.0f * c};
}

// Tests one drawn spot, so for a location whose spots lie in different regions the answer can
// differ from call to call. A location without spots or rectangle is out of reach.
bool citizen_can_reach_location(const RegionMap& map, std::int32_t citizen_cell, std::uint64_t location,
                                core::Mt19937& rng) {
    const std::int32_t p = activity_pick_cell(map, location_at(map, location), rng);
    return p >= 0 && cells_in_same_region(map, p, citizen_cell).connected;
}

}  // namespace hm::game
