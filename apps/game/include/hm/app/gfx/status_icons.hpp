// Status icons: the icons of each entity's set status bits, stacked above it
// on quads that face the camera, one batch (and one draw) per icon sheet,
// drawn in the "status icons" pass after the cell overlay.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "hm/app/view/camera.hpp"
#include "hm/app/view/markers.hpp"
#include "hm/gfx/gpu/gpu.hpp"

namespace hm::app {

// The player's settings of the Game section that the draw step copies in
// every frame.
struct StatusIconSettings {
    std::int32_t opacity = 100;  // percent; taken within 0 .. 100
    std::int32_t scale = 100;    // percent; taken within 0 .. 1,000
    bool enabled = true;
};

inline constexpr std::uint64_t kStatusIconCameraBytes = 80;

// Position, then texture coordinate: 20 bytes.
struct StatusIconVertex {
    std::array<float, 3> p{};
    std::array<float, 2> uv{};
    bool operator==(const StatusIconVertex&) const = default;
};
static_assert(sizeof(StatusIconVertex) == 20, "the status icons' vertex stride");

struct StatusIconBatch {
    std::string sheet;
    gfx::Buffer vertices;  // "status icons"
    std::uint32_t count = 0;
};

struct StatusIconRenderer {
    std::vector<StatusIconBatch> batches;  // this frame's, in sheet name order
    gfx::RenderPipeline pipeline;          // "status icons"
    gfx::Buffer camera;                    // "status icons camera": view-projection and colour
    gfx::BindGroup camera_group;
    gfx::BindGroupLayout sheet_layout;  // "status icons sheet"
    gfx::Sampler sampler;               // "status icons"
    // A sheet's bind group (labelled with its name), made the first time it
    // has icons to draw and then kept. A sheet whose image cannot be a
    // texture keeps an empty group: warned about once, never drawn.
    std::map<std::string, gfx::BindGroup> sheet_groups;
};

StatusIconRenderer create_status_icon_pipeline(gfx::Device& device, std::uint32_t samples);

// The quads of the icons, one vertex list per sheet that has any, by name.
// An instance without bits, or whose sheet is not in `sheets`, adds nothing;
// so do bits past the sheet's icons or past bit 31. With the size mode set,
// the size is taken as a share of the screen's width at the instance; an
// instance where that share cannot be had (at the eye) adds nothing.
std::map<std::string, std::vector<StatusIconVertex>> status_icon_vertices(
    std::span<const StatusIconInstance> instances, const std::map<std::string, StatusIconSheet>& sheets,
    const CameraGlobals& camera, const StatusIconSettings& settings);

// The "status icons camera" record: the view-projection, then the colour
// white with the opacity as alpha.
std::array<std::uint8_t, kStatusIconCameraBytes> status_icon_camera_bytes(const gfx::Mat4& view_proj,
                                                                          const StatusIconSettings& settings);

// Every frame that draws the world: drops last frame's batches and, while
// the icons are enabled, builds this frame's (making each sheet's texture
// the first time it is used) and writes the camera record.
void build_status_icons(StatusIconRenderer& icons, gfx::Device& device, gfx::Queue& queue,
                        std::span<const StatusIconInstance> instances,
                        const std::map<std::string, StatusIconSheet>& sheets, const CameraGlobals& camera,
                        const StatusIconSettings& settings);

// Records the "status icons" pass into the scene's colour and depth views
// when there is a batch; returns whether it did.
bool draw_status_icons(const StatusIconRenderer& icons, gfx::CommandEncoder& encoder, const gfx::TextureView& colour,
                       const gfx::TextureView& depth);

}  // namespace hm::app
