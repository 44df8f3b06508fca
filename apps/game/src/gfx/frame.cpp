// The frame outline: the world's passes when a world is shown, always the
// "screen" pass with the blit and the UI, then the submission and the GPU
// timing; and the drawing of a frame to the window's surface.
#include "hm/app/gfx/frame.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/app/gfx/stop.hpp"
#include "hm/app/platform/perf.hpp"
#include "hm/core/assert.hpp"
#include "logs.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace {

gfx::RenderPassColorAttachment colour_attachment(const gfx::TextureView& view, gfx::LoadOp load, const gfx::Color& clear) {
    return gfx::RenderPassColorAttachment{view, std::nullopt, {load, clear, gfx::StoreOp::Store}};
}

// A pass whose only work is to resolve a multisampled target into its single-sampled one.
void resolve(gfx::CommandEncoder& encoder, const gfx::GpuTexture& multisampled, const gfx::GpuTexture& into) {
    gfx::RenderPassDescriptor d;
    d.label = "resolve";
    d.color_attachments.push_back(
        gfx::RenderPassColorAttachment{multisampled.view, into.view, {gfx::LoadOp::Load, {}, gfx::StoreOp::Store}});
    encoder.begin_render_pass(d).end();
}

// Ends each step of the frame. Without pass times it hands what the step
// recorded to the GPU and goes on recording: a software rasterizer works on
// a pass only once it is submitted, and meanwhile this thread records and
// sets up the next ones. With them on it also waits for the step and books
// its time.
class StepClock {
public:
    StepClock(GpuRenderer& r, gfx::CommandEncoder& encoder) : r_(r), encoder_(encoder), start_(perf_now_ms()) {}
    bool on() const { return r_.pass_times != nullptr; }
    void lap(std::string_view step) {
        submit_encoder(r_.queue, encoder_.finish());
        encoder_ = r_.device.create_command_encoder();
        if (!on()) return;
        if (auto polled = r_.device.poll(gfx::Maintain::Wait); !polled) stop_program("poll", polled.error());
        const double now = perf_now_ms();
        r_.pass_times->ms[step] += now - start_;
        start_ = now;
    }

private:
    GpuRenderer& r_;
    gfx::CommandEncoder& encoder_;
    double start_;
};

// What this frame's shadow map is drawn from: the fit, the sun, what casts
// shadows, the camera's eye (it picks the models' levels of detail) and the
// wind's time when a caster sways in it. A map drawn from the same key is
// kept, so that a still scene does not draw it again each frame.
ShadowDrawKey shadow_draw_key(const GpuRenderer& r, const CameraGlobals& camera, const ShadowFit& fit,
                              const TexelRect& texels) {
    ShadowDrawKey k;
    k.texels = texels;
    k.pass = fit.pass;
    k.sun_dir = camera.lighting.sun_dir;
    k.eye = camera.eye;
    k.casters = r.shadow.casters;
    k.time = models_sway(r.models) ? camera.time : 0.0f;
    k.shader_detail = r.config.shader_detail;
    return k;
}

// The part of the shadow map that this frame's lookups may read: what the
// camera sees, and what the reflection's drawn part (`reflection`) shows
// where that draws the ground, between the
// lowest and the highest thing in the world. The box fitted to the view
// holds far more, out to the sides and below the ground, for a low sun most
// of it; the rest of the map is neither drawn nor read.
TexelRect shadow_texels_in_view(const GpuRenderer& r, const CameraGlobals& camera, const ShadowFit& fit,
                                std::optional<float> water, std::optional<gfx::Mat4> reflection) {
    const std::uint32_t n = r.shadow.size;
    const auto models = model_heights(r.models);
    if (!models || !r.scene.terrain) return {0, 0, n, n};
    float low = (*models)[0], high = (*models)[1];
    for (const auto& b : r.scene.terrain->bounds) {
        low = std::min(low, b[2]);
        high = std::max(high, b[5]);
    }
    if (water) {
        low = std::min(low, *water);
        high = std::max(high, *water);
    }
    std::array<gfx::Mat4, 2> views{camera.view_proj, camera.view_proj};
    std::size_t count = 1;
    if (reflection && r.config.reflection_detail > 0) views[count++] = *reflection;
    // Decals and water lie a little off the ground they follow.
    return shadow_texels_seen(std::span(views.data(), count), fit.lookup, n, low - 1.0f, high + 1.0f);
}

