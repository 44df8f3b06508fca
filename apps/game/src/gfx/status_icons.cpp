// Status icons on the GPU: billboards built on the CPU each frame from the
// camera's axes, one vertex buffer and one draw per sheet, sheet textures
// made once.
#include "hm/app/gfx/status_icons.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/targets.hpp"
#include "logs.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace status_icons_impl {
namespace {

// Turns the status bits of scene instances into camera-facing quads and draws them blended over a
// colour target that already holds the scene. After create_status_icon_pipeline has made the
// lasting objects, build_status_icons must run before draw_status_icons in a frame, since it
// replaces the batches and the camera uniform that the draw uses. Both go through
// StatusIconRenderer, whose sheet_groups cache is filled by the build and looked up by the draw,
// with an empty group standing for an unusable sheet. The vertex and uniform contents come from
// two functions that touch no GPU object.
gfx::BlendState icon_blending() {
    // Colour is weighted by the icon's alpha, while the alpha channel adds up coverage: an alpha
    // of 0.5 over 0.5 leaves 0.5 + 0.5 * (1 - 0.5) = 0.75.
    return {{gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add},
            {gfx::BlendFactor::One, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add}};
}

// A hand-edited settings file must not make icons of endless size or of a
// negative alpha.
float scale_percent(const StatusIconSettings& s) { return static_cast<float>(std::clamp(s.scale, 0, 1000)); }
// Out of range values go to the nearest end, so 250 acts as 100 and -5 as 0;
// status_icon_camera_bytes then divides by 100.
float opacity_percent(const StatusIconSettings& s) { return static_cast<float>(std::clamp(s.opacity, 0, 100)); }

// Appends two triangles, six vertices, as the draw uses no index buffer. r and u are half extents,
// so the quad spans twice their length around c.
void push_quad(std::vector<StatusIconVertex>& out, gfx::Vec3 c, gfx::Vec3 r, gfx::Vec3 u,
               const std::array<float, 4>& rect) {
    const auto at = [&](gfx::Vec3 p, float s, float t) { out.push_back({{p.x, p.y, p.z}, {s, t}}); };
    // The rect holds two opposite corners: the first pair goes to the upper left of the quad, the
    // second to the lower right.
    const auto [u0, v0, u1, v1] = rect;
    at(c - r + u, u0, v0);
    at(c + r + u, u1, v0);
    at(c + r - u, u1, v1);
    at(c - r + u, u0, v0);
    at(c + r - u, u1, v1);
    at(c - r - u, u0, v1);
}

// Why a sheet's image cannot be a texture; empty when it can.
std::string sheet_problem(const StatusIconSheet& sheet, std::uint32_t max_side) {
    // Checked before the byte count, so an empty image is refused here even though its zero bytes
    // would match zero texels.
    if (sheet.width == 0 || sheet.height == 0 || sheet.width > max_side || sheet.height > max_side) {
        return "a sheet of " + std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
               " texels cannot be made";
    }
    // Four bytes per texel, so 64 x 64 needs exactly 16384. The product is widened to 64 bits
    // first, because two large sides times four can overflow 32 bits.
    if (sheet.pixels.size() != std::uint64_t{sheet.width} * sheet.height * 4) {
        return "a sheet of " + std::to_string(sheet.pixels.size()) + " bytes does not hold " +
               std::to_string(sheet.width) + " x " + std::to_string(sheet.height) + " texels";
    }
    return {};
}

// Finds or makes the bind group for a sheet. The name alone is the key: new pixels under a known
// name are not uploaded while its entry remains.
const gfx::BindGroup& sheet_group(StatusIconRenderer& icons, gfx::Device& device, gfx::Queue& queue,
                                  const std::string& name, const StatusIconSheet& sheet) {
    if (const auto found = icons.sheet_groups.find(name); found != icons.sheet_groups.end()) return found->second;
    gfx::BindGroup group;
    if (const std::string problem = sheet_problem(sheet, device.limits().max_texture_dimension_2d); !problem.empty()) {
        const auto& log = frame_log();
        HM_LOG(log, warn, "{}: {}", name, problem);
    } else {
        // One level only, with no smaller mips. The sRGB format makes sampling return linear
        // colour values.
        const std::vector<std::vector<std::uint8_t>> level = {sheet.pixels};
        const gfx::GpuTexture texture = gfx::create_texture_2d(device, queue, name, sheet.width, sheet.height, level, 1,
                                                               gfx::TextureFormat::Rgba8UnormSrgb);
        group = device.create_bind_group({name, icons.sheet_layout, {{0, texture.view}, {1, icons.sampler}}});
    }
    // A refused sheet is stored too, as an empty group, so its warning is logged once instead of
    // on each frame.
    return icons.sheet_groups.emplace(name, std::move(group)).first->second;
}

}  // namespace
}  // namespace status_icons_impl

