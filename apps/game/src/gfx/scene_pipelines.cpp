// The sky, water and decal pipelines: their bind group layouts, vertex
// layouts and the one builder that makes all six.
#include <string>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/shaders.hpp"

namespace hm::app {
namespace {

using gfx::VertexFormat;

// Tells the device how the sky, water and decal shaders get their vertices, textures and blending,
// and builds the pipelines from that. One builder holds the state they share, while a small
// description passed to it carries what differs. The bind group layouts are made first, since each
// pipeline layout puts the globals at group 0 and the sky's, water's or decals' own layout at
// group 1. Draw code must bind its groups at those same places, with entries that match the
// layouts.
gfx::TextureBindingLayout float_texture(std::uint32_t sampler, gfx::TextureViewDimension dimension) {
    gfx::TextureBindingLayout l;
    l.sample_type = gfx::TextureSampleType::Float;
    l.view_dimension = dimension;
    // This is the binding, within the same group, of the sampler that reads the texture: the sky's
    // cube at 0 names 1.
    l.sampler = sampler;
    return l;
}

}  // namespace

gfx::VertexBufferLayout sky_vertex_layout() {
    return {kSkyVertexBytes, gfx::VertexStepMode::Vertex, {{VertexFormat::Sint16x4, 0, 0}}};
}

// The attributes are packed without gaps: bytes 0 to 7, 8 to 11 and 12 to 15. The stride must
// therefore be at least 16, and the offsets must change together with the code that packs the
// vertices.
gfx::VertexBufferLayout water_vertex_layout() {
    return {kWaterVertexBytes,
            gfx::VertexStepMode::Vertex,
            {{VertexFormat::Sint16x4, 0, 0}, {VertexFormat::Sint16x2, 8, 1}, {VertexFormat::Unorm8x4, 12, 2}}};
}

// The second attribute is twice as wide as the water's, which moves the third to byte 16 and its
// end to byte 20.
gfx::VertexBufferLayout decal_vertex_layout() {
    return {kDecalVertexBytes,
            gfx::VertexStepMode::Vertex,
            {{VertexFormat::Sint16x4, 0, 0}, {VertexFormat::Sint16x4, 8, 1}, {VertexFormat::Unorm8x4, 16, 2}}};
}

// Colour is mixed by the source's alpha, so an alpha of 0.25 gives a quarter of the new colour and
// three quarters of the old. The target's own alpha is left as it was.
gfx::BlendState decal_blend() {
    gfx::BlendState b;
    b.color = {gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add};
    b.alpha = {gfx::BlendFactor::Zero, gfx::BlendFactor::One, gfx::BlendOperation::Add};
    return b;
}

gfx::RenderPipeline create_scene_pipeline(gfx::Device& device, const gfx::ShaderModule& module,
                                          const gfx::PipelineLayout& layout, const ScenePipelineDesc& desc,
                                          std::uint32_t samples) {
    gfx::RenderPipelineDescriptor d;
    d.label = desc.label;
    d.layout = layout;
    d.vertex = {module, desc.vertex_entry, {desc.vertex}};
    d.primitive.topology = gfx::PrimitiveTopology::TriangleList;
    d.primitive.strip_index_format = std::nullopt;
    d.primitive.front_face = gfx::FrontFace::Ccw;
    // Nothing is culled, so triangles show from both sides and the winding set above drops none of
    // them.
    d.primitive.cull_mode = std::nullopt;
    d.primitive.polygon_mode = gfx::PolygonMode::Fill;
    gfx::DepthStencilState ds;
    // This format, the colour format and the sample count below must match the render pass in
    // which the pipeline is used.
    ds.format = gfx::TextureFormat::Depth24PlusStencil8;
    ds.depth_write_enabled = desc.depth_write;
    ds.depth_compare = desc.compare;
    ds.stencil = {};  // Always, Keep, masks 0: off
    ds.bias = desc.bias;
    d.depth_stencil = ds;
    d.multisample = {samples, ~0ull, false};
    d.fragment = gfx::FragmentState{module, desc.fragment_entry, {{gfx::TextureFormat::Rgba8Unorm, desc.blend, gfx::ColorWrites::All}}};
    return device.create_render_pipeline(d);
}

ScenePipelines create_scene_pipelines(gfx::Device& device, const gfx::BindGroupLayout& globals_layout,
                                      std::uint32_t samples, std::int32_t shader_detail) {
    using gfx::TextureViewDimension;
    const auto fs = gfx::ShaderStage::Fragment;
    const auto vs = gfx::ShaderStage::Vertex;
    ScenePipelines p;
    p.sky_layout = device.create_bind_group_layout({"sky",
                                                    {{0, fs, float_texture(1, TextureViewDimension::Cube)},
                                                     {1, fs, gfx::SamplerBindingLayout{}},
                                                     {2, vs, gfx::BufferBindingLayout{false, 64}}}});
    // Two samplers serve four textures: bindings 0 and 3 are read through 4, and bindings 1 and 2
    // through 5. rebuild_water_bind_groups fills the entries by the same numbers.
    p.water_layout = device.create_bind_group_layout({"water",
                                                      {{0, fs, float_texture(4, TextureViewDimension::D2)},
                                                       {1, fs, float_texture(5, TextureViewDimension::D2)},
                                                       {2, fs, float_texture(5, TextureViewDimension::D2)},
                                                       {3, fs, float_texture(4, TextureViewDimension::Cube)},
                                                       {4, fs, gfx::SamplerBindingLayout{}},
                                                       {5, fs, gfx::SamplerBindingLayout{}}}});
    p.decal_layout = device.create_bind_group_layout({"decal",
                                                      {{0, fs, float_texture(3, TextureViewDimension::D2)},
                                                       {1, fs, float_texture(3, TextureViewDimension::D2)},
                                                       {2, fs, float_texture(3, TextureViewDimension::D2)},
                                                       {3, fs, gfx::SamplerBindingLayout{}}}});

    // The modules go when this returns; the pipelines keep what they need.
    {
        const auto module = device.create_shader_module({"sky", world_shader_source("sky")});
        const auto layout = device.create_pipeline_layout({"", {globals_layout, p.sky_layout}});
        // The sky tests depth without writing it, so it cannot hide anything drawn later.
        p.sky = create_scene_pipeline(device, module, layout,
                                      {"sky", "vs_sky", "fs_sky", sky_vertex_layout(), {}, gfx::CompareFunction::LessEqual,
                                       std::nullopt, false},
                                      samples);
    }
    {
        const auto module = device.create_shader_module({"water", world_shader_source("water", shader_detail)});
        const auto layout = device.create_pipeline_layout({"", {globals_layout, p.water_layout}});
        // Rivers and lakes share the module, the layout and the fragment entry. They differ in the
        // vertex entry, which doubles as the label.
        for (auto [pipeline, entry] : {std::pair{&p.river, "vs_river"}, std::pair{&p.lake, "vs_lake"}}) {
            *pipeline = create_scene_pipeline(device, module, layout,
                                              {entry, entry, "fs_water", water_vertex_layout(), {},
                                               gfx::CompareFunction::LessEqual, std::nullopt, true},
                                              samples);
        }
    }
    {
        const auto module = device.create_shader_module({"decals", world_shader_source("decal", shader_detail)});
        const auto layout = device.create_pipeline_layout({"", {globals_layout, p.decal_layout}});
        // Pulled toward the eye, so that a decal on the ground wins over it.
        const gfx::DepthBiasState bias{-4, -1.0f, 0.0f};
        // The position in this list is the decal kind by which draw_decals picks a pipeline: 0 is
        // tiled, 1 is blend, and 2 or more is plain. Reordering it changes how existing decals
        // look.
        const char* entries[3] = {"fs_tiled", "fs_blend", "fs_plain"};
        for (std::size_t k = 0; k < 3; ++k) {
            p.decals[k] = create_scene_pipeline(device, module, layout,
                                                {entries[k], "vs_decal", entries[k], decal_vertex_layout(), bias,
                                                 gfx::CompareFunction::LessEqual, decal_blend(), false},
                                                samples);
        }
    }
    return p;
}

}  // namespace hm::app
