// The minimap picture and overlay. The picture reuses the frame's terrain
// and water drawing against a private set of targets the size of the map,
// so it costs one render per world, spread as bands of rows over the first
// frames of a large map; the frame that follows each band rewrites the
// globals it overwrote, and the water's bind groups are put back at once.
#include "hm/app/gfx/minimap.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/globals.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/targets.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/gfx/texture/texture.hpp"
#include "logs.hpp"

namespace hm::app {
namespace {

constexpr gfx::Color kMinimapClear{1.0, 0.0, 1.0, 1.0};
// The terrain cells drawn into the picture per call: a chunk row of a map of
// 1024 cells, a few tens of milliseconds on a software renderer.
constexpr std::uint32_t kBandCells = 32 * 1024;

gfx::RenderPassDescriptor minimap_pass(const char* label, const gfx::TextureView& colour, gfx::LoadOp load,
                                  const gfx::Color& clear, const gfx::TextureView& depth, gfx::LoadOp depth_load,
                                  gfx::StoreOp depth_store = gfx::StoreOp::Store) {
    gfx::RenderPassDescriptor d;
    d.label = label;
    d.color_attachments.push_back(gfx::RenderPassColorAttachment{colour, std::nullopt, {load, clear, gfx::StoreOp::Store}});
    d.depth_stencil_attachment =
        gfx::RenderPassDepthStencilAttachment{depth, gfx::DepthOps{depth_load, 1.0f, depth_store}, std::nullopt};
    return d;
}

void minimap_resolve(gfx::CommandEncoder& encoder, const gfx::GpuTexture& multisampled, const gfx::GpuTexture& into) {
    gfx::RenderPassDescriptor d;
    d.label = "resolve";
    d.color_attachments.push_back(
        gfx::RenderPassColorAttachment{multisampled.view, into.view, {gfx::LoadOp::Load, {}, gfx::StoreOp::Store}});
    encoder.begin_render_pass(d).end();
}

// The terrain chunks that reach a sample point of picture rows [row0, row1).
// Row r shows world y from n/2 - r - 1 to n/2 - r (one unit a pixel, +y up);
// every sample of a pixel lies at least an eighth of it from its edges, so a
// chunk that only touches the band's edge is left out, and each one left out
// would have drawn nothing the band's scissor lets through.
std::vector<std::uint8_t> band_chunks(std::span<const ChunkBounds> bounds, std::uint32_t n, std::uint32_t row0,
                                      std::uint32_t row1) {
    constexpr float kInset = 1.0f / 16.0f;
    const float top = static_cast<float>(n) * 0.5f - static_cast<float>(row0);
    const float bottom = static_cast<float>(n) * 0.5f - static_cast<float>(row1);
    std::vector<std::uint8_t> out;
    out.reserve(bounds.size());
    for (const ChunkBounds& b : bounds) out.push_back(b[4] > bottom + kInset && b[1] < top - kInset ? 1 : 0);
    return out;
}

// The targets of an n × n picture: those of the last picture when they
// match its size and sample count, else new ones kept for the next.
RenderTargets minimap_targets(GpuRenderer& r, std::uint32_t n) {
    auto& kept = r.minimap.targets;
    const bool fits = kept && kept->scene_width == n && kept->scene_height == n && kept->output_width == n &&
                      kept->output_height == n && kept->depth.sample_count == r.antialias_samples;
    if (!fits) kept = create_render_targets(r.device, n, n, n, n, r.blit.layout, r.blit.sampler, r.antialias_samples);
    return *kept;
}

void start_picture(GpuRenderer& r, const WorldView& view, std::uint32_t n) {
    MinimapBuild b;
    b.size = n;
    b.targets = minimap_targets(r, n);
    // Taken once: the frames drawn between the bands store their own lighting.
    b.camera = minimap_camera(n, r.stored_lighting.value_or(view.lighting));

    gfx::TextureDescriptor desc;
    desc.label = "minimap";
    desc.size = {n, n, 1};
    desc.format = r.output_format;
    desc.usage = gfx::TextureUsage::CopySrc | gfx::TextureUsage::TextureBinding | gfx::TextureUsage::RenderAttachment;
    b.picture.texture = r.device.create_texture(desc);
    b.picture.view = b.picture.texture ? b.picture.texture.create_view() : gfx::TextureView{};
    b.picture.size = desc.size;
    b.picture.format = desc.format;
    b.picture.usage = desc.usage;
    r.minimap.build = std::move(b);
}

// Draws the next `rows` rows of the picture's terrain, the first band
// clearing the targets; after the last band come the water, the copy into
// the picture and its UI slot. Each band is its own submission, so a large
// map spreads its terrain over several frames; the frame that follows a
// band rewrites the globals it overwrote.
void draw_picture_band(GpuRenderer& r, std::uint32_t rows) {
    MinimapBuild& b = *r.minimap.build;
    const std::uint32_t n = b.size;
    RenderTargets& t = b.targets;
    const bool msaa = r.antialias_samples > 1;
    // Without a stored matrix the packing turns sun shadows off; the next
    // frame fits a new one.
    r.shadow.matrix.reset();
    write_globals(r, r.globals.globals, b.camera, false, 0.0f);
    const std::optional<float> water = scene_water_height(r);
    if (water) write_globals(r, r.globals.reflection, b.camera, true, *water);

    const bool first = b.rows_done == 0;
    const std::uint32_t row0 = b.rows_done;
    const std::uint32_t row1 = n - row0 > rows ? row0 + rows : n;
    const bool last = row1 == n;
    if (last) rebuild_water_bind_groups(r.scene_geometry, r.device, t.frame_copy.view, t.reflection.view);

    auto encoder = r.device.create_command_encoder();
    const gfx::TextureView& scene_colour = msaa ? t.scene_ms->view : t.scene.view;
    if (first && water) {
        encoder
            .begin_render_pass(minimap_pass("minimap reflection", msaa ? t.reflection_ms->view : t.reflection.view,
                                       gfx::LoadOp::Clear, {0.0, 0.0, 0.0, 1.0}, t.reflection_depth.view,
                                       gfx::LoadOp::Clear))
            .end();
        if (msaa) minimap_resolve(encoder, *t.reflection_ms, t.reflection);
    }
    {
        const gfx::LoadOp load = first ? gfx::LoadOp::Clear : gfx::LoadOp::Load;
        auto pass = encoder.begin_render_pass(
            minimap_pass("minimap", scene_colour, load, kMinimapClear, t.depth.view, load));
        if (first && last) {
            draw_terrain(r, pass, r.globals.globals_group, r.terrain.terrain, kNoCulling);
        } else if (r.scene.terrain) {
            pass.set_scissor_rect(0, row0, n, row1 - row0);
            const auto chunks = band_chunks(r.scene.terrain->bounds, n, row0, row1);
            draw_terrain_chunks(r, pass, r.globals.globals_group, r.terrain.terrain, chunks);
        }
    }
    b.rows_done = row1;
    if (!last) {
        submit_encoder(r.queue, encoder.finish());
        return;
    }
    if (msaa) minimap_resolve(encoder, *t.scene_ms, t.scene);
    if (water) {
        encoder.copy_texture_to_texture({t.scene.texture, 0, {}, gfx::TextureAspect::All},
                                        {t.frame_copy.texture, 0, {}, gfx::TextureAspect::All}, {n, n, 1});
        {
            auto pass = encoder.begin_render_pass(
                minimap_pass("minimap water", scene_colour, gfx::LoadOp::Load, {}, t.depth.view, gfx::LoadOp::Load));
            draw_water(r, pass, r.globals.globals_group);
        }
        if (msaa) minimap_resolve(encoder, *t.scene_ms, t.scene);
    }
    {
        auto pass = encoder.begin_render_pass(minimap_pass("minimap blit", b.picture.view, gfx::LoadOp::Clear, kMinimapClear,
                                                      t.screen_depth.view, gfx::LoadOp::Clear, gfx::StoreOp::Discard));
        pass.set_pipeline(r.blit.pipeline);
        pass.set_bind_group(0, t.blit_group);
        pass.draw(3, 1, 0, 0);
    }
    submit_encoder(r.queue, encoder.finish());
    rebuild_water_bind_groups(r);
    gfx::insert_ui_slot(r.ui, r.device, gfx::kUiSlotMinimap, b.picture.view);
    r.minimap.picture = std::move(b.picture);
    r.minimap.build.reset();
}

// A new overlay of the size already uploaded goes into the same texture, its
// changed rows only: the town changes a few cells at a time, and a map of
// 1024 cells a side would otherwise send 4 MB each time.
void upload_overlay(GpuRenderer& r, const MinimapSource& source) {
    MinimapState& m = r.minimap;
    if (source.version == m.overlay_version) return;
    // Remembered even when refused, so that a bad overlay warns once and a
    // later version is tried again.
    m.overlay_version = source.version;
    const std::uint32_t n = source.size;
    const std::size_t row = std::size_t{n} * 4;
    const std::size_t want = row * n;
    if (n == 0 || source.pixels.size() != want) {
        frame_log()->warn("minimap overlay of {} bytes for size {} (wants {}); not shown", source.pixels.size(), n, want);
        return;
    }
    if (m.overlay && m.overlay->size.width == n && m.overlay->size.height == n && m.overlay_pixels.size() == want) {
        const auto same_row = [&](std::size_t y) {
            return std::memcmp(source.pixels.data() + y * row, m.overlay_pixels.data() + y * row, row) == 0;
        };
        std::size_t first = 0;
        while (first < n && same_row(first)) ++first;
        if (first == n) return;
        std::size_t end = n;
        while (end > first + 1 && same_row(end - 1)) --end;
        const auto rows = static_cast<std::uint32_t>(end - first);
        gfx::ImageDataLayout layout;
        layout.bytes_per_row = static_cast<std::uint32_t>(row);
        layout.rows_per_image = rows;
        r.queue.write_texture({m.overlay->texture, 0, {0, static_cast<std::uint32_t>(first), 0}, gfx::TextureAspect::All},
                              std::span(source.pixels).subspan(first * row, rows * row), layout, {n, rows, 1});
        std::copy(source.pixels.begin() + static_cast<std::ptrdiff_t>(first * row),
                  source.pixels.begin() + static_cast<std::ptrdiff_t>(end * row),
                  m.overlay_pixels.begin() + static_cast<std::ptrdiff_t>(first * row));
        return;
    }
    const std::vector<std::vector<std::uint8_t>> levels{source.pixels};
    gfx::GpuTexture overlay = gfx::create_texture_2d(r.device, r.queue, "minimap overlay", n, n, levels, 1,
                                                     gfx::TextureFormat::Rgba8Unorm);
    gfx::insert_ui_slot(r.ui, r.device, gfx::kUiSlotMinimapOverlay, overlay.view);
    m.overlay = std::move(overlay);
    m.overlay_pixels = source.pixels;
}

}  // namespace

CameraGlobals minimap_camera(std::uint32_t n, const Lighting& lighting) {
    CameraGlobals c;
    const float s = 2.0f / static_cast<float>(n == 0 ? 1 : n);
    c.view_proj = gfx::Mat4{};
    c.view_proj.m = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, -1.0f / 512.0f, 0, 0, 0, 0.1953125f, 1};
    c.lighting.season = {0.0f, 0.0f, 1.0f, 0.0f};
    c.lighting.sun_dir = lighting.sun_dir;
    c.lighting.light_colour = lighting.light_colour;
    c.lighting.ambient_colour = lighting.ambient_colour;
    c.lighting.fog_colour = {1.0f, 1.0f, 1.0f};
    c.lighting.fog_max = lighting.fog_max;
    c.lighting.fog_start = 1000.0f;
    c.lighting.fog_end = 1001.0f;
    c.eye = {0.0f, 0.0f, 100.0f};
    c.far = 512.0f;
    c.right = {1.0f, 0.0f, 0.0f};
    c.forward = {0.0f, 0.0f, -1.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.time = 0.0f;
    c.h_fov = c.v_fov = c.near = 0.0f;
    return c;
}

std::vector<std::string> minimap_pass_labels(bool water, bool antialias) {
    std::vector<std::string> out;
    if (water) {
        out.emplace_back("minimap reflection");
        if (antialias) out.emplace_back("resolve");
    }
    out.emplace_back("minimap");
    if (antialias) out.emplace_back("resolve");
    if (water) {
        out.emplace_back("minimap water");
        if (antialias) out.emplace_back("resolve");
    }
    out.emplace_back("minimap blit");
    return out;
}

std::uint32_t minimap_band_rows(std::uint32_t n) {
    if (n == 0) return 1;
    return std::clamp<std::uint32_t>(kBandCells / n, 1, n);
}

void render_minimap(GpuRenderer& r, const WorldView& view) {
    if (!view.minimap_source) return;
    render_minimap(r, view, minimap_band_rows(view.minimap_source->size));
}

void render_minimap(GpuRenderer& r, const WorldView& view, std::uint32_t rows_per_call) {
    if (!view.minimap_source) return;
    const MinimapSource& source = *view.minimap_source;
    const std::uint32_t n = source.size;
    if (!r.minimap.picture && r.scene.terrain && n > 0) {
        if (!r.minimap.build || r.minimap.build->size != n) start_picture(r, view, n);
        draw_picture_band(r, std::max<std::uint32_t>(rows_per_call, 1));
    }
    upload_overlay(r, source);
}

void forget_minimap(GpuRenderer& r) {
    std::optional<RenderTargets> targets = std::move(r.minimap.targets);
    r.minimap = MinimapState{};
    r.minimap.targets = std::move(targets);
    // The UI's slots would keep showing the old world's textures until the
    // new ones are whole; an empty slot is not drawn.
    r.ui.texture_cache.erase(gfx::Slot{gfx::kUiSlotMinimap});
    r.ui.texture_cache.erase(gfx::Slot{gfx::kUiSlotMinimapOverlay});
}

void finish_minimap_picture(GpuRenderer& r) {
    if (r.minimap.build) draw_picture_band(r, r.minimap.build->size);
}

}  // namespace hm::app
