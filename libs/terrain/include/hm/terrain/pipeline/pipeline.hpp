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

// Working memory of a generation per point of the (2 × map_size + 1)² grid:
// the float heights, the carvings' work grids and the surface pass's samples
// and rows, at their peak.
inline constexpr std::uint64_t kTerrainBytesPerPoint = 44;

// The largest map_size: about 2.8 GiB of working memory (a 2049 × 2049 map
// needs about 180 MiB). Larger entries are refused before anything is
// allocated rather than left to exhaust the machine.
inline constexpr std::int32_t kMaxMapSize = 4096;

// Radii may reach the grid's side (2 × map_size), and at least this far, in
// either sign. Larger ones would only make the stages count for ever: a lake
// that wide would need billions of water quads.
inline constexpr std::int32_t kMinRadiusLimit = 1024;

// Upper bounds of the counts of a size entry. Each count drives a loop of its
// stage, and the flats are compared pairwise; negative counts mean none.
inline constexpr std::int32_t kMaxFlatCount = 4096;
inline constexpr std::int32_t kMaxHillCount = 4096;
inline constexpr std::int32_t kMaxBranchRiverCount = 16;
inline constexpr std::int32_t kMaxLakeCount = 64;
inline constexpr std::int32_t kMaxLakeLobeCount = 64;
inline constexpr std::int32_t kMaxDropletCount = 1 << 22;

// The most grid points that the carvings may stamp, counted for the worst
// case of the entry: every river point, lake disc, flat and link disc of the
// largest radius the entry allows, each cut to the grid. About ten seconds of
// carving; ordinary maps stay far below it.
inline constexpr std::uint64_t kMaxStampedPoints = 4'000'000'000ull;

struct TerrainOutput {
    std::vector<std::int16_t> heights;  // (S + 1)² signed 8.8 heights, row-major
    std::uint64_t grid_cells = 0;       // S
    std::vector<std::uint8_t> surface;  // four bytes per cell, S² cells, least significant first
    // One polyline per river in river order, each from its last point to its first.
    std::vector<std::vector<MapPoint>> river_paths;
    WaterMesh water;
    bool operator==(const TerrainOutput&) const = default;
};

// Refuses a size entry that the stages cannot run on, or not in bounded time
// and memory: a map_size outside 1..kMaxMapSize, a count above its bound, a
// lake count or lake radius minimum above its maximum, a radius beyond
// ±max(2 × map_size, kMinRadiusLimit), or carvings that could stamp more than
// kMaxStampedPoints grid points. The error names the entry's field.
core::FormatResult<void> check_terrain_size(const formats::TerrainSizeEntry& size);

// The worst-case number of grid points that the carvings stamp for an entry
// that passed the other checks.
std::uint64_t terrain_stamp_bound(const formats::TerrainSizeEntry& size);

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
