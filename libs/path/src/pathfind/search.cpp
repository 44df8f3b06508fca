// Cell-level A*: one kernel, specialised for four or eight neighbours and for
// how occupied cells are seen, so that the inner loop tests nothing it need not.
#include "hm/path/pathfind/search.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/path/pathfind/cell_room.hpp"

namespace hm::path {

using core::saturating_add;
using core::saturating_mul;

namespace {

constexpr std::int32_t kStraightStep = 10;
// Ten times the square root of two, truncated, so that diagonal costs stay integers.
constexpr std::int32_t kDiagonalStep = 14;

// Every insertion takes a fresh order number; capping the expansions keeps the
// count of insertions (at most eight per expansion) inside a signed 32-bit order.
constexpr std::uint64_t kMaxExpansionsByOrder = (std::numeric_limits<std::int32_t>::max() - 1) / 8;

// With cost factors of 1 or more the heuristic is consistent and no cell is
// expanded twice; only factors below 1 reopen cells, and negative ones could
// do so forever. A few expansions per cell therefore cut off only those.
std::uint64_t expansion_budget(std::size_t node_count) {
    // 100 nodes allow 464 expansions. The cap is 268435455, and eight insertions for each of those
    // plus the start still fit the order number.
    return std::min<std::uint64_t>(4 * static_cast<std::uint64_t>(node_count) + 64, kMaxExpansionsByOrder);
}

enum class Heuristic { Octile, Manhattan, Chebyshev };

struct NotBlocked {
    bool operator()(std::int32_t, std::uint8_t) const { return false; }
};
struct MarkerBlocks {
    bool operator()(std::int32_t, std::uint8_t type) const { return (type & kOccupiedBit) != 0; }
};
// The tools' occupancy flags, read in place instead of being copied into bit 7.
struct FlagsBlock {
    std::span<const std::uint8_t> flags;
    bool operator()(std::int32_t i, std::uint8_t type) const {
        // A cell past the end of `flags` counts as free, so an empty span leaves only the occupied
        // bit to block.
        return (type & kOccupiedBit) != 0 || (static_cast<std::size_t>(i) < flags.size() && flags[i] != 0);
    }
};

// Parents lead from the goal back to the start, so the list is measured first and then filled from
// its end. An overlong path loses its goal side: the cells nearest the start are kept and `cut` is
// set.
std::optional<CellPath> collect_path(const std::vector<PathNode>& nodes, std::int32_t goal) {
    // Sane costs make the parents a tree; negative factors can close a loop,
    // so the walk never takes more steps than there are nodes.
    std::size_t length = 0;
    for (std::int32_t c = goal; c != -1; c = nodes[c].parent) {
        if (++length > nodes.size()) return std::nullopt;
    }
    const std::size_t kept = std::min(length, kMaxPathCells);
    CellPath path;
    path.cut = length > kMaxPathCells;
    path.cells = take_path_cells();
    path.cells.resize(kept);
    std::int32_t c = goal;
    // With 5 cells and room for 3, two steps back from the goal reach the last cell kept.
    for (std::size_t skip = length - kept; skip > 0; --skip) c = nodes[c].parent;
    for (std::size_t i = kept; i-- > 0;) {
        path.cells[i] = c;
        c = nodes[c].parent;
    }
    return path;
}

// Returns nothing when the open list runs dry, the budget is spent or the parents form a loop. The
// start cell is never tested against `blocked` or the mask; the goal is, like any other cell
// entered.
template <bool kDiagonal, class Blocked>
std::optional<CellPath> run_search(PathSearch& s, std::int32_t start, std::int32_t goal, Heuristic heuristic,
                                   Blocked blocked) {
    const std::uint32_t gen = advance_generation(s.generation, s.nodes);
    s.open_set.clear();

    const std::int32_t w = s.width;
    const std::int32_t gx = goal % w;
    const std::int32_t gy = goal / w;
    auto h = [&](std::int32_t x, std::int32_t y) -> std::int32_t {
        const std::int32_t dx = std::abs(x - gx);
        const std::int32_t dy = std::abs(y - gy);
        if constexpr (kDiagonal) {
            // Each diagonal step replaces two straight ones and saves 20 - 14 = 6. For dx 5 and dy
            // 2 this gives 70 - 12 = 58, which is two diagonals (28) and three straights (30).
            return kStraightStep * (dx + dy) - 6 * std::min(dx, dy);
        } else {
            // Both are lower bounds for four-neighbour walks at factors of 1 or more. For dx 3 and
            // dy 2 Manhattan gives the exact 50, Chebyshev a looser 30 that makes the search
            // expand more cells.
            return heuristic == Heuristic::Manhattan ? kStraightStep * (dx + dy) : kStraightStep * std::max(dx, dy);
        }
    };

    // Step costs per cell kind, worked out once per search. The multiplication saturates, so a
    // huge factor stays huge instead of wrapping to a cheap one.
    std::int32_t straight[32];
    std::int32_t diagonal[32];
    for (std::size_t k = 0; k < 32; ++k) {
        straight[k] = saturating_mul(kStraightStep, s.kind_costs[k]);
        diagonal[k] = saturating_mul(kDiagonalStep, s.kind_costs[k]);
    }
    const std::uint32_t mask = s.kind_mask;
    const std::uint8_t* cells = s.cells.data();
    PathNode* nodes = s.nodes.data();
    OpenList& open = s.open_set;
    std::int32_t next_order = 0;

    {
        PathNode& n = nodes[start];
        n.parent = -1;
        n.stamp = gen;
        n.cost = 0;
        n.order = next_order++;
        open.push(h(start % w, start / w), n.order, start);
    }

    std::uint64_t budget = expansion_budget(s.nodes.size());
    std::optional<CellPath> result;
    OpenList::Entry top;
    while (open.pop(top)) {
        const std::int32_t cur = top.id;
        PathNode& cn = nodes[cur];
        // Left behind by a better route, or its node already expanded.
        if (cn.stamp != gen || cn.order != top.order) continue;
        // Tested when the goal is popped, not when it is first reached, since a cheaper way to it
        // may still turn up while it waits in the open list.
        if (cur == goal) {
            result = collect_path(s.nodes, goal);
            break;
        }
        // Comes after the goal test, so a goal popped with the budget used up still counts.
        if (budget-- == 0) break;
        const std::int32_t g = cn.cost;
        const std::int32_t x = cur % w;
        const std::int32_t y = cur / w;

        // `nx` and `ny` serve only the heuristic; the caller must have checked that `n` lies
        // inside the grid.
        auto relax = [&](std::int32_t n, std::int32_t nx, std::int32_t ny, const std::int32_t* step) {
            const std::uint8_t type = cells[n];
            if (blocked(n, type)) return;
            const std::uint32_t kind = cell_kind(type);
            if (((mask >> kind) & 1u) == 0) return;
            // The cell being entered sets the price, so the start's own kind costs nothing. A
            // diagonal step into a kind of factor 3 adds 42.
            const std::int32_t cost = saturating_add(g, step[kind]);
            PathNode& nn = nodes[n];
            // Reached before in this search, open or expanded: only a
            // cheaper way counts (and opens an expanded node again).
            if (nn.stamp == gen && cost >= nn.cost) return;
            // The new number disowns any entry pushed earlier for this cell. That entry stays in
            // the open list and is skipped when popped, so nothing has to be searched for and
            // removed.
            nn.order = next_order++;
            nn.parent = cur;
            nn.stamp = gen;
            nn.cost = cost;
            open.push(saturating_add(cost, h(nx, ny)), nn.order, n);
        };

        // Without these tests cur + 1 at the end of a row would step to the first cell of the next
        // row.
        const bool right = x + 1 < w;
        const bool left = x > 0;
        const bool down = y + 1 < w;
        const bool up = y > 0;
        // The sequence of these calls hands out the order numbers, and the first of equally cheap
        // routes to a cell keeps it. Reordering them can therefore change which path is returned.
        if (right) relax(cur + 1, x + 1, y, straight);
        if (left) relax(cur - 1, x - 1, y, straight);
        if (down) relax(cur + w, x, y + 1, straight);
        if (up) relax(cur - w, x, y - 1, straight);
        if constexpr (kDiagonal) {
            // Only the cell landed on is tested, not the two cells beside the step, which agrees
            // with the eight-connected regions of label_regions.
            if (right && down) relax(cur + 1 + w, x + 1, y + 1, diagonal);
            if (right && up) relax(cur + 1 - w, x + 1, y - 1, diagonal);
            if (left && up) relax(cur - 1 - w, x - 1, y - 1, diagonal);
            if (left && down) relax(cur - 1 + w, x - 1, y + 1, diagonal);
        }
    }
    s.next_order = next_order;
    return result;
}

template <class Blocked>
std::optional<CellPath> dispatch(PathSearch& s, std::int32_t start, std::int32_t goal, Blocked blocked) {
    const auto n = static_cast<std::int64_t>(s.width) * s.width;
    // A width of 0 fails here too, before run_search divides by it.
    HM_ASSERT(start >= 0 && start < n && goal >= 0 && goal < n, "path search cell outside the grid");
    if (s.diagonal) return run_search<true>(s, start, goal, Heuristic::Octile, blocked);
    return run_search<false>(s, start, goal, s.manhattan ? Heuristic::Manhattan : Heuristic::Chebyshev, blocked);
}

}  // namespace

PathSearch new_path_search(std::int32_t width, CellTypes cell_types) {
    // Keeps every cell index within 32 bits: 46340 is the largest width that passes.
    HM_ASSERT(width >= 0 && static_cast<std::int64_t>(width) * width <= std::numeric_limits<std::int32_t>::max(),
              "grid width out of range");
    HM_ASSERT(cell_types.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(width),
              "cell types do not cover the grid");
    PathSearch s;
    s.cells.resize(cell_types.size());
    // The search reads this copy, not the caller's cells, so later changes of type must be written
    // to `cells` as well.
    for (std::size_t i = 0; i < cell_types.size(); ++i) s.cells[i] = cell_types[i] & static_cast<std::uint8_t>(~kOccupiedBit);
    s.nodes.resize(cell_types.size());
    s.kind_costs.fill(1);
    s.width = width;
    return s;
}

// Runs with whatever mask, costs and neighbour settings `search` holds, so these must be set
// beforehand.
std::optional<CellPath> astar_cells(PathSearch& search, std::int32_t start, std::int32_t goal) {
    if (search.occupied_blocks) return dispatch(search, start, goal, MarkerBlocks{});
    return dispatch(search, start, goal, NotBlocked{});
}

std::optional<CellPath> find_path(PathSearch& search, CellTypes cell_types, std::span<const std::uint16_t> region_ids,
                                  std::uint32_t extra_mask, std::int32_t start, std::int32_t goal) {
    const auto n = static_cast<std::int64_t>(search.width) * search.width;
    HM_ASSERT(start >= 0 && start < n && goal >= 0 && goal < n, "path search cell outside the grid");
    HM_ASSERT(cell_types.size() >= static_cast<std::size_t>(n) && region_ids.size() >= static_cast<std::size_t>(n),
              "cell types or region ids do not cover the grid");
    // The kinds of both ends are let in along the whole path, not just at its ends.
    std::uint32_t mask = extra_mask | (1u << cell_kind(cell_types[start])) | (1u << cell_kind(cell_types[goal]));
    if ((mask & kRegionlessKinds) == 0) {
        // Refuses hopeless requests without a search. Two unlabelled cells share id 0, hence the
        // second test. Equal ids do not prove a path, since label_regions gives all regions past
        // its last id the same one.
        if (region_ids[start] != region_ids[goal] || region_ids[start] == 0) return std::nullopt;
    }
    if ((mask & kWaterKinds) != 0) mask |= kWaterKinds;
    // Stays in force after the return, unlike the settings in find_path_with_settings.
    search.kind_mask = mask;
    return astar_cells(search, start, goal);
}

std::optional<CellPath> find_path_with_settings(PathSearch& search, std::int32_t start, std::int32_t goal,
                                                std::uint32_t mask, bool manhattan,
                                                std::span<const std::uint8_t> occupied) {
    // Settings are saved here and put back by hand after the search; a return added in between
    // would leave them changed for later callers.
    const auto kept_costs = search.kind_costs;
    const bool kept_diagonal = search.diagonal;
    const bool kept_manhattan = search.manhattan;
    const bool kept_blocks = search.occupied_blocks;
    const std::uint32_t kept_mask = search.kind_mask;

    search.kind_costs.fill(1);
    search.diagonal = false;
    search.manhattan = manhattan;
    search.occupied_blocks = true;
    search.kind_mask = mask;
    auto result = dispatch(search, start, goal, FlagsBlock{occupied});

    search.kind_costs = kept_costs;
    search.diagonal = kept_diagonal;
    search.manhattan = kept_manhattan;
    search.occupied_blocks = kept_blocks;
    search.kind_mask = kept_mask;
    return result;
}

// Looks at the eight cells around `centre`, never at `centre` itself, and gives nothing if none is
// allowed.
std::optional<std::int32_t> nearest_passable_cell(std::int32_t width, CellTypes cell_types, std::int32_t centre,
                                                  std::int32_t target, std::uint32_t mask) {
    HM_ASSERT(width > 0, "grid width out of range");
    const std::int32_t x = centre % width;
    const std::int32_t y = centre / width;
    const std::int32_t tx = target % width;
    const std::int32_t ty = target / width;
    std::optional<std::int32_t> best;
    std::int64_t best_distance = 0;
    for (std::int32_t cx = x - 1; cx <= x + 1; ++cx) {
        for (std::int32_t cy = y - 1; cy <= y + 1; ++cy) {
            if (cx == x && cy == y) continue;
            if (cx < 0 || cy < 0 || cx >= width || cy >= width) continue;
            const std::int32_t cell = cx + cy * width;
            if (static_cast<std::size_t>(cell) >= cell_types.size() || !kind_allowed(mask, cell_types[cell])) continue;
            const std::int64_t dx = cx - tx;
            const std::int64_t dy = cy - ty;
            // Squared distances order the cells just as true ones would, without a root; 64 bits
            // keep the squares from overflowing.
            const std::int64_t d = dx * dx + dy * dy;
            // Strictly less, so a tie goes to the cell met first: the smaller x, then the smaller
            // y.
            if (!best || d < best_distance) {
                best = cell;
                best_distance = d;
            }
        }
    }
    return best;
}

}  // namespace hm::path
