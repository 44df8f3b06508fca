// Floor heights: the terrain under a point, or the nearest walkable structure
// above it.
#include "hm/game/layout/world/floor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/terrain/query/query.hpp"
#include "hm/terrain/query/ray.hpp"

namespace hm::game {

namespace {

// Finds the height under a world point by casting a ray straight down. The terrain is queried
// first; where the map cell under the point has a floor count, the ray is also tested against the
// triangles of the structures whose bounds do not rule it out, and the highest surface hit below z
// = 50 wins if it lies above the ground. The full query also carries the surface normal, while the
// height-only path leaves it out.
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 unit(Vec3 v) {
    const float len = std::sqrt(dot(v, v));
    // Dividing a zero vector by its length would give NaN, so it comes back unchanged.
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

// Hamilton product.
Quaternion mul(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Dividing the conjugate by the squared length keeps sandwich a pure rotation even when q is not
// of unit length. A zero quaternion is returned as it is; the ray direction then becomes zero and
// no triangle can be hit.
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

// The distance is measured from the ray's origin; t and normal carry a result only when hit is
// true.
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
    // Positive only when the ray runs against the normal e1 × e2, so a downward ray hits
    // upward-facing triangles and passes through those seen from behind. With e1 = (1,0,0), e2 =
    // (0,1,0), corner 0 at zero and a downward ray from (0.25, 0.25, 5), det is 1, u and v are
    // 0.25 and t is 5.
    const float det = dot(e1, p);
    const float u = dot(s, p);
    const float v = dot(direction, q);
    // u and v are still scaled by det, so they are compared with det instead of 1 and the division
    // waits until a hit is certain. The negated tests also reject NaN. Points exactly on an edge
    // count as hits.
    if (!(det > 0.0f) || !(u >= 0.0f) || !(v >= 0.0f) || u > det || u + v > det) return std::nullopt;
    const float t = dot(e2, q) / det;
    // The limit is inclusive: a later triangle at the same distance replaces the earlier one.
    if (!(0.0f <= t && t <= limit)) return std::nullopt;
    return t;
}

Hit ray_triangle_exact(const Triangle& tri, Vec3 origin, Vec3 direction, float limit) {
    const std::optional<float> t = exact_ray_distance(tri, origin, direction, limit);
    if (!t) return {};
    return {true, *t, unit(cross(sub(tri.points[1], tri.points[0]), sub(tri.points[2], tri.points[0])))};
}

// The map's cell at (column, row) clamped onto the map.
std::size_t clamped_map_cell(std::int32_t width, std::int32_t column, std::int32_t row) {
    // Clamping comes before the cast, so a negative column cannot turn into a huge index. The
    // width must be positive, or the clamp's bounds are reversed.
    return static_cast<std::size_t>(std::clamp(column, 0, width - 1)) +
           static_cast<std::size_t>(std::clamp(row, 0, width - 1)) * static_cast<std::size_t>(width);
}

// Whether any floor structure covers the map cell under the point (the
// point is clamped onto the map).
bool has_floor_at(const TownFloors& floors, std::int32_t width, float px, float py) {
    // Cell 0 starts at -width / 2. On a map 64 wide, px = -0.5 becomes 31.5 and falls in column
    // 31.
    const auto half = static_cast<float>(width / 2);
    const std::int32_t cx = std::clamp(core::sat_f32_to_i32(px + half), 0, width - 1);
    const std::int32_t cy = std::clamp(core::sat_f32_to_i32(py + half), 0, width - 1);
    const std::size_t cell = static_cast<std::size_t>(cx) + static_cast<std::size_t>(cy) * static_cast<std::size_t>(width);
    // A cell past the end of floor_counts counts as uncovered.
    return cell < floors.floor_counts.size() && floors.floor_counts[cell] != 0;
}

}  // namespace

FloorHeight terrain_height_at(const terrain::HeightField& heights, float px, float py) {
    // The signed 64-bit subtraction gives a middle of 0 for an empty grid; a grid of 65 points has
    // its middle at 32.
    const auto mid = static_cast<float>((static_cast<std::int64_t>(heights.size) - 1) / 2);
    const terrain::RayHit r =
        terrain::ray_hit_cell(heights, core::sat_f32_to_i32(px + mid), core::sat_f32_to_i32(py + mid),
                              Vec3{0.0f, 0.0f, -1.0f}, Vec3{px, py, 100.0f}, 200.0f);
    if (!r.hit) return {};
    // The ray starts at z = 100 and reaches down to -100, so a hit after 60 units means a height
    // of 40.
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
        // Bounds only save work: a structure without an entry is still tested triangle by
        // triangle.
        if (const auto b = floors.floor_bounds.find(id); b != floors.floor_bounds.end()) {
            const FloorBounds& r = b->second;
            if (!(px >= r.min_x && px <= r.max_x && py >= r.min_y && py <= r.max_y)) continue;
        }
        const Quaternion q = s.rotation;
        const Quaternion qi = inverse(q);
        // The ray is moved into the structure's own space once, instead of moving every triangle
        // out of it. Rotation keeps lengths, so the distances found there are also world distances
        // and can be compared between structures.
        const Vec3 origin = sandwich(q, sub(Vec3{px, py, 50.0f}, s.translation), qi);
        const Vec3 direction = sandwich(q, Vec3{0.0f, 0.0f, -1.0f}, qi);
        for (const Triangle& tri : s.triangles) {
            const Hit h = ray_triangle_exact(tri, origin, direction, limit);
            if (!h.hit) continue;
            // Each hit shortens the ray for all later triangles and structures, so the last hit
            // recorded is the nearest one, whatever the iteration order.
            limit = h.t;
            // The normal goes back to world space by the opposite rotation, with qi and q swapped.
            best = {true, h.t, sandwich(qi, h.normal, q)};
        }
    }
    // The structure ray starts at 50, so t = 47.5 means a height of 2.5. That beats ground at 2
    // but not at 3, and at equal height the ground wins.
    if (best.hit && ground.height < 50.0f - best.t) return {50.0f - best.t, best.normal};
    return ground;
}

float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py) {
    HM_ASSERT(width > 0, "town map without cells");
    const auto half = static_cast<float>(width / 2);
    // The cell is passed on unclamped: covered_cell clamps it for the map lookup, while the
    // terrain query receives it as it is.
    return floor_height_only(floors, width, heights, px, py, core::sat_f32_to_i32(px + half),
                             core::sat_f32_to_i32(py + half));
}

