// The frame outline: the world's passes when a world is shown, always the
// "screen" pass with the blit and the UI, then the submission and the GPU
// timing; and the drawing of a frame to the window's surface.
#include "hm/app/gfx/frame.hpp"

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/stop.hpp"
#include "hm/app/platform/perf.hpp"
#include "logs.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"

namespace hm::app {
namespace {

// The world's steps of the outline (shadow fitting, the frame globals, the
// culling, the sun shadow map, reflection, scene, water, particles, weather,
// selection, cell overlay and status icon passes, the final resolve). They
// run only with an uploaded terrain, which the scene upload brings.
void record_world_passes(GpuRenderer&, gfx::CommandEncoder&, const FrameParams&) {}

// The UI sprite renderer's draw of the frame's items, once it exists.
void render_ui(GpuRenderer&, gfx::RenderPass&, const FrameUi&, std::uint32_t, std::uint32_t) {}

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
        if (params.ui) render_ui(r, rp, *params.ui, r.surface_size.width, r.surface_size.height);
    }
    submit_encoder(r.queue, encoder.finish());

    // GPU timing: only while this thread's profiler is on does the frame wait.
    if (perf_enabled()) {
        const PerfSpan span = perf_span_start("draw.gpu");
        if (auto polled = r.device.poll(gfx::Maintain::Wait); !polled) stop_program("poll", polled.error());
        end_perf_span(span);
    }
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
        if (log->should_log(spdlog::level::warn)) {
            log->warn("surface unavailable: {}", gfx::surface_status_name(current.status));
        }
        if ((current.status == gfx::SurfaceStatus::Outdated || current.status == gfx::SurfaceStatus::Lost) &&
            r.surface_config) {
            r.surface->configure(r.device, *r.surface_config);
        }
        return;
    }
    if (!perf_enabled()) return;
    gfx::TextureDescriptor d;
    d.label = "profile target";
    d.size = {r.surface_size.width, r.surface_size.height, 1};
    d.format = r.output_format;
    d.usage = gfx::TextureUsage::RenderAttachment;
    const gfx::Texture target = r.device.create_texture(d);
    record_frame_passes(r, target.create_view(), params);
}

}  // namespace hm::app
