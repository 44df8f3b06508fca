// Model batches: the GPU copy of each model of the store (ranges, instances,
// skin palettes), kept in step with the store's generation, and the per-pass
// culling that picks instances and levels of detail and uploads the matrices
// of the ones drawn.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "hm/app/gfx/models.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/texture/texture.hpp"

namespace hm::app {
namespace {

const std::shared_ptr<spdlog::logger>& draw_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::gfx::models::draw")};
    return log.value;
}

// Bytes per vertex in the two formats. They must match the records load_model_asset cuts from the
// B and A streams, as the loops below step through the vertex bytes by them.
constexpr std::size_t kSkinnedStride = 32;
constexpr std::size_t kRigidStride = 24;

// A view of the matrices as raw bytes, without a copy. It is valid only while the list behind it
// is neither changed nor destroyed.
std::span<const std::uint8_t> matrix_bytes(std::span<const gfx::Mat4> matrices) {
    static_assert(sizeof(gfx::Mat4) == 64);
    return {reinterpret_cast<const std::uint8_t*>(matrices.data()), matrices.size() * sizeof(gfx::Mat4)};
}

gfx::Buffer buffer_with(gfx::Device& device, const std::string& label, gfx::BufferUsage usage,
                        std::span<const std::uint8_t> bytes) {
    // Mapped creation wants whole words; the size the buffer reports stays exact.
    gfx::Buffer b = device.create_buffer({label, bytes.size(), usage, bytes.size() % 4 == 0});
    if (!b) return b;
    if (bytes.size() % 4 == 0) {
        if (auto range = b.mapped_range_mut(); range && !bytes.empty()) std::memcpy(range->data(), bytes.data(), bytes.size());
        // The buffer was created mapped, and the device may use it only once it is unmapped, even
        // if nothing was written.
        b.unmap();
    } else {
        device.queue().write_buffer(b, 0, bytes);
    }
    return b;
}

// The length of a matrix column is the scale along that axis.
float axis_length(const gfx::Mat4& m, int c) {
    const gfx::Vec4 v = m.col(c);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

gfx::Vec3 xyz(gfx::Vec4 v) { return {v.x, v.y, v.z}; }

// A vertex's first three signed 16-bit values over 512.
gfx::Vec3 vertex_position(std::span<const std::uint8_t> v) {
    const auto s16 = [&](std::size_t at) {
        // The low byte comes first. Bytes 0x00 and 0xFE make 0xFE00, which is -512 as a signed
        // value, and so -1.0 after the division.
        return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v[at] | (v[at + 1] << 8))));
    };
    return {s16(0) / 512.0f, s16(2) / 512.0f, s16(4) / 512.0f};
}

// The two signed 16-bit values at bytes 20 and 22 of a rigid vertex, left unscaled;
// model_bounding_sphere divides their length by 8192.
gfx::Vec3 vertex_corner(std::span<const std::uint8_t> v) {
    const auto s16 = [&](std::size_t at) {
        return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v[at] | (v[at + 1] << 8))));
    };
    return {s16(20), s16(22), 0.0f};
}

// Whether a sphere lies inside all six planes. A NaN anywhere compares false
// and so leaves the sphere in: bad pose data must never hide or stop a draw.
bool sphere_inside(const std::array<Plane, 6>& planes, const Sphere& s) {
    for (const auto& p : planes) {
        if (p[0] * s.x + p[1] * s.y + p[2] * s.z + p[3] < -s.w) return false;
    }
    return true;
}

// Powers of two stay as they are and zero gives 1; 320 becomes 512.
std::uint64_t next_power_of_two(std::uint64_t n) { return n <= 1 ? 1 : std::bit_ceil(n); }

