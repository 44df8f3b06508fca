// The size-dependent render targets, the blit to the window, and textures of
// decoded images.
#include <algorithm>
#include <cmath>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/targets.hpp"
#include "logs.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/texture/texture.hpp"

namespace hm::app {
namespace {

// Makes the textures that depend on the window size or come from decoded images, along with the
// pipeline, samplers and pass descriptions that go with them. resize_renderer is the entry for
// size changes: it derives the scene size from the surface and the render scale, and replaces the
// whole RenderTargets value when a size differs. For images, upload_texture_levels decodes each
// level to RGBA and puts white where that fails. The depth state and overlay pass helpers belong
// together, as a pipeline's depth format must match the pass it runs in.
gfx::GpuTexture make_target(gfx::Device& device, const char* label, std::uint32_t w, std::uint32_t h,
                            std::uint32_t samples, gfx::TextureFormat format, gfx::TextureUsage usage) {
    gfx::TextureDescriptor d;
    d.label = label;
    d.size = {w, h, 1};
    d.sample_count = samples;
    d.format = format;
    d.usage = usage;
    gfx::Texture t = device.create_texture(d);
    gfx::GpuTexture g;
    g.texture = t;
    // A texture that could not be made gets an empty view, since there is nothing to take a view
    // of.
    g.view = t ? t.create_view() : gfx::TextureView{};
    g.size = d.size;
    g.sample_count = samples;
    g.format = format;
    g.usage = usage;
    return g;
}

// Halves once per level and stops at 1: 300 at level 3 is 37, and at level 9 the shift gives 0,
// raised to 1. Shifting a 32-bit value by 32 or more is undefined, hence the early case.
std::uint32_t level_extent(std::uint32_t size, std::uint32_t level) {
    return level >= 32 ? 1u : std::max<std::uint32_t>(1, size >> level);
}

}  // namespace

// Builds a full set at once. Depth targets share the sample count of the colour they are used
// with, because attachments of one pass must agree on it.
RenderTargets create_render_targets(gfx::Device& device, std::uint32_t scene_width, std::uint32_t scene_height,
                                    std::uint32_t output_width, std::uint32_t output_height,
                                    const gfx::BindGroupLayout& blit_layout, const gfx::Sampler& blit_sampler,
                                    std::uint32_t samples) {
    using gfx::TextureFormat;
    using gfx::TextureUsage;
    // A texture side may not be 0, so each is raised to 1, again after halving for the reflection:
    // a scene of 1 x 1 keeps a reflection of 1 x 1.
    const std::uint32_t w = std::max<std::uint32_t>(scene_width, 1), h = std::max<std::uint32_t>(scene_height, 1);
    const std::uint32_t rw = std::max<std::uint32_t>(w / 2, 1), rh = std::max<std::uint32_t>(h / 2, 1);
    RenderTargets t;
    t.scene = make_target(device, "scene", w, h, 1, TextureFormat::Rgba8Unorm,
                          TextureUsage::CopySrc | TextureUsage::TextureBinding | TextureUsage::RenderAttachment);
    t.frame_copy = make_target(device, "frame copy", w, h, 1, TextureFormat::Rgba8Unorm,
                               TextureUsage::CopyDst | TextureUsage::TextureBinding);
    t.reflection = make_target(device, "reflection", rw, rh, 1, TextureFormat::Rgba8Unorm,
                               TextureUsage::TextureBinding | TextureUsage::RenderAttachment);
    // Binds the view of the scene made above, so this group is tied to this set of targets and has
    // to be remade with it.
    t.blit_group = device.create_bind_group({"blit", blit_layout, {{0, t.scene.view}, {1, blit_sampler}}});
    t.reflection_depth = make_target(device, "reflection depth", rw, rh, samples, TextureFormat::Depth24PlusStencil8,
                                     TextureUsage::RenderAttachment);
    t.depth = make_target(device, "depth", w, h, samples, TextureFormat::Depth24PlusStencil8, TextureUsage::RenderAttachment);
    // With one sample these two stay empty, and the plain scene and reflection targets serve as
    // attachments themselves.
    if (samples > 1) {
        t.scene_ms = make_target(device, "scene (multisampled)", w, h, samples, TextureFormat::Rgba8Unorm,
                                 TextureUsage::RenderAttachment);
        t.reflection_ms = make_target(device, "reflection (multisampled)", rw, rh, samples, TextureFormat::Rgba8Unorm,
                                      TextureUsage::RenderAttachment);
    }
    // Sized to the output and not to the scaled scene, with a single sample, which is what the
    // blit pipeline declares.
    t.screen_depth = make_target(device, "screen depth", std::max<std::uint32_t>(output_width, 1),
                                 std::max<std::uint32_t>(output_height, 1), 1, TextureFormat::Depth24PlusStencil8,
                                 TextureUsage::RenderAttachment);
    t.scene_width = w;
    t.scene_height = h;
    // Stored as given, not raised to 1. resize_renderer compares these with the surface size, and
    // a side of 0 stored as 1 would look like a change on each call.
    t.output_width = output_width;
    t.output_height = output_height;
    return t;
}

// Rounds to the nearest texel and never returns 0: 1080 at 0.75 gives 810, 5 at 0.5 gives 2.5 and
// so 3, and 1 at 0.25 rounds to 0 and is raised to 1.
std::uint32_t scaled_side(std::uint32_t side, float scale) {
    const float v = std::round(static_cast<float>(side) * scale);
    const std::uint32_t s = v <= 0.0f ? 0u : core::sat_f32_to_u32(v);
    return s == 0 ? 1 : s;
}

// Cheap to call when nothing has changed. The output size is compared as well as the scene size,
// since different surfaces can scale to the same scene.
void resize_renderer(GpuRenderer& r) {
    const Size2 scene{scaled_side(r.surface_size.width, r.render_scale), scaled_side(r.surface_size.height, r.render_scale)};
    const auto& t = r.targets;
    if (scene == r.scene_size && t.scene_width == scene.width && t.scene_height == scene.height &&
        t.output_width == r.surface_size.width && t.output_height == r.surface_size.height) {
        return;
    }
    r.scene_size = scene;
    r.targets = create_render_targets(r.device, scene.width, scene.height, r.surface_size.width, r.surface_size.height,
                                      r.blit.layout, r.blit.sampler, r.antialias_samples);
    // Has to follow the assignment above, so that the groups are built from the new targets and
    // not from the replaced ones.
    rebuild_water_bind_groups(r);
}

// Binding 0 is the texture and 1 the sampler, the same numbers create_render_targets uses when it
// fills the blit group.
gfx::BindGroupLayout create_blit_layout(gfx::Device& device) {
    gfx::TextureBindingLayout scene;
    scene.sampler = 1;
    return device.create_bind_group_layout({"blit",
                                            {{0, gfx::ShaderStage::Fragment, scene},
                                             {1, gfx::ShaderStage::Fragment, gfx::SamplerBindingLayout{}}}});
}

gfx::RenderPipeline create_blit_pipeline(gfx::Device& device, const gfx::BindGroupLayout& layout,
                                         gfx::TextureFormat output_format) {
    auto module = device.create_shader_module({"blit", std::string(shader_text("blit"))});
    gfx::RenderPipelineDescriptor d;
    d.label = "blit";
    d.layout = device.create_pipeline_layout({"blit", {layout}});
    // No vertex buffers are declared, so the vertex shader has to work out its positions without
    // vertex input.
    d.vertex = {module, "vs_blit", {}};
    d.primitive.topology = gfx::PrimitiveTopology::TriangleList;
    d.primitive.front_face = gfx::FrontFace::Ccw;
    gfx::DepthStencilState ds;
    ds.format = gfx::TextureFormat::Depth24PlusStencil8;
    ds.depth_write_enabled = false;
    // The blit neither tests nor writes depth, yet the state must be present because the pass has
    // a depth attachment of this format.
    ds.depth_compare = gfx::CompareFunction::Always;
    d.depth_stencil = ds;
    d.multisample = {1, ~0ull, false};
    // No blending: the blit replaces what the output holds.
    d.fragment = gfx::FragmentState{module, "fs_blit", {{output_format, std::nullopt, gfx::ColorWrites::All}}};
    return device.create_render_pipeline(d);
}

gfx::SamplerDescriptor blit_sampler_descriptor() {
    gfx::SamplerDescriptor d;
    d.label = "blit";
    d.address_mode_u = d.address_mode_v = d.address_mode_w = gfx::AddressMode::ClampToEdge;
    // Nearest filtering copies texels unmixed; at a render scale other than 1, texels are repeated
    // or skipped instead of smoothed.
    d.mag_filter = d.min_filter = d.mipmap_filter = gfx::FilterMode::Nearest;
    d.lod_min_clamp = 0.0f;
    d.lod_max_clamp = 32.0f;
    return d;
}

// Clamping keeps linear filtering at a border from mixing in texels of the opposite edge. Between
// mip levels it picks one and does not blend two.
gfx::SamplerDescriptor clamped_linear_sampler_descriptor(const char* label) {
    gfx::SamplerDescriptor d;
    d.label = label;
    d.address_mode_u = d.address_mode_v = d.address_mode_w = gfx::AddressMode::ClampToEdge;
    d.mag_filter = gfx::FilterMode::Linear;
    d.min_filter = gfx::FilterMode::Linear;
    d.mipmap_filter = gfx::FilterMode::Nearest;
    d.lod_min_clamp = 0.0f;
    d.lod_max_clamp = 32.0f;
    d.anisotropy_clamp = 1;
    return d;
}

gfx::DepthStencilState read_only_depth_state() {
    gfx::DepthStencilState ds;
    ds.format = gfx::TextureFormat::Depth24PlusStencil8;
    ds.depth_write_enabled = false;
    // Equal depth passes, so something drawn exactly on a scene surface still shows.
    ds.depth_compare = gfx::CompareFunction::LessEqual;
    return ds;
}

// Describes a pass that draws on top of existing contents. Loading keeps the earlier colour, depth
// and stencil, and the values 1.0 and 0 are clear values that a load does not use.
gfx::RenderPassDescriptor overlay_pass_descriptor(std::string label, const gfx::TextureView& colour,
                                                  const gfx::TextureView& depth) {
    gfx::RenderPassDescriptor d;
    d.label = std::move(label);
    d.color_attachments.push_back(
        gfx::RenderPassColorAttachment{colour, std::nullopt, {gfx::LoadOp::Load, {}, gfx::StoreOp::Store}});
    d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
        depth, gfx::DepthOps{gfx::LoadOp::Load, 1.0f, gfx::StoreOp::Store},
        gfx::StencilOps{gfx::LoadOp::Load, 0, gfx::StoreOp::Store}};
    return d;
}

