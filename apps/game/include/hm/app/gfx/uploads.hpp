// Bringing the renderer's copy of a world view up to date before a frame.
#pragma once

namespace hm::app {

struct GpuRenderer;
struct WorldView;

// Copies the per-frame lists, rebuilds the per-world state when the view's
// world id differs from the one uploaded last, and within one world rebuilds
// only what the view's version counters say moved.
void set_scene(GpuRenderer& r, const WorldView& view);

}  // namespace hm::app