// In two parts: the ground, which covers most of the map, is rasterized
// while the models are set up. Only `texels` are drawn, and only what
// reaches them is culled in.
void record_shadow_pass(GpuRenderer& r, gfx::CommandEncoder& encoder, StepClock& clock, GpuTerrain& terrain,
                        const ShadowFit& fit, const TexelRect& texels, gfx::Vec3 eye) {
    const std::uint32_t n = r.shadow.size;
    const gfx::Mat4 reach = shadow_texels_view(fit.lookup, n, texels);
    cull_model_instances(r, SlotShadow, reach, eye);
    terrain.visible[SlotShadow] = cull_terrain_chunks(terrain.bounds, frustum_planes(reach));
    const auto shadow_pass = [&](gfx::LoadOp load) {
        gfx::RenderPassDescriptor d;
        d.label = "sun shadow map";
        d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
            r.shadow.map.view, gfx::DepthOps{load, 1.0f, gfx::StoreOp::Store}, std::nullopt};
        auto pass = encoder.begin_render_pass(d);
        pass.set_viewport(1.0f, 1.0f, static_cast<float>(n - 2), static_cast<float>(n - 2), 0.0f, 1.0f);
        pass.set_scissor_rect(texels.x, texels.y, texels.width, texels.height);
        return pass;
    };
    {
        auto pass = shadow_pass(gfx::LoadOp::Clear);
        draw_terrain(r, pass, r.globals.shadow_group, r.terrain.depth, SlotShadow);
    }
    clock.lap("shadows");
    auto pass = shadow_pass(gfx::LoadOp::Load);
    draw_models(r, pass, r.globals.shadow_group, true, SlotShadow);
}

