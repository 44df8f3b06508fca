// The particle pass: its pipelines and stand-in textures, the per-frame
// upload of every batch into one buffer, and the draw after the water.
#include "hm/app/gfx/particles.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/targets.hpp"
#include "hm/app/view/particles.hpp"
#include "logs.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace particle_gfx_impl {
namespace {

// The attributes are 3, 4, 2, 2 and 1 floats, 12 in all, so the last one ends at byte 48. The
// floats in a batch's vertices must follow this order.
gfx::VertexBufferLayout particle_vertex_layout() {
    return {kParticleVertexBytes,
            gfx::VertexStepMode::Vertex,
            {{gfx::VertexFormat::Float32x3, 0, 0},
             {gfx::VertexFormat::Float32x4, 12, 1},
             {gfx::VertexFormat::Float32x2, 28, 2},
             {gfx::VertexFormat::Float32x2, 36, 3},
             {gfx::VertexFormat::Float32, 44, 4}}};
}

// Makes a texture of one texel with a single level; rgba must hold exactly four bytes.
gfx::GpuTexture one_texel(gfx::Device& device, gfx::Queue& queue, const char* label, std::vector<std::uint8_t> rgba) {
    const std::vector<std::vector<std::uint8_t>> level = {std::move(rgba)};
    return gfx::create_texture_2d(device, queue, label, 1, 1, level, 1, gfx::TextureFormat::Rgba8Unorm);
}

// A material's image as a texture; none when it is absent or cannot be one
// (no texels, past the device's limit, or fewer bytes than its size).
std::optional<gfx::GpuTexture> particle_texture(gfx::Device& device, gfx::Queue& queue,
                                                const std::optional<DecodedImage>& image) {
    if (!image) return std::nullopt;
    const std::uint32_t max_side = device.limits().max_texture_dimension_2d;
    // The byte count must match exactly at four bytes per texel: a 2 by 2 image needs 16. Width is
    // widened to 64 bits first, because 65536 by 65536 would wrap to 0 in 32.
    if (image->width == 0 || image->height == 0 || image->width > max_side || image->height > max_side ||
        image->pixels.size() != std::uint64_t{image->width} * image->height * 4)
        return std::nullopt;
    const std::vector<std::vector<std::uint8_t>> level = {image->pixels};
    return gfx::create_texture_2d(device, queue, "particle texture", image->width, image->height, level, 1,
                                  gfx::TextureFormat::Rgba8Unorm);
}

// Makes the bind group for one material name. A missing or unusable image is replaced by the white
// or flat normal texture, so a group is stored even for an unknown name and the upload does not
// try that name again each frame.
void add_material(ParticleRenderer& p, gfx::Device& device, gfx::Queue& queue, const std::string& name,
                  const WorldView& view) {
    const auto images = view.particle_textures.find(name);
    const ParticleImages none;
    const ParticleImages& i = images != view.particle_textures.end() ? images->second : none;
    const std::optional<gfx::GpuTexture> diffuse = particle_texture(device, queue, i.diffuse);
    const std::optional<gfx::GpuTexture> normal = particle_texture(device, queue, i.normal);
    // The bind group keeps its views, and so its textures, alive.
    p.materials.insert_or_assign(
        name, device.create_bind_group({"particle material",
                                        p.material_layout,
                                        {{0, (diffuse ? *diffuse : p.white).view},
                                         {1, (normal ? *normal : p.flat_normal).view},
                                         {2, p.sampler}}}));
}

// The quads the buffers hold for q: the next power of two; 0 past 32 bits.
std::uint32_t particle_capacity_for(std::uint64_t q) {
    // Rounds up to a power of two: 5 becomes 8, 8 stays 8. Anything above 2^31 would round to
    // 2^32, which does not fit the return type, so 0 reports it.
    const std::uint64_t k = std::bit_ceil(q);
    return k > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(k);
}

}  // namespace
}  // namespace particle_gfx_impl

using namespace particle_gfx_impl;

