// The minimap picture and overlay. The picture reuses the frame's terrain
// and water drawing against a private set of targets the size of the map,
// so it costs one render per world; the frame that follows rewrites the
// globals it overwrote, and the water's bind groups are put back at once.
#include "hm/app/gfx/minimap.hpp"

#include <span>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/globals.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/targets.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/gfx/texture/texture.hpp"
#include "logs.hpp"

namespace hm::app {
namespace {

constexpr gfx::Color kMinimapClear{1.0, 0.0, 1.0, 1.0};

gfx::RenderPassDescriptor minimap_pass(const char* label, const gfx::TextureView& colour, gfx::LoadOp load,
                                  const gfx::Color& clear, const gfx::TextureView& depth, gfx::LoadOp depth_load,
                                  gfx::StoreOp depth_store = gfx::StoreOp::Store) {
    gfx::RenderPassDescriptor d;
    d.label = label;
    d.color_attachments.push_back(gfx::RenderPassColorAttachment{colour, std::nullopt, {load, clear, gfx::StoreOp::Store}});
    d.depth_stencil_attachment =
        gfx::RenderPassDepthStencilAttachment{depth, gfx::DepthOps{depth_load, 1.0f, depth_store}, std::nullopt};
    return d;
}

void minimap_resolve(gfx::CommandEncoder& encoder, const gfx::GpuTexture& multisampled, const gfx::GpuTexture& into) {
    gfx::RenderPassDescriptor d;
    d.label = "resolve";
    d.color_attachments.push_back(
        gfx::RenderPassColorAttachment{multisampled.view, into.view, {gfx::LoadOp::Load, {}, gfx::StoreOp::Store}});
    encoder.begin_render_pass(d).end();
}

void render_picture(GpuRenderer& r, const WorldView& view, std::uint32_t n) {
    const bool msaa = r.antialias_samples > 1;
    RenderTargets t = create_render_targets(r.device, n, n, n, n, r.blit.layout, r.blit.sampler, r.antialias_samples);
    const CameraGlobals camera = minimap_camera(n, r.stored_lighting.value_or(view.lighting));
    // Without a stored matrix the packing turns sun shadows off; the next
    // frame fits a new one.
    r.shadow.matrix.reset();
    rebuild_water_bind_groups(r.scene_geometry, r.device, t.frame_copy.view, t.reflection.view);
    write_globals(r, r.globals.globals, camera, false, 0.0f);
    const std::optional<float> water = scene_water_height(r);
    if (water) write_globals(r, r.globals.reflection, camera, true, *water);

    gfx::TextureDescriptor desc;
    desc.label = "minimap";
    desc.size = {n, n, 1};
    desc.format = r.output_format;
    desc.usage = gfx::TextureUsage::CopySrc | gfx::TextureUsage::TextureBinding | gfx::TextureUsage::RenderAttachment;
    gfx::GpuTexture picture;
    picture.texture = r.device.create_texture(desc);
    picture.view = picture.texture ? picture.texture.create_view() : gfx::TextureView{};
    picture.size = desc.size;
    picture.format = desc.format;
    picture.usage = desc.usage;

    auto encoder = r.device.create_command_encoder();
    const gfx::TextureView& scene_colour = msaa ? t.scene_ms->view : t.scene.view;
    if (water) {
        encoder
            .begin_render_pass(minimap_pass("minimap reflection", msaa ? t.reflection_ms->view : t.reflection.view,
                                       gfx::LoadOp::Clear, {0.0, 0.0, 0.0, 1.0}, t.reflection_depth.view,
                                       gfx::LoadOp::Clear))
            .end();
        if (msaa) minimap_resolve(encoder, *t.reflection_ms, t.reflection);
    }
    {
        auto pass = encoder.begin_render_pass(
            minimap_pass("minimap", scene_colour, gfx::LoadOp::Clear, kMinimapClear, t.depth.view, gfx::LoadOp::Clear));
        draw_terrain(r, pass, r.globals.globals_group, r.terrain.terrain, kNoCulling);
    }
    if (msaa) minimap_resolve(encoder, *t.scene_ms, t.scene);
    if (water) {
        encoder.copy_texture_to_texture({t.scene.texture, 0, {}, gfx::TextureAspect::All},
                                        {t.frame_copy.texture, 0, {}, gfx::TextureAspect::All}, {n, n, 1});
        {
            auto pass = encoder.begin_render_pass(
                minimap_pass("minimap water", scene_colour, gfx::LoadOp::Load, {}, t.depth.view, gfx::LoadOp::Load));
            draw_water(r, pass, r.globals.globals_group);
        }
        if (msaa) minimap_resolve(encoder, *t.scene_ms, t.scene);
    }
    {
        auto pass = encoder.begin_render_pass(minimap_pass("minimap blit", picture.view, gfx::LoadOp::Clear, kMinimapClear,
                                                      t.screen_depth.view, gfx::LoadOp::Clear, gfx::StoreOp::Discard));
        pass.set_pipeline(r.blit.pipeline);
        pass.set_bind_group(0, t.blit_group);
        pass.draw(3, 1, 0, 0);
    }
    submit_encoder(r.queue, encoder.finish());
    rebuild_water_bind_groups(r);
    gfx::insert_ui_slot(r.ui, r.device, gfx::kUiSlotMinimap, picture.view);
    r.minimap.picture = std::move(picture);
}

}  // namespace

CameraGlobals minimap_camera(std::uint32_t n, const Lighting& lighting) {
    CameraGlobals c;
    const float s = 2.0f / static_cast<float>(n == 0 ? 1 : n);
    c.view_proj = gfx::Mat4{};
    c.view_proj.m = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, -1.0f / 512.0f, 0, 0, 0, 0.1953125f, 1};
    c.lighting.season = {0.0f, 0.0f, 1.0f, 0.0f};
    c.lighting.sun_dir = lighting.sun_dir;
    c.lighting.light_colour = lighting.light_colour;
    c.lighting.ambient_colour = lighting.ambient_colour;
    c.lighting.fog_colour = {1.0f, 1.0f, 1.0f};
    c.lighting.fog_max = lighting.fog_max;
    c.lighting.fog_start = 1000.0f;
    c.lighting.fog_end = 1001.0f;
    c.eye = {0.0f, 0.0f, 100.0f};
    c.far = 512.0f;
    c.right = {1.0f, 0.0f, 0.0f};
    c.forward = {0.0f, 0.0f, -1.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.time = 0.0f;
    c.h_fov = c.v_fov = c.near = 0.0f;
    return c;
}

std::vector<std::string> minimap_pass_labels(bool water, bool antialias) {
    std::vector<std::string> out;
    if (water) {
        out.emplace_back("minimap reflection");
        if (antialias) out.emplace_back("resolve");
    }
    out.emplace_back("minimap");
    if (antialias) out.emplace_back("resolve");
    if (water) {
        out.emplace_back("minimap water");
        if (antialias) out.emplace_back("resolve");
    }
    out.emplace_back("minimap blit");
    return out;
}

void render_minimap(GpuRenderer& r, const WorldView& view) {
    if (!view.minimap_source) return;
    const MinimapSource& source = *view.minimap_source;
    const std::uint32_t n = source.size;
    if (!r.minimap.picture && r.scene.terrain && n > 0) render_picture(r, view, n);
    if (source.version == r.minimap.overlay_version) return;
    // Remembered even when refused, so that a bad overlay warns once and a
    // later version is tried again.
    r.minimap.overlay_version = source.version;
    const std::size_t want = static_cast<std::size_t>(n) * n * 4;
    if (n == 0 || source.pixels.size() != want) {
        frame_log()->warn("minimap overlay of {} bytes for size {} (wants {}); not shown", source.pixels.size(), n, want);
        return;
    }
    const std::vector<std::vector<std::uint8_t>> levels{source.pixels};
    const gfx::GpuTexture overlay = gfx::create_texture_2d(r.device, r.queue, "minimap overlay", n, n, levels, 1,
                                                           gfx::TextureFormat::Rgba8Unorm);
    gfx::insert_ui_slot(r.ui, r.device, gfx::kUiSlotMinimapOverlay, overlay.view);
}

}  // namespace hm::app