// The world's steps of the outline: the shadow fit and the frame globals,
// the culling, then the sun shadow map, reflection, scene, water, particle,
// weather, selection, cell overlay and status icon passes, and the final
// resolve.
void record_world_passes(GpuRenderer& r, gfx::CommandEncoder& encoder, const FrameParams& params) {
    StepClock clock(r, encoder);
    const CameraGlobals& camera = *params.camera;
    auto& terrain = *r.scene.terrain;
    const std::uint32_t n = r.shadow.size;
    const bool msaa = r.antialias_samples > 1;
    const auto& targets = r.targets;

    const ShadowFit fit = fit_sun_shadow(camera, n);
    {
        // Packed before this frame's matrix is stored: the shadow pass only
        // writes depth and never looks its own matrix up.
        GlobalsPack p;
        p.view_proj = fit.pass;
        p.right = fit.right;
        p.forward = fit.forward;
        p.up = fit.up;
        p.eye = fit.eye;
        p.time = camera.time;
        p.shadow = r.shadow.matrix;
        p.shadow_map_size = n;
        p.shader_detail = r.config.shader_detail;
        r.queue.write_buffer(r.globals.shadow, 0, globals_bytes(pack_globals(camera.lighting, p)));
    }
    r.shadow.matrix = fit.lookup;
    write_globals(r, r.globals.globals, camera, false, 0.0f);
    const std::optional<float> water = scene_water_height(r);
    if (water) write_globals(r, r.globals.reflection, camera, true, *water);
    r.stored_lighting = camera.lighting;
    write_sky_transform(r, camera);

    // The reflection is drawn only where the water in view may read it: the
    // rest of the target is neither drawn nor read, and only what reaches
    // the drawn texels is culled in, or looks the shadow map up.
    const gfx::Extent3d reflection_size = targets.reflection.size;
    TexelRect reflected;
    if (water && r.scene_geometry.water) {
        reflected = water_texels_read(*r.scene_geometry.water, camera.view_proj, kReflectionBend,
                                      reflection_size.width, reflection_size.height);
    }
    const bool reflects = reflected.width > 0 && reflected.height > 0;
    std::optional<gfx::Mat4> reach;
    if (reflects) {
        reach = texels_view(mirror_view_proj(camera.view_proj, *water), reflection_size.width, reflection_size.height,
                            reflected);
    }

    if (r.config.shader_detail > 0) {
        const TexelRect texels = shadow_texels_in_view(r, camera, fit, water, reach);
        const ShadowDrawKey key = shadow_draw_key(r, camera, fit, texels);
        if (r.shadow.drawn != key) {
            record_shadow_pass(r, encoder, clock, terrain, fit, texels, camera.eye);
            r.shadow.drawn = key;
        }
    } else {
        r.shadow.drawn.reset();
    }
    clock.lap("shadows");
    if (reflects) {
        if (r.config.reflection_detail > 1) {
            cull_model_instances(r, SlotReflection, *reach, {camera.eye.x, camera.eye.y, 2.0f * *water - camera.eye.z});
        }
        if (r.config.reflection_detail > 0) {
            terrain.visible[SlotReflection] = cull_terrain_chunks(terrain.bounds, frustum_planes(*reach), *water);
        }
    }
    cull_model_instances(r, SlotScene, camera.view_proj, camera.eye);
    terrain.visible[SlotScene] = cull_terrain_chunks(terrain.bounds, frustum_planes(camera.view_proj));

    const auto& fc = camera.lighting.fog_colour;
    const gfx::Color fog{fc.x, fc.y, fc.z, 0.0};
    const gfx::TextureView& scene_colour = msaa ? targets.scene_ms->view : targets.scene.view;
    if (reflects) {
        gfx::RenderPassDescriptor d;
        d.label = "reflection";
        d.color_attachments.push_back(
            colour_attachment(msaa ? targets.reflection_ms->view : targets.reflection.view, gfx::LoadOp::Clear, fog));
        d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
            targets.reflection_depth.view, gfx::DepthOps{gfx::LoadOp::Clear, 1.0f, gfx::StoreOp::Store}, std::nullopt};
        {
            auto pass = encoder.begin_render_pass(d);
            pass.set_scissor_rect(reflected.x, reflected.y, reflected.width, reflected.height);
            if (r.config.reflection_detail > 0) {
                draw_ground(r, pass, r.globals.reflection_group, SlotReflection, camera);
            }
            draw_sky(r, pass, r.globals.reflection_group);
            if (r.config.reflection_detail > 1) draw_models(r, pass, r.globals.reflection_group, false, SlotReflection);
        }
        if (msaa) resolve(encoder, *targets.reflection_ms, targets.reflection);
        clock.lap("reflection");
    }
    {
        // One pass, split where its steps meet, each part going on from what
        // the one before left.
        const auto scene_pass = [&](gfx::LoadOp load) {
            gfx::RenderPassDescriptor d;
            d.label = "scene";
            d.color_attachments.push_back(colour_attachment(scene_colour, load, fog));
            d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
                targets.depth.view, gfx::DepthOps{load, 1.0f, gfx::StoreOp::Store}, std::nullopt};
            return encoder.begin_render_pass(d);
        };
        std::optional<gfx::RenderPass> pass;
        pass.emplace(scene_pass(gfx::LoadOp::Clear));
        // The models before the ground: the ground's shading is most of the
        // frame's rasterizing, and the depth the models leave lets the
        // rasterizer skip the ground they hide instead of shading it and
        // drawing over it. Both are opaque and tested with "less", so only
        // a model exactly at the ground's depth comes out otherwise. The
        // models are rasterized while the ground is set up.
        draw_models(r, *pass, r.globals.globals_group, false, SlotScene);
        pass.reset();
        clock.lap("models");
        pass.emplace(scene_pass(gfx::LoadOp::Load));
        // The sky after the opaque ground and models and before anything
        // that blends.
        draw_ground(r, *pass, r.globals.globals_group, SlotScene, camera);
        draw_sky(r, *pass, r.globals.globals_group);
        if (clock.on()) {
            pass.reset();
            clock.lap("terrain");
            pass.emplace(scene_pass(gfx::LoadOp::Load));
        }
        draw_decals(r, *pass, r.globals.globals_group);
        pass.reset();
        clock.lap("decals");
    }
    if (water) {
        if (msaa) resolve(encoder, *targets.scene_ms, targets.scene);
        // Of the scene behind the water, only what the water in view reads.
        const TexelRect behind = water_texels_read(*r.scene_geometry.water, camera.view_proj, kFrameCopyBend,
                                                   r.scene_size.width, r.scene_size.height);
        if (behind.width > 0 && behind.height > 0) {
            const gfx::Origin3d at{behind.x, behind.y, 0};
            encoder.copy_texture_to_texture({targets.scene.texture, 0, at, gfx::TextureAspect::All},
                                            {targets.frame_copy.texture, 0, at, gfx::TextureAspect::All},
                                            {behind.width, behind.height, 1});
        }
        gfx::RenderPassDescriptor d;
        d.label = "water";
        d.color_attachments.push_back(colour_attachment(scene_colour, gfx::LoadOp::Load, {}));
        d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
            targets.depth.view, gfx::DepthOps{gfx::LoadOp::Load, 1.0f, gfx::StoreOp::Store}, std::nullopt};
        auto pass = encoder.begin_render_pass(d);
        draw_water(r, pass, r.globals.globals_group);
        pass.end();
        clock.lap("water");
    }
    draw_particles(r.particles, encoder, scene_colour, targets.depth.view, r.globals.globals_group);
    prepare_weather_draws(r.weather, r.device, r.queue, r.scene.weather_draws, r.scene.weather_images, camera);
    draw_weather(r.weather, encoder, r.globals.globals_group, scene_colour, targets.depth.view);
    draw_selection(r, encoder, camera, scene_colour, targets.depth.view);
    update_cell_overlay(r.cell_overlay, r.device, r.queue, r.scene.cell_overlay_vertices, r.scene.cell_overlay_image,
                        camera.view_proj);
    draw_cell_overlay(r.cell_overlay, encoder, scene_colour, targets.depth.view);
    build_status_icons(r.status_icons, r.device, r.queue, r.scene.status_icons, r.scene.status_icon_sheets, camera,
                       r.icon_settings);
    draw_status_icons(r.status_icons, encoder, scene_colour, targets.depth.view);
    if (msaa) resolve(encoder, *targets.scene_ms, targets.scene);
    clock.lap("effects");
}

}  // namespace