// Splits each quad along the diagonal from its first to its third vertex, both triangles with the
// same winding. Quad 0 gives 0 2 1 0 3 2 and quad 1 gives 4 6 5 4 7 6. The pattern does not depend
// on the particles, so it can be reused from frame to frame.
std::vector<std::uint32_t> particle_quad_indices(std::uint32_t quads) {
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t{quads} * 6);
    for (std::uint32_t k = 0; k < quads; ++k) {
        const std::uint32_t v = 4 * k;
        out.insert(out.end(), {v, v + 2, v + 1, v, v + 3, v + 2});
    }
    return out;
}

// Makes the objects that last across frames. The vertex and index buffers are not made here; they
// come with the first upload that has quads.
ParticleRenderer create_particle_material(gfx::Device& device, gfx::Queue& queue,
                                          const gfx::BindGroupLayout& globals_layout, std::uint32_t samples,
                                          std::int32_t texture_filter) {
    ParticleRenderer p;
    gfx::TextureBindingLayout image;
    image.sampler = 2;
    p.material_layout = device.create_bind_group_layout({"particle material",
                                                         {{0, gfx::ShaderStage::Fragment, image},
                                                          {1, gfx::ShaderStage::Fragment, image},
                                                          {2, gfx::ShaderStage::Fragment, gfx::SamplerBindingLayout{}}}});
    const auto module = device.create_shader_module({"particles", world_shader_source("particles")});
    const auto layout = device.create_pipeline_layout({"particles", {globals_layout, p.material_layout}});
    const char* entries[2][3] = {{"vs_lit", "vs_lit", "fs_lit"}, {"vs_flat", "vs_flat", "fs_flat"}};
    // Pipeline 0 is the lit one and 1 the flat one. draw_particles picks between them with
    // kParticleLit and kParticleFlat, so the order of the entry names must agree with those
    // constants.
    for (std::size_t k = 0; k < 2; ++k) {
        p.pipelines[k] = create_scene_pipeline(device, module, layout,
                                               {entries[k][0], entries[k][1], entries[k][2], particle_vertex_layout(),
                                                {}, gfx::CompareFunction::LessEqual, decal_blend(), false},
                                               samples);
    }
    gfx::SamplerDescriptor sampler = scene_sampler_descriptor(texture_filter, false);
    sampler.label = "particles";
    p.sampler = device.create_sampler(sampler);
    // White and flat normal are the fallbacks of add_material, made once and shared by the
    // materials that lack an image.
    p.white = one_texel(device, queue, "white", {0xFF, 0xFF, 0xFF, 0xFF});
    p.flat_normal = one_texel(device, queue, "flat normal", {0x80, 0x80, 0xFF, 0x80});
    p.max_buffer_size = device.limits().max_buffer_size;
    return p;
}

