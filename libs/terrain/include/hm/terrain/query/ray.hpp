// The ray–triangle test and the ground height straight below a point, inline
// for the callers that run them for every walker on every step (the town's
// floor heights) and for the terrain's own queries, so that one copy exists.
#pragma once

#include <algorithm>
#include <limits>
#include <optional>

#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/pose.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::terrain {

namespace ray_detail {

using core::Vec3;

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The acceptance of the ray test once its determinant is known to be 1 (see
// `ground_height_below`): u > det and u + v > det compare with 1. Written
// without short cuts: every operand is a finite number here, so evaluating
// all of them changes nothing and saves the branches.
inline bool inside_unit(float u, float v) {
    return !((u < -0.0001f) | (v < -0.0001f) | (u > 1.0f) | (u + v > 1.0f));
}

// The hit's distance check, `!(0 <= t && t <= limit)` rejecting.
inline bool within(float t, float limit) { return (0.0f <= t) & (t <= limit); }

}  // namespace ray_detail

// A ray against one triangle (P0, P1, P2) within `limit`: the distance along
// the ray. Only triangles facing the ray count, and a ray that passes a
// hair (0.0001 in the triangle's own coordinates) beside two edges still
// hits, so that a walker on a seam of the ground never falls through.
inline std::optional<float> ray_triangle_distance_of(core::Vec3 p0, core::Vec3 p1, core::Vec3 p2, core::Vec3 origin,
                                                     core::Vec3 direction, float limit) {
    using namespace ray_detail;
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

namespace ray_detail {

// `ground_height_below` far from the grid or for a point that is not a
// number: the full test on the cell's corners. Kept out of line, as it is
// never reached by a walker.
[[gnu::noinline]] inline float ground_height_below_full(float a0, float a1, float b0, float b1,
                                                                       float h00, float h10, float h11, float h01,
                                                                       bool even, float px, float py) {
    const Vec3 p00{a0, b0, h00};
    const Vec3 p10{a1, b0, h10};
    const Vec3 p11{a1, b1, h11};
    const Vec3 p01{a0, b1, h01};
    const Vec3 origin{px, py, 100.0f};
    constexpr Vec3 down{0.0f, 0.0f, -1.0f};
    const std::optional<float> first = even ? ray_triangle_distance_of(p00, p10, p01, origin, down, 200.0f)
                                            : ray_triangle_distance_of(p00, p10, p11, origin, down, 200.0f);
    const float limit = first ? *first : 200.0f;
    const std::optional<float> second = even ? ray_triangle_distance_of(p10, p11, p01, origin, down, limit)
                                             : ray_triangle_distance_of(p00, p11, p01, origin, down, limit);
    const std::optional<float> t = second ? second : first;
    if (!t) return std::numeric_limits<float>::quiet_NaN();
    return 100.0f - *t;
}

}  // namespace ray_detail

// The ground height under (px, py): the ray straight down from height 100 on
// the two triangles of grid cell (x, y) = (sat(px + mid), sat(py + mid))
// within 200, the second triangle taken when it hits no farther than the
// first (what `ray_hit_cell` gives for that ray, as 100 - distance), without
// the normal. The caller hands over x and y when it has truncated the point
// already (mid is (size - 1) / 2, as a float). Not a number when the ray
// misses: a hit's distance lies in 0..200, so its height never is. (A float
// rather than an optional: GCC passes an optional float back through memory,
// which stalls the load that reads it.)
inline float ground_height_below_cell(const HeightField& field, std::int64_t x, std::int64_t y, float px, float py) {
    using namespace ray_detail;
    const std::int64_t size = field.size;
    HM_ASSERT(size >= 1 && field.heights.size() >= static_cast<std::size_t>(size * size),
              "height field without grid points");
    const std::int64_t mid = (size - 1) / 2;
    // The grid is checked once above; each corner is clamped as `height_at`
    // clamps it. A cell inside the grid needs no clamp: its four corners are
    // read straight.
    const auto height = [&](std::int64_t i, std::int64_t j) {
        const std::int64_t ci = std::clamp<std::int64_t>(i, 0, size - 1);
        const std::int64_t cj = std::clamp<std::int64_t>(j, 0, size - 1);
        return static_cast<float>(field.heights[static_cast<std::size_t>(ci + cj * size)]) / 256.0f;
    };
    float h00, h10, h11, h01;
    if (x >= 0 && y >= 0 && x + 1 < size && y + 1 < size) {
        const std::int16_t* at = field.heights.data() + (x + y * size);
        h00 = static_cast<float>(at[0]) / 256.0f;
        h10 = static_cast<float>(at[1]) / 256.0f;
        h01 = static_cast<float>(at[size]) / 256.0f;
        h11 = static_cast<float>(at[size + 1]) / 256.0f;
    } else {
        h00 = height(x, y);
        h10 = height(x + 1, y);
        h11 = height(x + 1, y + 1);
        h01 = height(x, y + 1);
    }
    const auto a0 = static_cast<float>(x - mid);
    const auto a1 = static_cast<float>(x + 1 - mid);
    const auto b0 = static_cast<float>(y - mid);
    const auto b1 = static_cast<float>(y + 1 - mid);
    const bool even = ((x + y) & 1) == 0;

    // Near the grid (every cell a walker can reach, and far beyond) the
    // corners' x and y are integers that a float holds exactly, and the
    // point is a number. Then the test's terms fold, each to the same value
    // that the full test computes:
    // - The edges' x and y are differences of neighbouring integers: 0, 1 or
    //   -1 exactly. Their z are differences of two 8.8 heights: exact too.
    // - Every factor is finite (the point is near the corners, the heights
    //   are 16-bit), so a product by a zero component of the down direction
    //   or of an edge is a zero, and adding a zero leaves a non-zero value
    //   as it is. Products by 1 or -1 are exact.
    // - So det is exactly 1 for all four triangles: `t / det == t`, and
    //   `u > det` is `u > 1`.
    // - Where a folded term differs from the full one, it differs only in
    //   the sign of a zero. No later step turns that sign into a value: it
    //   is never divided by, the comparisons treat -0 and +0 alike, and
    //   100 - t is 100 for either zero.
    // The rest keeps each rounded operation of the full test in its order.
    constexpr std::int64_t kExact = std::int64_t{1} << 22;
    const bool exact = x - mid > -kExact && x - mid < kExact && y - mid > -kExact && y - mid < kExact &&
                       px == px && py == py;
    if (exact) {
        // Plain values instead of optionals: the hit flags and distances stay
        // in registers.
        const float sx0 = px - a0;
        const float sy0 = py - b0;
        const float sz0 = 100.0f - h00;
        bool hit1 = false;
        bool hit2 = false;
        float t1 = 0.0f;
        float t2 = 0.0f;
        if (even) {
            // (P00, P10, P01): e1 = (1, 0, h10 - h00), e2 = (0, 1, h01 - h00);
            // p = (1, 0, 0), q = (sy·e1z, sz - sx·e1z, -sy).
            t1 = (sz0 - sx0 * (h10 - h00)) - (h01 - h00) * sy0;
            hit1 = inside_unit(sx0, sy0) & within(t1, 200.0f);
            // (P10, P11, P01) from P10: e1 = (0, 1, h11 - h10),
            // e2 = (-1, 1, h01 - h10); p = (1, 1, 0),
            // q = (sy·e1z - sz, -(sx·e1z), sx).
            const float sx1 = px - a1;
            const float sz1 = 100.0f - h10;
            const float e1z = h11 - h10;
            t2 = ((sz1 - sy0 * e1z) - sx1 * e1z) + (h01 - h10) * sx1;
            hit2 = inside_unit(sx1 + sy0, -sx1) & within(t2, hit1 ? t1 : 200.0f);
        } else {
            // (P00, P10, P11): e1 = (1, 0, h10 - h00), e2 = (1, 1, h11 - h00);
            // p = (1, -1, 0), q = (sy·e1z, sz - sx·e1z, -sy).
            const float e1z = h10 - h00;
            t1 = (sy0 * e1z + (sz0 - sx0 * e1z)) - (h11 - h00) * sy0;
            hit1 = inside_unit(sx0 - sy0, sy0) & within(t1, 200.0f);
            // (P00, P11, P01): e1 = (1, 1, h11 - h00), e2 = (0, 1, h01 - h00);
            // p = (1, 0, 0), q = (sy·e1z - sz, sz - sx·e1z, sx - sy).
            const float d = sx0 - sy0;
            t2 = (sz0 - sx0 * (h11 - h00)) + (h01 - h00) * d;
            hit2 = inside_unit(sx0, -d) & within(t2, hit1 ? t1 : 200.0f);
        }
        if (!(hit1 | hit2)) return std::numeric_limits<float>::quiet_NaN();
        return 100.0f - (hit2 ? t2 : t1);
    }

    return ground_height_below_full(a0, a1, b0, b1, h00, h10, h11, h01, even, px, py);
}

// `ground_height_below_cell` on the cell under (px, py).
inline float ground_height_below(const HeightField& field, float px, float py) {
    const auto fmid = static_cast<float>((static_cast<std::int64_t>(field.size) - 1) / 2);
    return ground_height_below_cell(field, core::sat_f32_to_i32(px + fmid), core::sat_f32_to_i32(py + fmid), px, py);
}

}  // namespace hm::terrain
