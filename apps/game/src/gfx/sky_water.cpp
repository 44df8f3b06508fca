// The world's sky, water and decals on the GPU: their meshes, textures and
// bind groups made from the view's scene geometry, the water's bind groups
// over the render targets, and the recording of their draws.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/core/byte_reader.hpp"
#include "hm/gfx/texture/texture.hpp"
#include "hm/core/log_guard.hpp"
#include "logs.hpp"

namespace hm::app {
namespace {

// A buffer holding the bytes, sized up to whole words (a buffer written at
// creation must be); the few bytes past them are zero and never drawn.
gfx::Buffer buffer_of(gfx::Device& device, const char* label, gfx::BufferUsage usage, std::span<const std::uint8_t> bytes) {
    // For example, 5 bytes give a buffer of 8, and 8 bytes stay 8.
    const std::uint64_t size = (std::uint64_t{bytes.size()} + 3) / 4 * 4;
    // The buffer is created mapped, so the bytes go in without a queue write. It has to be
    // unmapped before the GPU may use it.
    gfx::Buffer b = device.create_buffer({label, size, usage, true});
    if (auto range = b.mapped_range_mut(); range && !bytes.empty()) std::memcpy(range->data(), bytes.data(), bytes.size());
    b.unmap();
    return b;
}

// A cube of 1 × 1 texels, never written: it reads as zeros.
gfx::GpuTexture blank_cube(gfx::Device& device, const char* label) {
    gfx::TextureDescriptor d;
    d.label = label;
    // The six layers are the faces of the cube.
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

// A null image and a failed upload both end in a copy of the fallback. The caller can tell by
// comparing texture handles, as create_water does with the white texture.
gfx::GpuTexture texture_or(gfx::Device& device, gfx::Queue& queue, const char* label, const SharedImage& image,
                           const gfx::GpuTexture& fallback) {
    if (!image) return fallback;
    auto t = gfx::create_texture_from_pixels(device, queue, label, *image);
    return t ? std::move(*t) : fallback;
}

// Without its cube texture there is no sky at all: the caller stores the empty result, and
// draw_sky and write_sky_transform then do nothing.
std::optional<GpuSky> create_sky(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, const SceneAsset& asset) {
    auto cube = gfx::create_cube_texture(device, queue, "sky", asset.image);
    if (!cube) return std::nullopt;
    GpuSky sky;
    // Holds one matrix of sixteen floats. It is not filled here, so write_sky_transform must run
    // before the sky is first drawn.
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
    // The sums are taken in 64 bits, so large 32-bit values cannot wrap round and slip under the
    // limits.
    const std::uint64_t vertex_end = (std::uint64_t(w.first_vertex) + std::uint64_t(w.vertex_count)) * kWaterVertexBytes;
    const std::uint64_t index_end = std::uint64_t(w.first_index) + std::uint64_t(w.index_count);
    // Vertices are compared in bytes, and indices take two bytes each: first_index 6 with 3
    // indices needs 18 bytes. This test must come before the loop, which reads those index bytes.
    if (vertex_end > vertices.size() || index_end * 2 > indices.size()) return false;
    for (std::uint64_t i = std::uint64_t(w.first_index); i < index_end; ++i) {
        if (core::load_u16le(indices.data() + 2 * i) >= std::uint64_t(w.vertex_count)) return false;
    }
    return true;
}

// Keeps the order of the list and adds to the caller's count without resetting it, so one counter
// can serve rivers and lakes. Segments that draw nothing pass and are not counted.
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

// A water vertex's position as the water shader reads it: x and y in 1/48
// cell, z the height × 256.
constexpr float kWaterCellStep = 1.0f / 48.0f;
constexpr float kWaterHeightStep = 1.0f / 256.0f;

// Boxes that together hold each drawing segment's triangles: one for each
// tile of kWaterTileCells cells a side that holds a triangle's first
// corner, grown to hold all its corners. One segment may wind across the
// whole map while the view shows a little of it.
constexpr float kWaterTileCells = 8.0f;

// Reads indices and vertices without bounds checks, so the list must already have gone through
// segments_that_fit with the same bytes.
std::vector<ChunkBounds> segment_boxes(const std::vector<WaterSegment>& list, std::span<const std::uint8_t> vertices,
                                       std::span<const std::uint8_t> indices) {
    std::vector<ChunkBounds> out;
    for (const auto& w : list) {
        if (w.vertex_count <= 0 || w.index_count <= 0) continue;
        const auto corner = [&](std::int32_t k) {
            const std::size_t i = std::size_t(w.first_index) + std::size_t(k);
            const std::size_t vertex = std::size_t(w.first_vertex) + core::load_u16le(indices.data() + 2 * i);
            const std::uint8_t* v = vertices.data() + vertex * kWaterVertexBytes;
            // The cast to a signed 16-bit value has to come before the one to float: the bytes FF
            // FF mean -1, not 65535. An x of 480 comes out as 10 cells.
            const auto coord = [&](int c) { return static_cast<float>(static_cast<std::int16_t>(core::load_u16le(v + 2 * c))); };
            return std::array<float, 3>{coord(0) * kWaterCellStep, coord(1) * kWaterCellStep, coord(2) * kWaterHeightStep};
        };
        std::map<std::pair<float, float>, ChunkBounds> tiles;  // ordered, for the same boxes in the same order
        // Steps through whole triangles and leaves out a remainder of one or two indices: 7
        // indices give the triangles at 0 and 3.
        for (std::int32_t t = 0; t + 2 < w.index_count; t += 3) {
            const std::array<float, 3> first = corner(t);
            // Rounding down, not toward zero, keeps tiles equally wide on both sides of the
            // origin: an x of -1 falls in tile -1, not in tile 0 with an x of 1.
            const std::pair<float, float> tile{std::floor(first[0] / kWaterTileCells), std::floor(first[1] / kWaterTileCells)};
            // A box holds its three minima and then its three maxima. A new one starts as the
            // single point of the first corner, and one already there is left as it is, so the
            // loop below can simply grow either.
            auto [it, fresh] = tiles.try_emplace(tile, ChunkBounds{first[0], first[1], first[2], first[0], first[1], first[2]});
            for (std::int32_t k = 0; k < 3; ++k) {
                const std::array<float, 3> p = corner(t + k);
                for (std::size_t c = 0; c < 3; ++c) {
                    it->second[c] = std::min(it->second[c], p[c]);
                    it->second[c + 3] = std::max(it->second[c + 3], p[c]);
                }
            }
        }
        for (const auto& [tile, box] : tiles) out.push_back(box);
    }
    return out;
}

// The largest |2c - 1| of the green and alpha of any texel of any of the
// image's levels: every filtered lookup lies between texels' values. 1 for
// an image that does not decode (it is drawn as "white").
float ripple_slope(const SharedImage& image) {
    if (!image) return 1.0f;
    const auto levels = gfx::decode_texture_levels(*image);
    if (!levels) return 1.0f;
    int most = 0;
    for (const auto& level : *levels) {
        for (std::size_t i = 0; i + 3 < level.size(); i += 4) {
            // With c as a byte b over 255, |2c - 1| becomes |2b - 255| / 255. So 128 counts as 1,
            // while 0 and 255 both count as the full 255. The division waits until the end, which
            // keeps the search in whole numbers.
            most = std::max({most, std::abs(2 * int{level[i + 1]} - 255), std::abs(2 * int{level[i + 3]} - 255)});
        }
    }
    return static_cast<float>(most) / 255.0f;
}

// Leaves the bind groups unset, because they also need the render targets' views. Until
// rebuild_water_bind_groups has run, draw_water draws nothing.
GpuWater create_water(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, const SceneWater& water,
                      const std::string& scene) {
    GpuWater w;
    std::optional<gfx::GpuTexture> highlight;
    if (water.highlight_cube) highlight = gfx::create_cube_texture(device, queue, "highlight", *water.highlight_cube);
    // The water layout has a cube at binding 3, so a blank one stands in when the scene has none
    // or its upload fails.
    w.highlight = highlight ? std::move(*highlight) : blank_cube(device, "highlight");
    w.vertices = buffer_of(device, "water vertices", gfx::BufferUsage::Vertex, water.vertex_bytes);
    w.vertex_bytes = water.vertex_bytes.size();
    w.indices = buffer_of(device, "water indices", gfx::BufferUsage::Index, water.index_bytes);
    w.index_bytes = water.index_bytes.size();
    std::size_t dropped = 0;
    // Filtering comes before the boxes are made and before anything is drawn, since both use the
    // segments' ranges without checking them again.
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
    w.river_boxes = segment_boxes(w.rivers, water.vertex_bytes, water.index_bytes);
    w.lake_boxes = segment_boxes(w.lakes, water.vertex_bytes, water.index_bytes);
    // Comparing handles also catches an image that decodes but could not be uploaded. The white
    // texture is then what gets drawn, and its slope is 1, the largest there is.
    w.river_slope = w.first.texture == s.white.texture ? 1.0f : ripple_slope(water.first_image);
    w.lake_slope = w.second.texture == s.white.texture ? 1.0f : ripple_slope(water.second_image);
    return w;
}

}  // namespace

gfx::GpuTexture scene_texture_cached(SceneTextureCache& cache, const SharedImage& image) {
    if (!image) return cache.white;
    if (auto it = cache.textures.find(image.get()); it != cache.textures.end()) return it->second.second;
    auto made = gfx::create_texture_from_pixels(cache.device, cache.queue, "scene texture", *image);
    gfx::GpuTexture t = made ? std::move(*made) : cache.white;
    // The key is the image's address, so the entry holds the image as well: while it lives, no
    // other image can turn up at that address. A failed upload is stored as white too, and is not
    // tried again for each decal.
    cache.textures.emplace(image.get(), std::pair{image, t});
    return t;
}

std::vector<DecalMesh> create_decal_meshes(std::span<const Decal> decals, SceneTextureCache& cache, gfx::Device& device,
                                           gfx::Queue&, const gfx::BindGroupLayout& layout,
                                           const gfx::Sampler& sampler) {
    std::vector<DecalMesh> out;
    out.reserve(decals.size());
    for (const auto& d : decals) {
        // Decals that use the same image share one texture. An absent image becomes white, so each
        // of the layout's three texture bindings is filled.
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
    // The cache lasts for this one call, so images are shared among the decals of one upload and
    // not across uploads. The new meshes replace the whole earlier list.
    SceneTextureCache cache{device, queue, s.white, {}};
    s.decals = create_decal_meshes(decals, cache, device, queue, s.pipelines.decal_layout, s.wrap);
}

// Sky and water are cleared first, so a view without them, or a sky whose cube fails, leaves
// nothing of the previous scene behind. The pipelines, samplers and white texture in s must
// already exist. New water has no bind groups yet, so rebuild_water_bind_groups has to follow.
void create_sky_and_water(SceneGeometry& s, gfx::Device& device, gfx::Queue& queue, const SceneGeometryView& view) {
    s.sky.reset();
    if (view.sky) s.sky = create_sky(s, device, queue, *view.sky);
    s.water.reset();
    if (view.water) s.water = create_water(s, device, queue, *view.water, view.name);
    upload_decals(s, device, queue, view.decals);
}

// The pipelines, layouts and samplers are left alone, so another scene can be set up afterwards.
void drop_sky_and_water(SceneGeometry& s) {
    s.sky.reset();
    s.water.reset();
    s.decals.clear();
}

// Bind groups hold on to the views they were made with, so this has to run again whenever the
// water, the frame copy or the reflection is replaced.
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
    // Rivers come first and lakes second; draw_water picks the group by this position.
    w.groups = std::array<gfx::BindGroup, 2>{group(w.first), group(w.second)};
}

// Bounds the texels that the water's bent lookups can read in a target of this size. The visible
// part of each box is projected to the screen, the bounds of all those points are widened by the
// farthest bend, and the result is turned into texels. If the bounds cannot be trusted it returns
// the whole target, and if no water is in view a default rectangle.
TexelRect water_texels_read(const GpuWater& w, const gfx::Mat4& view_proj, float bend, std::uint32_t width,
                            std::uint32_t height) {
    const TexelRect whole{0, 0, width, height};
    const auto planes = frustum_planes(view_proj);
    // The bounds start inside out, so the first point sets all four, and bounds still inside out
    // at the end mean that no point was added.
    double u0 = std::numeric_limits<double>::infinity(), u1 = -u0, v0 = u0, v1 = -u0;
    float slope = 0.0f;
    bool behind = false;
    const auto project = [&](const gfx::Vec4& c) {
        // Past the near plane a point lies in front of the eye; should one
        // not, the water's place on the screen has no bounds.
        if (!(c.w > 1e-6f)) {
            behind = true;
            return;
        }
        // Clip coordinates from -1 to 1 become 0 to 1. The y axis is flipped because texture rows
        // run downwards: y / w of 1 gives a v of 0.
        const double u = 0.5 * c.x / c.w + 0.5, v = -0.5 * c.y / c.w + 0.5;
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    };
    const auto add = [&](const std::vector<ChunkBounds>& boxes, float segment_slope) {
        for (const auto& b : boxes) {
            // A box out of view adds neither bounds nor slope, so rough water elsewhere on the map
            // does not widen the result.
            if (!box_in_frustum(b, planes)) continue;
            slope = std::max(slope, segment_slope);
            // What of the box lies past the near plane (clip z at least 0,
            // where fragments start) is a convex body: its corners are the
            // box's corners there and the points where its edges cross the
            // plane.
            std::array<gfx::Vec4, 8> c{};
            for (std::size_t i = 0; i < 8; ++i) {
                // The three bits of i choose the minimum or maximum of x, y and z: i = 5 takes
                // b[3], b[1] and b[5].
                c[i] = view_proj * gfx::Vec4{b[(i & 1) ? 3 : 0], b[(i & 2) ? 4 : 1], b[(i & 4) ? 5 : 2], 1.0f};
                if (c[i].z >= 0.0f) project(c[i]);
            }
            for (std::size_t i = 0; i < 8; ++i) {
                for (const std::size_t bit : {1u, 2u, 4u}) {
                    // Going from the corner with the bit clear to the one with it set visits each
                    // of the twelve edges once.
                    if ((i & bit) != 0) continue;
                    const gfx::Vec4& p = c[i];
                    const gfx::Vec4& q = c[i | bit];
                    // Ends on the same side have no crossing. Ends on different sides have
                    // different z, so the division below cannot be by zero.
                    if ((p.z < 0.0f) == (q.z < 0.0f)) continue;
                    // With z of -1 and 3 this gives 0.25, a quarter of the way from p to q, where
                    // z is 0.
                    const float t = p.z / (p.z - q.z);
                    project(p + (q + p * -1.0f) * t);
                }
            }
        }
    };
    add(w.river_boxes, w.river_slope);
    add(w.lake_boxes, w.lake_slope);
    // This must come before the next test: points left out of the bounds could make water that is
    // on the screen look absent.
    if (behind || width == 0 || height == 0) return whole;
    if (!(u0 <= u1) || !(v0 <= v1)) return {};
    // The water's fragments lie on the screen; each of the bend's components
    // is the sum of two slopes.
    const double reach = 2.0 * double{bend} * double{slope};
    const auto range = [&](double lo, double hi, std::uint32_t size, std::uint32_t& first, std::uint32_t& count) {
        const double n = size;
        lo = std::clamp(lo, 0.0, 1.0) - reach;
        hi = std::clamp(hi, 0.0, 1.0) + reach;
        // A lookup off the target reads its edge; the filter reads the
        // texels each side of the lookup; one more to spare.
        const auto texel = [n](double c) { return std::clamp(std::floor(c * n - 0.5), 0.0, n - 1.0); };
        // With a size of 100, bounds of 0.25 and 0.5 and no reach, the texels are 24 and 49. The
        // range then starts at 23 and ends before 52, so the count is 29.
        first = static_cast<std::uint32_t>(std::max(texel(lo) - 1.0, 0.0));
        count = static_cast<std::uint32_t>(std::min(texel(hi) + 3.0, n)) - first;
    };
    TexelRect out;
    range(u0, u1, width, out.x, out.width);
    range(v0, v1, height, out.y, out.height);
    return out;
}

// Scales the sky mesh with the far distance and centres it on the eye, so that the camera cannot
// move nearer to any part of it. It is then lowered by a tenth of the scale: a far of 1000 gives a
// scale of 1800 and a drop of 180. Elements 12 to 14 are the translation.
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
// The index format is fixed here, so a buffer drawn through this target must hold 16-bit indices.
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
    // Water without bind groups is skipped, as there would be nothing to put at group 1.
    if (!s.water || !s.water->groups) return;
    const GpuWater& w = *s.water;
    target.set_bind_group(0, globals);
    target.set_index_buffer(w.indices);
    const auto segments = [&](const std::vector<WaterSegment>& list) {
        for (const auto& seg : list) {
            // These are the segments that segment_fits lets through with unchecked ranges, so they
            // must be skipped before the casts to unsigned below.
            if (seg.vertex_count <= 0 || seg.index_count <= 0) continue;
            // The vertex buffer is bound from the segment's own first vertex, because its indices
            // count from there. That is why the draw passes a base vertex of 0, while first_index
            // still counts from the start of the shared index buffer.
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
    // Starts empty, so the first decal always sets a pipeline, even for kind 0. After that the
    // pipeline changes when the kind does, and the decals keep their order, on which the blending
    // of overlapping ones depends.
    std::optional<std::uint8_t> kind;
    for (const auto& d : s.decals) {
        if (kind != d.kind) {
            // Kinds above 2 use the last pipeline, which keeps the index inside the array.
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

// A queue write takes effect before the command buffers submitted after it, so this has to be
// called before the frame that uses the camera is submitted.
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

// Replaces the decals alone; the sky and the water stay as they are.
void upload_decals(GpuRenderer& r, std::span<const Decal> decals) {
    upload_decals(r.scene_geometry, r.device, r.queue, decals);
}

// Takes the views that the targets hold at the time of the call, so it belongs after the targets
// have been made anew, not before.
void rebuild_water_bind_groups(GpuRenderer& r) {
    rebuild_water_bind_groups(r.scene_geometry, r.device, r.targets.frame_copy.view, r.targets.reflection.view);
}

}  // namespace hm::app
