// Models on the GPU: the "models" shader's sixteen pipelines, one batch per
// model of the world view's store (its ranges, instances and skin palettes),
// the per-pass culling with its levels of detail, and the recording of the
// draws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "hm/app/view/models.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/math.hpp"
#include "hm/gfx/skin/skin.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::app {

struct GpuRenderer;

inline constexpr std::uint64_t kInstanceBytes = 64;  // one placement matrix
inline constexpr std::uint64_t kRangeUniformBytes = 80;

// One drawable range of a model on the GPU.
struct ModelRange {
    gfx::Buffer vertices;
    std::uint64_t vertex_bytes = 0;
    gfx::Buffer indices;  // 16-bit
    std::uint64_t index_bytes = 0;
    std::uint64_t level = 0;  // the part's mesh index
    gfx::BindGroup material;  // "model material"
    std::uint32_t index_count = 0;
    gfx::MaterialClass material_class = gfx::MaterialClass::Opaque;
    bool skinned = false;
};

// What a batch draws in one pass.
struct AllInstances {
    bool operator==(const AllInstances&) const = default;
};
struct InstanceSlice {  // matrices copied into the pass's "visible instances" buffer
    std::uint32_t count = 0;
    std::uint64_t offset = 0;  // bytes
    bool operator==(const InstanceSlice&) const = default;
};
struct InstanceIndices {  // skinned batches: which instances, one draw each
    std::vector<std::uint32_t> indices;
    bool operator==(const InstanceIndices&) const = default;
};
using LevelVisibility = std::variant<InstanceSlice, InstanceIndices>;
struct PerLevel {
    std::vector<LevelVisibility> levels;  // in level order
    bool operator==(const PerLevel&) const = default;
};
using PassVisibility = std::variant<AllInstances, InstanceSlice, InstanceIndices, PerLevel>;

using Sphere = gfx::Vec4;  // centre x, y, z and radius

struct ModelBatch {
    std::vector<ModelRange> ranges;
    std::vector<gfx::Mat4> matrices;  // the model's instance matrices
    std::vector<Sphere> spheres;      // one per instance; empty without bounds
    std::vector<float> lod_distances;
    std::uint64_t level_count = 0;
    std::array<PassVisibility, 3> visibility{};
    gfx::Buffer instances;  // "instances" or "grown instances"
    std::uint64_t instance_bytes = 0;
    std::array<float, 6> box{};  // the model's local box
    std::optional<Sphere> bounds;
    gfx::Buffer palettes;  // "skin palettes"
    std::uint64_t palette_bytes = 0;
    gfx::BindGroup palette_group;
    std::uint32_t instance_count = 0;
    bool skinned = false;
};

struct VisibleInstances {
    gfx::Buffer buffer;
    std::uint64_t size = 0;
};

// The cache of textures made from shared images, by the image's identity;
// each entry keeps its image alive so that its address is never reused
// while the entry lasts.
struct ModelTextureEntry {
    SharedImage image;
    gfx::GpuTexture texture;
};
using ModelTextureCache = std::unordered_map<const formats::ImageBuffer*, ModelTextureEntry>;

struct ModelRenderer {
    std::vector<ModelBatch> batches;
    std::vector<gfx::Mat4> scratch;  // the culled matrices of one pass
    gfx::GpuTexture white;
    std::array<gfx::RenderPipeline, gfx::kMaterialClassCount> colour;
    std::array<gfx::RenderPipeline, 2> skinned_colour;
    std::array<gfx::RenderPipeline, gfx::kMaterialClassCount> shadow;
    std::array<gfx::RenderPipeline, 2> skinned_shadow;
    gfx::BindGroupLayout skin_layout;      // "skin"
    gfx::BindGroupLayout material_layout;  // "model material"
    gfx::Sampler sampler;
    ModelTextureCache textures;
    std::array<std::optional<VisibleInstances>, 3> visible;  // sun shadow map, reflection, scene
    std::uint64_t max_buffer_size = 0;                        // the device's
    bool warned_capacity = false;
};

// The model sampler for the TextureFilter setting.
gfx::SamplerDescriptor model_sampler_descriptor(std::int32_t texture_filter);

