// Floor heights: the terrain under a point, or the nearest walkable structure
// above it.
#include "hm/game/world/floor.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::game {

namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 unit(Vec3 v) {
    const float len = std::sqrt(dot(v, v));
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

// Hamilton product.
Quaternion mul(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion inverse(Quaternion q) {
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n == 0.0f) return q;
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

// a·v·b for a pure quaternion v.
Vec3 sandwich(Quaternion a, Vec3 v, Quaternion b) {
    const Quaternion r = mul(mul(a, Quaternion{v.x, v.y, v.z, 0.0f}), b);
    return {r.x, r.y, r.z};
}

struct Hit {
    bool hit = false;
    float t = 0;
    Vec3 normal;
};

// The terrain's ray–triangle test without its tolerance: a structure's edge
// does not catch rays that pass beside it. The distance alone, without the
// surface normal that a walker's height does not need.
std::optional<float> exact_ray_distance(const Triangle& tri, Vec3 origin, Vec3 direction, float limit) {
    const Vec3 e1 = sub(tri.points[1], tri.points[0]);
    const Vec3 e2 = sub(tri.points[2], tri.points[0]);
    const Vec3 s = sub(origin, tri.points[0]);
    const Vec3 p = cross(direction, e2);
    const Vec3 q = cross(s, e1);
    const float det = dot(e1, p);
    const float u = dot(s, p);
    const float v = dot(direction, q);
    if (!(det > 0.0f) || !(u >= 0.0f) || !(v >= 0.0f) || u > det || u + v > det) return std::nullopt;
    const float t = dot(e2, q) / det;
    if (!(0.0f <= t && t <= limit)) return std::nullopt;
    return t;
}

Hit ray_triangle_exact(const Triangle& tri, Vec3 origin, Vec3 direction, float limit) {
    const std::optional<float> t = exact_ray_distance(tri, origin, direction, limit);
    if (!t) return {};
    return {true, *t, unit(cross(sub(tri.points[1], tri.points[0]), sub(tri.points[2], tri.points[0])))};
}

// The height-grid point (i, j) clamped onto the grid, as
// `terrain::height_at` reads it (the caller checks the grid once).
inline std::int16_t grid_height(const terrain::HeightField& heights, std::int64_t i, std::int64_t j) {
    const std::int64_t size = heights.size;
    const std::int64_t ci = std::clamp<std::int64_t>(i, 0, size - 1);
    const std::int64_t cj = std::clamp<std::int64_t>(j, 0, size - 1);
    return heights.heights[static_cast<std::size_t>(ci + cj * size)];
}

// The height-grid corner (i, j) as the terrain's cell test places it.
inline Vec3 grid_corner(const terrain::HeightField& heights, std::int64_t mid, std::int64_t i, std::int64_t j) {
    return {static_cast<float>(i - mid), static_cast<float>(j - mid),
            static_cast<float>(grid_height(heights, i, j)) / 256.0f};
}

// `terrain::ray_triangle_distance` (with its tolerance) on the ray straight
// down, kept here with the same operations in the same order so that it
// inlines with the direction known; the compiler folds only what leaves
// every result as it was (a product by zero stays).
inline std::optional<float> down_ray_distance(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, float limit) {
    constexpr Vec3 direction{0.0f, 0.0f, -1.0f};
    const Vec3 e1 = sub(p1, p0);
    const Vec3 e2 = sub(p2, p0);
    const Vec3 s = sub(origin, p0);
    const Vec3 p = cross(direction, e2);
    const Vec3 q = cross(s, e1);
    const float det = dot(e1, p);
    const float u = dot(s, p);
    const float v = dot(direction, q);
    if (det <= 0.0f || u < -0.0001f || v < -0.0001f || u > det || u + v > det) return std::nullopt;
    const float t = dot(e2, q) / det;
    if (!(0.0f <= t && t <= limit)) return std::nullopt;
    return t;
}

// The terrain's height without its normal: the ray straight down from 100 on
// the cell's two triangles in the terrain's order, the second taken when it
// hits no farther than the first.
std::optional<float> terrain_height_only(const terrain::HeightField& heights, float px, float py) {
    HM_ASSERT(heights.size >= 1 && heights.heights.size() >= static_cast<std::size_t>(heights.size) * heights.size,
              "height field without grid points");
    const std::int64_t mid = (static_cast<std::int64_t>(heights.size) - 1) / 2;
    const auto fmid = static_cast<float>(mid);
    const std::int64_t x = core::sat_f32_to_i32(px + fmid);
    const std::int64_t y = core::sat_f32_to_i32(py + fmid);
    const Vec3 p00 = grid_corner(heights, mid, x, y);
    const Vec3 p10 = grid_corner(heights, mid, x + 1, y);
    const Vec3 p11 = grid_corner(heights, mid, x + 1, y + 1);
    const Vec3 p01 = grid_corner(heights, mid, x, y + 1);
    const Vec3 origin{px, py, 100.0f};
    const bool even = ((x + y) & 1) == 0;
    const std::optional<float> first = even ? down_ray_distance(p00, p10, p01, origin, 200.0f)
                                            : down_ray_distance(p00, p10, p11, origin, 200.0f);
    const float limit = first ? *first : 200.0f;
    const std::optional<float> second = even ? down_ray_distance(p10, p11, p01, origin, limit)
                                             : down_ray_distance(p00, p11, p01, origin, limit);
    const std::optional<float> t = second ? second : first;
    if (!t) return std::nullopt;
    return 100.0f - *t;
}

// Whether any floor structure covers the map cell under the point (the
// point is clamped onto the map).
bool has_floor_at(const TownFloors& floors, std::int32_t width, float px, float py) {
    const auto half = static_cast<float>(width / 2);
    const std::int32_t cx = std::clamp(core::sat_f32_to_i32(px + half), 0, width - 1);
    const std::int32_t cy = std::clamp(core::sat_f32_to_i32(py + half), 0, width - 1);
    const std::size_t cell = static_cast<std::size_t>(cx) + static_cast<std::size_t>(cy) * static_cast<std::size_t>(width);
    return cell < floors.floor_counts.size() && floors.floor_counts[cell] != 0;
}

}  // namespace

FloorHeight terrain_height_at(const terrain::HeightField& heights, float px, float py) {
    const auto mid = static_cast<float>((static_cast<std::int64_t>(heights.size) - 1) / 2);
    const terrain::RayHit r =
        terrain::ray_hit_cell(heights, core::sat_f32_to_i32(px + mid), core::sat_f32_to_i32(py + mid),
                              Vec3{0.0f, 0.0f, -1.0f}, Vec3{px, py, 100.0f}, 200.0f);
    if (!r.hit) return {};
    return {100.0f - r.distance, r.normal};
}

FloorHeight floor_height_at(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights,
                            float px, float py) {
    HM_ASSERT(width > 0, "town map without cells");
    const FloorHeight ground = terrain_height_at(heights, px, py);

    if (!has_floor_at(floors, width, px, py)) return ground;

    float limit = 100.0f;
    Hit best;
    for (const auto& [id, s] : floors.floor_structures) {
        if (const auto b = floors.floor_bounds.find(id); b != floors.floor_bounds.end()) {
            const FloorBounds& r = b->second;
            if (!(px >= r.min_x && px <= r.max_x && py >= r.min_y && py <= r.max_y)) continue;
        }
        const Quaternion q = s.rotation;
        const Quaternion qi = inverse(q);
        const Vec3 origin = sandwich(q, sub(Vec3{px, py, 50.0f}, s.translation), qi);
        const Vec3 direction = sandwich(q, Vec3{0.0f, 0.0f, -1.0f}, qi);
        for (const Triangle& tri : s.triangles) {
            const Hit h = ray_triangle_exact(tri, origin, direction, limit);
            if (!h.hit) continue;
            limit = h.t;
            best = {true, h.t, sandwich(qi, h.normal, q)};
        }
    }
    if (best.hit && ground.height < 50.0f - best.t) return {50.0f - best.t, best.normal};
    return ground;
}

float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py) {
    HM_ASSERT(width > 0, "town map without cells");
    const float ground = terrain_height_only(heights, px, py).value_or(0.0f);

    if (!has_floor_at(floors, width, px, py)) return ground;

    float limit = 100.0f;
    std::optional<float> best;
    for (const auto& [id, s] : floors.floor_structures) {
        if (const auto b = floors.floor_bounds.find(id); b != floors.floor_bounds.end()) {
            const FloorBounds& r = b->second;
            if (!(px >= r.min_x && px <= r.max_x && py >= r.min_y && py <= r.max_y)) continue;
        }
        const Quaternion q = s.rotation;
        const Quaternion qi = inverse(q);
        const Vec3 origin = sandwich(q, sub(Vec3{px, py, 50.0f}, s.translation), qi);
        const Vec3 direction = sandwich(q, Vec3{0.0f, 0.0f, -1.0f}, qi);
        for (const Triangle& tri : s.triangles) {
            const std::optional<float> t = exact_ray_distance(tri, origin, direction, limit);
            if (!t) continue;
            limit = *t;
            best = t;
        }
    }
    if (best && ground < 50.0f - *best) return 50.0f - *best;
    return ground;
}

}  // namespace hm::game
