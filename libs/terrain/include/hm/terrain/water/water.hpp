// The water surfaces of rivers and lakes as one vertex list with 16-bit
// index ranges: river ribbons at fixed levels, and for each lake the grid
// quads around it where the ground dips below the water line, faded out
// towards the lake's rim.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hm/terrain/model/state.hpp"
#include "hm/terrain/ribbon/ribbon.hpp"

namespace hm::terrain {

// The 16-byte record in which maps and saved towns keep water.
struct WaterVertex {
    std::int16_t x = 0;      // map x × 48
    std::int16_t y = 0;      // map y × 48
    std::int16_t level = 0;  // water height in 8.8 fixed point
    std::int16_t pad = 0;
    std::int16_t u = 0;      // rivers: u × 1024; lakes: as x
    std::int16_t v = 0;      // rivers: v × 1024; lakes: as y
    std::uint8_t normal_x = 127;
    std::uint8_t normal_y = 127;
    std::uint8_t alpha = 0;  // 255 for rivers; the rim weight × 255 for lakes
    std::uint8_t pad2 = 0;
    bool operator==(const WaterVertex&) const = default;
};

inline constexpr std::size_t kWaterVertexBytes = 16;

// Little-endian, fields in declaration order.
std::array<std::uint8_t, kWaterVertexBytes> water_vertex_bytes(const WaterVertex& v);

// Indices of a range count from its first_vertex.
struct DrawRange {
    std::uint32_t first_index = 0;
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    bool operator==(const DrawRange&) const = default;
};

// A range addresses at most this many vertices through its 16-bit indices.
inline constexpr std::size_t kMaxRangeVertices = 65536;

// Every river and every lake has one range, in order, except one whose
// surface needs more than kMaxRangeVertices vertices: it is cut into several
// consecutive ranges, whole triangles each, with the vertices shared across a
// cut repeated.
struct WaterMesh {
    std::vector<WaterVertex> vertices;  // the rivers' first, then the lakes'
    std::vector<std::uint16_t> indices;
    std::vector<DrawRange> river_ranges;
    std::vector<DrawRange> lake_ranges;
    bool operator==(const WaterMesh&) const = default;
};

// River k lies at level -192 - k, lake k at k - 191 (fixed point), so that
// overlapping surfaces keep apart.
std::int16_t river_water_level(std::size_t river);
std::int16_t lake_water_level(std::size_t lake);

// One lake's surface before it is cut into ranges: vertices in order of first
// appearance and 32-bit indices.
struct LakeSurface {
    std::vector<WaterVertex> vertices;
    std::vector<std::uint32_t> indices;
};
LakeSurface lake_surface(const Disc& lake, std::int16_t level, std::span<const std::int16_t> heights,
                         std::int32_t grid_cells);

// Appends a surface as ranges: one when it fits in 16-bit indices, else
// several (see WaterMesh).
void append_water_ranges(WaterMesh& mesh, std::vector<DrawRange>& ranges, std::span<const WaterVertex> vertices,
                         std::span<const std::uint32_t> indices);

// The water of all rivers and lakes over the fixed-point heights of an
// (S + 1)² grid. Draws nothing.
WaterMesh build_water(std::span<const std::vector<RiverPoint>> rivers, std::span<const Disc> lakes,
                      std::span<const std::int16_t> heights, std::int32_t grid_cells);

}  // namespace hm::terrain
