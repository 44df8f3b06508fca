#include <gtest/gtest.h>

#include <algorithm>

#include "hm/terrain/rivers/rivers.hpp"
#include "hm/terrain/water/water.hpp"

namespace hm::terrain {
namespace {

std::vector<std::int16_t> heights(std::int32_t s, std::int16_t value) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(s + 1) * static_cast<std::size_t>(s + 1), value);
}

// The triangles of a mesh's ranges as vertex triples, through each range's
// first_vertex; every index must lie inside its range.
std::vector<std::array<WaterVertex, 3>> triangles(const WaterMesh& mesh, std::span<const DrawRange> ranges) {
    std::vector<std::array<WaterVertex, 3>> out;
    for (const DrawRange& r : ranges) {
        EXPECT_LE(r.vertex_count, kMaxRangeVertices);
        for (std::uint32_t i = 0; i < r.index_count; i += 3) {
            std::array<WaterVertex, 3> t;
            for (std::uint32_t c = 0; c < 3; ++c) {
                const std::uint16_t local = mesh.indices[r.first_index + i + c];
                EXPECT_LT(local, r.vertex_count);
                t[c] = mesh.vertices[r.first_vertex + local];
            }
            out.push_back(t);
        }
    }
    return out;
}

TEST(Water, VertexBytes) {
    const WaterVertex v{-2, 300, -192, 0, 1024, -1, 127, 127, 200, 0};
    const std::array<std::uint8_t, 16> want{0xFE, 0xFF, 0x2C, 0x01, 0x40, 0xFF, 0, 0, 0x00, 0x04, 0xFF, 0xFF,
                                            127, 127, 200, 0};
    EXPECT_EQ(water_vertex_bytes(v), want);
}

TEST(Water, Levels) {
    EXPECT_EQ(river_water_level(0), -192);
    EXPECT_EQ(river_water_level(3), -195);
    EXPECT_EQ(lake_water_level(0), -191);
    EXPECT_EQ(lake_water_level(2), -189);
    EXPECT_EQ(lake_water_level(70000), static_cast<std::int16_t>(70000 - 191 - 65536));
}

// A lake of radius -0.5 at (1, 0) covers a 2 × 2 block of quads; only the
// row whose far corners lie under water is kept: two quads sharing an edge.
TEST(Water, TwoQuadPatchSharesItsEdge) {
    const std::int32_t s = 8;
    std::vector<std::int16_t> h = heights(s, 256);
    for (std::int32_t x = 0; x <= s; ++x) h[grid_index(s, x, 1 + s / 2)] = -256;  // map row y = 1
    const LakeSurface lake = lake_surface({1.0f, 0.0f, -0.5f}, lake_water_level(0), h, s);
    ASSERT_EQ(lake.vertices.size(), 6u);
    EXPECT_EQ(lake.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}));
    // Corner (1, 0): 1 map unit high, in the middle: weight 1 - (1 + 0.5) / 2.
    const WaterVertex& b = lake.vertices[1];
    EXPECT_EQ(b.x, 48);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.u, 48);
    EXPECT_EQ(b.v, 0);
    EXPECT_EQ(b.level, -191);
    EXPECT_EQ(b.alpha, 63);
    EXPECT_EQ(b.normal_x, 127);
}