using namespace status_icons_impl;

// The sample count must match the colour and depth views later passed to draw_status_icons, or the
// pipeline does not fit the pass.
StatusIconRenderer create_status_icon_pipeline(gfx::Device& device, std::uint32_t samples) {
    StatusIconRenderer s;
    const auto camera_layout = device.create_bind_group_layout(
        {"status icons camera",
         {{0, gfx::ShaderStage::Vertex | gfx::ShaderStage::Fragment,
           gfx::BufferBindingLayout{false, kStatusIconCameraBytes}}}});
    gfx::TextureBindingLayout sheet;
    sheet.sampler = 1;
    s.sheet_layout = device.create_bind_group_layout(
        {"status icons sheet",
         {{0, gfx::ShaderStage::Fragment, sheet}, {1, gfx::ShaderStage::Fragment, gfx::SamplerBindingLayout{}}}});
    s.camera = device.create_buffer(
        {"status icons camera", kStatusIconCameraBytes, gfx::BufferUsage::Uniform | gfx::BufferUsage::CopyDst, false});
    s.camera_group = device.create_bind_group(
        {"status icons camera", camera_layout, {{0, gfx::BufferBinding{s.camera, 0, std::nullopt}}}});
    // The order of the layouts fixes the group numbers: camera is group 0 and sheet is group 1, as
    // draw_status_icons binds them.
    const auto layout = device.create_pipeline_layout({"status icons", {camera_layout, s.sheet_layout}});
    const auto module = device.create_shader_module({"status icons", std::string(shader_text("status_icons"))});

    gfx::RenderPipelineDescriptor d;
    d.label = "status icons";
    d.layout = layout;
    // The stride of 20 bytes is three position floats at offset 0 and two texture floats at offset
    // 12. It must stay equal to the size of StatusIconVertex, whose array is copied into the
    // buffer as raw bytes.
    d.vertex = {module,
                "vs",
                {{20,
                  gfx::VertexStepMode::Vertex,
                  {{gfx::VertexFormat::Float32x3, 0, 0}, {gfx::VertexFormat::Float32x2, 12, 1}}}}};
    d.primitive.topology = gfx::PrimitiveTopology::TriangleList;
    d.primitive.front_face = gfx::FrontFace::Ccw;
    // Tested against the scene without writing: icons hide behind nearer
    // geometry, and overlapping icons blend in draw order.
    d.depth_stencil = read_only_depth_state();
    d.multisample = {samples, ~0ull, false};
    d.fragment = gfx::FragmentState{module, "fs", {{gfx::TextureFormat::Rgba8Unorm, icon_blending(), gfx::ColorWrites::All}}};
    s.pipeline = device.create_render_pipeline(d);

    s.sampler = device.create_sampler(clamped_linear_sampler_descriptor("status icons"));
    return s;
}

// Groups vertices by sheet name. Within a sheet they keep the order of the instances; the sheets
// themselves come out in name order, and that is the order in which overlapping icons blend.
std::map<std::string, std::vector<StatusIconVertex>> status_icon_vertices(
    std::span<const StatusIconInstance> instances, const std::map<std::string, StatusIconSheet>& sheets,
    const CameraGlobals& camera, const StatusIconSettings& settings) {
    std::map<std::string, std::vector<StatusIconVertex>> out;
    if (sheets.empty()) return out;
    const float scale = scale_percent(settings);
    const gfx::Mat4& vp = camera.view_proj;
    const gfx::Vec3 right = camera.right, up = camera.up;
    for (const StatusIconInstance& icon : instances) {
        if (icon.bits == 0) continue;
        const auto sheet = sheets.find(icon.sheet);
        if (sheet == sheets.end()) continue;
        float s = icon.size;
        if (icon.size_mode != 0) {
            // The change of normalised x across one world unit to the right
            // at the instance: the icon keeps its share of the screen.
            const gfx::Vec4 a = vp * gfx::Vec4{icon.position.x, icon.position.y, icon.position.z, 1.0f};
            const gfx::Vec3 q = icon.position + right;
            const gfx::Vec4 b = vp * gfx::Vec4{q.x, q.y, q.z, 1.0f};
            // If one world unit covers 0.05 of normalised x, a size of 0.1 gives 0.1 / 0.05 = 2
            // world units.
            s = icon.size / std::abs(a.x / a.w - b.x / b.w);
            // A unit that covers no width on screen divides by zero; the infinite or NaN size must
            // not reach the vertices.
            if (!std::isfinite(s)) continue;
        }
        // v is the full side and h the half: a size of 2 at a scale of 150 gives v = 3 and h =
        // 1.5.
        const float v = s * scale * 0.01f;
        const float h = v / 2.0f;
        // Bit k selects rect k, so bits beyond the sheet's rects show nothing, and the cap of 32
        // bounds the shift below.
        const std::size_t shown = std::min<std::size_t>(32, sheet->second.icon_rects.size());
        // The first centre is raised by half an icon along world z, so the icon stands on the
        // position instead of being centred on it. Later icons step along the camera's up axis.
        gfx::Vec3 offset{0.0f, 0.0f, h};
        for (std::size_t k = 0; k < shown; ++k) {
            if ((icon.bits >> k & 1u) == 0) continue;
            push_quad(out[icon.sheet], icon.position + offset, right * h, up * h, sheet->second.icon_rects[k]);
            // The next icon shown stacks one icon higher: no gap for bits
            // that are clear.
            offset = offset + up * v;
        }
    }
    return out;
}

