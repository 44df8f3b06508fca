// The cell overlay's pipeline, its strip texture made once, the vertices
// uploaded each frame, and its pass after the selection outline.
#include "hm/app/gfx/cell_overlay.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/targets.hpp"
#include "logs.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace cell_overlay_impl {
namespace {

// Draws a list of textured triangles over the scene, blended and tested against its depth.
// create_cell_overlay_pipeline makes what stays the same between frames; after that,
// update_cell_overlay has to run before draw_cell_overlay in each frame. The update drops the
// previous vertex buffer first, so a frame with nothing to show leaves the draw nothing to find
// and it records no pass. The strip texture is made by the first update that has both vertices and
// a usable image, and is kept from then on.
constexpr const char* kStripLabel = "Terrain/Selection";

// Alpha uses One for its source so that coverage adds up: 0.5 drawn over 0 stores 0.5, and a
// second layer of 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
gfx::BlendState overlay_blending() {
    return {{gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add},
            {gfx::BlendFactor::One, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add}};
}

// Why an image cannot be the strip texture; empty when it can.
std::string strip_problem(const DecodedImage& image, std::uint32_t max_side) {
    if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
        return "a strip of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " texels cannot be made";
    }
    // Four bytes a texel, so 64 x 16 must come with exactly 4096 bytes. The product is widened to
    // 64 bits before multiplying, so large sides do not wrap.
    if (image.pixels.size() != std::uint64_t{image.width} * image.height * 4) {
        return "a strip of " + std::to_string(image.pixels.size()) + " bytes does not hold " +
               std::to_string(image.width) + " x " + std::to_string(image.height) + " texels";
    }
    return {};
}

}  // namespace
}  // namespace cell_overlay_impl

using namespace cell_overlay_impl;

// The sample count must match that of the colour and depth views later given to draw_cell_overlay.
CellOverlay create_cell_overlay_pipeline(gfx::Device& device, std::uint32_t samples) {
    CellOverlay o;
    const auto camera_layout = device.create_bind_group_layout(
        {"cell overlay camera", {{0, gfx::ShaderStage::Vertex, gfx::BufferBindingLayout{false, kCellOverlayCameraBytes}}}});
    gfx::TextureBindingLayout strip;
    strip.sampler = 1;
    o.texture_layout = device.create_bind_group_layout(
        {"cell overlay texture",
         {{0, gfx::ShaderStage::Fragment, strip}, {1, gfx::ShaderStage::Fragment, gfx::SamplerBindingLayout{}}}});
    // The buffer stays and only its contents are rewritten by each update that has something to
    // draw, so its bind group is made just once.
    o.camera = device.create_buffer(
        {"cell overlay camera", kCellOverlayCameraBytes, gfx::BufferUsage::Uniform | gfx::BufferUsage::CopyDst, false});
    o.camera_group = device.create_bind_group(
        {"cell overlay camera", camera_layout, {{0, gfx::BufferBinding{o.camera, 0, std::nullopt}}}});
    // The order here fixes the group numbers: the camera is group 0 and the texture group 1, as
    // draw_cell_overlay binds them.
    const auto layout = device.create_pipeline_layout({"cell overlay", {camera_layout, o.texture_layout}});
    const auto module = device.create_shader_module({"cell overlay", std::string(shader_text("cell_overlay"))});

    gfx::RenderPipelineDescriptor d;
    d.label = "cell overlay";
    d.layout = layout;
    // The stride of 24 is 12 bytes of three floats, 8 of two floats and 4 normalized bytes.
    // CellOverlayVertex must keep this layout, because its bytes are uploaded unchanged.
    d.vertex = {module,
                "vs",
                {{24,
                  gfx::VertexStepMode::Vertex,
                  {{gfx::VertexFormat::Float32x3, 0, 0},
                   {gfx::VertexFormat::Float32x2, 12, 1},
                   {gfx::VertexFormat::Unorm8x4, 20, 2}}}}};
    d.primitive.topology = gfx::PrimitiveTopology::TriangleList;
    d.primitive.front_face = gfx::FrontFace::Ccw;
    // Less-or-equal against the scene without writing: the overlay, 0.02
    // above the ground, neither flickers on it nor hides what comes after.
    d.depth_stencil = read_only_depth_state();
    d.multisample = {samples, ~0ull, false};
    d.fragment = gfx::FragmentState{module, "fs", {{gfx::TextureFormat::Rgba8Unorm, overlay_blending(), gfx::ColorWrites::All}}};
    o.pipeline = device.create_render_pipeline(d);

    o.sampler = device.create_sampler(clamped_linear_sampler_descriptor("cell overlay"));
    return o;
}

