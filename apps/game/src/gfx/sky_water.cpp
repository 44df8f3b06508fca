// The world's sky, water and decals on the GPU: their meshes, textures and
// bind groups made from the view's scene geometry, the water's bind groups
// over the render targets, and the recording of their draws.
#include <algorithm>
#include <cstring>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/core/byte_reader.hpp"
#include "hm/core/log_guard.hpp"
#include "logs.hpp"

namespace hm::app {
namespace {

// A buffer holding the bytes, sized up to whole words (a buffer written at
// creation must be); the few bytes past them are zero and never drawn.
gfx::Buffer buffer_of(gfx::Device& device, const char* label, gfx::BufferUsage usage, std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = (std::uint64_t{bytes.size()} + 3) / 4 * 4;
    gfx::Buffer b = device.create_buffer({label, size, usage, true});
    if (auto range = b.mapped_range_mut(); range && !bytes.empty()) std::memcpy(range->data(), bytes.data(), bytes.size());
    b.unmap();
    return b;
}

// A cube of 1 × 1 texels, never written: it reads as zeros.
gfx::GpuTexture blank_cube(gfx::Device& device, const char* label) {
    gfx::TextureDescriptor d;
    d.label = label;
    d.size = {1, 1, 6};
    d.format = gfx::TextureFormat::Rgba8Unorm;
    d.usage = gfx::TextureUsage::TextureBinding;
    gfx::GpuTexture t;
    t.texture = device.create_texture(d);
    gfx::TextureViewDescriptor v;
    v.dimension = gfx::TextureViewDimension::Cube;
    t.view = t.texture.create_view(v);
    t.size = d.size;
    t.format = d.format;
    t.usage = d.usage;
    return t;
}

gfx::GpuTexture texture_or(gfx::Device& device, gfx::Queue& queue, const char* label, const SharedImage& image,
                           const gfx::GpuTexture& fallback) {
    if (!image) return fallback;
    auto t = gfx::create_texture_from_pixels(device, queue, label, *image);
    return t ? std::move(*t) : fallback;
}

std::optional<GpuSky> create_sky(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, const SceneAsset& asset) {
    auto cube = gfx::create_cube_texture(device, queue, "sky", asset.image);
    if (!cube) return std::nullopt;
    GpuSky sky;
    sky.model = device.create_buffer({"sky model", 64, gfx::BufferUsage::Uniform | gfx::BufferUsage::CopyDst, false});
    sky.group = device.create_bind_group(
        {"sky", s.pipelines.sky_layout, {{0, cube->view}, {1, s.clamp_s}, {2, gfx::BufferBinding{sky.model, 0, {}}}}});
    sky.vertices = buffer_of(device, "sky vertices", gfx::BufferUsage::Vertex, asset.vertex_bytes);
    sky.vertex_bytes = asset.vertex_bytes.size();
    sky.indices = buffer_of(device, "sky indices", gfx::BufferUsage::Index, asset.index_bytes);
    sky.index_bytes = asset.index_bytes.size();
    sky.index_count = asset.index_count;
    return sky;
}

// A segment that draws must lie inside the water's buffers, and its indices
// (which count from its own first vertex) inside its own vertices: anything
// else would have the draw read past what was bound.
bool segment_fits(const WaterSegment& w, std::span<const std::uint8_t> vertices, std::span<const std::uint8_t> indices) {
    if (w.vertex_count <= 0 || w.index_count <= 0) return true;  // never drawn
    if (w.first_vertex < 0 || w.first_index < 0) return false;
    const std::uint64_t vertex_end = (std::uint64_t(w.first_vertex) + std::uint64_t(w.vertex_count)) * kWaterVertexBytes;
    const std::uint64_t index_end = std::uint64_t(w.first_index) + std::uint64_t(w.index_count);
    if (vertex_end > vertices.size() || index_end * 2 > indices.size()) return false;
    for (std::uint64_t i = std::uint64_t(w.first_index); i < index_end; ++i) {
        if (core::load_u16le(indices.data() + 2 * i) >= std::uint64_t(w.vertex_count)) return false;
    }
    return true;
}

std::vector<WaterSegment> segments_that_fit(const std::vector<WaterSegment>& list, const SceneWater& water,
                                            std::size_t& dropped) {
    std::vector<WaterSegment> out;
    out.reserve(list.size());
    for (const auto& w : list) {
        if (segment_fits(w, water.vertex_bytes, water.index_bytes)) {
            out.push_back(w);
        } else {
            ++dropped;
        }
    }
    return out;
}

GpuWater create_water(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, const SceneWater& water,
                      const std::string& scene) {
    GpuWater w;
    std::optional<gfx::GpuTexture> highlight;
    if (water.highlight_cube) highlight = gfx::create_cube_texture(device, queue, "highlight", *water.highlight_cube);
    w.highlight = highlight ? std::move(*highlight) : blank_cube(device, "highlight");
    w.vertices = buffer_of(device, "water vertices", gfx::BufferUsage::Vertex, water.vertex_bytes);
    w.vertex_bytes = water.vertex_bytes.size();
    w.indices = buffer_of(device, "water indices", gfx::BufferUsage::Index, water.index_bytes);
    w.index_bytes = water.index_bytes.size();
    std::size_t dropped = 0;
    w.rivers = segments_that_fit(water.rivers, water, dropped);
    w.lakes = segments_that_fit(water.lakes, water, dropped);
    if (dropped > 0) {
        const auto& log = init_log();
        HM_LOG(log, warn, "{}: {} water segments do not fit the water's {} vertices and {} indices; they are not drawn",
               scene, dropped, water.vertex_bytes.size() / kWaterVertexBytes, water.index_bytes.size() / 2);
    }
    w.first = texture_or(device, queue, "water", water.first_image, s.white);
    w.second = texture_or(device, queue, "water", water.second_image, s.white);
    w.height = water.height;
    return w;
}

}  // namespace

gfx::GpuTexture scene_texture_cached(SceneTextureCache& cache, const SharedImage& image) {
    if (!image) return cache.white;
    if (auto it = cache.textures.find(image.get()); it != cache.textures.end()) return it->second.second;
    auto made = gfx::create_texture_from_pixels(cache.device, cache.queue, "scene texture", *image);
    gfx::GpuTexture t = made ? std::move(*made) : cache.white;
    cache.textures.emplace(image.get(), std::pair{image, t});
    return t;
}

std::vector<DecalMesh> create_decal_meshes(std::span<const Decal> decals, SceneTextureCache& cache, gfx::Device& device,
                                           gfx::Queue&, const gfx::BindGroupLayout& layout,
                                           const gfx::Sampler& sampler) {
    std::vector<DecalMesh> out;
    out.reserve(decals.size());
    for (const auto& d : decals) {
        const gfx::GpuTexture diffuse = scene_texture_cached(cache, d.diffuse);
        const gfx::GpuTexture mask = scene_texture_cached(cache, d.mask);
        const gfx::GpuTexture snow = scene_texture_cached(cache, d.snow);
        DecalMesh m;
        m.group = device.create_bind_group(
            {"decal", layout, {{0, diffuse.view}, {1, mask.view}, {2, snow.view}, {3, sampler}}});
        m.vertices = buffer_of(device, "decal vertices", gfx::BufferUsage::Vertex, d.vertex_bytes);
        m.indices = buffer_of(device, "decal indices", gfx::BufferUsage::Index, d.index_bytes);
        m.index_count = d.index_count;
        m.kind = d.kind;
        out.push_back(std::move(m));
    }
    return out;
}

void upload_decals(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, std::span<const Decal> decals) {
    SceneTextureCache cache{device, queue, s.white, {}};
    s.decals = create_decal_meshes(decals, cache, device, queue, s.pipelines.decal_layout, s.wrap);
}

void create_sky_and_water(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, const SceneGeometryView& view) {
    s.sky.reset();
    if (view.sky) s.sky = create_sky(s, device, queue, *view.sky);
    s.water.reset();
    if (view.water) s.water = create_water(s, device, queue, *view.water, view.name);
    upload_decals(s, device, queue, view.decals);
}

void drop_sky_and_water(SceneGeometry& s) {
    s.sky.reset();
    s.water.reset();
    s.decals.clear();
}

void rebuild_water_bind_groups(SceneGeometry& s, gfx::Device& device, const gfx::TextureView& frame_copy,
                               const gfx::TextureView& reflection) {
    if (!s.water) return;
    auto& w = *s.water;
    const auto group = [&](const gfx::GpuTexture& texture) {
        return device.create_bind_group({"water",
                                         s.pipelines.water_layout,
                                         {{0, texture.view},
                                          {1, frame_copy},
                                          {2, reflection},
                                          {3, w.highlight.view},
                                          {4, s.wrap},
                                          {5, s.clamp_s}}});
    };
    w.groups = std::array<gfx::BindGroup, 2>{group(w.first), group(w.second)};
}

gfx::Mat4 sky_transform(const CameraGlobals& camera) {
    const float s = camera.far * 0.9f * 2.0f;
    gfx::Mat4 m = gfx::Mat4::identity();
    m.m[0] = s;
    m.m[5] = s;
    m.m[10] = s;
    m.m[12] = camera.eye.x;
    m.m[13] = camera.eye.y;
    m.m[14] = camera.eye.z - 0.1f * s;
    return m;
}

void ScenePassTarget::set_pipeline(const gfx::RenderPipeline& pipeline) { pass_.set_pipeline(pipeline); }
void ScenePassTarget::set_bind_group(std::uint32_t index, const gfx::BindGroup& group) {
    pass_.set_bind_group(index, group);
}
void ScenePassTarget::set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& buffer, std::uint64_t offset,
                                        std::optional<std::uint64_t> size) {
    pass_.set_vertex_buffer(slot, buffer, offset, size);
}
void ScenePassTarget::set_index_buffer(const gfx::Buffer& buffer) {
    pass_.set_index_buffer(buffer, gfx::IndexFormat::Uint16);
}
void ScenePassTarget::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                                   std::int32_t base_vertex, std::uint32_t first_instance) {
    pass_.draw_indexed(index_count, instance_count, first_index, base_vertex, first_instance);
}

