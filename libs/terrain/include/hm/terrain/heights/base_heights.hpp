// The first terrain stage: two layers of fractal value noise blended by a
// radial mask, low and gentle in the middle of the map, tall at the rim.
#pragma once

#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

// Replaces the state's heights with (S + 1)² new values. Draws four values
// from the state's generator: the y and x offsets of the fine layer, then
// those of the coarse layer.
void generate_base_heights(TerrainGenState& state);

// The height of grid point (x, y) from the two noise layers' values there:
// the centre term (nA + 1) × 8 and the rim term max(2, (nB + 0.25) × 48 + nA)
// blended by the logistic mask of the distance from the centre point.
float base_height(std::int32_t grid_cells, std::int32_t x, std::int32_t y, float fine, float coarse);

}  // namespace hm::terrain
