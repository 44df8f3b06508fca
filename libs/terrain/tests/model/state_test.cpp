#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/terrain/model/state.hpp"

namespace hm::terrain {
namespace {

TEST(HeightToFixed, TruncatesTowardZeroAndWraps) {
    struct Case {
        float height;
        std::int16_t want;
    };
    const Case cases[] = {
        {1.999f, 511},        // 1.99609375
        {-0.75f, -192},
        {-1.999f, -511},      // toward zero, not down
        {200.0f, -14336},     // 51200 does not fit: wraps to -56.0
        {130.0f, -32256},     // -126.0
        {127.99f, 32765},
        {0.0f, 0},
        {-128.0f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e10f, -1},          // saturates to 2^31 - 1, whose low 16 bits are all ones
        {-1e10f, 0},          // saturates to -2^31, low 16 bits zero
    };
    for (const Case& c : cases) EXPECT_EQ(height_to_fixed(c.height), c.want) << c.height;
}

TEST(TerrainState, FreshStateFromTheSizeEntry) {
    formats::TerrainSizeEntry e{};
    e.map_size = 128;
    e.droplet_count = 9;
    const TerrainGenState s = make_terrain_state(e, 42);
    EXPECT_EQ(s.grid_cells, 256);
    EXPECT_EQ(s.size, e);
    EXPECT_TRUE(s.heights.empty());
    EXPECT_TRUE(s.rivers.empty());
    EXPECT_EQ(s.rng, core::rand_seed(42));
    // 257 points per side, the map spanning -128..+128.
    EXPECT_EQ(grid_index(s.grid_cells, 256, 256) + 1, 257u * 257u);
    EXPECT_EQ(map_to_grid(-128.0f, s.grid_cells), 0);
    EXPECT_EQ(map_to_grid(128.0f, s.grid_cells), 256);
}

TEST(TerrainState, MapToGridTruncatesTowardZero) {
    struct Case {
        float v;
        std::int64_t want;
    };
    const Case cases[] = {{-3.7f, 125}, {3.7f, 131}, {-0.5f, 128}, {0.5f, 128},
                          {std::numeric_limits<float>::quiet_NaN(), 128},
                          {1e12f, std::int64_t{2147483647} + 128},  // far off the map stays off it
                          {-1e12f, std::int64_t{-2147483648} + 128}};
    for (const Case& c : cases) EXPECT_EQ(map_to_grid(c.v, 256), c.want) << c.v;
}

}  // namespace
}  // namespace hm::terrain
