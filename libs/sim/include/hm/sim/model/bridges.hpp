// Bridges: whether a straight line of cells from bank to bank takes one, the
// pieces a span is cut into, and building it (the main entity over the
// water, its pieces and their walkable floors).
#pragma once

#include <cstdint>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/tools.hpp"

namespace hm::sim {

struct BridgeLine {
    bool valid = false;
    std::int32_t length = 0;  // the span: cells crossed between the banks
    friend bool operator==(const BridgeLine&, const BridgeLine&) = default;
};

// The line between cells a and b (one row or one column; callers project
// the far end first): a near bank, a span of at least one cell (one of
// them of a required kind), then bank up to the far end, every cell free;
// the span and the cell after it, widened by the half width across the
// line, must be free ground without roads, built or planned, and of a
// side kind away from the centre line. A cell outside the map gives an
// invalid line of length 0.
BridgeLine bridge_cells_between(const SimState& sim, const BridgeTool& tool, std::int32_t a, std::int32_t b);

// The piece lengths of a span of n cells: an end piece (0) at each end and
// spans of 1, 2, 4 and 8 cells between, the longest in the middle.
std::vector<std::int32_t> split_bridge_span(std::int32_t n);

// Builds the bridge from cell `start` towards `end` (projected onto the
// start's row or column, the row when both distances are equal). False,
// and nothing changed, when a cell is off the map or the line is not
// valid.
bool build_bridge_cells(SimState& sim, const formats::ResourceIndex& resources, const BridgeTool& tool,
                        std::int32_t start, std::int32_t end);

// The far end of a bridge drag: (x_start, y_end) when the drag is more
// vertical than horizontal, else (x_end, y_start). Both cells on the map.
std::int32_t bridge_far_end(std::int32_t width, std::int32_t start, std::int32_t end);

// Lays the entity's floor mesh (when its template has one) into the floor
// grid with the entity's rectangle, yaw and position.
void add_floor_mesh(SimState& sim, game::EntityId entity);

}  // namespace hm::sim