// Makes the GPU copy of one part: its bind group, vertices and indices.
ModelRange build_range(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, const Model& model,
                       const ModelPart& part) {
    const std::string& name = model.key.name;
    ModelRange r;
    std::array<std::uint8_t, kRangeUniformBytes> uniform{};
    std::memcpy(uniform.data(), part.rigid.m.data(), 64);
    // A missing damage image is bound as white, so the binding alone does not show that it is
    // missing. The float after the 64 matrix bytes does: 1 with an image, 0 without.
    if (part.damage) {
        const float one = 1.0f;
        std::memcpy(uniform.data() + 64, &one, 4);
    }
    const gfx::Buffer rigid = buffer_with(device, "rigid", gfx::BufferUsage::Uniform, uniform);
    // A missing image comes back as white, so each texture slot of the layout is filled.
    const auto diffuse = model_texture_cached(m.white, m.textures, device, queue, part.diffuse);
    const auto ao = model_texture_cached(m.white, m.textures, device, queue, part.ambient_occlusion);
    const auto snow = model_texture_cached(m.white, m.textures, device, queue, part.snow);
    const auto damage = model_texture_cached(m.white, m.textures, device, queue, part.damage);
    r.material = device.create_bind_group({name,
                                           m.material_layout,
                                           {{0, diffuse.view},
                                            {1, ao.view},
                                            {2, m.sampler},
                                            {3, gfx::BufferBinding{rigid, 0, std::nullopt}},
                                            {4, snow.view},
                                            {5, damage.view}}});
    // A copy, because clamp_bone_indices edits in place and the store's bytes must stay as loaded.
    std::vector<std::uint8_t> vertices = part.vertex_bytes;
    if (part.skinned) {
        if (const std::size_t n = clamp_bone_indices(vertices); n > 0) {
            const auto& log = draw_log();
            HM_LOG(log, warn, "{}: {} vertices name bones past the palette of {}; those influences are dropped", name,
                   n, gfx::kMaxBones);
        }
    }
    r.vertices = buffer_with(device, name, gfx::BufferUsage::Vertex, vertices);
    r.vertex_bytes = vertices.size();
    r.indices = buffer_with(device, name, gfx::BufferUsage::Index, part.index_bytes);
    r.index_bytes = part.index_bytes.size();
    // Ties the range to its level of detail: cull_batch sorts instances into levels numbered the
    // same way.
    r.level = part.mesh_index;
    // A count past the stored indices would be refused at the draw; it is cut
    // to what the buffer holds.
    r.index_count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(part.index_count, part.index_bytes.size() / 2));
    r.material_class = part.material_class;
    r.skinned = part.skinned;
    return r;
}

// Uploads the palettes, reusing the buffer while it is large enough. palette_bytes is the room in
// the buffer, not the bytes in use, so it does not shrink when there are fewer instances.
void write_palettes(ModelBatch& b, ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, const Model& model) {
    const auto bytes = matrix_bytes(model.skin_palettes);
    if (b.palettes && b.palette_bytes >= bytes.size()) {
        if (!bytes.empty()) queue.write_buffer(b.palettes, 0, bytes);
        return;
    }
    // A model without palettes, such as a rigid one, never gets a buffer.
    if (!b.palettes && bytes.empty()) return;
    b.palettes = buffer_with(device, "skin palettes", gfx::BufferUsage::Uniform | gfx::BufferUsage::CopyDst, bytes);
    b.palette_bytes = bytes.size();
    // A bind group refers to one particular buffer, so it has to be made anew whenever the buffer
    // is replaced. It covers the bytes of a single palette, not the whole buffer.
    b.palette_group = device.create_bind_group(
        {"skin palettes", m.skin_layout, {{0, gfx::BufferBinding{b.palettes, 0, gfx::kBonePaletteBytes}}}});
}

// Copies a model of the store to the GPU and keeps on the CPU what culling needs: matrices,
// spheres, box and distances. The matrices stay here because append_slice copies the visible ones
// into the pass's list.
ModelBatch create_model_batch(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, const Model& model) {
    ModelBatch b;
    for (const auto& part : model.asset.parts) b.ranges.push_back(build_range(m, device, queue, model, part));
    const auto bytes = matrix_bytes(model.instance_matrices);
    b.instances = buffer_with(device, "instances", gfx::BufferUsage::Vertex | gfx::BufferUsage::CopyDst, bytes);
    b.instance_bytes = bytes.size();
    if (!model.skin_palettes.empty()) write_palettes(b, m, device, queue, model);
    b.skinned = std::any_of(model.asset.parts.begin(), model.asset.parts.end(), [](const ModelPart& p) { return p.skinned; });
    b.bounds = model_bounding_sphere(model.asset);
    b.lod_distances = model.asset.lod_distances;
    // One level per mesh part, as load_model_asset pushes one distance for each.
    b.level_count = model.asset.lod_distances.size();
    b.box = model.asset.bounds;
    b.instance_count = static_cast<std::uint32_t>(model.instance_matrices.size());
    b.matrices = model.instance_matrices;
    // Sphere i belongs to matrix i. Without a model sphere the list stays empty, and cull_batch
    // then skips the plane test.
    if (b.bounds) b.spheres = instance_bounding_spheres(b.matrices, *b.bounds);
    return b;
}

