// The model shader's pipelines: six colour and six shadow pipelines, one per
// material class, and two skinned ones of each kind, with their layouts, the
// model sampler and the "white" texture.
#include <algorithm>
#include <string>

#include "hm/app/gfx/models.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/targets.hpp"

namespace hm::app {
namespace {

using gfx::VertexFormat;

// Each entry is format, byte offset, shader location. The last one starts at 20 and takes 4 bytes,
// which fills the 24-byte stride exactly. Vertex data and shader inputs must change together with
// it.
gfx::VertexBufferLayout unskinned_vertex_layout() {
    return {24,
            gfx::VertexStepMode::Vertex,
            {{VertexFormat::Sint16x4, 0, 0},
             {VertexFormat::Sint16x4, 8, 1},
             {VertexFormat::Unorm8x4, 16, 2},
             {VertexFormat::Sint16x2, 20, 3}}};
}

// The first three attributes match the unskinned layout. Bytes 20 to 23 are not read, and location
// 3 has another type here, so skinned meshes need their own vertex entry points.
gfx::VertexBufferLayout skinned_vertex_layout() {
    return {32,
            gfx::VertexStepMode::Vertex,
            {{VertexFormat::Sint16x4, 0, 0},
             {VertexFormat::Sint16x4, 8, 1},
             {VertexFormat::Unorm8x4, 16, 2},
             {VertexFormat::Unorm8x4, 24, 3},
             {VertexFormat::Uint8x4, 28, 4}}};
}

// Locations 5 to 8 lie after the highest one of the skinned layout, 4, so this layout pairs with
// either vertex layout. The four vectors take 64 bytes, which kInstanceBytes must cover.
gfx::VertexBufferLayout instance_layout() {
    return {kInstanceBytes,
            gfx::VertexStepMode::Instance,
            {{VertexFormat::Float32x4, 0, 5},
             {VertexFormat::Float32x4, 16, 6},
             {VertexFormat::Float32x4, 32, 7},
             {VertexFormat::Float32x4, 48, 8}}};
}

// The parts in which the pipelines of one kind differ; PipelineMaker adds what they share.
struct PipelineWant {
    const char* label;
    const char* vertex;
    const char* fragment;  // null: depth only, no fragment stage
    // Empty means no culling: both sides of a triangle are drawn.
    std::optional<gfx::Face> cull;
    // Read by the shadow pipelines only; colour pipelines leave the depth bias at its default.
    gfx::DepthBiasState bias;
};

// Holds the device by reference, so it must not outlive it. The sample count applies to colour
// pipelines; shadow pipelines are single-sampled.
struct PipelineMaker {
    gfx::Device& device;
    gfx::ShaderModule module;
    std::uint32_t samples;

    // The depth format, colour format and sample count here must equal those of the pass the
    // pipeline is used in, or the API rejects the draw.
    gfx::RenderPipeline colour(const gfx::PipelineLayout& layout, bool skinned, const PipelineWant& w) const {
        gfx::RenderPipelineDescriptor d = common(layout, skinned, w);
        gfx::DepthStencilState ds;
        ds.format = gfx::TextureFormat::Depth24PlusStencil8;
        ds.depth_write_enabled = true;
        ds.depth_compare = gfx::CompareFunction::Less;
        d.depth_stencil = ds;
        d.multisample = {samples, ~0ull, false};
        // There is no blend state, so a fragment that survives replaces the colour beneath it. The
        // fragment name must be set here, while a shadow entry may leave it null.
        d.fragment = gfx::FragmentState{module, w.fragment, {{gfx::TextureFormat::Rgba8Unorm, std::nullopt, gfx::ColorWrites::All}}};
        return device.create_render_pipeline(d);
    }

