// A quarry's dug shape: its template's dig points, turned with the entity and
// set on it, written into the height grid.
#pragma once

#include <span>

#include "hm/game/model/ids.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::game {

// Writes the height of every turned dig point that falls on the grid; a point
// at or below `floor_level` writes the floor level (a NaN floor holds nothing
// up). Heights saturate to the signed 8.8 range. True when a stored height
// changed.
bool quarry_terrain(terrain::HeightField& heights, std::span<const Vec3> dig_points, Vec3 position, float yaw,
                    float floor_level);

}  // namespace hm::game
