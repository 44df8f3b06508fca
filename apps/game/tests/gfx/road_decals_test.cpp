// Road and rectangle decals: the neighbour masks and their border tiles, the
// chunking and material split of the road meshes, the blend and tiled
// rectangles with rotation and annulus, and the split of large rectangles.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "hm/app/gfx/road_decals.hpp"

namespace hm::app::road_decal_tests {
namespace {

// A flat field of side n + 1 at height h.
terrain::HeightField flat_field(std::uint32_t n, std::int16_t h = 0) {
    terrain::HeightField f;
    f.size = n + 1;
    f.heights.assign(static_cast<std::size_t>(f.size) * f.size, h);
    return f;
}

RoadGrid road_grid(std::uint32_t width, const std::vector<std::tuple<int, int, std::uint8_t>>& cells,
                   std::uint8_t alpha = 200) {
    RoadGrid g;
    g.width = width;
    g.cells.assign(static_cast<std::size_t>(width) * width * 2, 0);
    for (std::size_t i = 0; i < g.cells.size(); i += 2) g.cells[i] = kNoRoad;
    for (const auto& [x, y, m] : cells) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 2;
        g.cells[at] = m;
        g.cells[at + 1] = alpha;
    }
    return g;
}

std::vector<DecalVertex> vertices(const DecalGeometry& mesh) {
    std::vector<DecalVertex> out;
    for (std::size_t i = 0; i + kDecalVertexBytes <= mesh.vertex_bytes.size(); i += kDecalVertexBytes) {
        out.push_back(decal_vertex_from_bytes(mesh.vertex_bytes.data() + i));
    }
    return out;
}

// The cell (x, y) of a mesh, found by its first corner's map-centred position.
std::vector<DecalVertex> cell_corners(const DecalGeometry& mesh, std::int16_t x, std::int16_t y) {
    const auto all = vertices(mesh);
    for (std::size_t i = 0; i + 4 <= all.size(); i += 4) {
        if (all[i].x == x && all[i].y == y) return {all.begin() + static_cast<std::ptrdiff_t>(i),
                                                    all.begin() + static_cast<std::ptrdiff_t>(i) + 4};
    }
    return {};
}

std::pair<int, int> tile_origin(int tile) { return {(tile & 7) * 512 + 128, (tile >> 3) * 512 + 128}; }

TEST(RoadDecalTiles, MasksGiveTheirTiles) {
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {138, 18}, {239, 45}, {21, 15}};
    for (const auto& [mask, tile] : cases) {
        EXPECT_EQ(decal_tile_of_mask(static_cast<std::uint8_t>(mask)), tile) << "mask " << mask;
    }
    // Corner bits without both their edges never occur and have no tile; the
    // full mask takes the atlas point instead of a tile.
    for (const int mask : {16, 32, 128, 17, 255}) {
        EXPECT_EQ(decal_tile_of_mask(static_cast<std::uint8_t>(mask)), kNoTile) << "mask " << mask;
    }
    std::set<int> tiles;
    for (int m = 0; m < 255; ++m) {
        const int t = decal_tile_of_mask(static_cast<std::uint8_t>(m));
        if (t != kNoTile) tiles.insert(t);
    }
    EXPECT_EQ(tiles.size(), 46u);
    EXPECT_EQ(*tiles.rbegin(), 45);
}

// Each case: road cells of an 8 × 8 grid, the cell looked at, its wanted tile
// (-1: the full atlas point).
struct RoadCase {
    const char* name;
    std::vector<std::tuple<int, int, std::uint8_t>> cells;
    int x, y;
    int tile;
};