// Runs once per frame before draw_particles. It counts the quads, makes missing materials, grows
// the buffers if needed, then gathers the batches into one write and records where each begins.
void upload_particle_buffers(ParticleRenderer& p, gfx::Device& device, gfx::Queue& queue,
                             std::span<const ParticleBatch> batches, const WorldView& view) {
    // Cleared before any early return, so a frame without particles, or with too many, does not
    // draw the previous frame's batches.
    p.draw_batches.clear();
    std::uint64_t quads = 0;
    // Divides per batch, so an incomplete quad at the end of a batch is not counted. The copy
    // below rounds the same way, which keeps the total and the copied data equal.
    for (const ParticleBatch& b : batches) quads += b.vertices.size() / kParticleQuadFloats;
    if (quads == 0) return;
    const std::uint64_t capacity = particle_capacity_for(quads);
    // Tests the rounded capacity, since that is the size that gets allocated. Dividing the limit,
    // not multiplying the capacity, avoids any overflow.
    if (capacity == 0 || capacity > p.max_buffer_size / kParticleQuadBytes) {
        // The flag is kept in the renderer, so the warning does not repeat every frame.
        if (!p.warned_capacity) {
            p.warned_capacity = true;
            const auto& log = frame_log();
            HM_LOG(log, warn, "{} particle quads exceed the largest buffer of {} bytes; particles are not drawn", quads,
                          p.max_buffer_size);
        }
        return;
    }
    for (const ParticleBatch& b : batches)
        if (!p.materials.contains(b.material)) add_material(p, device, queue, b.material, view);
    // Buffers grow and are not shrunk here: 5 quads allocate 8, a later 7 reuse them, and 9
    // allocate 16. Doubling keeps reallocation rare while the count climbs.
    if (p.capacity < quads) {
        const auto k = static_cast<std::uint32_t>(capacity);
        p.vertices = device.create_buffer({"particle vertices", std::uint64_t{k} * kParticleQuadBytes,
                                           gfx::BufferUsage::Vertex | gfx::BufferUsage::CopyDst, false});
        const std::vector<std::uint32_t> indices = particle_quad_indices(k);
        // The indices depend on the capacity alone, so they are written once, while the new buffer
        // is mapped, and it needs no copy usage.
        p.indices = device.create_buffer(
            {"particle indices", indices.size() * sizeof(std::uint32_t), gfx::BufferUsage::Index, true});
        if (auto range = p.indices.mapped_range_mut()) std::memcpy(range->data(), indices.data(), range->size());
        // A buffer that is still mapped cannot be used by submitted GPU work, so this must come
        // before the draw.
        p.indices.unmap();
        p.capacity = k;
    }
    std::vector<float> all;
    all.reserve(quads * kParticleQuadFloats);
    for (const ParticleBatch& b : batches) {
        // Rounds down to whole quads. A leftover part would shift the start of every batch after
        // it off the quad boundary.
        const std::size_t whole = b.vertices.size() / kParticleQuadFloats * kParticleQuadFloats;
        // The first quad is taken from the length gathered so far, so this has to run before the
        // insert below.
        p.draw_batches.push_back({b.material, static_cast<std::uint32_t>(all.size() / kParticleQuadFloats),
                                  static_cast<std::uint32_t>(whole / kParticleQuadFloats), b.water});
        all.insert(all.end(), b.vertices.begin(), b.vertices.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    // One write from offset 0. Older data may remain after it in the buffer, but the recorded
    // batches do not reach that far.
    queue.write_buffer(p.vertices, 0,
                       std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size() * sizeof(float)));
}

// Returns whether a pass was recorded. The false path leaves the encoder untouched; true does not
// promise that a batch was drawn, as one without a material is skipped.
bool draw_particles(const ParticleRenderer& p, gfx::CommandEncoder& encoder, const gfx::TextureView& colour,
                    const gfx::TextureView& depth, const gfx::BindGroup& globals) {
    if (!p.vertices || !p.indices || p.draw_batches.empty()) return false;
    auto pass = encoder.begin_render_pass(overlay_pass_descriptor("particles", colour, depth));
    pass.set_bind_group(0, globals);
    pass.set_vertex_buffer(0, p.vertices);
    // 32-bit indices are needed because 16 bits address only 65536 vertices, which is 16384 quads.
    pass.set_index_buffer(p.indices, gfx::IndexFormat::Uint32);
    for (const ParticleDrawBatch& b : p.draw_batches) {
        const auto material = p.materials.find(b.material);
        if (material == p.materials.end()) continue;
        // Batches marked as water use the flat pipeline, the others the lit one. They are drawn in
        // upload order, which matters for blended quads.
        pass.set_pipeline(p.pipelines[b.water ? kParticleFlat : kParticleLit]);
        pass.set_bind_group(1, material->second);
        // The base vertex stays 0 because the indices already count from the start of the shared
        // buffer: a batch starting at quad 3 begins at index 18, whose first vertex is 12.
        pass.draw_indexed(b.quad_count * 6, 1, b.first_quad * 6, 0, 0);
    }
    return true;
}

}  // namespace hm::app
