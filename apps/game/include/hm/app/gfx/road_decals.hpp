// Ground decals built on the CPU: the town's roads as 32 × 32-cell meshes whose
// border tiles follow their neighbours, and rectangles of cells (building
// sites, area circles) as one mesh each. Every mesh goes through
// build_scene_decals, which pairs it with its material.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/view/scene_assets.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::app {

// Road cells are grouped into meshes of this many cells a side.
inline constexpr std::uint32_t kRoadChunkCells = 32;
// A mesh's indices are 16-bit: four vertices a cell, so at most this many cells.
inline constexpr std::size_t kMaxDecalMeshCells = 16384;
// The border atlas point where every tile is fully covered.
inline constexpr std::int16_t kFullTileU = 3200;
inline constexpr std::int16_t kFullTileV = 2688;
inline constexpr std::uint8_t kNoRoad = 255;
inline constexpr std::uint8_t kNoTile = 255;

// One 20-byte decal vertex as the decal pipelines read it.
struct DecalVertex {
    std::int16_t x = 0, y = 0;  // map-centred cell coordinates
    std::int16_t height = 0;    // 8.8 as stored in the height field
    std::int16_t alpha = 0;
    std::int16_t u = 0, v = 0;            // diffuse
    std::int16_t tile_u = 0, tile_v = 0;  // border atlas, 4096 = its width
    std::array<std::uint8_t, 3> normal{};
    bool operator==(const DecalVertex&) const = default;
};

struct DecalGeometry {
    std::vector<std::uint8_t> vertex_bytes;  // 20-byte vertices
    std::vector<std::uint16_t> indices;
    bool operator==(const DecalGeometry&) const = default;
};

// The town's roads: width × width cells, two bytes each (material index,
// kNoRoad for none; then the road's alpha), row by row from y = 0.
struct RoadGrid {
    std::uint32_t width = 0;
    std::vector<std::uint8_t> cells;
};

struct DecalRect {
    std::array<float, 2> uv_min{};  // blend: the texture rectangle
    std::array<float, 2> uv_max{1.0f, 1.0f};
    std::string material;  // passed on by the caller
    std::array<std::int32_t, 2> min_cell{};
    std::array<std::int32_t, 2> max_cell{};  // inclusive
    float rotation = 0.0f;                   // degrees
    float uv_scale = 1.0f;                   // blend: divisor of the texture rectangle
    bool annulus = false;
    std::int32_t inner_radius = 0;
    std::int32_t outer_radius = 0;
    // The annulus's centre when the rectangle was clipped away from it;
    // none: the rectangle's own centre.
    std::optional<std::array<std::int64_t, 2>> centre;
    std::uint8_t alpha = 255;
    bool tiled = true;
};

// The border tile of an 8-neighbour mask (bits: W, E, S, N, SW, SE, NW, NE);
// kNoTile for the masks that cannot occur and for 255 (the full corner).
std::uint8_t decal_tile_of_mask(std::uint8_t mask);

// A vertex at height-field point (hx, hy) (clamped to 0..n for the height and
// normal), the terrain coordinates in the diffuse slots (/ n × 16384).
DecalVertex decal_vertex_at(const terrain::HeightField& heights, std::int32_t n, std::int32_t hx, std::int32_t hy,
                            std::uint8_t alpha);

std::array<std::uint8_t, kDecalVertexBytes> decal_vertex_bytes(const DecalVertex& v);
DecalVertex decal_vertex_from_bytes(const std::uint8_t* bytes);

// The road meshes: per chunk (chunk rows, then columns), per named material
// in index order, those that build_scene_decals accepts.
std::vector<Decal> build_road_decal_mesh(const formats::ResourceIndex& index, const RoadGrid& roads,
                                         const terrain::HeightField& heights,
                                         const std::vector<std::optional<std::string>>& materials, DecalCache& cache);

// The same meshes before they meet their materials: per chunk, one mesh per
// road material (empty ones included).
std::vector<std::vector<DecalGeometry>> build_road_meshes(const RoadGrid& roads, const terrain::HeightField& heights,
                                                      std::size_t material_count);

// A rectangle of cells (optionally only its annulus) as meshes of at most
// kMaxDecalMeshCells cells each, in row order: a larger rectangle is split
// rather than letting its 16-bit indices wrap. n is the height field's row
// length - 1, o the offset of the decal grid in it.
std::vector<DecalGeometry> build_road_decal_quads(const DecalRect& rect, const terrain::HeightField& heights,
                                              std::int32_t n, std::int32_t o);

}  // namespace hm::app
