// Height, normal, ray and ground-class queries on the fixed-point heights.
#include "hm/terrain/query/query.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/terrain/query/ray.hpp"

namespace hm::terrain {
namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Scaled to unit length; a zero vector stays as it is.
Vec3 unit(Vec3 v) {
    const float len = std::sqrt(dot(v, v));
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

// The grid index of the map's middle: 513 points give 256.
std::int64_t mid_of(const HeightField& field) { return (static_cast<std::int64_t>(field.size) - 1) / 2; }

// Positions are relative to the map's middle, with fixed-point heights turned back into units.
Vec3 corner(const HeightField& field, std::int64_t mid, std::int64_t i, std::int64_t j) {
    return {static_cast<float>(i - mid), static_cast<float>(j - mid), static_cast<float>(height_at(field, i, j)) / 256.0f};
}

// The cell's two triangles in test order.
std::array<std::array<Vec3, 3>, 2> cell_triangles(const HeightField& field, std::int64_t x, std::int64_t y) {
    const std::int64_t mid = mid_of(field);
    const Vec3 p00 = corner(field, mid, x, y), p10 = corner(field, mid, x + 1, y);
    const Vec3 p11 = corner(field, mid, x + 1, y + 1), p01 = corner(field, mid, x, y + 1);
    // The diagonal alternates as in chunk_indices. The corners are ordered so that the cross
    // product in ray_triangle gives a normal pointing up.
    if (((x + y) & 1) == 0) return {{{p00, p10, p01}, {p10, p11, p01}}};
    return {{{p00, p10, p11}, {p00, p11, p01}}};
}

}  // namespace

// Coordinates off the grid take the nearest edge point, so callers may ask for neighbours without
// checking bounds.
std::int16_t height_at(const HeightField& field, std::int64_t x, std::int64_t y) {
    const std::int64_t size = field.size;
    HM_ASSERT(size >= 1 && field.heights.size() >= static_cast<std::size_t>(size * size),
              "height field without grid points");
    const std::int64_t cx = std::clamp<std::int64_t>(x, 0, size - 1);
    const std::int64_t cy = std::clamp<std::int64_t>(y, 0, size - 1);
    return field.heights[static_cast<std::size_t>(cx + cy * size)];
}

// The height differences span two cells, hence the 2 in z. A rise of one unit per cell gives dx =
// 512 and the vector (-2, 0, 2), about (-0.71, 0, 0.71) at unit length.
Vec3 height_normal_at(const HeightField& field, std::int64_t x, std::int64_t y) {
    const std::int32_t dx = height_at(field, x + 1, y) - height_at(field, x - 1, y);
    const std::int32_t dy = height_at(field, x, y + 1) - height_at(field, x, y - 1);
    const float gx = -static_cast<float>(dx) / 256.0f;
    const float gy = -static_cast<float>(dy) / 256.0f;
    return unit({gx, gy, 2.0f});
}

std::optional<float> ray_triangle_distance(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, Vec3 direction, float limit) {
    return ray_triangle_distance_of(p0, p1, p2, origin, direction, limit);
}

// The normal follows from the order of the corners, not from the side the ray comes from.
RayHit ray_triangle(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, Vec3 direction, float limit) {
    const std::optional<float> t = ray_triangle_distance(p0, p1, p2, origin, direction, limit);
    if (!t) return {};
    return {true, *t, unit(cross(sub(p1, p0), sub(p2, p0)))};
}

// Takes the direction before the origin, the reverse of ray_triangle; both are Vec3, so the
// compiler won't notice a swap.
RayHit ray_hit_cell(const HeightField& field, std::int64_t x, std::int64_t y, Vec3 direction, Vec3 origin,
                    float max_distance) {
    const auto tris = cell_triangles(field, x, y);
    const RayHit first = ray_triangle(tris[0][0], tris[0][1], tris[0][2], origin, direction, max_distance);
    // The first hit's distance limits the second test, so a hit in the second triangle can simply
    // replace the first.
    const float limit = first.hit ? first.distance : max_distance;
    const RayHit second = ray_triangle(tris[1][0], tris[1][1], tris[1][2], origin, direction, limit);
    return second.hit ? second : first;
}

std::uint8_t tile_class_at(const HeightField& field, std::int32_t width, std::int32_t cell) {
    HM_ASSERT(width > 0, "town map without cells");
    const std::int32_t cx = cell % width;
    const std::int32_t cy = cell / width;
    // The half unit puts the ray through the middle of a cell: for width 256, cell 0 is at -127.5
    // on both axes.
    const float shift = static_cast<float>(width / 2) - 0.5f;
    const float x = static_cast<float>(cx) - shift;
    const float y = static_cast<float>(cy) - shift;
    const auto mid = static_cast<float>(mid_of(field));
    const RayHit r = ray_hit_cell(field, core::sat_f32_to_i32(x + mid), core::sat_f32_to_i32(y + mid),
                                  Vec3{0.0f, 0.0f, -1.0f}, Vec3{x, y, 100.0f}, 200.0f);
    // The ray drops from 100 with a direction of length 1, so the distance is the drop: 98.5 means
    // a height of 1.5.
    const float height = r.hit ? 100.0f - r.distance : 0.0f;
    // The tests depend on their order, each assuming the earlier ones failed. A height of 0.5
    // gives 2 if the normal's z is at least 0.9 (a slope up to about 26°), otherwise 10; from 2.0
    // up the result is 6.
    if (height < -1.4f) return 8;
    if (height < -0.25f) return 7;
    if (r.normal.z >= 0.9f && height <= 0.75f) return 2;
    if (height < 2.0f) return 10;
    return 6;
}

// Tests every cell in the rectangle around the ray's ground track and keeps the nearest hit.
// Distances count in lengths of direction, so it needs unit length for them to be map units.
TerrainRayHit raycast_terrain(const HeightField& field, Vec3 origin, Vec3 direction, float max_distance) {
    // The last cell index is one below the last point index: 513 points give 511. A field of one
    // point has no cells.
    const std::int64_t last = static_cast<std::int64_t>(field.size) - 2;
    if (last < 0) return {};
    const Vec3 end{origin.x + max_distance * direction.x, origin.y + max_distance * direction.y,
                   origin.z + max_distance * direction.z};
    const auto mid = static_cast<float>(mid_of(field));
    const auto range = [&](float a, float b) {
        // One cell more on each side allows for rounding at cell borders. Clamping keeps the range
        // on the grid even when the ray passes beside it.
        const std::int64_t lo = static_cast<std::int64_t>(core::sat_f32_to_i32(std::floor(std::min(a, b) + mid))) - 1;
        const std::int64_t hi = static_cast<std::int64_t>(core::sat_f32_to_i32(std::floor(std::max(a, b) + mid))) + 1;
        return std::pair{std::clamp<std::int64_t>(lo, 0, last), std::clamp<std::int64_t>(hi, 0, last)};
    };
    const auto [x0, x1] = range(origin.x, end.x);
    const auto [y0, y1] = range(origin.y, end.y);
    float best = max_distance;
    bool hit = false;
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            for (const auto& tri : cell_triangles(field, x, y)) {
                // Passing the best distance so far as the limit means a later hit can't be
                // farther, so the order of the cells doesn't decide the result.
                const RayHit r = ray_triangle(tri[0], tri[1], tri[2], origin, direction, best);
                if (r.hit) {
                    best = r.distance;
                    hit = true;
                }
            }
        }
    }
    if (!hit) return {};
    return {true, best,
            Vec3{origin.x + best * direction.x, origin.y + best * direction.y, origin.z + best * direction.z}};
}

}  // namespace hm::terrain
