// The render targets that follow the window's size, the blit that copies the
// scene to the window, and textures made from decoded images.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/formats/world/image.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::app {

struct GpuRenderer;

struct RenderTargets {
    gfx::GpuTexture scene;             // "scene"
    gfx::GpuTexture frame_copy;        // "frame copy"
    gfx::GpuTexture reflection;        // "reflection", half size
    gfx::BindGroup blit_group;         // "blit": the scene's view and the blit sampler
    gfx::GpuTexture reflection_depth;  // "reflection depth"
    gfx::GpuTexture depth;             // "depth"
    std::optional<gfx::GpuTexture> scene_ms;       // "scene (multisampled)", with antialiasing
    std::optional<gfx::GpuTexture> reflection_ms;  // "reflection (multisampled)", with antialiasing
    gfx::GpuTexture screen_depth;      // "screen depth", at the output size
    std::uint32_t scene_width = 0, scene_height = 0;
    std::uint32_t output_width = 0, output_height = 0;
};

RenderTargets create_render_targets(gfx::Device& device, std::uint32_t scene_width, std::uint32_t scene_height,
                                    std::uint32_t output_width, std::uint32_t output_height,
                                    const gfx::BindGroupLayout& blit_layout, const gfx::Sampler& blit_sampler,
                                    std::uint32_t samples);

// Brings the scene size and the targets up to the surface size; rebuilds
// nothing when nothing changed.
void resize_renderer(GpuRenderer& r);

// Scene size of a surface side: round(side × scale), half away from zero,
// saturated to 0..2^32-1, then 0 raised to 1.
std::uint32_t scaled_side(std::uint32_t side, float scale);

gfx::BindGroupLayout create_blit_layout(gfx::Device& device);
gfx::RenderPipeline create_blit_pipeline(gfx::Device& device, const gfx::BindGroupLayout& layout,
                                         gfx::TextureFormat output_format);
gfx::SamplerDescriptor blit_sampler_descriptor();
// Clamped at the edges, linear within a level, the nearest level: the
// sampler of the overlay strips and icon sheets drawn over the scene.
gfx::SamplerDescriptor clamped_linear_sampler_descriptor(const char* label);
// The depth test of what is drawn over the finished scene: less-or-equal
// against its depth, writing none.
gfx::DepthStencilState read_only_depth_state();
// A pass drawn over the scene as drawn so far: its colour, depth and
// stencil loaded and stored.
gfx::RenderPassDescriptor overlay_pass_descriptor(std::string label, const gfx::TextureView& colour,
                                                  const gfx::TextureView& depth);

// A texture of the image's levels as RGBA8 (a cube image: its first face's
// chain); a level that does not convert is opaque white. An image the device
// cannot take (size 0 or past its limit) gives a 1 × 1 white texture with a
// warning naming it.
gfx::GpuTexture upload_texture_levels(GpuRenderer& r, const std::string& label, const formats::ImageBuffer& image);

gfx::GpuTexture create_texture_with_levels(GpuRenderer& r, const std::string& label, std::uint32_t width,
                                           std::uint32_t height, gfx::TextureFormat format,
                                           std::span<const std::vector<std::uint8_t>> levels);

// The 1 × 1 opaque white texture.
gfx::GpuTexture create_white_texture(gfx::Device& device, gfx::Queue& queue, const std::string& label);

}  // namespace hm::app