// Appends the chosen matrices to the pass's list and gives their slice; a
// list that would outgrow the largest buffer the device makes is refused,
// and the batch draws nothing in this pass.
InstanceSlice append_slice(ModelRenderer& m, const ModelBatch& b, std::span<const std::uint32_t> chosen) {
    const std::uint64_t before = m.scratch.size();
    const std::uint64_t need = (before + chosen.size()) * kInstanceBytes;
    // The size is rounded up before the comparison because cull_model_instances creates the buffer
    // at the next power of two. The warning is given once, not in each pass.
    if (!chosen.empty() && next_power_of_two(need) > m.max_buffer_size) {
        if (!m.warned_capacity) {
            m.warned_capacity = true;
            const auto& log = draw_log();
            HM_LOG(log, warn,
                   "visible instances of {} bytes exceed the largest buffer of {} bytes; some models are not drawn",
                   need, m.max_buffer_size);
        }
        // The list is left as it was, so batches after this one can still add theirs if they fit.
        return {};
    }
    for (const std::uint32_t i : chosen) m.scratch.push_back(b.matrices[i]);
    // The slice is a count and a byte offset. With 10 matrices already listed and 3 chosen, it is
    // 3 instances starting at 10 * kInstanceBytes.
    return {static_cast<std::uint32_t>(chosen.size()), before * kInstanceBytes};
}

// Skinned batches keep the indices themselves, since each instance also needs its own palette,
// which lies at the same position in the palette list. Rigid ones need only their matrices, packed
// one after another.
LevelVisibility level_entry(ModelRenderer& m, const ModelBatch& b, std::vector<std::uint32_t> chosen) {
    if (b.skinned) return InstanceIndices{std::move(chosen)};
    return append_slice(m, b, chosen);
}

// The box centre of an instance: the model's box centre turned by the
// instance's unit axes (its scale left out), plus its translation.
gfx::Vec3 instance_box_centre(const ModelBatch& b, const gfx::Mat4& mat) {
    const gfx::Vec3 c{(b.box[0] + b.box[3]) * 0.5f, (b.box[1] + b.box[4]) * 0.5f, (b.box[2] + b.box[5]) * 0.5f};
    gfx::Vec3 out = xyz(mat.col(3));
    const float comp[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; ++a) {
        gfx::Vec3 axis = xyz(mat.col(a));
        const float len = gfx::length(axis);
        // An axis of zero length is left as it is, which avoids a division by zero; it adds
        // nothing to the sum.
        if (len > 0.0f) axis = axis * (1.0f / len);
        out = out + axis * comp[a];
    }
    return out;
}

