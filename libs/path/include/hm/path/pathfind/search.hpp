// Cell-level A* over the town grid: the searcher the simulation keeps for its
// map, the guarded entry of ordinary movement, the tools' variant that treats
// occupied cells as walls, and the best allowed neighbour of a cell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/path/pathfind/grid.hpp"
#include "hm/path/pathfind/open_list.hpp"

namespace hm::path {

// Bit 7 of a searcher's cell byte: occupied. The searcher never sets it
// itself; such cells are walls while `occupied_blocks` is on and in
// `find_path_with_settings`.
inline constexpr std::uint8_t kOccupiedBit = 0x80;

// A path longer than this comes back as its first cells, marked as cut.
inline constexpr std::size_t kMaxPathCells = 16384;

struct PathSearch {
    std::vector<std::uint8_t> cells;  // bits 0..6 mirror the town map, bit 7 the occupied marker
    std::vector<PathNode> nodes;      // one per cell
    std::array<std::int32_t, 32> kind_costs{};
    OpenList open_set;
    std::int32_t width = 0;
    std::uint32_t kind_mask = 0;      // bit k allows cells of kind k
    std::uint32_t generation = 0;
    std::int32_t next_order = 0;
    bool diagonal = true;             // eight neighbours, else four
    bool manhattan = false;           // heuristic when four neighbours
    bool occupied_blocks = false;     // cells with the occupied marker are never entered
};

struct CellPath {
    std::vector<std::int32_t> cells;  // from the start towards the goal, both included unless cut
    // The way to the goal was longer than kMaxPathCells: `cells` holds its
    // first kMaxPathCells cells and does not reach the goal.
    bool cut = false;
};

// The searcher for a square grid of `width` × `width` cells.
PathSearch new_path_search(std::int32_t width, CellTypes cell_types);

// A* from start to goal under the searcher's current settings; none when the
// goal cannot be reached. Start and goal lie inside the grid. The work is
// bounded on any grid and with any cost factors: a search that would expand
// more than a few times every cell (only possible with factors below 1) gives
// up and answers none.
std::optional<CellPath> astar_cells(PathSearch& search, std::int32_t start, std::int32_t goal);

// Ordinary movement: the kinds of start and goal are allowed on top of
// `extra_mask`; unless the mask allows a region-less kind (5 to 8), start and
// goal must share a non-zero region id, or the answer is none without a search.
std::optional<CellPath> find_path(PathSearch& search, CellTypes cell_types, std::span<const std::uint16_t> region_ids,
                                  std::uint32_t extra_mask, std::int32_t start, std::int32_t goal);

// One search with unit costs, four neighbours, the given heuristic flag and
// mask, and every cell whose flag in `occupied` is non-zero treated as a wall.
// The searcher's cells and settings are as before afterwards.
std::optional<CellPath> find_path_with_settings(PathSearch& search, std::int32_t start, std::int32_t goal,
                                                std::uint32_t mask, bool manhattan,
                                                std::span<const std::uint8_t> occupied);

// The neighbour of `centre` whose kind is in `mask` and that lies nearest to
// `target`; ties go to the smaller x, then the smaller y.
std::optional<std::int32_t> nearest_passable_cell(std::int32_t width, CellTypes cell_types, std::int32_t centre,
                                                  std::int32_t target, std::uint32_t mask);

}  // namespace hm::path
