// The particle pass: every material's batch of camera-facing or flat quads
// in one shared vertex buffer, a texture pair and bind group kept per
// material name, and a lit and a flat pipeline over one shader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "hm/app/view/world.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::app {

// Bytes of one particle vertex and of one quad of four.
inline constexpr std::uint64_t kParticleVertexBytes = 48;
inline constexpr std::uint64_t kParticleQuadBytes = 4 * kParticleVertexBytes;

// One batch as the pass draws it: a run of quads of the shared buffer.
struct ParticleDrawBatch {
    std::string material;
    std::uint32_t first_quad = 0;
    std::uint32_t quad_count = 0;
    bool water = false;
};

// Pipeline indices.
inline constexpr std::size_t kParticleLit = 0;
inline constexpr std::size_t kParticleFlat = 1;

struct ParticleRenderer {
    std::vector<ParticleDrawBatch> draw_batches;  // this frame's, rebuilt by every upload
    gfx::GpuTexture white;        // "white": the diffuse of a material without one
    gfx::GpuTexture flat_normal;  // "flat normal": the normal map of a material without one
    std::array<gfx::RenderPipeline, 2> pipelines;  // "vs_lit", "vs_flat"
    gfx::BindGroupLayout material_layout;          // "particle material"
    gfx::Sampler sampler;
    // By material name, made the first time a batch names it and kept for
    // the renderer's life, also when its images arrive later.
    std::unordered_map<std::string, gfx::BindGroup> materials;
    gfx::Buffer vertices;  // "particle vertices"
    gfx::Buffer indices;   // "particle indices"
    std::uint32_t capacity = 0;  // quads both buffers hold
    std::uint64_t max_buffer_size = 0;
    bool warned_capacity = false;
};

// Builds the pipelines at the scene's sample count, the sampler for the
// TextureFilter setting, and the two stand-in textures; no buffers yet.
ParticleRenderer create_particle_material(gfx::Device& device, gfx::Queue& queue,
                                          const gfx::BindGroupLayout& globals_layout, std::uint32_t samples,
                                          std::int32_t texture_filter);

// The quads' indices: v, v + 2, v + 1, v, v + 3, v + 2 for quad k with v = 4k.
std::vector<std::uint32_t> particle_quad_indices(std::uint32_t quads);

// Uploads the frame's batches: the materials they name for the first time,
// buffers grown to the next power of two of the quads when they fall short
// (never shrunk), and all vertices in list order. A frame without quads
// keeps the buffers and draws nothing; one past the largest buffer the
// device makes is not drawn, with one warning.
void upload_particle_buffers(ParticleRenderer& p, gfx::Device& device, gfx::Queue& queue,
                             std::span<const ParticleBatch> batches, const WorldView& view);

// Records the "particles" pass over the scene's colour and depth when there
// is something to draw; returns whether it did.
bool draw_particles(const ParticleRenderer& p, gfx::CommandEncoder& encoder, const gfx::TextureView& colour,
                    const gfx::TextureView& depth, const gfx::BindGroup& globals);

}  // namespace hm::app