// Decides what one batch draws in one pass and stores it in the batch's visibility for that pass.
// Rigid choices also add matrices to the shared list, which is uploaded after the last batch.
void cull_batch(ModelRenderer& m, ModelBatch& b, std::uint8_t pass, const std::array<Plane, 6>& planes, gfx::Vec3 eye) {
    // Without a sphere for each instance nothing can be ruled out, so the instances all count as
    // visible.
    const bool cullable = b.bounds.has_value() && b.spheres.size() == b.instance_count;
    auto& vis = b.visibility[pass];
    if (b.level_count < 2) {
        if (!cullable) {
            vis = AllInstances{};
            return;
        }
        std::vector<std::uint32_t> inside;
        for (std::uint32_t i = 0; i < b.instance_count; ++i) {
            if (sphere_inside(planes, b.spheres[i])) inside.push_back(i);
        }
        // When nothing was culled, the batch's own instance buffer already holds the right
        // matrices and no copy is needed.
        if (inside.size() == b.instance_count) {
            vis = AllInstances{};
        } else if (b.skinned) {
            vis = InstanceIndices{std::move(inside)};
        } else {
            vis = append_slice(m, b, inside);
        }
        return;
    }
    std::vector<std::vector<std::uint32_t>> by_level(b.level_count);
    for (std::uint32_t i = 0; i < b.instance_count; ++i) {
        if (cullable && !sphere_inside(planes, b.spheres[i])) continue;
        std::size_t level = 0;
        if (b.lod_distances.size() >= 2) {
            const gfx::Vec3 d = instance_box_centre(b, b.matrices[i]) - eye;
            const float d2 = gfx::dot(d, d);
            for (std::size_t k = 0; k < b.lod_distances.size(); ++k) {
                // Compares squares, which saves the square root, and the first distance that is
                // larger wins. With distances 20 and 60 and an instance 30 away, 900 is not below
                // 400 but is below 3600, so the level is 1.
                if (d2 < b.lod_distances[k] * b.lod_distances[k]) {
                    level = k;
                    break;
                }
            }
        }
        if (level < by_level.size()) by_level[level].push_back(i);
    }
    PerLevel per;
    per.levels.reserve(by_level.size());
    // Levels without instances get an entry too, so that position k in the list is still level k.
    for (auto& chosen : by_level) per.levels.push_back(level_entry(m, b, std::move(chosen)));
    vis = std::move(per);
}

}  // namespace

// Drops influences that name a bone past the palette and gives the number of vertices changed, not
// of influences. In each 32-byte vertex the four weights lie at bytes 24 to 27 and their bones at
// 28 to 31. The weight is set to zero, and the bone is moved to the last valid one so that the
// lookup stays inside the palette. Bytes after the last whole vertex are not touched.
std::size_t clamp_bone_indices(std::span<std::uint8_t> skinned_vertices) {
    std::size_t changed = 0;
    const auto last = static_cast<std::uint8_t>(gfx::kMaxBones - 1);
    for (std::size_t v = 0; v + kSkinnedStride <= skinned_vertices.size(); v += kSkinnedStride) {
        bool any = false;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t& bone = skinned_vertices[v + 28 + k];
            if (bone > last) {
                bone = last;
                skinned_vertices[v + 24 + k] = 0;
                any = true;
            }
        }
        if (any) ++changed;
    }
    return changed;
}

