// The calls into drawing Parts that are not built yet, at the places where
// the frame and the scene upload make them. Each does nothing until its Part
// lands and fills it in.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/app/gfx/renderer.hpp"

namespace hm::app::slots {

// Particles, which record their own pass.
inline void upload_particle_buffers(GpuRenderer&, const WorldView&) {}
inline void draw_particles(GpuRenderer&, gfx::CommandEncoder&) {}

}  // namespace hm::app::slots