// The "models" module: the globals prelude, the skin prelude, the model shader.
std::string model_shader_source(std::int32_t shader_detail = 2);

// Builds the pipelines, layouts, sampler and "white" texture once, at the
// renderer's antialiasing sample count and TextureFilter setting.
ModelRenderer model_pipelines_init(gfx::Device& device, gfx::Queue& queue, const gfx::BindGroupLayout& globals_layout,
                                   std::uint32_t samples, std::int32_t texture_filter, std::int32_t shader_detail = 2);

// The sphere around the model's vertices in model space; none without a vertex.
std::optional<Sphere> model_bounding_sphere(const ModelAsset& asset);
std::vector<Sphere> instance_bounding_spheres(std::span<const gfx::Mat4> matrices, const Sphere& bounds);

// A skinned vertex names a palette entry with each of its four bone bytes;
// one past the palette would be read outside the shader's array. Such an
// influence is moved to the last entry with weight 0; the count of vertices
// changed is returned.
std::size_t clamp_bone_indices(std::span<std::uint8_t> skinned_vertices);

gfx::GpuTexture model_texture_cached(const gfx::GpuTexture& white, ModelTextureCache& cache, gfx::Device& device,
                                     gfx::Queue& queue, const SharedImage& image);

void rebuild_model_batches(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, const ModelStore& store);
void clear_model_batches(ModelRenderer& m);
void update_model_batches(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, const ModelStore& store);

// Whether a batch with instances holds a range that the wind moves
// (foliage, leaf cards): its shadow changes with the frame's time.
bool models_sway(const ModelRenderer& m);

// The lowest and the highest point of the instances' bounding spheres
// ({inf, -inf} without instances); none when a batch with instances has no
// spheres.
std::optional<std::array<float, 2>> model_heights(const ModelRenderer& m);

// Decides every batch's visibility for the pass (0 sun shadow map, 1
// reflection, 2 scene) and uploads the culled matrices.
void cull_model_instances(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, std::uint8_t pass,
                          const gfx::Mat4& view_proj, gfx::Vec3 eye);

// Where the model draws are recorded: a render pass, or a list in tests.
class ModelDrawTarget {
public:
    virtual ~ModelDrawTarget() = default;
    virtual void set_pipeline(const gfx::RenderPipeline& pipeline) = 0;
    virtual void set_bind_group(std::uint32_t index, const gfx::BindGroup& group,
                                std::span<const std::uint32_t> dynamic_offsets) = 0;
    virtual void set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) = 0;
    virtual void set_index_buffer(const gfx::Buffer& buffer) = 0;  // 16-bit indices
    virtual void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_instance) = 0;
};

class RenderPassDrawTarget final : public ModelDrawTarget {
public:
    explicit RenderPassDrawTarget(gfx::RenderPass& pass) : pass_(pass) {}
    void set_pipeline(const gfx::RenderPipeline& pipeline) override;
    void set_bind_group(std::uint32_t index, const gfx::BindGroup& group,
                        std::span<const std::uint32_t> dynamic_offsets) override;
    void set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& buffer, std::uint64_t offset,
                           std::optional<std::uint64_t> size) override;
    void set_index_buffer(const gfx::Buffer& buffer) override;
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_instance) override;

private:
    gfx::RenderPass& pass_;
};

void draw_models(const ModelRenderer& m, ModelDrawTarget& target, const gfx::BindGroup& globals,
                 std::span<const gfx::RenderPipeline, gfx::kMaterialClassCount> pipelines,
                 std::span<const gfx::RenderPipeline, 2> skinned, std::uint8_t pass);

// The frame's calls: the renderer's device and queue, and for drawing the
// shadow pipelines (sun shadow map) or the colour ones.
void cull_model_instances(GpuRenderer& r, std::uint8_t pass, const gfx::Mat4& view_proj, gfx::Vec3 eye);
void draw_models(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals, bool shadow, std::uint8_t slot);
void rebuild_model_batches(GpuRenderer& r, const ModelStore& store);
void clear_model_batches(GpuRenderer& r);
void update_model_batches(GpuRenderer& r, const ModelStore& store);

}  // namespace hm::app