TEST(RoadDecalMesh, CellsTakeTheTileOfTheirNeighbours) {
    const std::vector<RoadCase> cases = {
        {"isolated", {{3, 3, 0}}, 3, 3, 0},
        {"east-west inner", {{2, 4, 0}, {3, 4, 0}, {4, 4, 0}}, 3, 4, 5},
        {"east-west west end", {{2, 4, 0}, {3, 4, 0}, {4, 4, 0}}, 2, 4, 2},
        {"east-west east end", {{2, 4, 0}, {3, 4, 0}, {4, 4, 0}}, 4, 4, 1},
        {"2x2 south-west", {{2, 2, 0}, {3, 2, 0}, {2, 3, 0}, {3, 3, 0}}, 2, 2, 18},
        {"north-east only", {{2, 2, 0}, {3, 3, 0}}, 2, 2, 0},
        {"other material counts", {{2, 2, 0}, {3, 2, 1}}, 2, 2, 2},
        {"all eight", {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {1, 2, 0}, {2, 2, 0}, {3, 2, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 0}},
         2, 2, -1},
        {"grid edge is not road", {{0, 0, 0}, {1, 0, 0}}, 0, 0, 2},
    };
    const auto field = flat_field(8);
    for (const auto& c : cases) {
        const auto chunks = build_road_meshes(road_grid(8, c.cells), field, 2);
        ASSERT_EQ(chunks.size(), 1u) << c.name;
        bool found = false;
        for (const auto& mesh : chunks[0]) {
            const auto corners = cell_corners(mesh, static_cast<std::int16_t>(c.x - 4), static_cast<std::int16_t>(c.y - 4));
            if (corners.empty()) continue;
            found = true;
            if (c.tile < 0) {
                for (const auto& v : corners) EXPECT_EQ(std::pair(int{v.tile_u}, int{v.tile_v}), std::pair(3200, 2688)) << c.name;
                continue;
            }
            const auto [u0, v0] = tile_origin(c.tile);
            const std::vector<std::pair<int, int>> want = {{u0, v0}, {u0 + 256, v0}, {u0 + 256, v0 + 256}, {u0, v0 + 256}};
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(std::pair(int{corners[k].tile_u}, int{corners[k].tile_v}), want[k]) << c.name << " corner " << k;
            }
        }
        EXPECT_TRUE(found) << c.name;
    }
}

