// The map panel's picture: the whole terrain and its water seen straight
// from above, rendered once per world into a square texture that the UI
// sprite renderer draws from its slot; and the town overlay, uploaded into
// the next slot whenever its producer raises its version.
#pragma once

#include <cstdint>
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

// The rows of an n × n picture drawn per call: a bounded amount of terrain,
// so that no frame of a large map stalls on its picture.
std::uint32_t minimap_band_rows(std::uint32_t n);

// Renders the picture when the renderer has none yet and a terrain is
// uploaded, minimap_band_rows rows of it per call, and shows it once whole;
// uploads the overlay when its version moved (the changed rows only, while
// its size stays). Nothing without a minimap source. An overlay whose pixels
// are not size × size × 4 bytes is left out with one warning.
void render_minimap(GpuRenderer& r, const WorldView& view);
// The same with bands of a given number of rows (at least 1).
void render_minimap(GpuRenderer& r, const WorldView& view, std::uint32_t rows_per_call);

// Forgets the picture and overlay of the world shown so far and empties
// their UI slots; the targets stay for the next picture of the same size.
void forget_minimap(GpuRenderer& r);

// Draws what is left of a picture under way, for a reader that needs it now
// (the save capture).
void finish_minimap_picture(GpuRenderer& r);

}  // namespace hm::app
