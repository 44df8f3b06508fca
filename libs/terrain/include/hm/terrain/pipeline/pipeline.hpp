// A new map's terrain from one size entry of a terrain generator and a map
// seed: the stages in their fixed order, then the fixed-point heights, the
// surface bytes, the river polylines and the water mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hm/core/format_error.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/terrain/model/state.hpp"
#include "hm/terrain/water/water.hpp"

namespace hm::terrain {

// The largest map_size whose grid of (2 × map_size + 1)² points still has
// its point indices inside signed 32-bit arithmetic.
inline constexpr std::int32_t kMaxMapSize = 23169;

// Radii may reach the grid's side (2 × map_size), and at least this far, in
// either sign. Larger ones would only make the stages count for ever: a lake
// that wide would need billions of water quads.
inline constexpr std::int32_t kMinRadiusLimit = 1024;

struct TerrainOutput {
    std::vector<std::int16_t> heights;  // (S + 1)² signed 8.8 heights, row-major
    std::uint64_t grid_cells = 0;       // S
    std::vector<std::uint8_t> surface;  // four bytes per cell, S² cells, least significant first
    // One polyline per river in river order, each from its last point to its first.
    std::vector<std::vector<MapPoint>> river_paths;
    WaterMesh water;
    bool operator==(const TerrainOutput&) const = default;
};

// Refuses a size entry that the stages cannot run on: a map_size outside
// 1..kMaxMapSize, a lake count or lake radius minimum above its maximum, or a
// radius beyond ±max(2 × map_size, kMinRadiusLimit).
core::FormatResult<void> check_terrain_size(const formats::TerrainSizeEntry& size);

// The stages, the conversion, the surface (on up to `threads` threads) and
// the water, for a checked size entry.
TerrainOutput generate_terrain(const formats::TerrainSizeEntry& size, std::uint32_t seed, std::size_t threads);

// Picks sizes[min(size_index, count - 1)], checks it and generates the
// terrain; logs "generated {} {} seed {} ({} cells) in {}s". A generator
// without sizes, or with a refused entry, gives an error and no terrain.
core::FormatResult<TerrainOutput> map_generate_with(std::size_t threads, const formats::TerrainGenerator& generator,
                                                    std::uint32_t size_index, std::uint32_t seed);

// As map_generate_with with the process-wide thread count.
core::FormatResult<TerrainOutput> map_generate(const formats::TerrainGenerator& generator, std::uint32_t size_index,
                                               std::uint32_t seed);

// The height field that readers query, from a generated terrain.
HeightField terrain_height_field(const TerrainOutput& terrain);

}  // namespace hm::terrain