bool frame_draws_world(const GpuRenderer& r, const FrameParams& params) {
    return params.camera.has_value() && r.scene.terrain.has_value();
}

gfx::SubmissionIndex submit_encoder(gfx::Queue& queue, gfx::CommandBuffer buffer) {
    return queue.submit(std::move(buffer));
}

void record_frame_passes(GpuRenderer& r, const gfx::TextureView& target, const FrameParams& params) {
    auto encoder = r.device.create_command_encoder();
    const bool world = frame_draws_world(r, params);
    if (world) record_world_passes(r, encoder, params);
    const double ui_start = perf_now_ms();

    {
        const auto& c = params.clear_colour;
        gfx::RenderPassDescriptor pass;
        pass.label = "screen";
        pass.color_attachments.push_back(
            gfx::RenderPassColorAttachment{target, std::nullopt, {gfx::LoadOp::Clear, {c[0], c[1], c[2], c[3]}, gfx::StoreOp::Store}});
        pass.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
            r.targets.screen_depth.view, gfx::DepthOps{gfx::LoadOp::Clear, 1.0f, gfx::StoreOp::Discard}, std::nullopt};
        auto rp = encoder.begin_render_pass(pass);
        if (world) {
            rp.set_pipeline(r.blit.pipeline);
            rp.set_bind_group(0, r.targets.blit_group);
            rp.draw(3, 1, 0, 0);
        }
        if (params.ui) {
            HM_ASSERT(params.ui->context != nullptr, "a frame's UI comes with its context");
            gfx::render_ui(r.ui, r.device, r.queue, rp, *params.ui->context, params.ui->items, r.surface_size.width,
                           r.surface_size.height);
        }
    }
    const gfx::SubmissionIndex submitted = submit_encoder(r.queue, encoder.finish());
    if (r.pass_times) {
        if (auto polled = r.device.poll(gfx::Maintain::Wait); !polled) stop_program("poll", polled.error());
        r.pass_times->ms["ui"] += perf_now_ms() - ui_start;
    }

    // GPU timing: only while this thread's profiler is on does the frame
    // wait, and then, as a swap chain lets a frame do, for the frame before
    // it: this one's last passes are rasterized while the next one is
    // updated and recorded.
    if (perf_enabled()) {
        const PerfSpan span = perf_span_start("draw.gpu");
        if (auto waited = r.device.wait_for_submission(r.frame_in_flight); !waited) {
            stop_program("wait for the frame before", waited.error());
        }
        end_perf_span(span);
    }
    r.frame_in_flight = submitted;
}

void render_frame(GpuRenderer& r, const FrameParams& params) {
    if (r.surface) {
        auto current = r.surface->current_texture();
        if (current.status == gfx::SurfaceStatus::Success || current.status == gfx::SurfaceStatus::Suboptimal) {
            const auto view = current.texture.create_view();
            record_frame_passes(r, view, params);
            r.surface->present();
            return;
        }
        const auto& log = frame_log();
        HM_LOG(log, warn, "surface unavailable: {}", gfx::surface_status_name(current.status));
        if ((current.status == gfx::SurfaceStatus::Outdated || current.status == gfx::SurfaceStatus::Lost) &&
            r.surface_config) {
            r.surface->configure(r.device, *r.surface_config);
        }
        return;
    }
    if (!perf_enabled()) return;
    const Size2 size = r.surface_size;
    if (!r.profile_target || r.profile_target->width() != size.width || r.profile_target->height() != size.height ||
        r.profile_target->format() != r.output_format) {
        gfx::TextureDescriptor d;
        d.label = "profile target";
        d.size = {size.width, size.height, 1};
        d.format = r.output_format;
        d.usage = gfx::TextureUsage::RenderAttachment;
        r.profile_target = r.device.create_texture(d);
    }
    record_frame_passes(r, r.profile_target->create_view(), params);
}

}  // namespace hm::app
