// The calls into drawing Parts that are not built yet, at the places where
// the frame and the scene upload make them. Each does nothing until its Part
// lands and fills it in.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/app/gfx/renderer.hpp"

namespace hm::app::slots {

// Weather, which records its own pass.
inline void draw_weather(GpuRenderer&, gfx::CommandEncoder&, const CameraGlobals&) {}

}  // namespace hm::app::slots
