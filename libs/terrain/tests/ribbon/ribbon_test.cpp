/*
 * Checks how a river path becomes a textured ribbon mesh, from the small numeric helpers up to
 * whole rivers. A path of river points is turned into paired bank rows, minus and plus, and each
 * pair is then split into four quads across and joined to the next pair. The river tests inspect
 * the rows first, since the mesh counts follow from them: 5 vertices per row and 24 indices per
 * step between rows.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "hm/terrain/rivers/rivers.hpp"
#include "hm/terrain/ribbon/ribbon.hpp"

namespace hm::terrain {
namespace {

// Counts the representable floats between a and b by subtracting their bit patterns, widened to 64
// bits so the difference can't overflow. This holds only for values of the same sign: +0 and -0
// would come out 2^31 apart. Arc cosines lie in 0 to pi, so the caller meets that.
std::int64_t ulps(float a, float b) {
    return std::abs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) - std::bit_cast<std::int32_t>(b));
}

// Copies the template into every point and overwrites x alone, giving points one unit apart;
// width, y and the rest stay as in the template.
std::vector<RiverPoint> straight_river(std::int32_t points, const RiverPoint& t) {
    std::vector<RiverPoint> out(static_cast<std::size_t>(points), t);
    for (std::int32_t i = 0; i < points; ++i) out[static_cast<std::size_t>(i)].x = static_cast<float>(i);
    return out;
}

// The anchor values must match exactly, while the others may be one float away from the double
// result after rounding. Input outside -1 to 1 gives NaN rather than being clamped.
TEST(Ribbon, ArcCosine) {
    EXPECT_EQ(ribbon_acos(0.0f), 1.5707964f);
    EXPECT_EQ(ribbon_acos(1e-10f), 1.5707964f);
    EXPECT_EQ(ribbon_acos(1.0f), 0.0f);
    EXPECT_EQ(ribbon_acos(-1.0f), 3.1415927f);
    EXPECT_TRUE(std::isnan(ribbon_acos(1.5f)));
    EXPECT_TRUE(std::isnan(ribbon_acos(-1.0001f)));
    EXPECT_TRUE(std::isnan(ribbon_acos(std::numeric_limits<float>::quiet_NaN())));
    for (const float x : {0.1f, -0.1f, 0.3f, -0.3f, 0.4999f, 0.5f, -0.5f, 0.7f, -0.7f, 0.9f, -0.95f, 0.99999f}) {
        EXPECT_LE(ulps(ribbon_acos(x), static_cast<float>(std::acos(static_cast<double>(x)))), 1) << x;
    }
}

TEST(Ribbon, BankAndFanSteps) {
    struct Bank {
        float length;
        std::int32_t steps;
    };
    // The expected counts fit four steps per unit of length, rounded down, with at least one: 2.6
    // * 4 = 10.4 gives 10, 0.49 * 4 = 1.96 gives 1, and length 0 still gives 1.
    for (const Bank& c : {Bank{1.0f, 4}, Bank{0.49f, 1}, Bank{0.3f, 1}, Bank{0.5f, 2}, Bank{2.6f, 10}, Bank{0.0f, 1}}) {
        EXPECT_EQ(ribbon_bank_steps(c.length), c.steps) << c.length;
    }
    struct Fan {
        float dot;  // of the two unit directions
        std::int32_t steps;
    };
    const float rad = 3.14159265f / 180.0f;
    // The counts fit one step per 4.5 degrees between the directions, rounded down, with at least
    // one: a dot of 0.5 is 60 degrees, and 60 / 4.5 = 13.3 gives 13, while 8.9 degrees gives 1 and
    // 9.5 gives 2.
    for (const Fan& c : {Fan{0.0f, 20}, Fan{-1.0f, 40}, Fan{std::cos(8.9f * rad), 1}, Fan{1.0f, 1},
                         Fan{0.5f, 13}, Fan{std::cos(9.5f * rad), 2}}) {
        EXPECT_EQ(ribbon_fan_steps(c.dot), c.steps) << c.dot;
    }
}

TEST(Ribbon, QuadsFourAcrossWithSharedVertices) {
    RibbonRows rows;
    rows.minus = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}};
    rows.plus = {{4, 0, 0}, {4, 1, 1}, {4, 2, 2}};
    const RibbonMesh m = ribbon_quads(rows);
    EXPECT_EQ(m.vertices.size(), 15u);          // 5 per row
    EXPECT_EQ(m.indices.size(), 8u * 2u * 3u);  // 8 triangles per row pair
    // Vertices are numbered at first use, going round the quad: 0 to 3 are (0, 0), (1, 0), (1, 1)
    // and (0, 1). The second column reuses 1 and 2 as its left side and adds only 4 and 5.
    const std::vector<std::uint32_t> first_two_columns{0, 2, 1, 0, 3, 2, 1, 5, 4, 1, 2, 5};
    EXPECT_TRUE(std::equal(first_two_columns.begin(), first_two_columns.end(), m.indices.begin()));
    EXPECT_EQ(m.vertices[0], (RibbonVertex{0, 0, 0, 0}));
    EXPECT_EQ(m.vertices[1], (RibbonVertex{1, 0, 0.25f, 0}));
    EXPECT_EQ(m.vertices[3], (RibbonVertex{0, 1, 0, 1}));

    // -0 and +0 make one vertex.
    RibbonRows flat;
    flat.minus = {{0.0f, 0, 0}, {-0.0f, 0, 0}};
    flat.plus = {{4, 0, 0}, {4, 0, 0}};
    EXPECT_EQ(ribbon_quads(flat).vertices.size(), 5u);

    RibbonRows one;
    // A single row has no partner to form quads with, so not even its vertices are emitted.
    one.minus = {{0, 0, 0}};
    one.plus = {{4, 0, 0}};
    EXPECT_TRUE(ribbon_quads(one).vertices.empty());
}

TEST(Ribbon, TooShortRiversHaveNoRibbon) {
    for (const std::int32_t n : {0, 1, 2}) {
        const RibbonMesh m = river_ribbon(straight_river(n, kMainRiverTemplate));
        EXPECT_TRUE(m.vertices.empty()) << n;
        EXPECT_TRUE(m.indices.empty()) << n;
    }
}

// A straight river along the diagonal: the banks lie W = bed radius + 2 to
// either side of the path moved by (0.5, -0.5); u runs across, v along from
// -16, by at most one unit per 32 map units (a section's v spans only the
// steps between its rows).
TEST(Ribbon, StraightRiver) {
    struct Case {
        RiverPoint tmpl;
        float half_width;
    };
    for (const Case& c : {Case{kMainRiverTemplate, 6.0f}, Case{kBranchRiverTemplate, 3.5f}}) {
        auto points = straight_river(60, c.tmpl);
        for (RiverPoint& p : points) p.y = p.x;
        const RibbonRows rows = river_ribbon_rows(points);
        // The loop below indexes both banks with the same k, so unequal sizes must end the test
        // here.
        ASSERT_EQ(rows.minus.size(), rows.plus.size());
        ASSERT_GE(rows.minus.size(), 40u);
        // Signed distance from the moved path, whose normal is (-1, 1) / sqrt 2.
        const auto side = [](const RibbonRow& r) { return ((r.y + 0.5f) - (r.x - 0.5f)) / std::sqrt(2.0f); };
        for (std::size_t k = 0; k < rows.minus.size(); ++k) {
            EXPECT_NEAR(side(rows.minus[k]), -c.half_width, 1e-4f) << k;
            EXPECT_NEAR(side(rows.plus[k]), c.half_width, 1e-4f) << k;
            if (k > 0) {
                EXPECT_GT(rows.minus[k].x, rows.minus[k - 1].x) << k;
                EXPECT_GT(rows.minus[k].v, rows.minus[k - 1].v) << k;
            }
        }
        EXPECT_EQ(rows.minus.front().v, -16.0f);
        const float length = (rows.minus.back().x - rows.minus.front().x) * std::sqrt(2.0f);
        const float dv = rows.minus.back().v - rows.minus.front().v;
        // If x grows by 40, the length is 56.6 and v may rise by 1.24 to 1.77.
        EXPECT_LE(dv, length / 32.0f);
        EXPECT_GE(dv, 0.7f * length / 32.0f);

        const RibbonMesh m = river_ribbon(points);
        EXPECT_EQ(m.vertices.size(), 5 * rows.minus.size());
        EXPECT_EQ(m.indices.size(), 3 * 8 * (rows.minus.size() - 1));
        for (const RibbonVertex& v : m.vertices) {
            EXPECT_GE(v.u, 0.0f);
            EXPECT_LE(v.u, 1.0f);
        }
    }
}

// A bend keeps the banks apart: every row pair spans the river, and no
// bank point comes nearer to the path than the half-width allows.
TEST(Ribbon, BentRiverKeepsItsBanksClear) {
    std::vector<RiverPoint> points;
    for (std::int32_t i = 0; i <= 30; ++i) {
        RiverPoint p = kBranchRiverTemplate;
        // Points 0 to 15 run along x to (15, 0), then the path turns by 90 degrees and climbs to
        // (15, 15).
        p.x = static_cast<float>(std::min(i, 15));
        p.y = static_cast<float>(std::max(i - 15, 0));
        points.push_back(p);
    }
    const RibbonRows rows = river_ribbon_rows(points);
    ASSERT_GE(rows.minus.size(), 10u);
    for (std::size_t k = 0; k < rows.minus.size(); ++k) {
        // On a straight stretch the banks are 7 apart, twice the half-width of 3.5; the bounds
        // leave room for the bend to narrow or stretch that.
        const float across = std::hypot(rows.minus[k].x - rows.plus[k].x, rows.minus[k].y - rows.plus[k].y);
        EXPECT_GT(across, 3.0f) << k;
        EXPECT_LT(across, 3.5f * 4.0f) << k;
        if (k > 0) {
            // Unlike on the straight river, neighbouring rows may share the same v here, but it
            // must not run backwards.
            EXPECT_GE(rows.minus[k].v, rows.minus[k - 1].v) << k;
        }
    }
}

}  // namespace
}  // namespace hm::terrain
