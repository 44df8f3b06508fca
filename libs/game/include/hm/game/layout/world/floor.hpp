// The height of the walking surface: the terrain, or a bridge deck or floor
// laid over it.
#pragma once

#include <cstdint>

#include "hm/game/model/character.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

struct FloorHeight {
    float height = 0;
    Vec3 normal{};  // unit normal of the surface; zero where the terrain ray misses
    friend bool operator==(const FloorHeight&, const FloorHeight&) = default;
};

// The walking height at world (px, py) on a width × width town map. A
// structure counts only over cells with a positive floor count, only below
// the height of 50, and only when it lies strictly above the terrain.
FloorHeight floor_height_at(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights,
                            float px, float py);

// The height of `floor_height_at` alone, without the normals it works out on
// the way: what a walker's step needs.
float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py);

// `floor_height_only` for a caller that has truncated the point already:
// column = sat_f32_to_i32(px + width / 2) and row likewise for py, the cell
// of `world_to_cell` before it is clamped onto the map.
float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py, std::int32_t column, std::int32_t row);

// The same for a walker, with the terrain height it found last time: kept
// when its inputs are unchanged, else worked out and kept.
float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py, std::int32_t column, std::int32_t row, GroundSample& kept);

// The terrain alone: a ray straight down on the height-grid cell under
// (px, py); 0 with a zero normal on a miss.
FloorHeight terrain_height_at(const terrain::HeightField& heights, float px, float py);

}  // namespace hm::game
