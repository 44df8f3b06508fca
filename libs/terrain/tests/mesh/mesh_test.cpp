#include <gtest/gtest.h>

#include "hm/terrain/mesh/mesh.hpp"

namespace hm::terrain {
namespace {

HeightField ramp(std::uint32_t size) {
    HeightField f;
    f.size = size;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) f.heights.push_back(static_cast<std::int16_t>(256 * x + y));
    }
    return f;
}

TEST(Mesh, VertexFields) {
    const HeightField f = ramp(65);
    struct Case {
        std::int64_t x, y;
        TerrainVertex want;
    };
    const Case cases[] = {
        // (-1 / sqrt(5) + 1) × 127.5 = 70.5; the y slope of 1/256 per point is tiny.
        {0, 0, {-32, -32, 0, 255, 0, 0, 70, 127, 241}},
        // Inside: (-2, -2/256, 2) scaled, (x + 1) × 127.5 truncated.
        {64, 32, {32, 0, 64 * 256 + 32, 255, 16384, 8192, 70, 127, 241}},
        {10, 5, {-22, -27, 2560 + 5, 255, 2560, 1280, 37, 127, 217}},
        // Outside the field: the height of the nearest point and a level
        // normal (every neighbour clamps to it), the position as asked.
        {70, -2, {38, -34, 64 * 256, 255, 17920, static_cast<std::uint16_t>(-512), 127, 127, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(terrain_vertex_at(f, c.x, c.y, 64), c.want) << c.x << ", " << c.y;
}

TEST(Mesh, ChunksRepeatTheirSharedEdge) {
    const HeightField f = ramp(65);
    const TerrainMesh m = build_terrain_mesh(f, 64);
    EXPECT_EQ(m.map_width, 64u);
    EXPECT_EQ(m.chunks, 2u);
    ASSERT_EQ(m.vertices.size(), 4356u);
    for (std::uint32_t row = 0; row < kChunkSide; ++row) {
        // Last vertex of a row of chunk (0, 0) and the first of chunk (0, 1).
        EXPECT_EQ(m.vertices[row * kChunkSide + 32], m.vertices[kChunkVertices + row * kChunkSide]) << row;
    }
    // Chunk (1, 1) starts at grid point (32, 32) and ends at (64, 64).
    EXPECT_EQ(m.vertices[3 * kChunkVertices], terrain_vertex_at(f, 32, 32, 64));
    EXPECT_EQ(m.vertices.back(), terrain_vertex_at(f, 64, 64, 64));

    ASSERT_EQ(m.indices.size(), 6144u);
    const std::vector<std::uint16_t> first{0, 33, 1, 1, 33, 34, 1, 35, 2, 1, 34, 35};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), m.indices.begin()));
    // Row 1 starts odd: b = 33.
    const std::vector<std::uint16_t> second_row{33, 67, 34, 33, 66, 67};
    EXPECT_TRUE(std::equal(second_row.begin(), second_row.end(), m.indices.begin() + 32 * 6));
    EXPECT_EQ(*std::max_element(m.indices.begin(), m.indices.end()), kChunkVertices - 1);

    // Widths that are not a multiple of 32 keep their whole chunks only.
    EXPECT_EQ(build_terrain_mesh(ramp(41), 40).vertices.size(), kChunkVertices);
    EXPECT_TRUE(build_terrain_mesh(ramp(17), 16).vertices.empty());
}

TEST(Mesh, VertexBytes) {
    const std::vector<TerrainVertex> v{{-32, 5, -2, 255, 16384, 1, 70, 127, 241}, {}};
    const std::vector<std::uint8_t> want{0xE0, 0xFF, 0x05, 0x00, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x01, 0x00,
                                         70,   127,  241,  0,    0,    0,    0,    0,    0,    0,    0xFF, 0x00,
                                         0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(terrain_vertices_to_bytes(v), want);
}

}  // namespace
}  // namespace hm::terrain
