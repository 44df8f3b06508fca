// The sky, the water and the ground decals on the GPU: their six pipelines
// and one builder for them, the world's sky, water and decal meshes with
// their textures and bind groups, and the recording of their draws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hm/app/gfx/globals.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/app/view/camera.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/math.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::app {

struct GpuRenderer;

// What one scene pipeline differs in; everything else is common to all six.
struct ScenePipelineDesc {
    std::string label;
    std::string vertex_entry;
    std::string fragment_entry;
    gfx::VertexBufferLayout vertex;
    gfx::DepthBiasState bias;
    gfx::CompareFunction compare = gfx::CompareFunction::LessEqual;
    std::optional<gfx::BlendState> blend;
    bool depth_write = false;
};

// One vertex buffer per vertex, one Rgba8Unorm target with all channels
// written, triangle lists of either winding, Depth24PlusStencil8 without
// stencil, at the given sample count.
gfx::RenderPipeline create_scene_pipeline(gfx::Device& device, const gfx::ShaderModule& module,
                                          const gfx::PipelineLayout& layout, const ScenePipelineDesc& desc,
                                          std::uint32_t samples);

// Colour blended by the source's alpha; the destination's alpha (the
// ground's underwater factor, which the water reads) is kept.
gfx::BlendState decal_blend();

gfx::VertexBufferLayout sky_vertex_layout();
gfx::VertexBufferLayout water_vertex_layout();
gfx::VertexBufferLayout decal_vertex_layout();

struct ScenePipelines {
    gfx::BindGroupLayout sky_layout;    // "sky"
    gfx::BindGroupLayout water_layout;  // "water"
    gfx::BindGroupLayout decal_layout;  // "decal"
    gfx::RenderPipeline sky;            // "sky"
    gfx::RenderPipeline river;          // "vs_river"
    gfx::RenderPipeline lake;           // "vs_lake"
    std::array<gfx::RenderPipeline, 3> decals;  // "fs_tiled", "fs_blend", "fs_plain", by decal kind
};

ScenePipelines create_scene_pipelines(gfx::Device& device, const gfx::BindGroupLayout& globals_layout,
                                      std::uint32_t samples, std::int32_t shader_detail = 2);

struct GpuSky {
    gfx::Buffer vertices;  // "sky vertices"
    std::uint64_t vertex_bytes = 0;
    gfx::Buffer indices;  // "sky indices"
    std::uint64_t index_bytes = 0;
    gfx::Buffer model;     // "sky model": the dome's placement, written each frame
    gfx::BindGroup group;  // "sky"; it alone keeps the cube texture
    std::uint32_t index_count = 0;
};

struct GpuWater {
    std::vector<WaterSegment> rivers;  // those that fit the buffers
    std::vector<WaterSegment> lakes;
    gfx::GpuTexture first;      // "water", or "white"
    gfx::GpuTexture second;
    gfx::GpuTexture highlight;  // "highlight", a cube
    gfx::Buffer vertices;       // "water vertices"
    std::uint64_t vertex_bytes = 0;
    gfx::Buffer indices;  // "water indices"
    std::uint64_t index_bytes = 0;
    // Made by rebuild_water_bind_groups over the targets of the moment:
    // the first samples the rivers' texture, the second the lakes'.
    std::optional<std::array<gfx::BindGroup, 2>> groups;
    float height = 0.0f;
    // Boxes in the world (as a terrain chunk's) that together hold the
    // triangles of every segment that draws, a few to a segment.
    std::vector<ChunkBounds> river_boxes;
    std::vector<ChunkBounds> lake_boxes;
    // The largest slope a texel of the rivers', respectively the lakes',
    // texture holds (|2c - 1| of its green and alpha): it bounds how far the
    // ripples bend the water's lookups. 1 for "white".
    float river_slope = 1.0f;
    float lake_slope = 1.0f;
};

struct DecalMesh {
    gfx::Buffer vertices;  // "decal vertices"
    gfx::Buffer indices;   // "decal indices"
    gfx::BindGroup group;  // "decal"
    std::uint32_t index_count = 0;
    std::uint8_t kind = DecalTiled;  // the pipeline: "fs_tiled", "fs_blend" or "fs_plain"
};

// The sky, water and decal pipelines and the scene's samplers and white
// texture; the scene's meshes and textures once a world is uploaded.
struct SceneGeometry {
    ScenePipelines pipelines;
    gfx::Sampler wrap;     // repeats; follows TextureFilter
    gfx::Sampler clamp_s;  // clamps to the edge; follows TextureFilter
    gfx::GpuTexture white;
    std::optional<GpuSky> sky;
    std::optional<GpuWater> water;
    std::vector<DecalMesh> decals;  // in the view's decal order
};

