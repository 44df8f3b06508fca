// One frame: its parameters, the recording of its passes, and its drawing to
// the window (or to an off-screen target when only the GPU time is wanted).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "hm/app/view/camera.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct GpuRenderer;

// The frame's dialogs, cursor and overlays, drawn by the UI sprite renderer
// over everything else in the "screen" pass: the UI context whose images the
// items sample, and the items, already scaled to target pixels.
struct FrameUi {
    const ui::UiContext* context = nullptr;  // never null in a frame's parameters
    std::vector<ui::DrawItem> items;
};

struct FrameParams {
    std::optional<CameraGlobals> camera;  // none on screens without a world
    std::array<double, 4> clear_colour{0.0, 0.0, 0.0, 1.0};
    std::optional<FrameUi> ui;
};

// Milliseconds by step of the frame ("shadows", "reflection", "terrain",
// "models", "decals", "water", "effects", "ui"), added up over the frames
// drawn while a renderer holds it. Each step is then submitted and waited for
// on its own, so that its time (recording, driver and GPU) is its own alone:
// for benchmarks and profiles, never for a frame a player waits on.
struct PassTimes {
    std::map<std::string_view, double> ms;
};

// Records every pass of one frame into one encoder, with the target view in
// the output format at the window's size, and submits it.
void record_frame_passes(GpuRenderer& r, const gfx::TextureView& target, const FrameParams& params);

// Draws and presents one frame. Without a window it draws only while the
// frame profiler is on (into "profile target", to measure "draw.gpu").
void render_frame(GpuRenderer& r, const FrameParams& params);

// The one way every render path submits its work.
gfx::SubmissionIndex submit_encoder(gfx::Queue& queue, gfx::CommandBuffer buffer);

// Whether the frame draws the world: a terrain is uploaded and the frame has
// a camera.
bool frame_draws_world(const GpuRenderer& r, const FrameParams& params);

}  // namespace hm::app
