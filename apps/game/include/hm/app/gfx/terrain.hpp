// The terrain on the GPU: its pipelines, the uploaded mesh with its chunk
// boxes and per-pass visibility, the sun's shadow box that follows the camera,
// and the culled, chunk by chunk drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/app/gfx/globals.hpp"
#include "hm/app/view/camera.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/math.hpp"
#include "hm/terrain/mesh/mesh.hpp"

namespace hm::app {

struct GpuRenderer;

struct TerrainPipelines {
    gfx::BindGroupLayout material_layout;  // "terrain material"
    gfx::RenderPipeline terrain;           // "terrain": colour, at the antialiasing sample count
    // "terrain" again for the chunks of each GroundKind but the first,
    // without the samples their ground does not need: lighter[kind - 1].
    std::array<gfx::RenderPipeline, 3> lighter;
    // Each GroundKind's without the reflection's clip, for the scene pass.
    std::array<gfx::RenderPipeline, 4> unclipped;
    gfx::RenderPipeline depth;             // "terrain depth": the sun's shadow map
};

TerrainPipelines create_terrain_pipelines(gfx::Device& device, const gfx::BindGroupLayout& globals_layout,
                                          std::uint32_t samples, std::int32_t shader_detail = 2);

// A chunk's box: min x, y, z, then max x, y, z (z in height units).
using ChunkBounds = std::array<float, 6>;

inline constexpr std::uint64_t kChunkVertexBytes = terrain::kChunkVertices * terrain::kTerrainVertexBytes;  // 17,424
inline constexpr std::uint8_t kNoCulling = 255;

// Pass slots of the culling lists.
enum PassSlot : std::uint8_t { SlotShadow = 0, SlotReflection = 1, SlotScene = 2 };

struct GpuTerrain {
    std::vector<ChunkBounds> bounds;
    std::array<std::vector<std::uint8_t>, 3> visible;  // one byte per chunk and pass slot
    std::vector<std::uint8_t> kinds;                   // one GroundKind per chunk
    std::vector<std::uint32_t> draw_order;             // draw_ground's, kept so that a frame allocates none
    gfx::Buffer vertices;                              // "terrain vertices"
    gfx::Buffer indices;                               // "terrain indices"
    gfx::BindGroup material;                           // "terrain material"
    std::uint32_t index_count = 0;
    std::uint32_t chunk_count = 0;
};

// One box per run of n vertices (the last run may be shorter); x and y as
// the vertices hold them, z their height / 256.
std::vector<ChunkBounds> terrain_chunk_bounds(std::span<const terrain::TerrainVertex> vertices, std::size_t n);

// What a chunk's ground lacks, as bits: no rock, no snow.
enum GroundKind : std::uint8_t { GroundFull = 0, GroundNoRock = 1, GroundNoSnow = 2 };

// The GroundKind of each run of n vertices (as terrain_chunk_bounds splits
// them): which of rock and snow the transition map (t × t texels, 4 bytes
// each, rock in the second byte and snow in the fourth) leaves at 0 under
// every filtered sample of the run's map coordinates. A map of the wrong size
// has neither (the neutral map drawn in its place holds none).
std::vector<std::uint8_t> ground_chunk_kinds(std::span<const terrain::TerrainVertex> vertices, std::size_t n,
                                             std::span<const std::uint8_t> transition, std::uint32_t t);

// The results of fitting the sun's shadow box to the ground the camera sees.
struct ShadowFit {
    gfx::Mat4 pass;    // view-projection of the "sun shadow map" pass
    gfx::Mat4 lookup;  // world → (u, v, depth) of the map, for the lit shaders
    gfx::Vec3 right, forward, up, eye;  // the shadow camera
    float extent = 0.0f;               // the box's side in world units
};
ShadowFit fit_sun_shadow(const CameraGlobals& camera, std::uint32_t map_size);

// The texels that the shadow lookups (through `lookup`, of a map of
// map_size texels a side) of points between heights low and high that the
// view-projections `views` show may read, with two texels to spare; the
// whole map when a view has no inverse or shows none of those heights.
TexelRect shadow_texels_seen(std::span<const gfx::Mat4> views, const gfx::Mat4& lookup, std::uint32_t map_size,
                                float low, float high);

// For culling what the sun's shadow map draws into `texels`: a
// view-projection whose frustum holds them and two texels more around them,
// since the map is drawn up to a texel and a half off its lookups.
gfx::Mat4 shadow_texels_view(const gfx::Mat4& lookup, std::uint32_t map_size, const TexelRect& texels);

// For culling what a pass draws into `texels` of its width × height target
// (its rows from the top): the part of view_proj's frustum that shows them,
// with a texel to spare around them.
gfx::Mat4 texels_view(const gfx::Mat4& view_proj, std::uint32_t width, std::uint32_t height, const TexelRect& texels);

// The smallest side of the shadow box: a camera looking at the horizon would
// shrink it to nothing.
inline constexpr float kMinShadowExtent = 1.0f;

using Plane = std::array<float, 4>;  // nx, ny, nz, d
std::array<Plane, 6> frustum_planes(const gfx::Mat4& view_proj);

// Whether a box lies inside all planes (behind one by less than 0.01 still
// counts); 1 per chunk that does and, with a minimum height, whose top
// reaches it (within 0.001).
bool box_in_frustum(const ChunkBounds& box, const std::array<Plane, 6>& planes);
std::vector<std::uint8_t> cull_terrain_chunks(std::span<const ChunkBounds> bounds, const std::array<Plane, 6>& planes,
                                              std::optional<float> min_height = std::nullopt);

// Draws the uploaded terrain chunk by chunk, skipping the chunks that the
// slot's list marks invisible; kNoCulling draws all. Nothing without a terrain.
void draw_terrain(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals,
                  const gfx::RenderPipeline& pipeline, std::uint8_t slot);
// The colour passes' ground: the chunks of the slot's list, nearest to the
// eye first, each through the pipeline of its GroundKind (clipped at the
// water in the reflection's slot); a season with snow covers every slope, so
// then no chunk goes without the snow.
void draw_ground(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals, std::uint8_t slot,
                 const CameraGlobals& camera);
// The same with a list of one's own: a chunk whose byte is not 1 is
// skipped; chunks past the list's end are drawn.
void draw_terrain_chunks(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals,
                         const gfx::RenderPipeline& pipeline, std::span<const std::uint8_t> visible);

}  // namespace hm::app