// A sphere around the model in its own space, or none when there is not a single whole vertex.
std::optional<Sphere> model_bounding_sphere(const ModelAsset& asset) {
    const bool skinned = std::any_of(asset.parts.begin(), asset.parts.end(), [](const ModelPart& p) { return p.skinned; });
    if (skinned) {
        float largest = 0.0f;
        bool any = false;
        for (const auto& part : asset.parts) {
            const std::size_t stride = part.skinned ? kSkinnedStride : kRigidStride;
            const std::span<const std::uint8_t> bytes = part.vertex_bytes;
            for (std::size_t v = 0; v + stride <= bytes.size(); v += stride) {
                largest = std::max(largest, gfx::length(vertex_position(bytes.subspan(v, stride))));
                any = true;
            }
        }
        if (!any) return std::nullopt;
        // No pose is consulted, so the sphere sits at the origin and leaves room for limbs that
        // swing out: a farthest vertex at 1.5 gives a radius of 3.5.
        return Sphere{0, 0, 0, 2.0f * largest + 0.5f};
    }
    // Rigid parts: every vertex where its bone puts it; billboard corners
    // reach out by their offset.
    struct Point {
        gfx::Vec3 p;
        float reach;
    };
    // The points are kept because the centre is known only after the last one, and the radius has
    // to be measured from it.
    std::vector<Point> points;
    constexpr float kMax = std::numeric_limits<float>::max();
    // Starts inside out, so the first point sets both corners.
    gfx::Vec3 lo{kMax, kMax, kMax}, hi{-kMax, -kMax, -kMax};
    for (const auto& part : asset.parts) {
        const std::span<const std::uint8_t> bytes = part.vertex_bytes;
        for (std::size_t v = 0; v + kRigidStride <= bytes.size(); v += kRigidStride) {
            const auto vertex = bytes.subspan(v, kRigidStride);
            const gfx::Vec3 local = vertex_position(vertex);
            const gfx::Vec3 p = xyz(part.rigid * gfx::Vec4{local.x, local.y, local.z, 1.0f});
            float reach = 0.0f;
            // A billboard's corners lie away from the stored point, so their distance is added to
            // the radius. A corner value of 8192 along one axis counts as 1 unit.
            if (part.material_class == gfx::MaterialClass::Billboard) reach = gfx::length(vertex_corner(vertex)) / 8192.0f;
            points.push_back({p, reach});
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    if (points.empty()) return std::nullopt;
    const gfx::Vec3 c = (lo + hi) * 0.5f;
    float radius = 0.0f;
    for (const auto& pt : points) radius = std::max(radius, gfx::length(pt.p - c) + pt.reach);
    return Sphere{c.x, c.y, c.z, radius};
}

// Moves the model's sphere to each instance, in the order of the matrices.
std::vector<Sphere> instance_bounding_spheres(std::span<const gfx::Mat4> matrices, const Sphere& bounds) {
    std::vector<Sphere> out;
    out.reserve(matrices.size());
    for (const auto& mat : matrices) {
        const gfx::Vec4 c = mat * gfx::Vec4{bounds.x, bounds.y, bounds.z, 1.0f};
        // The largest of the three axis scales, so that a model stretched along one axis still
        // fits.
        const float s = std::max({axis_length(mat, 0), axis_length(mat, 1), axis_length(mat, 2)});
        // Adds margin on top of the scaled radius. For scale 2 and radius 3: (4 * 0.05 + 3 * 2 +
        // 0.25) * 1.001 is about 6.46.
        out.push_back({c.x, c.y, c.z, (s * s * 0.05f + bounds.w * s + 0.25f) * 1.001f});
    }
    return out;
}

// Gives the GPU texture of an image, uploading it on first use. The cache goes by the image's
// address, so models that share an image also share its texture.
gfx::GpuTexture model_texture_cached(const gfx::GpuTexture& white, ModelTextureCache& cache, gfx::Device& device,
                                     gfx::Queue& queue, const SharedImage& image) {
    if (!image) return white;
    if (auto it = cache.find(image.get()); it != cache.end()) return it->second.texture;
    const formats::ImageBuffer& img = *image;
    gfx::GpuTexture texture = white;
    const std::uint32_t max = device.limits().max_texture_dimension_2d;
    // An image the device cannot take stands as white, like one that does not decode.
    if (img.width >= 1 && img.height >= 1 && img.width <= max && img.height <= max) {
        // A cube image stores its levels for six faces, so a sixth of them is tried: 24 stored
        // levels give 4. The next line keeps the number between one and the full mip chain of this
        // size.
        std::size_t tried = img.cube != 0 ? img.levels.size() / 6 : img.levels.size();
        tried = std::min<std::size_t>(std::max<std::size_t>(tried, 1), gfx::full_mip_level_count(img.width, img.height));
        std::vector<std::vector<std::uint8_t>> levels;
        for (std::size_t i = 0; i < tried && i < img.levels.size(); ++i) {
            // Each level halves the size but never goes below 1: at level 7, an image of 256 by 64
            // is 2 by 1.
            const auto w = std::max<std::uint32_t>(1, img.width >> i), h = std::max<std::uint32_t>(1, img.height >> i);
            auto rgba = formats::texture_to_rgba(static_cast<std::uint8_t>(img.format), w, h, img.levels[i]);
            // The chain ends at the first level that does not decode, and the levels before it are
            // used. If that is level 0, the texture stays white.
            if (!rgba) break;
            levels.push_back(std::move(*rgba));
        }
        if (!levels.empty()) {
            texture = gfx::create_texture_2d(device, queue, "model texture", img.width, img.height, levels,
                                             static_cast<std::uint32_t>(levels.size()), gfx::TextureFormat::Rgba8Unorm);
        }
    }
    // White results are stored as well, so a bad image is not decoded again. The entry is given
    // the image along with the texture because the key is a bare address, which must not be reused
    // by another image while the entry stands.
    cache.emplace(image.get(), ModelTextureEntry{image, texture});
    return texture;
}

void clear_model_batches(ModelRenderer& m) {
    m.batches.clear();
    m.textures.clear();
}

// Starts over from the store, textures included, and leaves batch i as the copy of model i.
void rebuild_model_batches(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, const ModelStore& store) {
    clear_model_batches(m);
    m.batches.reserve(store.models.size());
    for (const auto& model : store.models) m.batches.push_back(create_model_batch(m, device, queue, model));
}

// Brings the batches up to date without uploading vertices or textures again. It pairs them with
// models by position and does not compare keys, so models may only be appended between calls; a
// shorter store leads to a full rebuild.
void update_model_batches(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, const ModelStore& store) {
    if (store.models.size() < m.batches.size()) {
        rebuild_model_batches(m, device, queue, store);
        return;
    }
    for (std::size_t i = m.batches.size(); i < store.models.size(); ++i) {
        m.batches.push_back(create_model_batch(m, device, queue, store.models[i]));
    }
    for (std::size_t i = 0; i < m.batches.size(); ++i) {
        ModelBatch& b = m.batches[i];
        const Model& model = store.models[i];
        const auto bytes = matrix_bytes(model.instance_matrices);
        // instance_bytes is the room in the buffer. Fewer instances are written over the start of
        // it, and instance_count says how many are valid.
        if (b.instance_bytes < bytes.size()) {
            b.instances = buffer_with(device, "grown instances", gfx::BufferUsage::Vertex | gfx::BufferUsage::CopyDst, bytes);
            b.instance_bytes = bytes.size();
        } else if (!bytes.empty()) {
            queue.write_buffer(b.instances, 0, bytes);
        }
        b.instance_count = static_cast<std::uint32_t>(model.instance_matrices.size());
        b.matrices = model.instance_matrices;
        if (b.bounds) b.spheres = instance_bounding_spheres(b.matrices, *b.bounds);
        // Earlier choices refer to the old instances by index or slice, so they are dropped until
        // the next culling.
        b.visibility.fill(AllInstances{});
        write_palettes(b, m, device, queue, model);
    }
}

// Culls the batches for one pass and uploads the chosen matrices in a single write. It must run
// after the batches are updated, since that resets their visibility, and before the pass is drawn.
void cull_model_instances(ModelRenderer& m, gfx::Device& device, gfx::Queue& queue, std::uint8_t pass,
                          const gfx::Mat4& view_proj, gfx::Vec3 eye) {
    if (pass >= m.visible.size()) return;
    const auto planes = frustum_planes(view_proj);
    // The slices are offsets into this pass's list, so it has to start empty.
    m.scratch.clear();
    for (auto& b : m.batches) cull_batch(m, b, pass, planes, eye);
    // Nothing to upload: each batch draws its own buffer, goes by indices or has nothing in view.
    if (m.scratch.empty()) return;
    const auto bytes = matrix_bytes(m.scratch);
    auto& slot = m.visible[pass];
    // Each pass has its own buffer, so culling one pass does not overwrite the matrices of
    // another. It grows to a power of two and never shrinks here: 5 matrices are 320 bytes and get
    // 512, which also holds up to 8.
    if (!slot || slot->size < bytes.size()) {
        const std::uint64_t size = next_power_of_two(bytes.size());
        slot = VisibleInstances{device.create_buffer({"visible instances", size,
                                                      gfx::BufferUsage::Vertex | gfx::BufferUsage::CopyDst, false}),
                                size};
    }
    queue.write_buffer(slot->buffer, 0, bytes);
}

// Each one changes what casts shadows.
void rebuild_model_batches(GpuRenderer& r, const ModelStore& store) {
    rebuild_model_batches(r.models, r.device, r.queue, store);
    ++r.shadow.casters;
}
void clear_model_batches(GpuRenderer& r) {
    clear_model_batches(r.models);
    ++r.shadow.casters;
}
void update_model_batches(GpuRenderer& r, const ModelStore& store) {
    update_model_batches(r.models, r.device, r.queue, store);
    ++r.shadow.casters;
}
// Leaves the caster count alone, unlike the three above: it only chooses among batches that
// already exist.
void cull_model_instances(GpuRenderer& r, std::uint8_t pass, const gfx::Mat4& view_proj, gfx::Vec3 eye) {
    cull_model_instances(r.models, r.device, r.queue, pass, view_proj, eye);
}

}  // namespace hm::app