void draw_sky(const SceneGeometry& s, SceneDrawTarget& target, const gfx::BindGroup& globals) {
    if (!s.sky) return;
    const GpuSky& sky = *s.sky;
    target.set_pipeline(s.pipelines.sky);
    target.set_bind_group(0, globals);
    target.set_bind_group(1, sky.group);
    target.set_vertex_buffer(0, sky.vertices, 0, std::nullopt);
    target.set_index_buffer(sky.indices);
    target.draw_indexed(sky.index_count, 1, 0, 0, 0);
}

void draw_water(const SceneGeometry& s, SceneDrawTarget& target, const gfx::BindGroup& globals) {
    if (!s.water || !s.water->groups) return;
    const GpuWater& w = *s.water;
    target.set_bind_group(0, globals);
    target.set_index_buffer(w.indices);
    const auto segments = [&](const std::vector<WaterSegment>& list) {
        for (const auto& seg : list) {
            if (seg.vertex_count <= 0 || seg.index_count <= 0) continue;
            target.set_vertex_buffer(0, w.vertices, std::uint64_t(seg.first_vertex) * kWaterVertexBytes,
                                     std::uint64_t(seg.vertex_count) * kWaterVertexBytes);
            target.draw_indexed(static_cast<std::uint32_t>(seg.index_count), 1, static_cast<std::uint32_t>(seg.first_index),
                                0, 0);
        }
    };
    target.set_pipeline(s.pipelines.river);
    target.set_bind_group(1, (*w.groups)[0]);
    segments(w.rivers);
    target.set_pipeline(s.pipelines.lake);
    target.set_bind_group(1, (*w.groups)[1]);
    segments(w.lakes);
}