TEST(RoadDecalMesh, VerticesCarryPlaceHeightAlphaAndTerrainCoordinates) {
    // A 4-cell grid centred in a 6-cell field (o = 1): cell (0, 0) starts at
    // height-field point (1, 1).
    auto field = flat_field(6);
    field.heights[1 * 7 + 1] = 300;
    const auto chunks = build_road_meshes(road_grid(4, {{0, 0, 0}}, 77), field, 1);
    ASSERT_EQ(chunks.size(), 1u);
    const auto v = vertices(chunks[0][0]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(std::pair(int{v[0].x}, int{v[0].y}), std::pair(-2, -2));
    EXPECT_EQ(std::pair(int{v[2].x}, int{v[2].y}), std::pair(-1, -1));
    EXPECT_EQ(v[0].height, 300);
    EXPECT_EQ(v[1].height, 0);
    EXPECT_EQ(v[0].alpha, 77);
    EXPECT_EQ(v[0].u, static_cast<std::int16_t>(1.0f / 6.0f * 16384.0f));
    EXPECT_EQ(v[2].v, static_cast<std::int16_t>(2.0f / 6.0f * 16384.0f));
    // Point (2, 2) has only flat neighbours: (0, 0, 1) → (127, 127, 255);
    // point (1, 2) sees the raised (1, 1) to its south and leans north.
    EXPECT_EQ(v[2].normal, (std::array<std::uint8_t, 3>{127, 127, 255}));
    EXPECT_EQ(v[3].normal[0], 127);
    EXPECT_GT(v[3].normal[1], 127);
    EXPECT_EQ(v[0].tile_u, 128);
}

TEST(RoadDecalMesh, IndicesFollowTheTerrainsCheckerboard) {
    // Cells (0, 0) (even) and (1, 0) (odd) in one mesh.
    const auto chunks = build_road_meshes(road_grid(4, {{0, 0, 0}, {1, 0, 0}}), flat_field(4), 1);
    const std::vector<std::uint16_t> want = {0, 3, 1, 1, 3, 2, 4, 6, 5, 4, 7, 6};
    EXPECT_EQ(chunks[0][0].indices, want);
}

TEST(RoadDecalMesh, ChunksAndMaterialsSplitTheMeshes) {
    // A 40-cell grid: chunks (0,0), (32,0), (0,32), (32,32) in that order.
    const auto grid = road_grid(40, {{1, 1, 1}, {2, 1, 0}, {33, 1, 0}, {1, 33, 1}, {39, 39, 0}, {5, 5, 7}});
    const auto chunks = build_road_meshes(grid, flat_field(40), 2);
    ASSERT_EQ(chunks.size(), 4u);
    const auto cells = [](const DecalGeometry& m) { return m.indices.size() / 6; };
    // Material 7 is past the list: left out.
    EXPECT_EQ(std::pair(cells(chunks[0][0]), cells(chunks[0][1])), std::pair(std::size_t{1}, std::size_t{1}));
    EXPECT_EQ(vertices(chunks[0][0])[0].x, 2 - 20);
    EXPECT_EQ(vertices(chunks[0][1])[0].x, 1 - 20);
    EXPECT_EQ(std::pair(cells(chunks[1][0]), cells(chunks[1][1])), std::pair(std::size_t{1}, std::size_t{0}));
    EXPECT_EQ(std::pair(cells(chunks[2][0]), cells(chunks[2][1])), std::pair(std::size_t{0}, std::size_t{1}));
    EXPECT_EQ(std::pair(cells(chunks[3][0]), cells(chunks[3][1])), std::pair(std::size_t{1}, std::size_t{0}));
    // A cell on a chunk's edge still sees its neighbour in the next chunk.
    const auto edge = build_road_meshes(road_grid(40, {{31, 0, 0}, {32, 0, 0}}), flat_field(40), 1);
    EXPECT_EQ(vertices(edge[0][0])[0].tile_u, tile_origin(2).first);
    EXPECT_EQ(vertices(edge[1][0])[0].tile_u, tile_origin(1).first);
}

TEST(RoadDecalMesh, BadGridsGiveNothing) {
    EXPECT_TRUE(build_road_meshes(RoadGrid{}, flat_field(4), 1).empty());
    RoadGrid short_grid{4, std::vector<std::uint8_t>(10, 0)};
    EXPECT_TRUE(build_road_meshes(short_grid, flat_field(4), 1).empty());
}

DecalRect rect(int x0, int y0, int x1, int y1) {
    DecalRect r;
    r.min_cell = {x0, y0};
    r.max_cell = {x1, y1};
    r.alpha = 90;
    return r;
}

TEST(RoadDecalQuads, BlendUvFollowsRotationAboutTheCentre) {
    // One 2 × 2 blend decal: corner (x, y) of the rectangle maps to
    // S = (x / 2, y / 2); p = (S.x, 1 - S.y), turned about (0.5, 0.5).
    struct Case {
        float rotation;
        std::array<std::pair<int, int>, 4> first_cell;  // corners of cell (0, 0)
    };
    const std::vector<Case> cases = {
        {0.0f, {{{0, 4096}, {2048, 4096}, {2048, 2048}, {0, 2048}}}},
        // A quarter turn: q = (0.5 + 0.5 - p.y, 0.5 + p.x - 0.5).
        {90.0f, {{{0, 0}, {0, 2048}, {2048, 2048}, {2048, 0}}}},
    };
    const auto field = flat_field(8);
    for (const auto& c : cases) {
        DecalRect r = rect(0, 0, 1, 1);
        r.tiled = false;
        r.rotation = c.rotation;
        const auto meshes = build_road_decal_quads(r, field, 8, 3);
        ASSERT_EQ(meshes.size(), 1u);
        const auto v = vertices(meshes[0]);
        ASSERT_EQ(v.size(), 16u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(v[k].u, c.first_cell[k].first, 1) << c.rotation << " corner " << k;
            EXPECT_NEAR(v[k].v, c.first_cell[k].second, 1) << c.rotation << " corner " << k;
            EXPECT_EQ(std::pair(int{v[k].tile_u}, int{v[k].tile_v}), std::pair(3200, 2688));
            EXPECT_EQ(v[k].alpha, 90);
        }
        // Placed through o: cell (0, 0) starts at height-field point (3, 3).
        EXPECT_EQ(std::pair(int{v[0].x}, int{v[0].y}), std::pair(-1, -1));
    }
    // uv_min, uv_max and uv_scale pick and shrink the texture rectangle.
    DecalRect r = rect(0, 0, 0, 0);
    r.tiled = false;
    r.uv_min = {0.5f, 0.0f};
    r.uv_max = {1.0f, 0.5f};
    r.uv_scale = 2.0f;
    const auto v = vertices(build_road_decal_quads(r, field, 8, 0)[0]);
    EXPECT_EQ(std::pair(int{v[0].u}, int{v[0].v}), std::pair(1024, 1024));
    EXPECT_EQ(std::pair(int{v[2].u}, int{v[2].v}), std::pair(2048, 0));
}

TEST(RoadDecalQuads, TiledUvAreRotatedGridPoints) {
    const auto field = flat_field(8);
    const std::vector<std::tuple<float, int, int>> cases = {{0.0f, 3, 2}, {90.0f, -2, 3}, {180.0f, -3, -2}};
    for (const auto& [rotation, u, v] : cases) {
        DecalRect r = rect(3, 2, 3, 2);
        r.rotation = rotation;
        const auto corners = vertices(build_road_decal_quads(r, field, 8, 0)[0]);
        // Truncation may take a rounding step of the sine below the integer.
        EXPECT_NEAR(corners[0].u, u, 1) << rotation;
        EXPECT_NEAR(corners[0].v, v, 1) << rotation;
        // A lone cell of a tiled rectangle is an isolated tile.
        EXPECT_EQ(corners[0].tile_u, 128);
    }
}

TEST(RoadDecalQuads, AnnulusKeepsOnlyItsRing) {
    const auto field = flat_field(16);
    DecalRect r = rect(0, 0, 6, 6);
    r.annulus = true;
    r.inner_radius = 2;
    r.outer_radius = 3;
    const auto meshes = build_road_decal_quads(r, field, 16, 0);
    ASSERT_EQ(meshes.size(), 1u);
    std::set<std::pair<int, int>> drawn;
    const auto v = vertices(meshes[0]);
    for (std::size_t i = 0; i < v.size(); i += 4) drawn.insert({v[i].x + 8, v[i].y + 8});
    std::set<std::pair<int, int>> want;
    for (int y = 0; y <= 6; ++y) {
        for (int x = 0; x <= 6; ++x) {
            const int d2 = (x - 3) * (x - 3) + (y - 3) * (y - 3);
            if (d2 >= 4 && d2 <= 9) want.insert({x, y});
        }
    }
    EXPECT_EQ(drawn, want);
    EXPECT_FALSE(drawn.contains({3, 3}));
    EXPECT_FALSE(drawn.contains({4, 4}));
    EXPECT_FALSE(drawn.contains({0, 0}));
    EXPECT_TRUE(drawn.contains({3, 0}));
    // The ring's tiles come from the rectangle, not from the ring: cell (3, 1)
    // has its four edge neighbours inside the rectangle although (3, 2) is
    // not drawn, and all four diagonals, so it takes the full atlas point.
    const auto inner = cell_corners(meshes[0], 3 - 8, 1 - 8);
    ASSERT_EQ(inner.size(), 4u);
    EXPECT_EQ(std::pair(int{inner[0].tile_u}, int{inner[0].tile_v}), std::pair(3200, 2688));
    // Cell (3, 0) on the south edge: W, E, N and the two northern corners.
    const auto edge = cell_corners(meshes[0], 3 - 8, 0 - 8);
    EXPECT_EQ(edge[0].tile_u, tile_origin(decal_tile_of_mask(1 | 2 | 8 | 64 | 128)).first);
    EXPECT_EQ(edge[0].tile_v, tile_origin(decal_tile_of_mask(1 | 2 | 8 | 64 | 128)).second);
}

TEST(RoadDecalQuads, EmptyAndOversizedRectangles) {
    const auto field = flat_field(4);
    EXPECT_TRUE(build_road_decal_quads(rect(2, 0, 1, 0), field, 4, 0).empty());
    EXPECT_TRUE(build_road_decal_quads(rect(0, 3, 0, 2), field, 4, 0).empty());
    // 130 × 130 cells = 16,900 > 16,384: two meshes whose indices stay within
    // their own vertices and never wrap.
    const auto meshes = build_road_decal_quads(rect(0, 0, 129, 129), field, 4, 0);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0].indices.size() / 6, kMaxDecalMeshCells);
    EXPECT_EQ(meshes[1].indices.size() / 6, 130u * 130u - kMaxDecalMeshCells);
    for (const auto& m : meshes) {
        const std::size_t count = m.vertex_bytes.size() / kDecalVertexBytes;
        EXPECT_EQ(count, m.indices.size() / 6 * 4);
        for (const auto i : m.indices) ASSERT_LT(i, count);
    }
    // The second mesh starts at the cell after the first one's last.
    const auto second = vertices(meshes[1]);
    EXPECT_EQ(std::pair(second[0].x + 2, second[0].y + 2), std::pair(16384 % 130, 16384 / 130));
}

}  // namespace
}  // namespace hm::app::road_decal_tests