namespace {

// Whether the map's cell under the point (the truncation `has_floor_at`
// takes) has a floor laid over it.
bool covered_cell(const TownFloors& floors, std::int32_t width, std::int32_t column, std::int32_t row) {
    HM_ASSERT(width > 0, "town map without cells");
    const std::size_t cell = clamped_map_cell(width, column, row);
    return cell < floors.floor_counts.size() && floors.floor_counts[cell] != 0;
}

}  // namespace

namespace floor_detail {

// A height grid of width + 1 points has its middle at width / 2, the map's
// own offset: the same float sum truncates to the same cell.
float ground_off_grid(std::int32_t width, const terrain::HeightField& heights, float px, float py,
                      std::int32_t column, std::int32_t row) {
    // For any other grid size the map's column and row do not name a grid cell, so the query gets
    // only the point.
    return static_cast<std::int64_t>(heights.size) == static_cast<std::int64_t>(width) + 1
               ? terrain::ground_height_below_cell(heights, column, row, px, py)
               : terrain::ground_height_below(heights, px, py);
}

float ground_kept_anew(const terrain::HeightField& heights, std::int64_t column, std::int64_t row, float px, float py,
                       std::uint64_t corners, GroundSample& kept) {
    const float below = terrain::ground_height_below_cell(heights, column, row, px, py);
    // The coordinates are kept as bit patterns, so a later comparison can be exact, even for NaN
    // or a signed zero. The height is stored as the query gave it, NaN included.
    kept = GroundSample{.x_bits = std::bit_cast<std::uint32_t>(px),
                        .y_bits = std::bit_cast<std::uint32_t>(py),
                        .grid_size = heights.size,
                        .corners = std::bit_cast<std::array<std::int16_t, 4>>(corners),
                        .height = below,
                        .column = static_cast<std::int32_t>(column),
                        .row = static_cast<std::int32_t>(row),
                        .valid = true};
    return below;
}

// The walking height over a covered cell: the highest structure below 50
// that lies above the ground.
float over_structures(const TownFloors& floors, float px, float py, float ground) {
    // The same search as in floor_height_at, without normals; a change to the ray start, the limit
    // or the bounds test has to be made in both for their heights to agree.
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

}  // namespace floor_detail

float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py, std::int32_t column, std::int32_t row) {
    const bool covered = covered_cell(floors, width, column, row);
    const float below = floor_detail::ground_off_grid(width, heights, px, py, column, row);
    // Without this a NaN ground would make the comparison in over_structures false and hide the
    // structure. With 0 in its place, a structure at 1 is returned, but one at -1 is not.
    const float ground = std::isnan(below) ? 0.0f : below;
    if (!covered) return ground;
    return floor_detail::over_structures(floors, px, py, ground);
}

float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py, std::int32_t column, std::int32_t row, GroundSample& kept) {
    // Checked here because clamped_map_cell runs while the arguments are evaluated, before the
    // call itself.
    HM_ASSERT(width > 0, "town map without cells");
    return walker_floor_height(floors, width, heights, px, py, column, row, clamped_map_cell(width, column, row), kept);
}

}  // namespace hm::game