void update_cell_overlay(CellOverlay& overlay, gfx::Device& device, gfx::Queue& queue,
                         std::span<const CellOverlayVertex> vertices, const std::optional<DecodedImage>& strip,
                         const gfx::Mat4& view_proj) {
    // Cleared before any early return, so that no path below can leave an older list to be drawn.
    overlay.vertices = {};
    overlay.vertex_bytes = 0;
    overlay.vertex_count = 0;
    if (vertices.empty()) return;
    if (!overlay.texture_group) {
        // A missing strip is looked for again in the next update, but a refused one is not. Once
        // the texture group exists, the strip argument is no longer read.
        if (!strip || overlay.strip_refused) return;
        if (const std::string problem = strip_problem(*strip, device.limits().max_texture_dimension_2d);
            !problem.empty()) {
            // Remembered so that the same warning is not logged every frame.
            overlay.strip_refused = true;
            const auto& log = frame_log();
            HM_LOG(log, warn, "{}: {}", kStripLabel, problem);
            return;
        }
        const std::vector<std::vector<std::uint8_t>> level = {strip->pixels};
        overlay.texture = gfx::create_texture_2d(device, queue, kStripLabel, strip->width, strip->height, level, 1,
                                                 gfx::TextureFormat::Rgba8UnormSrgb);
        overlay.texture_group = device.create_bind_group(
            {"cell overlay texture", overlay.texture_layout, {{0, overlay.texture->view}, {1, overlay.sampler}}});
    }
    const std::uint64_t bytes = vertices.size() * sizeof(CellOverlayVertex);
    // A list past the largest buffer the device makes is not drawn.
    if (bytes > device.limits().max_buffer_size) return;
    // Created already mapped, so the vertices are written straight into it and it needs no CopyDst
    // usage. It has to be unmapped before a submission uses it.
    overlay.vertices = device.create_buffer({"cell overlay", bytes, gfx::BufferUsage::Vertex, true});
    if (auto range = overlay.vertices.mapped_range_mut()) std::memcpy(range->data(), vertices.data(), bytes);
    overlay.vertices.unmap();
    overlay.vertex_bytes = bytes;
    overlay.vertex_count = static_cast<std::uint32_t>(vertices.size());
    std::array<std::uint8_t, kCellOverlayCameraBytes> camera{};
    // Copies as many bytes as the uniform holds, so kCellOverlayCameraBytes must not exceed the
    // size of the matrix.
    std::memcpy(camera.data(), view_proj.m.data(), camera.size());
    // Queue writes land before the commands of the next submission, so a pass recorded afterwards
    // in the open encoder sees this matrix.
    queue.write_buffer(overlay.camera, 0, camera);
}

// Returns whether a pass was recorded. The pass ends when the local pass object goes out of scope,
// which leaves the encoder free for the next one.
bool draw_cell_overlay(const CellOverlay& overlay, gfx::CommandEncoder& encoder, const gfx::TextureView& colour,
                       const gfx::TextureView& depth) {
    if (!overlay.vertices || !overlay.texture_group) return false;
    auto pass = encoder.begin_render_pass(overlay_pass_descriptor("cell overlay", colour, depth));
    pass.set_pipeline(overlay.pipeline);
    pass.set_bind_group(0, overlay.camera_group);
    pass.set_bind_group(1, overlay.texture_group);
    pass.set_vertex_buffer(0, overlay.vertices);
    pass.draw(overlay.vertex_count, 1, 0, 0);
    return true;
}

}  // namespace hm::app
