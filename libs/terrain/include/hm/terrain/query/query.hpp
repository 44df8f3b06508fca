// Questions that everything standing on the ground asks the height field:
// the surface normal at a grid point, where a ray meets the ground, and what
// kind of ground a cell is.
#pragma once

#include <optional>

#include <cstdint>

#include "hm/core/pose.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

using core::Vec3;

// The raw height of grid point (x, y), both clamped to 0..size - 1. The
// field must hold size² values, size >= 1.
std::int16_t height_at(const HeightField& field, std::int64_t x, std::int64_t y);

// The unit normal at grid point (x, y) from central differences of the
// clamped neighbours: (gx, gy, 2) scaled to unit length.
Vec3 height_normal_at(const HeightField& field, std::int64_t x, std::int64_t y);

struct RayHit {
    bool hit = false;
    float distance = 0;  // meaningless without a hit
    Vec3 normal;         // the hit triangle's unit normal; zero without a hit
};

// A ray against one triangle (P0, P1, P2) within `limit`; only triangles
// facing the ray count (for the ground: hits from above).
RayHit ray_triangle(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, Vec3 direction, float limit);

// The same test's distance alone, for callers that need no normal (it saves
// a square root and three divisions); equal to `ray_triangle`'s distance.
std::optional<float> ray_triangle_distance(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, Vec3 direction, float limit);

// The nearer hit on the two triangles of cell (x, y) within max_distance.
// Cells with even x + y split along P10-P01, odd ones along P00-P11.
RayHit ray_hit_cell(const HeightField& field, std::int64_t x, std::int64_t y, Vec3 direction, Vec3 origin,
                    float max_distance);

// The ground class of cell `cell` of a width × width town map from a ray
// cast straight down on its centre: 8 deep water (below -1.4), 7 shallow
// water (below -0.25), 2 flat low ground (normal z >= 0.9 and at most 0.75
// high), 10 low ground (below 2), else 6.
std::uint8_t tile_class_at(const HeightField& field, std::int32_t width, std::int32_t cell);

struct TerrainRayHit {
    bool hit = false;
    float distance = 0;
    Vec3 point;
};

// The nearest hit of the segment origin .. origin + max_distance × direction
// on the whole terrain; only the cells of the segment's bounding box, widened
// by one cell, are tested.
TerrainRayHit raycast_terrain(const HeightField& field, Vec3 origin, Vec3 direction, float max_distance);

}  // namespace hm::terrain
