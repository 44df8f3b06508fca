/*
 * Checks the carving stages in three ways: against hand-worked grids, against a plain reference
 * stamp, and by counting random draws. For the last, a test copies the state's generator, advances
 * the copy by hand and compares the two, so a stage that draws more or less than expected fails
 * even if its heights look right. Heights start empty in a new state, so tests that read them fill
 * them first. A grid of S cells has S + 1 points per side and puts map position 0 at S / 2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hm/terrain/carving/carving.hpp"
#include "hm/terrain/rivers/rivers.hpp"

namespace hm::terrain {
namespace {

// Counts left at zero keep hills, flat attempts and droplets out of a test unless it sets them.
// The grid has twice as many cells as the map size: entry(32) goes with grid(64, ...).
formats::TerrainSizeEntry entry(std::int32_t map_size) {
    formats::TerrainSizeEntry e{};
    e.map_size = map_size;
    return e;
}

std::vector<float> grid(std::int32_t s, float value) {
    return std::vector<float>(static_cast<std::size_t>(s + 1) * static_cast<std::size_t>(s + 1), value);
}

// The stamp as the carving describes it, counting the reach from 1 and
// visiting the whole square, to hold the faster one to.
void plain_stamp(std::vector<float>& g, std::int32_t s, float x, float y, float r, float b, float f, StampMode mode) {
    float e = 1.0f;
    while (logistic(e, r, b) < 0.99f) e += 1.0f;
    const auto n = static_cast<std::int32_t>(e);
    // The centre is truncated before the shift by half the grid: with s = 64, x = -3.7 gives
    // column 29, where truncating after the shift would give 28.
    const std::int32_t cx = static_cast<std::int32_t>(x) + (s >> 1), cy = static_cast<std::int32_t>(y) + (s >> 1);
    // One ring past the reach is stamped too, so a reach of 31 covers offsets -32 to 32.
    for (std::int32_t i = -(n + 1); i <= n + 1; ++i) {
        for (std::int32_t j = -(n + 1); j <= n + 1; ++j) {
            const std::int32_t px = cx + j, py = cy + i;
            if (px < 0 || py < 0 || px > s || py > s) continue;
            const float l = logistic(std::sqrt(static_cast<float>(i * i + j * j)), r, b);
            float& v = g[grid_index(s, px, py)];
            if (mode == StampMode::Maximum) v = std::max(v, (1.0f - l) * f);
            else v = std::min(v, l * f);
        }
    }
}

TEST(Carving, LogisticProfileAndReach) {
    // The expected values fit 1 / (1 + b^(r - x)): one half at the radius, then 64/65 and
    // 1024/1025 for b = 16 at 1.5 and 2.5 past it.
    EXPECT_EQ(logistic(10.0f, 10.0f, 1.25f), 0.5f);
    EXPECT_NEAR(logistic(3.0f, 1.5f, 16.0f), 0.9846f, 1e-4f);
    EXPECT_NEAR(logistic(4.0f, 1.5f, 16.0f), 0.9990f, 1e-4f);
    struct Case {
        float radius, steepness;
        std::int32_t reach;
    };
    // The reach is the first whole distance from 1 on where the profile gets to 0.99. For radius
    // 1.5 and steepness 16, distance 3 gives 0.9846 and 4 gives 0.9990, hence 4.
    const Case cases[] = {
        {10.0f, 1.25f, 31},  // main-river valley: offsets -32..=32
        {1.5f, 16.0f, 4},    // branch bed: offsets -5..=5
        {4.0f, 4.0f, 8},     // main bed
        {0.5f, 4.0f, 4},
        {-6.0f, 2.25f, 1},   // a negative radius is inside at once
        {37.6f, 1.75f, 46},
        {3.0e7f, 1.75f, 30000000},  // past 2^24 the count ends where it stands
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logistic_reach(c.radius, c.steepness), c.reach) << c.radius << " " << c.steepness;
    }
}

TEST(Carving, StampMatchesThePlainSquare) {
    struct Case {
        float x, y, r, b, f;
        StampMode mode;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 10.0f, 1.25f, 1.0f, StampMode::Minimum},
        {-3.7f, 2.9f, 4.0f, 4.0f, 2.0f, StampMode::Maximum},   // truncation toward zero
        {-30.0f, -31.5f, 6.0f, 2.25f, 2.0f, StampMode::Maximum},  // over the corner
        {45.0f, 0.0f, 10.0f, 1.75f, 1.0f, StampMode::Minimum},    // centre off the grid, reach onto it
        {300.0f, 300.0f, 10.0f, 1.75f, 1.0f, StampMode::Minimum}, // far off: nothing
        {7.2f, -1.1f, 1.5f, 16.0f, 1.5f, StampMode::Maximum},
        {1.0f, 2.0f, 300.0f, 1.75f, 1.0f, StampMode::Minimum},    // reach past the whole grid
    };
    const std::int32_t s = 64;
    for (const Case& c : cases) {
        // Start from the value the mode leaves alone: 1 lies above what a Minimum stamp of factor
        // 1 writes, 0 below a Maximum one, so stamped points can show.
        const float start = c.mode == StampMode::Minimum ? 1.0f : 0.0f;
        std::vector<float> fast = grid(s, start), plain = grid(s, start);
        // A second stamp over the first exercises the keep-the-larger/smaller rule.
        for (const float dx : {0.0f, 3.0f}) {
            stamp_logistic_disc(fast, s, c.x + dx, c.y, c.r, c.b, c.f, c.mode);
            plain_stamp(plain, s, c.x + dx, c.y, c.r, c.b, c.f, c.mode);
        }
        EXPECT_EQ(fast, plain) << c.x << ", " << c.y << " r " << c.r;
    }
}

TEST(Carving, StampReachAndCentreCell) {
    const std::int32_t s = 80;
    std::vector<float> g = grid(s, 0.0f);
    stamp_logistic_disc(g, s, 0.0f, 0.0f, 10.0f, 1.25f, 1.0f, StampMode::Maximum);
    EXPECT_GT(g[grid_index(s, 40, 40 + 32)], 0.0f);
    // This corner is about 45 cells from the centre, so the stamp fills a square and not a disc.
    EXPECT_GT(g[grid_index(s, 40 + 32, 40 - 32)], 0.0f);
    EXPECT_EQ(g[grid_index(s, 40, 40 + 33)], 0.0f);
    EXPECT_EQ(g[grid_index(s, 40 - 33, 40)], 0.0f);
    EXPECT_EQ(g[grid_index(s, 40, 40)], 1.0f - logistic(0.0f, 10.0f, 1.25f));

    // x = -3.7 lies in column S/2 - 3, y = 2.9 in row S/2 + 2.
    std::vector<float> h = grid(s, 0.0f);
    stamp_logistic_disc(h, s, -3.7f, 2.9f, 2.0f, 4.0f, 1.0f, StampMode::Maximum);
    // Flooring the centre would put the peak in column 36 instead of 37.
    const auto peak = std::max_element(h.begin(), h.end()) - h.begin();
    EXPECT_EQ(static_cast<std::size_t>(peak), grid_index(s, 37, 42));
}

TEST(Carving, FlatsInsideHills) {
    // A flat is inside when centre distance plus its radius is strictly below the hill's radius: 5
    // + 10 < 20 holds, 10 + 10 < 20 does not.
    const std::vector<Disc> hills{{0.0f, 0.0f, 20.0f}, {100.0f, 0.0f, 5.0f}};
    struct Case {
        Disc flat;
        bool inside;
    };
    const Case cases[] = {
        {{5.0f, 0.0f, 10.0f}, true},
        {{10.0f, 0.0f, 10.0f}, false},  // touches the rim from inside
        {{15.0f, 0.0f, 10.0f}, false},  // partly over the hill
        {{100.0f, 1.0f, 2.0f}, true},
        {{50.0f, 0.0f, 1.0f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(flat_inside_hill(c.flat, hills), c.inside) << c.flat.x;
}

TEST(Carving, FlatClusters) {
    using Clusters = std::vector<std::vector<std::size_t>>;
    struct Case {
        std::string name;
        std::vector<Disc> flats;
        Clusters want;
    };
    // Discs must overlap by more than a touch: two of radius 10 would meet at 20 apart, yet 17
    // does not link them. Links carry over, so flats 0 and 2 of the chain share a group at 32
    // apart.
    const Case cases[] = {
        {"16 apart overlap", {{0, 0, 10}, {16, 0, 10}}, {{0, 1}}},
        {"17 apart do not", {{0, 0, 10}, {17, 0, 10}}, {{0}, {1}}},
        {"chain", {{0, 0, 10}, {16, 0, 10}, {32, 0, 10}}, {{0, 1, 2}}},
        {"a later flat joins two groups", {{0, 0, 13}, {40, 0, 13}, {20, 0, 13}, {200, 0, 5}}, {{0, 1, 2}, {3}}},
        {"groups ordered by smallest member", {{0, 0, 4}, {50, 0, 10}, {5, 0, 4}, {60, 0, 10}}, {{0, 2}, {1, 3}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(flat_clusters(c.flats), c.want) << c.name;
}

TEST(Carving, LinkingDrawsTwicePerFurtherCluster) {
    TerrainGenState s = make_terrain_state(entry(64), 3);
    s.flats = {{0, 0, 10}, {100, 0, 10}, {0, 50, 10}};
    const core::Mt19937 before = s.rng;
    link_flat_clusters(s, {{0, 1}});
    EXPECT_EQ(s.rng, before) << "a single cluster draws nothing";
    EXPECT_EQ(s.flats.size(), 3u);

    // One cluster beyond the first costs two draws. The 50 units at 2 per step make 25 discs, from
    // y = 50 down to y = 2; none is added on flat 0 itself.
    link_flat_clusters(s, {{0, 1}, {2}});
    core::Mt19937 two = before;
    core::rand_next_u32(two);
    core::rand_next_u32(two);
    EXPECT_EQ(s.rng, two);
    // From flat 2 towards its nearest flat of the first cluster, flat 0, 50
    // away: discs of radius 10 every 2 units while the distance lasts.
    ASSERT_EQ(s.flats.size(), 3u + 25u);
    for (std::size_t k = 0; k < 25; ++k) {
        EXPECT_EQ(s.flats[3 + k], (Disc{0.0f, 50.0f - 2.0f * static_cast<float>(k), 10.0f})) << k;
    }
}

TEST(Carving, DropletsOnASmallGrid) {
    // With S = 2 every droplet starts at the middle point (1, 1).
    struct Case {
        std::string name;
        std::vector<float> before;  // 3 × 3, row-major
        std::vector<float> after;
    };
    // A trade lifts the lower cell by what the upper one loses: a drop of 1 moves 0.0625, a drop
    // of 100 moves the capped 80.
    const Case cases[] = {
        {"under water", std::vector<float>(9, -1.0f), std::vector<float>(9, -1.0f)},
        {"no strictly lower cell", std::vector<float>(9, 5.0f), std::vector<float>(9, 5.0f)},
        {"one step to the edge", {1, 1.5f, 1.5f, 1.5f, 2, 1.5f, 1.5f, 1.5f, 1.5f},
         {1.0625f, 1.5f, 1.5f, 1.5f, 1.9375f, 1.5f, 1.5f, 1.5f, 1.5f}},
        {"ties keep the earlier cell", {1, 1.5f, 1.5f, 1.5f, 2, 1.5f, 1.5f, 1.5f, 1},
         {1.0625f, 1.5f, 1.5f, 1.5f, 1.9375f, 1.5f, 1.5f, 1.5f, 1}},
        {"trade capped at 0.8", {3, 3, 3, 3, 100, 3, 3, 0, 3}, {3, 3, 3, 3, 100 * (1 - 0.8f), 3, 3, 100 * 0.8f, 3}},
    };
    for (const Case& c : cases) {
        formats::TerrainSizeEntry e = entry(1);
        e.droplet_count = 1;
        TerrainGenState s = make_terrain_state(e, 11);
        s.heights = c.before;
        // The droplet costs two draws even where it then does not move.
        core::Mt19937 two = s.rng;
        core::rand_next_u32(two);
        core::rand_next_u32(two);
        carve_droplet_valleys(s);
        EXPECT_EQ(s.rng, two) << c.name;
        for (std::size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(s.heights[i], c.after[i]) << c.name << " at " << i;
    }
}

TEST(Carving, DropletRunsDownhill) {
    // A bowl around (2, 2) on a 5 × 5 grid: from any start the droplet runs
    // to the bottom, which takes height from the slope above it.
    formats::TerrainSizeEntry e = entry(2);
    e.droplet_count = 1;
    TerrainGenState s = make_terrain_state(e, 5);
    s.heights.resize(25);
    for (std::int32_t y = 0; y <= 4; ++y) {
        // The added 1 keeps the bowl above zero; a grid below it would be left alone, as in the
        // under-water case above.
        for (std::int32_t x = 0; x <= 4; ++x) s.heights[grid_index(4, x, y)] = 1.0f + static_cast<float>((x - 2) * (x - 2) + (y - 2) * (y - 2));
    }
    const std::vector<float> before = s.heights;
    carve_droplet_valleys(s);
    EXPECT_GT(s.heights[grid_index(4, 2, 2)], before[grid_index(4, 2, 2)]);
    float total_before = 0, total_after = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        total_before += before[i];
        total_after += s.heights[i];
    }
    EXPECT_NEAR(total_after, total_before, 1e-3f) << "each trade moves height, it does not make any";
}

TEST(Carving, SmoothingTakesTheLeftColumn) {
    TerrainGenState s = make_terrain_state(entry(1), 1);
    s.heights.resize(9);
    for (std::int32_t y = 0; y <= 2; ++y) {
        for (std::int32_t x = 0; x <= 2; ++x) s.heights[grid_index(2, x, y)] = static_cast<float>(x + 10 * y);
    }
    smooth_heights(s);
    // The values split into a column part 0, 0.5, 1.5, the mean with the left neighbour, and a row
    // part 2.5, 10, 17.5, a 1:2:1 mean of the rows above, here and below. Past the edge the edge
    // point is repeated.
    const std::vector<float> want{2.5f, 3.0f, 4.0f, 10.0f, 10.5f, 11.5f, 17.5f, 18.0f, 19.0f};
    EXPECT_EQ(s.heights, want);
}

TEST(Carving, RiversAndFlatsPullHeightsDown) {
    TerrainGenState s = make_terrain_state(entry(32), 9);
    s.heights = grid(64, 5.0f);
    std::vector<RiverPoint> river(3, kMainRiverTemplate);
    for (std::size_t i = 0; i < 3; ++i) river[i].y = static_cast<float>(i) - 10.0f;
    s.rivers.push_back(river);
    s.flats.push_back({20.0f, 20.0f, 6.0f});
    const core::Mt19937 before = s.rng;
    // Without hills this call still carves the river and the flat, which the heights below rely
    // on.
    place_hills(s);
    EXPECT_EQ(s.rng, before) << "no hills, no flat attempts and one cluster draw nothing";

    const std::size_t bed = grid_index(64, 32, 32 - 9);
    const std::size_t flat = grid_index(64, 52, 52);
    const std::size_t far = grid_index(64, 10, 60);
    EXPECT_LT(s.heights[bed], 0.0f);
    EXPECT_NEAR(s.heights[flat], 5.0f * logistic(0.0f, 6.0f, 1.75f), 1e-3f);
    EXPECT_FLOAT_EQ(s.heights[far], 5.0f);

    const float once = s.heights[bed];
    carve_rivers(s);
    EXPECT_LT(s.heights[bed], once - 0.5f) << "the second carving cuts the bed deeper";
    EXPECT_NEAR(s.heights[far], 5.0f, 1e-4f);
}

TEST(Carving, HillsAndFlatsDrawThreeEach) {
    formats::TerrainSizeEntry e = entry(64);
    e.hill_count = 4;
    e.hill_radius_min = 20;
    e.hill_radius_max = 30;
    TerrainGenState s = make_terrain_state(e, 21);
    s.heights = grid(128, 1.0f);
    core::Mt19937 want = s.rng;
    // Four hills at three draws each; the flats stay empty as flat_count is zero.
    for (int i = 0; i < 12; ++i) core::rand_next_u32(want);
    place_hills(s);
    EXPECT_EQ(s.rng, want);
    EXPECT_TRUE(s.flats.empty());
}

}  // namespace
}  // namespace hm::terrain