    // Writes depth alone, into a Depth32Float target with one sample. This is also where the bias
    // of the PipelineWant takes effect.
    gfx::RenderPipeline shadow(const gfx::PipelineLayout& layout, bool skinned, const PipelineWant& w) const {
        gfx::RenderPipelineDescriptor d = common(layout, skinned, w);
        gfx::DepthStencilState ds;
        ds.format = gfx::TextureFormat::Depth32Float;
        ds.depth_write_enabled = true;
        ds.depth_compare = gfx::CompareFunction::LessEqual;
        ds.bias = w.bias;
        d.depth_stencil = ds;
        d.multisample = {1, ~0ull, false};
        // A fragment stage without colour targets can still discard fragments, which keeps cut-out
        // texels out of the depth. Without the stage, the triangle's whole surface is written.
        if (w.fragment != nullptr) d.fragment = gfx::FragmentState{module, w.fragment, {}};
        return device.create_render_pipeline(d);
    }

private:
    gfx::RenderPipelineDescriptor common(const gfx::PipelineLayout& layout, bool skinned, const PipelineWant& w) const {
        gfx::RenderPipelineDescriptor d;
        d.label = w.label;
        d.layout = layout;
        // Buffer slot 0 is the mesh and slot 1 the instances. The draw code binds its buffers by
        // these numbers, so the order in this list matters.
        d.vertex = {module, w.vertex, {skinned ? skinned_vertex_layout() : unskinned_vertex_layout(), instance_layout()}};
        d.primitive.topology = gfx::PrimitiveTopology::TriangleList;
        d.primitive.front_face = gfx::FrontFace::Ccw;
        d.primitive.cull_mode = w.cull;
        return d;
    }
};

}  // namespace

// Takes filtering from the scene's sampler and changes just the label and the addressing on the
// third axis.
gfx::SamplerDescriptor model_sampler_descriptor(std::int32_t texture_filter) {
    gfx::SamplerDescriptor d = scene_sampler_descriptor(texture_filter, true);
    d.label.clear();
    d.address_mode_w = gfx::AddressMode::ClampToEdge;
    return d;
}

// The detail setting affects only the first piece. As it becomes part of the source text, another
// setting needs a new shader module and new pipelines.
std::string model_shader_source(std::int32_t shader_detail) {
    std::string s = shadow_filter_define(shader_detail);
    s += shader_text("prelude");
    s += shader_text("skin");
    s += shader_text("models");
    return s;
}

// Builds everything that does not depend on the loaded models. The sample count goes into the
// colour pipelines, the filter into the sampler and the detail into the shader, so a change to one
// of them calls for those objects to be made again.
ModelRenderer model_pipelines_init(gfx::Device& device, gfx::Queue& queue, const gfx::BindGroupLayout& globals_layout,
                                   std::uint32_t samples, std::int32_t texture_filter, std::int32_t shader_detail) {
    ModelRenderer m;
    m.white = create_white_texture(device, queue, "white");
    m.max_buffer_size = device.limits().max_buffer_size;

    const auto texture = [] {
        gfx::TextureBindingLayout l;
        // This names the binding of the sampler used with the texture, so it must stay equal to
        // the sampler's number in the layout below.
        l.sampler = 2;
        return l;
    };
    const auto fs = gfx::ShaderStage::Fragment;
    const auto vs = gfx::ShaderStage::Vertex;
    // The uniform buffer at binding 3 is visible to both stages; the textures and the sampler are
    // for fragments only.
    m.material_layout = device.create_bind_group_layout({"model material",
                                                         {{0, fs, texture()},
                                                          {1, fs, texture()},
                                                          {2, fs, gfx::SamplerBindingLayout{}},
                                                          {3, vs | fs, gfx::BufferBindingLayout{false, kRangeUniformBytes}},
                                                          {4, fs, texture()},
                                                          {5, fs, texture()}}});
    // The buffer has a dynamic offset and the size of one palette, so a single bind group serves a
    // whole batch and draw_skinned moves the offset for each instance.
    m.skin_layout = device.create_bind_group_layout(
        {"skin", {{0, vs, gfx::BufferBindingLayout{true, gfx::kBonePaletteBytes}}}});
    // Both layouts share groups 0 and 1 and the skinned one adds group 2. That is why draw_models
    // can bind the globals once and keep them across the change from rigid to skinned pipelines.
    const auto rigid = device.create_pipeline_layout({"models", {globals_layout, m.material_layout}});
    const auto skinned = device.create_pipeline_layout({"skinned models", {globals_layout, m.material_layout, m.skin_layout}});
    const PipelineMaker make{device, device.create_shader_module({"models", model_shader_source(shader_detail)}), samples};

    // The position in this table is the MaterialClass value, so a new or moved class must be
    // changed here, in the shadow table and in the enum together.
    const PipelineWant colour[] = {
        {"fs_opaque", "vs_main", "fs_opaque", std::nullopt, {}},
        {"fs_snow", "vs_main", "fs_snow", std::nullopt, {}},
        {"fs_alpha", "vs_main", "fs_alpha", std::nullopt, {}},
        {"fs_foliage", "vs_foliage", "fs_foliage", std::nullopt, {}},
        {"fs_billboard", "vs_billboard", "fs_billboard", std::nullopt, {}},
        {"fs_opaque", "vs_character", "fs_opaque", std::nullopt, {}},
    };
    // Index 0 serves the non-character classes and index 1 the characters, as draw_models expects.
    // Both use the opaque fragment entry.
    const PipelineWant skinned_colour[] = {
        {"vs_skinned", "vs_skinned", "fs_opaque", std::nullopt, {}},
        {"vs_skinned_character", "vs_skinned_character", "fs_opaque", std::nullopt, {}},
    };
    // Alpha-tested shadow casters cull their front faces and push their depth
    // back, so that leaves and fences do not shadow themselves.
    const gfx::DepthBiasState pushed{1678, 0.0001f, 0.0f};
    // Same order as the colour table. Classes without cut-outs need no fragment stage and cull
    // back faces; billboards test their texels but are not culled.
    const PipelineWant shadow[] = {
        {"vs_main", "vs_main", nullptr, gfx::Face::Back, {}},
        {"vs_main", "vs_main", nullptr, gfx::Face::Back, {}},
        {"vs_main", "vs_main", "fs_depth_alpha", gfx::Face::Front, pushed},
        {"vs_foliage", "vs_foliage", "fs_depth_alpha", gfx::Face::Front, pushed},
        {"vs_billboard", "vs_billboard", "fs_depth_billboard", std::nullopt, {}},
        {"vs_character", "vs_character", nullptr, gfx::Face::Back, {}},
    };
    const PipelineWant skinned_shadow[] = {
        {"vs_skinned", "vs_skinned", nullptr, gfx::Face::Back, {}},
        {"vs_skinned_character", "vs_skinned_character", nullptr, gfx::Face::Back, {}},
    };
    for (std::size_t i = 0; i < gfx::kMaterialClassCount; ++i) {
        m.colour[i] = make.colour(rigid, false, colour[i]);
        m.shadow[i] = make.shadow(rigid, false, shadow[i]);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        m.skinned_colour[i] = make.colour(skinned, true, skinned_colour[i]);
        m.skinned_shadow[i] = make.shadow(skinned, true, skinned_shadow[i]);
    }
    m.sampler = device.create_sampler(model_sampler_descriptor(texture_filter));
    return m;
}

}  // namespace hm::app
