// Terrain mesh chunks and their vertex bytes.
#include "hm/terrain/mesh/mesh.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::terrain {
namespace {

// Maps -1 to 0 and 1 to 255, the ends of a byte.
std::uint8_t normal_byte(float c) { return static_cast<std::uint8_t>(core::sat_f32_to_i32((c + 1.0f) * 127.5f) & 0xFF); }

// Goes through unsigned so that negative values wrap in two's complement: -1 becomes 65535.
std::uint16_t low16(std::int64_t v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFFu); }

// The full width maps to 16384, so the middle of the map is at 8192.
std::uint16_t texture_coordinate(std::int64_t grid, std::uint32_t width) {
    return low16(core::sat_f32_to_i32(static_cast<float>(grid) / static_cast<float>(width) * 16384.0f));
}

// One list serves every chunk, because its indices count from the chunk's own first vertex.
std::vector<std::uint16_t> chunk_indices() {
    std::vector<std::uint16_t> out;
    out.reserve(kChunkIndices);
    for (std::uint32_t r = 0; r < kChunkCells; ++r) {
        for (std::uint32_t k = 0; k < kChunkCells; ++k) {
            // b is the cell's first corner; the offsets 1, 33 and 34 reach the next column, the
            // next row and the corner opposite, which holds only for rows of 33 vertices.
            const auto b = static_cast<std::uint16_t>(kChunkSide * r + k);
            const auto at = [&](std::uint32_t d) { return static_cast<std::uint16_t>(b + d); };
            // The diagonal alternates like a chessboard, by the same rule as cell_triangles in the
            // queries. Changing one alone would make rays hit a surface other than the drawn one.
            // All four triangles wind the same way.
            if ((r + k) % 2 == 0) {
                out.insert(out.end(), {at(0), at(33), at(1), at(1), at(33), at(34)});
            } else {
                out.insert(out.end(), {at(0), at(34), at(1), at(0), at(33), at(34)});
            }
        }
    }
    return out;
}

}  // namespace

// Moves the origin to the map's middle: for width 512, x = 0 becomes -256. The height stays in
// fixed point, 256 steps to a unit.
TerrainVertex terrain_vertex_at(const HeightField& field, std::int64_t x, std::int64_t y, std::uint32_t width) {
    const std::int64_t half = width / 2;
    const Vec3 n = height_normal_at(field, x, y);
    TerrainVertex v;
    v.x = static_cast<std::int16_t>(low16(x - half));
    v.y = static_cast<std::int16_t>(low16(y - half));
    v.height = height_at(field, x, y);
    v.w = 255;
    v.u = texture_coordinate(x, width);
    v.v = texture_coordinate(y, width);
    v.nx = normal_byte(n.x);
    v.ny = normal_byte(n.y);
    v.nz = normal_byte(n.z);
    return v;
}

// Chunks are stored row by row, each with its own full set of vertices. Border points are repeated
// in both neighbours, which lets all chunks share one index list.
TerrainMesh build_terrain_mesh(const HeightField& field, std::uint32_t width) {
    TerrainMesh mesh;
    mesh.map_width = width;
    // Whole chunks only: cells left over from the division get no vertices.
    mesh.chunks = width / kChunkCells;
    mesh.vertices.reserve(static_cast<std::size_t>(mesh.chunks) * mesh.chunks * kChunkVertices);
    for (std::uint32_t cr = 0; cr < mesh.chunks; ++cr) {
        for (std::uint32_t cc = 0; cc < mesh.chunks; ++cc) {
            for (std::uint32_t row = 0; row < kChunkSide; ++row) {
                for (std::uint32_t col = 0; col < kChunkSide; ++col) {
                    mesh.vertices.push_back(terrain_vertex_at(field, std::int64_t{kChunkCells} * cc + col,
                                                              std::int64_t{kChunkCells} * cr + row, width));
                }
            }
        }
    }
    mesh.indices = chunk_indices();
    return mesh;
}

std::vector<std::uint8_t> terrain_vertices_to_bytes(std::span<const TerrainVertex> vertices) {
    std::vector<std::uint8_t> out(vertices.size() * kTerrainVertexBytes);
    write_terrain_vertex_bytes(vertices, out);
    return out;
}

// Writes 16 bytes per vertex: six 16-bit values, three normal bytes and a zero. The order here is
// the layout, so it must agree with kTerrainVertexBytes.
void write_terrain_vertex_bytes(std::span<const TerrainVertex> vertices, std::span<std::uint8_t> out) {
    HM_ASSERT(out.size() >= vertices.size() * kTerrainVertexBytes, "terrain vertex bytes written past their buffer");
    std::uint8_t* at = out.data();
    // Low byte first on every machine: 0x1234 is written as 34 12.
    const auto put16 = [&](std::uint16_t v) {
        *at++ = static_cast<std::uint8_t>(v & 0xFFu);
        *at++ = static_cast<std::uint8_t>(v >> 8);
    };
    for (const TerrainVertex& v : vertices) {
        put16(static_cast<std::uint16_t>(v.x));
        put16(static_cast<std::uint16_t>(v.y));
        put16(static_cast<std::uint16_t>(v.height));
        put16(v.w);
        put16(v.u);
        put16(v.v);
        *at++ = v.nx;
        *at++ = v.ny;
        *at++ = v.nz;
        *at++ = 0;
    }
}

}  // namespace hm::terrain
