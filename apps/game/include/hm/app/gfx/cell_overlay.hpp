// The cell overlay: while a building is placed or moved, each cell of its
// footprint shows one tile of a small texture strip on the ground, tinted
// with the colour the tool gives the cell.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hm/app/view/markers.hpp"
#include "hm/app/view/world.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/math.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::app {

inline constexpr std::uint64_t kCellOverlayCameraBytes = 64;

struct CellOverlay {
    gfx::RenderPipeline pipeline;         // "cell overlay"
    gfx::Buffer camera;                   // "cell overlay camera": the view-projection
    gfx::BindGroup camera_group;          // "cell overlay camera"
    gfx::BindGroupLayout texture_layout;  // "cell overlay texture"
    gfx::Sampler sampler;                 // "cell overlay"
    // The strip ("Terrain/Selection") and its bind group, made on the first
    // frame that has both vertices and a strip image, then kept.
    std::optional<gfx::GpuTexture> texture;
    gfx::BindGroup texture_group;
    // This frame's vertices; none when nothing is marked.
    gfx::Buffer vertices;
    std::uint64_t vertex_bytes = 0;
    std::uint32_t vertex_count = 0;
    // A strip image that cannot be a texture (its pixels do not fill its
    // size, or the size is 0 or past the device's limit) is refused once,
    // with a warning, and the overlay is not drawn.
    bool strip_refused = false;
};

// The pipeline at the scene's sample count, its layouts, sampler and camera
// buffer; no strip texture and no vertices yet.
CellOverlay create_cell_overlay_pipeline(gfx::Device& device, std::uint32_t samples);

// Every frame that draws the world, before the draw: drops last frame's
// vertex buffer; with vertices, makes the strip texture once (when the
// image is there), uploads the vertices and writes the view-projection.
void update_cell_overlay(CellOverlay& overlay, gfx::Device& device, gfx::Queue& queue,
                         std::span<const CellOverlayVertex> vertices, const std::optional<DecodedImage>& strip,
                         const gfx::Mat4& view_proj);

// Records the "cell overlay" pass into the scene's colour and depth views
// when this frame has vertices and the strip texture exists; returns
// whether it did.
bool draw_cell_overlay(const CellOverlay& overlay, gfx::CommandEncoder& encoder, const gfx::TextureView& colour,
                       const gfx::TextureView& depth);

}  // namespace hm::app