TEST(Water, RangesPerRiverAndLake) {
    const std::int32_t s = 64;
    const std::vector<std::int16_t> dry = heights(s, 256);
    std::vector<RiverPoint> river(40, kBranchRiverTemplate);
    for (std::size_t i = 0; i < river.size(); ++i) river[i].x = river[i].y = static_cast<float>(i) - 20.0f;
    const std::vector<std::vector<RiverPoint>> rivers{std::vector<RiverPoint>(1, kMainRiverTemplate), river};
    const std::vector<Disc> lakes{{0.0f, 0.0f, 5.0f}};

    const WaterMesh m = build_water(rivers, lakes, dry, s);
    ASSERT_EQ(m.river_ranges.size(), 2u);
    ASSERT_EQ(m.lake_ranges.size(), 1u);
    EXPECT_EQ(m.river_ranges[0], (DrawRange{0, 0, 0, 0})) << "a one-point river has an empty range";
    const DrawRange& r = m.river_ranges[1];
    EXPECT_EQ(r.first_index, 0u);
    EXPECT_EQ(r.first_vertex, 0u);
    EXPECT_GT(r.vertex_count, 0u);
    EXPECT_EQ(r.index_count, m.indices.size());
    for (std::uint32_t v = 0; v < r.vertex_count; ++v) {
        EXPECT_EQ(m.vertices[v].level, -193);
        EXPECT_EQ(m.vertices[v].alpha, 255);
    }
    // All the lake's ground stays above -0.75: an empty range after the rivers.
    EXPECT_EQ(m.lake_ranges[0], (DrawRange{r.index_count, r.vertex_count, 0, 0}));

    // The same lake in a basin gets its surface, one range after the rivers.
    std::vector<std::int16_t> basin = dry;
    for (std::int32_t y = 20; y <= 44; ++y) {
        for (std::int32_t x = 20; x <= 44; ++x) basin[grid_index(s, x, y)] = -512;
    }
    const WaterMesh w = build_water(rivers, lakes, basin, s);
    const DrawRange& l = w.lake_ranges[0];
    EXPECT_EQ(l.first_vertex, r.vertex_count);
    EXPECT_EQ(l.first_index, r.index_count);
    EXPECT_GT(l.vertex_count, 0u);
    EXPECT_EQ(l.first_index + l.index_count, w.indices.size());
    EXPECT_EQ(w.vertices[l.first_vertex].level, -191);
}

// Past 65,536 vertices a surface is cut into ranges of whole triangles that
// each stay within 16-bit indices and draw the same triangles.
TEST(Water, LargeSurfacesAreSplitIntoRanges) {
    struct Case {
        std::size_t vertices;
        std::size_t want_ranges;
    };
    for (const Case& c : {Case{kMaxRangeVertices, 1}, Case{kMaxRangeVertices + 1, 2}, Case{140000, 3}}) {
        std::vector<WaterVertex> vertices(c.vertices);
        for (std::size_t i = 0; i < c.vertices; ++i) {
            vertices[i].x = static_cast<std::int16_t>(i & 0x7FFF);
            vertices[i].y = static_cast<std::int16_t>(i >> 15);
        }
        std::vector<std::uint32_t> indices;  // a strip: each triangle shares two corners with the last
        for (std::uint32_t i = 0; i + 2 < c.vertices; ++i) indices.insert(indices.end(), {i, i + 1, i + 2});

        WaterMesh mesh;
        mesh.vertices.resize(3);  // earlier ranges
        mesh.indices = {0, 1, 2};
        append_water_ranges(mesh, mesh.lake_ranges, vertices, indices);
        ASSERT_EQ(mesh.lake_ranges.size(), c.want_ranges) << c.vertices;
        EXPECT_EQ(mesh.lake_ranges.front().first_vertex, 3u);
        EXPECT_EQ(mesh.lake_ranges.front().first_index, 3u);

        const auto got = triangles(mesh, mesh.lake_ranges);
        ASSERT_EQ(got.size(), indices.size() / 3);
        for (std::size_t t = 0; t < got.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(got[t][k], vertices[indices[3 * t + k]]) << t;
        }
    }
}

TEST(Water, LakeOverSixtyFiveThousandVertices) {
    // Corners off the grid read its edge, so a small grid serves a wide lake.
    const std::int32_t s = 16;
    const std::vector<std::int16_t> deep = heights(s, -1024);
    const Disc lake{0.0f, 0.0f, 150.0f};
    const LakeSurface whole = lake_surface(lake, lake_water_level(0), deep, s);
    ASSERT_GT(whole.vertices.size(), kMaxRangeVertices);

    const WaterMesh m = build_water({}, std::vector<Disc>{lake}, deep, s);
    ASSERT_EQ(m.lake_ranges.size(), 2u);
    const auto got = triangles(m, m.lake_ranges);
    ASSERT_EQ(got.size(), whole.indices.size() / 3);
    for (std::size_t t = 0; t < got.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(got[t][k], whole.vertices[whole.indices[3 * t + k]]) << t;
    }
}

}  // namespace
}  // namespace hm::terrain
