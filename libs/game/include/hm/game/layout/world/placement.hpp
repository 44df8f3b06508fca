// Whether a cell can take part of a footprint, and writing a footprint into
// the town map's occupancy and clearance.
#pragma once

#include <cstdint>
#include <string_view>

#include "hm/game/model/town_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

struct CellFitRules {
    std::uint32_t kinds = 0;     // allowed cell kinds, bit k for kind k
    float min_normal_z = 0;
    float tolerance = 0;
    float reference_height = 0;
    bool allow_occupied = false;
    bool ignore_clearance = false;
};

bool footprint_cell_fits(const TownMap& map, const terrain::HeightField& heights, std::int32_t x, std::int32_t y,
                         const CellFitRules& rules);

// Occupies the rectangle's cells under the mask (an empty mask: all of them)
// and adds a clearance hold on every "." cell and every cell past the mask's
// end. A "." cell never takes away another entity's occupancy, and a
// clearance count stops at 255 rather than wrapping to 0.
void stamp_footprint(TownMap& map, std::string_view mask, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                     std::int32_t y1, std::int32_t rotation, EntityId entity);

}  // namespace hm::game