// A single opaque texel reads as white at any coordinate, and multiplying by it changes nothing.
gfx::GpuTexture create_white_texture(gfx::Device& device, gfx::Queue& queue, const std::string& label) {
    const std::vector<std::vector<std::uint8_t>> white = {{0xFF, 0xFF, 0xFF, 0xFF}};
    return gfx::create_texture_2d(device, queue, label, 1, 1, white, 1, gfx::TextureFormat::Rgba8Unorm);
}

// The level count is taken from the span, so the caller must supply at least one level, ordered
// from the largest down.
gfx::GpuTexture create_texture_with_levels(GpuRenderer& r, const std::string& label, std::uint32_t width,
                                           std::uint32_t height, gfx::TextureFormat format,
                                           std::span<const std::vector<std::uint8_t>> levels) {
    return gfx::create_texture_2d(r.device, r.queue, label, width, height, levels,
                                  static_cast<std::uint32_t>(levels.size()), format);
}

// Always asks for a texture, with white in place of what cannot be used. The result can be 1 x 1,
// so its size need not be that of the image.
gfx::GpuTexture upload_texture_levels(GpuRenderer& r, const std::string& label, const formats::ImageBuffer& image) {
    const std::uint32_t max = r.device.limits().max_texture_dimension_2d;
    if (image.width == 0 || image.height == 0 || image.width > max || image.height > max) {
        const auto& log = init_log();
        HM_LOG(log, warn, "{}: a texture of {} × {} cannot be made; using white", label, image.width, image.height);
        return create_white_texture(r.device, r.queue, label);
    }
    // A cube image lists six faces, so 60 entries mean 10 levels. The loop then reads the first 10
    // entries only.
    std::size_t n = image.cube != 0 ? image.levels.size() / 6 : image.levels.size();
    n = std::max<std::size_t>(n, 1);
    // Levels past the one of 1 x 1 are dropped, as a texture cannot have them: 256 x 256 allows 9.
    n = std::min<std::size_t>(n, gfx::full_mip_level_count(image.width, image.height));
    std::vector<std::vector<std::uint8_t>> levels;
    levels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto level = static_cast<std::uint32_t>(i);
        const std::uint32_t w = level_extent(image.width, level), h = level_extent(image.height, level);
        std::optional<std::vector<std::uint8_t>> rgba;
        // False only for an image without levels, where n was raised to 1; that one level is then
        // filled with white.
        if (i < image.levels.size()) {
            rgba = formats::texture_to_rgba(static_cast<std::uint8_t>(image.format), w, h, image.levels[i]);
        }
        // A level that fails to decode becomes white at its own size, so the chain stays complete
        // and the other levels keep their place.
        levels.push_back(rgba ? std::move(*rgba) : std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0xFF));
    }
    return create_texture_with_levels(r, label, image.width, image.height, gfx::TextureFormat::Rgba8Unorm, levels);
}

}  // namespace hm::app
