#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "hm/core/numeric.hpp"
#include "hm/terrain/query/query.hpp"
#include "hm/terrain/query/ray.hpp"

namespace hm::terrain {
namespace {

// The ground height straight down as it was computed before the folded form:
// the full ray–triangle test on the cell's two triangles, every product and
// the division by the determinant written out.
namespace reference {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

std::optional<float> down_ray_distance(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, float limit) {
    const Vec3 direction{0.0f, 0.0f, -1.0f};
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

Vec3 corner(const HeightField& f, std::int64_t mid, std::int64_t i, std::int64_t j) {
    const std::int64_t size = f.size;
    const std::int64_t ci = std::clamp<std::int64_t>(i, 0, size - 1);
    const std::int64_t cj = std::clamp<std::int64_t>(j, 0, size - 1);
    return {static_cast<float>(i - mid), static_cast<float>(j - mid),
            static_cast<float>(f.heights[static_cast<std::size_t>(ci + cj * size)]) / 256.0f};
}

struct Result {
    std::optional<float> height;
    bool both_hit = false;  // the second-wins rule decided
};

Result height_below(const HeightField& f, float px, float py) {
    const std::int64_t mid = (static_cast<std::int64_t>(f.size) - 1) / 2;
    const auto fmid = static_cast<float>(mid);
    const std::int64_t x = core::sat_f32_to_i32(px + fmid);
    const std::int64_t y = core::sat_f32_to_i32(py + fmid);
    const Vec3 p00 = corner(f, mid, x, y);
    const Vec3 p10 = corner(f, mid, x + 1, y);
    const Vec3 p11 = corner(f, mid, x + 1, y + 1);
    const Vec3 p01 = corner(f, mid, x, y + 1);
    const Vec3 origin{px, py, 100.0f};
    const bool even = ((x + y) & 1) == 0;
    const std::optional<float> first = even ? down_ray_distance(p00, p10, p01, origin, 200.0f)
                                            : down_ray_distance(p00, p10, p11, origin, 200.0f);
    const float limit = first ? *first : 200.0f;
    const std::optional<float> second = even ? down_ray_distance(p10, p11, p01, origin, limit)
                                             : down_ray_distance(p00, p11, p01, origin, limit);
    const std::optional<float> t = second ? second : first;
    if (!t) return {};
    return {100.0f - *t, first && second};
}

}  // namespace reference

std::uint32_t bits(std::optional<float> h) { return h ? std::bit_cast<std::uint32_t>(*h) : 0xFFFFFFFFu; }

// The folded straight-down test against the full one, bit for bit: random
// fields (16-bit extremes, steep and gentle, flat), sizes odd and even, and
// points anywhere in the cells, a hair on either side of every edge and
// diagonal (the tolerance and the second-wins rule), on corners, signed
// zeros, off the grid, at the edge of the folded form's range, far, infinite
// and not a number.
TEST(GroundHeightBelow, EqualsTheFullRayTestBitForBit) {
    std::mt19937 rng(20261215);
    const auto unit = [&] { return static_cast<float>(rng() >> 8) / 16777216.0f; };
    const auto nudge = [&](float v) {
        // A few ulps either way, so that the rounding of every term is met.
        const int steps = static_cast<int>(rng() % 7) - 3;
        for (int k = 0; k < std::abs(steps); ++k) v = std::nextafter(v, steps > 0 ? 1e30f : -1e30f);
        return v;
    };
    std::size_t compared = 0, hits = 0, both = 0, misses = 0;
    for (const std::uint32_t size : {1u, 2u, 5u, 16u, 17u, 64u, 65u}) {
        for (int shape = 0; shape < 4; ++shape) {
            HeightField f;
            f.size = size;
            for (std::uint32_t i = 0; i < size * size; ++i) {
                const std::uint32_t r = rng();
                std::int32_t h = 0;
                if (shape == 0) h = static_cast<std::int32_t>(r % 65536) - 32768;                    // anything
                if (shape == 1) h = static_cast<std::int32_t>(r % 1024) - 512;                       // gentle
                if (shape == 2) h = (r % 5 == 0) ? ((r & 8) ? 32767 : -32768) : static_cast<int>(r % 300);  // cliffs
                if (shape == 3) h = 77;                                                                // flat
                f.heights.push_back(static_cast<std::int16_t>(h));
            }
            const auto mid = static_cast<float>((static_cast<std::int64_t>(size) - 1) / 2);
            std::vector<std::pair<float, float>> points;
            for (int i = 0; i < 4000; ++i) {
                const float span = static_cast<float>(size) + 4.0f;
                points.emplace_back(nudge(-mid - 2.0f + span * unit()), nudge(-mid - 2.0f + span * unit()));
            }
            // Edges, corners and both diagonals of each cell, and a hair off them.
            const float hairs[] = {0.0f, 1e-6f, 2e-5f, 9.99e-5f, 1e-4f, 1.001e-4f, 3e-4f};
            for (std::int64_t cy = -1; cy <= static_cast<std::int64_t>(size); ++cy) {
                for (std::int64_t cx = -1; cx <= static_cast<std::int64_t>(size); ++cx) {
                    const float x0 = static_cast<float>(cx) - mid;
                    const float y0 = static_cast<float>(cy) - mid;
                    for (const float h : hairs) {
                        for (const float sign : {1.0f, -1.0f}) {
                            const float d = sign * h;
                            const float t = unit();
                            points.emplace_back(nudge(x0 + d), y0 + t);                // left edge
                            points.emplace_back(x0 + t, nudge(y0 + d));                // bottom edge
                            points.emplace_back(nudge(x0 + 1.0f + d), y0 + t);         // right edge
                            points.emplace_back(x0 + t, nudge(y0 + 1.0f + d));         // top edge
                            points.emplace_back(nudge(x0 + t + d), y0 + t);            // diagonal P00-P11
                            points.emplace_back(nudge(x0 + t + d), y0 + (1.0f - t));   // diagonal P10-P01
                            points.emplace_back(x0 + d, y0 + d);                       // corners
                            points.emplace_back(x0 + 1.0f + d, y0 + 1.0f - d);
                        }
                    }
                }
            }
            const float inf = std::numeric_limits<float>::infinity();
            const float nan = std::numeric_limits<float>::quiet_NaN();
            // Where the folded form hands over to the full one.
            const float reach = 4194304.0f;
            for (const float far : {-0.0f, 0.0f, 40.0f, -40.0f, reach - mid - 1.5f, reach - mid - 0.5f,
                                    reach - mid + 0.5f, -reach - mid + 0.5f, -reach - mid - 0.5f, -reach - mid + 1.5f,
                                    16777216.0f, -16777217.0f, 2147483520.0f, -2147483648.0f, 1e30f, -1e30f, inf,
                                    -inf, nan}) {
                for (const float other : {0.25f, -0.0f, 0.75f}) {
                    points.emplace_back(far, other);
                    points.emplace_back(other, far);
                }
                points.emplace_back(far, far);
            }
            for (const auto& [x, y] : points) {
                const reference::Result want = reference::height_below(f, x, y);
                const float below = ground_height_below(f, x, y);
                const std::optional<float> got = std::isnan(below) ? std::nullopt : std::optional<float>(below);
                ASSERT_EQ(bits(got), bits(want.height))
                    << "size " << size << " shape " << shape << " at (" << x << ", " << y << ")";
                // The terrain's own cell query is the same test.
                const RayHit cell = ray_hit_cell(f, static_cast<std::int64_t>(core::sat_f32_to_i32(x + mid)),
                                                 static_cast<std::int64_t>(core::sat_f32_to_i32(y + mid)),
                                                 Vec3{0.0f, 0.0f, -1.0f}, Vec3{x, y, 100.0f}, 200.0f);
                ASSERT_EQ(bits(cell.hit ? std::optional<float>(100.0f - cell.distance) : std::nullopt),
                          bits(want.height))
                    << "size " << size << " shape " << shape << " at (" << x << ", " << y << ")";
                ++compared;
                if (want.height) ++hits;
                else ++misses;
                if (want.both_hit) ++both;
            }
        }
    }
    EXPECT_GT(compared, 200000u);
    // Every outcome is met often: hits, misses (heights out of reach, the
    // tolerance's edge) and the seams where both triangles hit.
    EXPECT_GT(hits, 100000u);
    EXPECT_GT(misses, 5000u);
    EXPECT_GT(both, 5000u);
}

}  // namespace
}  // namespace hm::terrain