// Textures of one decal upload by image identity; each entry holds its
// image so that the address stays its own while the cache lives.
struct SceneTextureCache {
    gfx::Device device;
    gfx::Queue queue;
    gfx::GpuTexture white;
    std::unordered_map<const formats::ImageBuffer*, std::pair<SharedImage, gfx::GpuTexture>> textures;
};

// "white" for no image and for one that does not decode; otherwise one
// "scene texture" per image.
gfx::GpuTexture scene_texture_cached(SceneTextureCache& cache, const SharedImage& image);

std::vector<DecalMesh> create_decal_meshes(std::span<const Decal> decals, SceneTextureCache& cache, gfx::Device& device,
                                           gfx::Queue& queue, const gfx::BindGroupLayout& layout,
                                           const gfx::Sampler& sampler);

// Replaces the decal meshes with new ones of the list.
void upload_decals(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, std::span<const Decal> decals);

// Replaces the sky, the water and the decal meshes. A sky whose cube does
// not make a texture is left out; water segments that do not fit the water's
// buffers are left out with one warning naming the scene.
void create_sky_and_water(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, const SceneGeometryView& view);
void drop_sky_and_water(SceneGeometry& s);

// The two water bind groups over the targets' scene copy and reflection;
// nothing without water.
void rebuild_water_bind_groups(SceneGeometry& s, gfx::Device& device, const gfx::TextureView& frame_copy,
                               const gfx::TextureView& reflection);

// How far the water shader moves its lookups of the reflection and of the
// scene copy off its own place on the screen, per unit of the ripples'
// bend (each of whose components is the sum of two slopes).
inline constexpr float kReflectionBend = 0.3f;
inline constexpr float kFrameCopyBend = 0.025f;

// The texels of a target of width × height texels laid over the screen
// (as the reflection and the scene copy are) that the water's lookups, moved
// by up to `bend` per unit of the ripples' bend, may read under `view_proj`,
// with the texels that filtering reads around them; empty when no segment is
// in view, all of it when a view puts a part past its near plane behind the
// eye.
TexelRect water_texels_read(const GpuWater& w, const gfx::Mat4& view_proj, float bend, std::uint32_t width,
                            std::uint32_t height);

// The dome's placement: scaled by 1.8 × the far distance around the eye,
// lowered by a tenth of that.
gfx::Mat4 sky_transform(const CameraGlobals& camera);

// Where the scene's draws are recorded: a render pass, or a list in tests.
class SceneDrawTarget {
public:
    virtual ~SceneDrawTarget() = default;
    virtual void set_pipeline(const gfx::RenderPipeline& pipeline) = 0;
    virtual void set_bind_group(std::uint32_t index, const gfx::BindGroup& group) = 0;
    virtual void set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) = 0;
    virtual void set_index_buffer(const gfx::Buffer& buffer) = 0;  // 16-bit, whole
    virtual void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) = 0;
};

class ScenePassTarget final : public SceneDrawTarget {
public:
    explicit ScenePassTarget(gfx::RenderPass& pass) : pass_(pass) {}
    void set_pipeline(const gfx::RenderPipeline& pipeline) override;
    void set_bind_group(std::uint32_t index, const gfx::BindGroup& group) override;
    void set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& buffer, std::uint64_t offset,
                           std::optional<std::uint64_t> size) override;
    void set_index_buffer(const gfx::Buffer& buffer) override;
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                      std::int32_t base_vertex, std::uint32_t first_instance) override;

private:
    gfx::RenderPass& pass_;
};

// Each records nothing when there is nothing of its kind.
void draw_sky(const SceneGeometry& s, SceneDrawTarget& target, const gfx::BindGroup& globals);
void draw_water(const SceneGeometry& s, SceneDrawTarget& target, const gfx::BindGroup& globals);
void draw_decals(const SceneGeometry& s, SceneDrawTarget& target, const gfx::BindGroup& globals);

// The frame's and the scene upload's calls, on the renderer's state.
std::optional<float> scene_water_height(const GpuRenderer& r);
void write_sky_transform(GpuRenderer& r, const CameraGlobals& camera);
void draw_sky(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals);
void draw_water(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals);
void draw_decals(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals);
void create_sky_and_water(GpuRenderer& r, const SceneGeometryView& view);
void drop_sky_and_water(GpuRenderer& r);
void upload_decals(GpuRenderer& r, std::span<const Decal> decals);
void rebuild_water_bind_groups(GpuRenderer& r);

}  // namespace hm::app
