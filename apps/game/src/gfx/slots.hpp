// The calls into drawing Parts that are not built yet, at the places where
// the frame and the scene upload make them. Each does nothing until its Part
// lands and fills it in.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/app/gfx/renderer.hpp"

namespace hm::app::slots {

// The scene's water height when the scene has water (sky, water and decals).
inline std::optional<float> scene_water_height(const GpuRenderer&) { return std::nullopt; }
inline void write_sky_transform(GpuRenderer&, const CameraGlobals&) {}
inline void draw_sky(GpuRenderer&, gfx::RenderPass&, const gfx::BindGroup&) {}
inline void draw_decals(GpuRenderer&, gfx::RenderPass&, const gfx::BindGroup&) {}
inline void draw_water(GpuRenderer&, gfx::RenderPass&, const gfx::BindGroup&) {}
inline void rebuild_water_bind_groups(GpuRenderer&) {}
inline void create_sky_and_water(GpuRenderer&, const SceneGeometryView&) {}
inline void drop_sky_and_water(GpuRenderer&) {}
inline void upload_decals(GpuRenderer&, const SceneGeometryView&) {}

// Particles and weather, each of which records its own pass.
inline void upload_particle_buffers(GpuRenderer&, const WorldView&) {}
inline void draw_particles(GpuRenderer&, gfx::CommandEncoder&) {}
inline void draw_weather(GpuRenderer&, gfx::CommandEncoder&, const CameraGlobals&) {}

}  // namespace hm::app::slots
