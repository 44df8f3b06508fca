// The height field cut into chunks of 32 × 32 cells for drawing: each chunk
// has its own 33 × 33 vertices, and one 16-bit index list serves them all.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

inline constexpr std::uint32_t kChunkCells = 32;
inline constexpr std::uint32_t kChunkSide = kChunkCells + 1;                  // vertices per chunk row
inline constexpr std::uint32_t kChunkVertices = kChunkSide * kChunkSide;      // 1,089
inline constexpr std::uint32_t kChunkIndices = kChunkCells * kChunkCells * 6;  // 6,144
inline constexpr std::size_t kTerrainVertexBytes = 16;

struct TerrainVertex {
    std::int16_t x = 0;       // grid x - width / 2
    std::int16_t y = 0;       // grid y - width / 2
    std::int16_t height = 0;  // the raw 8.8 height
    std::uint16_t w = 255;
    std::uint16_t u = 0;      // grid x / width × 16384
    std::uint16_t v = 0;      // grid y / width × 16384
    std::uint8_t nx = 0;      // (normal + 1) × 127.5
    std::uint8_t ny = 0;
    std::uint8_t nz = 0;
    bool operator==(const TerrainVertex&) const = default;
};

struct TerrainMesh {
    std::vector<TerrainVertex> vertices;  // chunk by chunk, row-major
    std::vector<std::uint16_t> indices;   // counted from a chunk's first vertex
    std::uint32_t map_width = 0;
    std::uint32_t chunks = 0;             // per side
    bool operator==(const TerrainMesh&) const = default;
};

// The vertex of grid point (x, y) of a map `width` cells wide.
TerrainVertex terrain_vertex_at(const HeightField& field, std::int64_t x, std::int64_t y, std::uint32_t width);

// width / 32 chunks per side; cells past the last whole chunk are left out.
TerrainMesh build_terrain_mesh(const HeightField& field, std::uint32_t width);

// 16 bytes per vertex, little-endian, in list order; the renderer uploads
// them unchanged.
std::vector<std::uint8_t> terrain_vertices_to_bytes(std::span<const TerrainVertex> vertices);
// The same bytes written straight into `out` (a mapped buffer), which holds
// at least 16 bytes per vertex.
void write_terrain_vertex_bytes(std::span<const TerrainVertex> vertices, std::span<std::uint8_t> out);

}  // namespace hm::terrain
