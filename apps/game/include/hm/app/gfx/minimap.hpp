// The map panel's picture: the whole terrain and its water seen straight
// from above, rendered once per world into a square texture that the UI
// sprite renderer draws from its slot; and the town overlay, uploaded into
// the next slot whenever its producer raises its version.
#pragma once

#include <string>
#include <vector>

#include "hm/app/view/camera.hpp"
#include "hm/app/view/world.hpp"

namespace hm::app {

struct GpuRenderer;

// The straight-down orthographic camera of a picture of n × n cells: x and y
// over the square centred on the origin, heights 100 down to -412 as depth 0..1.
CameraGlobals minimap_camera(std::uint32_t n, const Lighting& lighting);

// The passes a picture is recorded with, by label, in order.
std::vector<std::string> minimap_pass_labels(bool water, bool antialias);

// Renders the picture when the renderer has none yet and a terrain is
// uploaded; uploads the overlay when its version moved. Nothing without a
// minimap source. An overlay whose pixels are not size × size × 4 bytes is
// left out with one warning.
void render_minimap(GpuRenderer& r, const WorldView& view);

}  // namespace hm::app
