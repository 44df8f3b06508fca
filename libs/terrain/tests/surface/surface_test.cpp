#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/terrain/surface/surface.hpp"

namespace hm::terrain {
namespace {

std::uint32_t byte_of(std::uint32_t v, int b) { return (v >> (8 * b)) & 0xFFu; }

std::vector<SurfaceSample> flat_samples(std::int32_t s) {
    std::vector<SurfaceSample> out;
    for (std::int32_t y = 0; y < s; ++y) {
        for (std::int32_t x = 0; x < s; ++x) out.push_back({float(x), float(y), 0.0f, 0.0f, 0.0f, 1.0f});
    }
    return out;
}

TEST(Surface, ByteConversionWraps) {
    struct Case {
        float v;
        std::uint32_t want;
    };
    const Case cases[] = {{300.0f, 44}, {255.9f, 255}, {127.5f, 127}, {-1.0f, 255}, {0.0f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}, {1e30f, 255}};
    for (const Case& c : cases) EXPECT_EQ(surface_byte(c.v), c.want) << c.v;
}

// A single cell (S = 1): the slope blend from the normal's z, the ground
// blend saturated under water, both raised on high ground.
TEST(Surface, SlopeAndHighGround) {
    const core::NoiseParams noise{0.25f, 4.0f, 7, -3};
    struct Case {
        float z, nz;
        std::int64_t ground;  // -1: from the noise
        std::uint32_t slope;
    };
    const Case cases[] = {
        {0.0f, 1.0f, -1, 0},        // flat
        {0.0f, 0.999f, -1, 0},
        {0.0f, 0.85f, -1, 255},
        {0.0f, 0.9245f, -1, 127},   // half-way blend
        {0.0f, 0.5f, -1, 255},
        {-0.6f, 1.0f, 255, 0},      // under water
        {-0.5f, 1.0f, -1, 0},
        {10.0f, 1.0f, -1, 255},     // slope saturated from 10 up
        {8.5f, 1.0f, -1, 127},
        {11.0f, 1.0f, 255, 255},    // ground saturated from 11 up
    };
    const float noise_ground = core::fractal_noise(noise, 0.0f, 0.0f) * 0.5f + 0.5f;
    const std::uint32_t from_noise = surface_byte(noise_ground * noise_ground * 255.0f);
    for (const Case& c : cases) {
        const std::vector<SurfaceSample> one{{0.0f, 0.0f, c.z, 0.0f, 0.0f, c.nz}};
        const std::uint32_t v = surface_value(one, noise, 1, 0, 0);
        std::uint32_t ground = c.ground < 0 ? from_noise : static_cast<std::uint32_t>(c.ground);
        if (c.z > 8.0f) ground = std::max(ground, surface_byte(std::clamp((c.z - 8.0f) / 3.0f, 0.0f, 1.0f) * 255.0f));
        EXPECT_EQ(byte_of(v, 0), ground) << c.z << " " << c.nz;
        EXPECT_EQ(byte_of(v, 1), c.slope) << c.z << " " << c.nz;
        EXPECT_EQ(byte_of(v, 3), 0u);
    }
}

// The ambient term: a raised sample darkens the cells that see it within
// 10 cells; a corner sees a quarter disc (90 samples against 317) and sums
// the normals of four samples.
TEST(Surface, AmbientLight) {
    const std::int32_t s = 21;
    std::vector<SurfaceSample> samples = flat_samples(s);
    samples[3 + s * 0].z = 3.0f;           // seen from the corner (0, 0), not from (10, 10)
    samples[10 + s * 3].z = 3.0f;          // seen from (10, 10), not from the corner
    samples[1 + s * 1].nx = 1.0f;          // tilts the corner's normal sum
    samples[1 + s * 1].nz = 0.0f;
    const core::NoiseParams noise{0.25f, 4.0f, 0, 0};
    struct Case {
        std::int32_t x, y;
        std::uint32_t light;
    };
    const Case cases[] = {
        // (1 - 0.7071 / 90) × 3 / √10 × 255
        {0, 0, 240},
        // (1 - 0.3939 / 317) × 255
        {10, 10, 254},
        // nothing raised in sight, a flat sum of normals
        {20, 20, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(byte_of(surface_value(samples, noise, s, c.x, c.y), 2), c.light) << c.x << ", " << c.y;
    }
}

TEST(Surface, SamplesFromTheFloatHeights) {
    // 3 × 3 points, 2 × 2 cells; a ramp rising 1 per column.
    const std::vector<float> h{0, 1, 2, 0, 1, 2, 0, 1, 2};
    const std::vector<SurfaceSample> samples = surface_samples(h, 2);
    ASSERT_EQ(samples.size(), 4u);
    // Column 0 takes its left neighbour as itself: dx = h(1) - h(0) = 1.
    const float t0 = 1.0f / std::sqrt(0.0f + 1.0f + 4.0f);
    EXPECT_EQ(samples[0], (SurfaceSample{0, 0, 0, -t0, -0.0f * t0, t0 * 2}));
    // Column 1: dx = h(2) - h(0) = 2.
    const float t1 = 1.0f / std::sqrt(0.0f + 4.0f + 4.0f);
    EXPECT_EQ(samples[3], (SurfaceSample{1, 1, 1, -2 * t1, -0.0f * t1, t1 * 2}));
}

TEST(Surface, ThreadCountDoesNotChangeTheBytes) {
    formats::TerrainSizeEntry e{};
    e.map_size = 12;
    TerrainGenState base = make_terrain_state(e, 4);
    base.heights.resize(25 * 25);
    for (std::size_t i = 0; i < base.heights.size(); ++i) {
        base.heights[i] = std::sin(static_cast<float>(i) * 0.37f) * 9.0f + static_cast<float>(i % 25) * 0.3f;
    }
    TerrainGenState one = base;
    const std::vector<std::uint32_t> want = build_surface(one, 1);
    ASSERT_EQ(want.size(), 24u * 24u);
    for (const std::size_t threads : {2u, 3u, 8u, 64u}) {
        TerrainGenState s = base;
        EXPECT_EQ(build_surface(s, threads), want) << threads;
        EXPECT_EQ(s.rng, one.rng);
    }
    // Two draws: the noise's y offset, then its x offset.
    core::Mt19937 rng = base.rng;
    const std::int32_t oy = core::rand_tol(rng, 0xFFFFFF), ox = core::rand_tol(rng, 0xFFFFFF);
    EXPECT_EQ(one.rng, rng);
    const auto samples = surface_samples(base.heights, 24);
    EXPECT_EQ(want[5 + 24 * 7], surface_value(samples, core::NoiseParams{0.25f, 4.0f, ox, oy}, 24, 5, 7));

    // A single cell runs on the calling thread whatever the count.
    formats::TerrainSizeEntry tiny{};
    TerrainGenState a = make_terrain_state(tiny, 1), b = a;
    a.grid_cells = b.grid_cells = 1;
    a.heights = b.heights = {0.0f, 1.0f, 2.0f, 3.0f};
    EXPECT_EQ(build_surface(a, 1), build_surface(b, 8));
}

}  // namespace
}  // namespace hm::terrain
