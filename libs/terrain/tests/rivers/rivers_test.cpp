/*
 * Checks river and lake generation against fixed shapes and against a replay of its random draws.
 * The river tests build a state from a size entry and a seed, run generate_rivers, then inspect
 * the points it leaves in the state. The lake test goes further: it copies the state first and
 * repeats the draws on the copy, so a change in their number or order fails even if the lakes
 * still look plausible. Path acceptance and midpoint displacement are called directly with small
 * hand-made inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hm/terrain/rivers/rivers.hpp"

namespace hm::terrain {
namespace {

// Everything but the map size stays zero, so a test gets no branches or lakes unless it sets their
// fields itself.
formats::TerrainSizeEntry river_size_entry(std::int32_t map_size) {
    formats::TerrainSizeEntry e{};
    e.map_size = map_size;
    return e;
}

// Width, depth and the other fields come from the branch template; only the positions differ
// between cases.
std::vector<RiverPoint> path(std::initializer_list<std::pair<float, float>> xy) {
    std::vector<RiverPoint> out;
    for (const auto& [x, y] : xy) {
        RiverPoint p = kBranchRiverTemplate;
        p.x = x;
        p.y = y;
        out.push_back(p);
    }
    return out;
}

// Proper crossing of two segments, by orientation signs in double precision.
bool properly_cross(const RiverPoint& a, const RiverPoint& b, const RiverPoint& c, const RiverPoint& d) {
    // The sign of the cross product: 1 when r lies to the left of p to q, -1 to the right, 0 when
    // the three are in line.
    const auto orient = [](const RiverPoint& p, const RiverPoint& q, const RiverPoint& r) {
        const double v = (double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x);
        return (v > 0) - (v < 0);
    };
    const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    // Both products must be strictly negative, so a mere touch does not count: (0, 0)-(2, 0)
    // against (1, 0)-(1, 1) has o1 = 0. A branch can therefore share its starting point with its
    // parent.
    return o1 * o2 < 0 && o3 * o4 < 0;
}

TEST(RiverPaths, AcceptanceChecks) {
    const std::vector<std::vector<RiverPoint>> vertical{
        path({{0, -4}, {0, -3}, {0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}})};
    // Crosses its own first long segment on the way back down.
    const auto looping = path({{-1, 0}, {0, 0}, {10, 0}, {11, 0}, {11, 1}, {11, 2}, {11, 3}, {10, 3}, {9, 3}, {8, 3},
                               {7, 3}, {6, 3}, {5, 3}, {5, 2}, {5, 1}, {5, -1}, {5, -2}});
    auto short_of_crossing = looping;
    // Keeps the points up to (5, 1). The step dropped next, to (5, -1), is the one that cuts the
    // long segment from (0, 0) to (10, 0).
    short_of_crossing.resize(15);
    struct Case {
        std::string name;
        std::vector<RiverPoint> points;
        bool against_vertical;
        bool want;
    };
    // In the "nearest is not a neighbour" row the last point is about 0.71 from the first but 2.55
    // from (3, 0), the point before it. The crossing row passes x = 0 at y = 0.5, between two
    // river points.
    const Case cases[] = {
        {"two points", path({{0, 0}, {5, 5}}), false, true},
        {"straight", path({{2, 0}, {3, 0}, {4, 0}, {5, 0}}), true, true},
        {"starts on a river point", path({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), true, true},
        {"crosses a river", path({{-1.5f, 0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {1.5f, 0.5f}}), true, false},
        {"nearest is not a neighbour", path({{0, 0}, {3, 0}, {0.5f, 0.5f}}), false, false},
        {"crosses itself", looping, false, false},
        {"loop that stops short", short_of_crossing, false, true},
    };
    for (const Case& c : cases) {
        // An empty span leaves the path to be judged against itself alone.
        const std::span<const std::vector<RiverPoint>> rivers =
            c.against_vertical ? std::span<const std::vector<RiverPoint>>(vertical) : std::span<const std::vector<RiverPoint>>();
        EXPECT_EQ(river_path_accepted(c.points, rivers), c.want) << c.name;
    }
}

// The main river from (0, -S/2) to the middle of another edge, its middle
// point within S/8 of the centre, every point within the map in x.
TEST(RiverPaths, MainRiverShape) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 99u, 123456u}) {
        TerrainGenState s = make_terrain_state(river_size_entry(128), seed);
        generate_rivers(s);
        ASSERT_EQ(s.rivers.size(), 1u);
        const auto& r = s.rivers[0];
        // The grid is twice the map size, S = 256, and a path has S + 1 points: index 128 is the
        // middle and 256 the end.
        ASSERT_EQ(r.size(), 257u);
        EXPECT_EQ(r[0].x, 0.0f);
        EXPECT_EQ(r[0].y, -128.0f);
        const bool edge_end = (r[256].x == 0.0f && r[256].y == 128.0f) || (r[256].x == 128.0f && r[256].y == 0.0f) ||
                              (r[256].x == -128.0f && r[256].y == 0.0f);
        EXPECT_TRUE(edge_end) << r[256].x << ", " << r[256].y;
        EXPECT_LE(std::abs(r[128].x), 32.0f);
        EXPECT_LE(std::abs(r[128].y), 32.0f);
        for (const RiverPoint& p : r) {
            EXPECT_LE(std::abs(p.x), 128.0f);
            // Displacement may move a point but must leave the template's other values as they
            // were.
            EXPECT_EQ(p.depth, kMainRiverTemplate.depth);
            EXPECT_EQ(p.bed_steepness, kMainRiverTemplate.bed_steepness);
        }
        EXPECT_TRUE(s.lakes.empty());
    }
}

TEST(RiverPaths, BranchesStartOnTheirParentAndCrossNothing) {
    for (const std::uint32_t seed : {5u, 6u, 7u}) {
        formats::TerrainSizeEntry e = river_size_entry(128);
        e.branch_river_count = 3;
        TerrainGenState s = make_terrain_state(e, seed);
        generate_rivers(s);
        // Three branches are asked for, but one is enough here; a seed may yield fewer than three.
        ASSERT_GE(s.rivers.size(), 2u) << seed;
        for (std::size_t b = 1; b < s.rivers.size(); ++b) {
            const auto& branch = s.rivers[b];
            ASSERT_EQ(branch.size(), 257u);
            EXPECT_EQ(branch[0].bed_radius, kBranchRiverTemplate.bed_radius);
            bool on_parent = false;
            // The parent may be the main river or an earlier branch. Indices 64 to 192 are the
            // middle half of its 257 points, and the start must equal one of them exactly.
            for (std::size_t p = 0; p < b && !on_parent; ++p) {
                for (std::size_t i = 64; i <= 192; ++i) {
                    on_parent = on_parent || (s.rivers[p][i].x == branch[0].x && s.rivers[p][i].y == branch[0].y);
                }
            }
            EXPECT_TRUE(on_parent) << "branch " << b;
            const RiverPoint& end = branch.back();
            EXPECT_TRUE(std::abs(end.x) == 128.0f || std::abs(end.y) == 128.0f);
            // Comparing with earlier rivers only still covers each pair, since a later branch is
            // checked against this one on its own turn.
            for (std::size_t o = 0; o < b; ++o) {
                for (std::size_t g = 0; g + 1 < branch.size(); ++g) {
                    for (std::size_t k = 0; k + 1 < s.rivers[o].size(); ++k) {
                        ASSERT_FALSE(properly_cross(branch[g], branch[g + 1], s.rivers[o][k], s.rivers[o][k + 1]))
                            << "seed " << seed << " branch " << b << " crosses river " << o;
                    }
                }
            }
        }
    }
}

// Lakes follow the main river: a count draw, a radius draw (none when the
// bounds are equal), then per lake two centre draws and four per lobe.
TEST(RiverPaths, LakeDrawsAndDiscs) {
    struct Case {
        std::string name;
        std::int32_t count_min, count_max, radius_min, radius_max, lobes, lobe_min, lobe_max;
    };
    const Case cases[] = {
        {"no lakes", 0, 0, 5, 9, 2, 1, 2},
        {"equal radius bounds", 2, 2, 10, 10, 0, 1, 4},
        {"central disc below zero", 1, 1, 3, 3, 0, 1, 5},
        {"lobes", 2, 2, 12, 16, 3, 2, 4},
    };
    for (const Case& c : cases) {
        formats::TerrainSizeEntry e = river_size_entry(64);
        e.lake_count_min = c.count_min;
        e.lake_count_max = c.count_max;
        e.lake_radius_min = c.radius_min;
        e.lake_radius_max = c.radius_max;
        e.lake_lobe_count = c.lobes;
        e.lake_lobe_radius_min = c.lobe_min;
        e.lake_lobe_radius_max = c.lobe_max;
        TerrainGenState s = make_terrain_state(e, 31337);

        TerrainGenState expect = s;
        while (expect.rivers.empty()) build_river_path(expect, 129, 128.0f, kMainRiverTemplate, std::nullopt);
        core::Mt19937 rng = expect.rng;
        // The count can reach its maximum, hence the + 1, while the radius stays below its maximum
        // unless the bounds are equal: 12 to 16 gives at most 15.
        const auto lakes = c.count_min + static_cast<std::int32_t>(
                                             core::rand_below(rng, static_cast<std::uint32_t>(c.count_max - c.count_min + 1)));
        const auto radius = c.radius_min + static_cast<std::int32_t>(
                                               core::rand_below(rng, static_cast<std::uint32_t>(c.radius_max - c.radius_min)));
        // For radius 10 this is 32 - 2 - 10 = 20, which keeps the whole lake away from the map's
        // edge.
        const float spread = static_cast<float>((64 >> 1) - 2) - static_cast<float>(radius);
        std::vector<Disc> want_lakes;
        for (std::int32_t k = 0; k < lakes; ++k) {
            // The first draw places y and the second x, so swapping these two lines would mirror
            // the expected centres.
            const float a = core::rand_float_tol(rng);
            const float b = core::rand_float_tol(rng);
            want_lakes.push_back({b * spread, a * spread, static_cast<float>(radius)});
            // Lobe draws are skipped, not predicted, to bring the generator to the next lake's
            // centre; three lobes take 12 draws.
            for (std::int32_t l = 0; l < c.lobes * 4; ++l) core::rand_next_u32(rng);
        }

        generate_rivers(s);
        EXPECT_EQ(s.rng, rng) << c.name;
        EXPECT_EQ(s.lakes, want_lakes) << c.name;
        ASSERT_EQ(s.lake_discs.size(), want_lakes.size() * static_cast<std::size_t>(c.lobes + 1)) << c.name;
        for (std::size_t k = 0; k < want_lakes.size(); ++k) {
            const Disc& lake = want_lakes[k];
            const std::size_t first = k * static_cast<std::size_t>(c.lobes + 1);
            // Each lake owns lobes + 1 consecutive discs with the central one last. With three
            // lobes the second lake has discs 4 to 7, and 7 is its centre.
            const Disc& centre = s.lake_discs[first + static_cast<std::size_t>(c.lobes)];
            // The radius is not held above zero: 3 - 5 gives -2 in the "central disc below zero"
            // case.
            EXPECT_EQ(centre, (Disc{lake.x, lake.y, static_cast<float>(radius - c.lobe_max)})) << c.name;
            for (std::size_t l = first; l < first + static_cast<std::size_t>(c.lobes); ++l) {
                const Disc& lobe = s.lake_discs[l];
                EXPECT_GE(lobe.radius, static_cast<float>(c.lobe_min));
                EXPECT_LE(lobe.radius, static_cast<float>(c.lobe_max));
                // The farthest a lobe's centre can lie while the lobe stays inside the lake.
                // Radius 12 with a lobe of 4 gives 8, so the distance must be between 4 and 8,
                // give or take rounding.
                const float reach = lake.radius - lobe.radius;
                const float d = std::hypot(lobe.x - lake.x, lobe.y - lake.y);
                EXPECT_GE(d, 0.5f * reach - 1e-3f) << c.name;
                EXPECT_LE(d, reach + 1e-3f) << c.name;
            }
        }
    }
}

// Every point strictly between the ends is placed, within the bound in x.
TEST(RiverPaths, DisplaceMidpointsFillsTheInterior) {
    // Nine points make eight steps, which halve evenly down to single ones.
    std::vector<RiverPoint> pts(9, kMainRiverTemplate);
    pts[0].x = -4.0f;
    pts[8].x = 4.0f;
    for (std::size_t i = 1; i < 8; ++i) pts[i].x = pts[i].y = 1000.0f;  // markers
    core::Mt19937 rng = core::rand_seed(8);
    displace_midpoints(rng, pts, 0, 8, 4.0f, 2.0f);
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_LE(std::abs(pts[i].x), 4.0f) << i;
        // The bound applies to x alone; y only has to have lost its marker value.
        EXPECT_LT(std::abs(pts[i].y), 1000.0f) << i;
    }
    // hi - lo < 2: nothing to fill and nothing drawn.
    const core::Mt19937 before = rng;
    displace_midpoints(rng, pts, 3, 4, 4.0f, 2.0f);
    EXPECT_EQ(rng, before);
}

}  // namespace
}  // namespace hm::terrain