void draw_decals(const SceneGeometry& s, SceneDrawTarget& target, const gfx::BindGroup& globals) {
    if (s.decals.empty()) return;
    target.set_bind_group(0, globals);
    std::optional<std::uint8_t> kind;
    for (const auto& d : s.decals) {
        if (kind != d.kind) {
            target.set_pipeline(s.pipelines.decals[std::min<std::size_t>(d.kind, 2)]);
            kind = d.kind;
        }
        target.set_bind_group(1, d.group);
        target.set_vertex_buffer(0, d.vertices, 0, std::nullopt);
        target.set_index_buffer(d.indices);
        target.draw_indexed(d.index_count, 1, 0, 0, 0);
    }
}

std::optional<float> scene_water_height(const GpuRenderer& r) {
    if (!r.scene_geometry.water) return std::nullopt;
    return r.scene_geometry.water->height;
}

void write_sky_transform(GpuRenderer& r, const CameraGlobals& camera) {
    if (!r.scene_geometry.sky) return;
    const gfx::Mat4 m = sky_transform(camera);
    std::array<std::uint8_t, 64> bytes{};
    std::memcpy(bytes.data(), m.m.data(), bytes.size());
    r.queue.write_buffer(r.scene_geometry.sky->model, 0, bytes);
}

void draw_sky(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals) {
    ScenePassTarget t(pass);
    draw_sky(r.scene_geometry, t, globals);
}

void draw_water(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals) {
    ScenePassTarget t(pass);
    draw_water(r.scene_geometry, t, globals);
}

void draw_decals(GpuRenderer& r, gfx::RenderPass& pass, const gfx::BindGroup& globals) {
    ScenePassTarget t(pass);
    draw_decals(r.scene_geometry, t, globals);
}

void create_sky_and_water(GpuRenderer& r, const SceneGeometryView& view) {
    create_sky_and_water(r.scene_geometry, r.device, r.queue, view);
}

void drop_sky_and_water(GpuRenderer& r) { drop_sky_and_water(r.scene_geometry); }

void upload_decals(GpuRenderer& r, std::span<const Decal> decals) {
    upload_decals(r.scene_geometry, r.device, r.queue, decals);
}

void rebuild_water_bind_groups(GpuRenderer& r) {
    rebuild_water_bind_groups(r.scene_geometry, r.device, r.targets.frame_copy.view, r.targets.reflection.view);
}

}  // namespace hm::app