// Packs the uniform block: the matrix in floats 0 to 15, ones in 16 to 18 and the opacity as a
// fraction in 19, so 75 percent becomes 0.75. The order has to match what the shader reads.
std::array<std::uint8_t, kStatusIconCameraBytes> status_icon_camera_bytes(const gfx::Mat4& view_proj,
                                                                          const StatusIconSettings& settings) {
    std::array<float, kStatusIconCameraBytes / 4> f{};
    std::copy(view_proj.m.begin(), view_proj.m.end(), f.begin());
    f[16] = f[17] = f[18] = 1.0f;
    f[19] = opacity_percent(settings) / 100.0f;
    std::array<std::uint8_t, kStatusIconCameraBytes> out{};
    std::memcpy(out.data(), f.data(), out.size());
    return out;
}

void build_status_icons(StatusIconRenderer& icons, gfx::Device& device, gfx::Queue& queue,
                        std::span<const StatusIconInstance> instances,
                        const std::map<std::string, StatusIconSheet>& sheets, const CameraGlobals& camera,
                        const StatusIconSettings& settings) {
    // Cleared before the enabled test, so that switching icons off also drops the batches of the
    // last build.
    icons.batches.clear();
    if (!settings.enabled) return;
    for (const auto& [name, list] : status_icon_vertices(instances, sheets, camera, settings)) {
        if (list.empty()) continue;
        // The lookup with at() cannot miss, since status_icon_vertices emits only names it found
        // in the same map.
        if (!sheet_group(icons, device, queue, name, sheets.at(name))) continue;
        const std::uint64_t bytes = list.size() * sizeof(StatusIconVertex);
        // A list too large for one buffer is left out whole; it is not split over several draws.
        if (bytes > device.limits().max_buffer_size) continue;
        StatusIconBatch batch{name, device.create_buffer({"status icons", bytes, gfx::BufferUsage::Vertex, true}),
                              static_cast<std::uint32_t>(list.size())};
        // The buffer is filled through its mapping and must be unmapped before a draw may use it.
        if (auto range = batch.vertices.mapped_range_mut()) std::memcpy(range->data(), list.data(), bytes);
        batch.vertices.unmap();
        icons.batches.push_back(std::move(batch));
    }
    queue.write_buffer(icons.camera, 0, status_icon_camera_bytes(camera.view_proj, settings));
}

// Returns false when no pass was recorded. Otherwise the pass loads and keeps both attachments, so
// it has to come after the scene has been drawn into them.
bool draw_status_icons(const StatusIconRenderer& icons, gfx::CommandEncoder& encoder, const gfx::TextureView& colour,
                       const gfx::TextureView& depth) {
    if (icons.batches.empty()) return false;
    auto pass = encoder.begin_render_pass(overlay_pass_descriptor("status icons", colour, depth));
    pass.set_pipeline(icons.pipeline);
    pass.set_bind_group(0, icons.camera_group);
    for (const StatusIconBatch& batch : icons.batches) {
        const auto group = icons.sheet_groups.find(batch.sheet);
        if (group == icons.sheet_groups.end() || !group->second) continue;
        pass.set_bind_group(1, group->second);
        pass.set_vertex_buffer(0, batch.vertices);
        pass.draw(batch.count, 1, 0, 0);
    }
    return true;
}

}  // namespace hm::app
