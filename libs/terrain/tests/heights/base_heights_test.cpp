#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "hm/core/noise.hpp"
#include "hm/terrain/heights/base_heights.hpp"

namespace hm::terrain {
namespace {

TerrainGenState state_of(std::int32_t map_size, std::uint32_t seed) {
    formats::TerrainSizeEntry e{};
    e.map_size = map_size;
    return make_terrain_state(e, seed);
}

// The radial mask: ½ at S/4 + 16 from the centre, towards 0 in the middle
// and 1 at the rim; high ground never below 2, low ground (nA + 1) × 8.
TEST(BaseHeights, MaskBlendsCentreAndRim) {
    struct Case {
        std::int32_t x, y;
        float fine, coarse;
        float want;
        float tolerance;
    };
    const Case cases[] = {
        // On the half-way ring (distance 80 for S = 256): an even blend.
        {208, 128, 0.5f, 0.1f, 0.5f * 12.0f + 0.5f * 17.3f, 0.0f},
        {128, 48, -0.2f, 0.3f, 0.5f * 6.4f + 0.5f * 26.2f, 0.0f},
        // The centre point: m about 0.0005, so almost (nA + 1) × 8.
        {128, 128, 0.25f, 0.9f, 10.0f, 0.03f},
        // The corner: m above 0.9999, so almost the rim term.
        {0, 0, 0.25f, 0.9f, 55.45f, 0.01f},
        // The rim term is held at 2; the centre term may go below 0.
        {0, 0, -0.5f, -0.9f, 2.0f, 0.001f},
        {128, 128, -1.5f, 0.0f, -4.0f, 0.01f},
    };
    for (const Case& c : cases) {
        const float h = base_height(256, c.x, c.y, c.fine, c.coarse);
        EXPECT_NEAR(h, c.want, c.tolerance + 1e-5f * std::abs(c.want)) << c.x << ", " << c.y;
    }
}

// The four seeds are the first four draws in the order fine y, fine x,
// coarse y, coarse x; the layers are sampled at x × 0.25 and x × 0.1.
TEST(BaseHeights, DrawOrderAndSampling) {
    TerrainGenState s = state_of(8, 2024);
    core::Mt19937 rng = s.rng;
    const std::int32_t fy = core::rand_tol(rng, 0xFFFFFF), fx = core::rand_tol(rng, 0xFFFFFF);
    const std::int32_t cy = core::rand_tol(rng, 0xFFFFFF), cx = core::rand_tol(rng, 0xFFFFFF);
    generate_base_heights(s);
    EXPECT_EQ(s.rng, rng) << "exactly four draws";
    ASSERT_EQ(s.heights.size(), 17u * 17u);

    const core::NoiseParams fine{0.5f, 5.0f, fx, fy};
    const core::NoiseParams coarse{0.25f, 5.0f, cx, cy};
    for (const auto& [x, y] : {std::pair{0, 0}, {16, 16}, {3, 11}, {16, 0}}) {
        const float nf = core::fractal_noise(fine, static_cast<float>(x) * 0.25f, static_cast<float>(y) * 0.25f);
        const float nc = core::fractal_noise(coarse, static_cast<float>(x) * 0.1f, static_cast<float>(y) * 0.1f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s.heights[grid_index(16, x, y)]),
                  std::bit_cast<std::uint32_t>(base_height(16, x, y, nf, nc)))
            << x << ", " << y;
    }

    // Swapping the roles of the first two draws gives another map.
    const core::NoiseParams swapped{0.5f, 5.0f, fy, fx};
    bool differs = false;
    for (std::int32_t y = 0; y <= 16 && !differs; ++y) {
        for (std::int32_t x = 0; x <= 16; ++x) {
            const float nf = core::fractal_noise(swapped, static_cast<float>(x) * 0.25f, static_cast<float>(y) * 0.25f);
            const float nc = core::fractal_noise(coarse, static_cast<float>(x) * 0.1f, static_cast<float>(y) * 0.1f);
            if (base_height(16, x, y, nf, nc) != s.heights[grid_index(16, x, y)]) differs = true;
        }
    }
    EXPECT_TRUE(differs);
}

TEST(BaseHeights, SameSeedSameGrid) {
    TerrainGenState a = state_of(32, 77), b = state_of(32, 77), c = state_of(32, 78);
    a.heights.assign(3, 9.0f);  // an earlier grid is discarded
    generate_base_heights(a);
    generate_base_heights(b);
    generate_base_heights(c);
    EXPECT_EQ(a.heights, b.heights);
    EXPECT_NE(a.heights, c.heights);
}

}  // namespace
}  // namespace hm::terrain
