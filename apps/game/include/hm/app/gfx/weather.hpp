// Weather on the GPU: each layer's box of drops repeated over the tiles around
// the eye that the camera can see, one instanced draw per layer (the drop
// quads are the vertices, the tile centres the instances), drawn in the
// "weather" pass after the water and the particles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "hm/app/view/camera.hpp"
#include "hm/app/view/world.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/math.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::app {

// A drop is four vertices of eight floats: position, previous position, corner.
inline constexpr std::uint32_t kWeatherFloatsPerDrop = 32;
inline constexpr std::uint64_t kWeatherVertexBytes = 32;
inline constexpr std::uint64_t kWeatherDropBytes = 4 * kWeatherVertexBytes;
inline constexpr std::uint32_t kWeatherIndicesPerDrop = 6;
// The 5 × 5 × 5 tiles around the eye; a tile centre is three floats.
inline constexpr std::uint32_t kWeatherTiles = 125;
inline constexpr std::uint64_t kWeatherTileBytes = 12;
inline constexpr std::uint64_t kWeatherParamsBytes = 32;

// One layer's GPU state, kept by the layer's place in the frame's list and
// rebuilt only when its buffers are too small or its texture changes.
struct WeatherLayerGpu {
    std::string texture;    // the name of the texture it is bound to
    gfx::BindGroup group;   // "weather"
    gfx::Buffer params;     // "weather params"
    gfx::Buffer vertices;   // "weather vertices"
    std::uint32_t vertex_capacity = 0;  // drops
    gfx::Buffer tiles;      // "weather tiles"
    std::uint32_t tile_capacity = 0;
    std::uint32_t drops = 0;       // of the last write
    std::uint32_t tile_count = 0;  // of the last write
};

struct WeatherRenderer {
    // The cache entries to draw this frame, in order.
    std::vector<std::size_t> draw_list;
    gfx::GpuTexture white;
    gfx::RenderPipeline pipeline;  // "weather"
    gfx::BindGroupLayout layout;   // "weather"
    gfx::Sampler sampler;
    // By the layer's place in the frame's list, so two layers of one frame
    // that share a texture still draw their own drops; never pruned.
    std::vector<WeatherLayerGpu> layers;
    // "weather texture" by texture name, shared by every layer that names
    // it; "white" where the image is missing or does not make a texture.
    std::unordered_map<std::string, gfx::GpuTexture> textures;
    std::optional<gfx::Buffer> indices;  // "weather indices"
    std::uint32_t index_capacity = 0;    // drops the index buffer covers
};

// The layout, pipeline, sampler and "white" of the weather, with an empty
// cache; `samples` is the antialiasing sample count, `texture_filter` the
// TextureFilter setting the sampler follows.
WeatherRenderer create_weather_pipeline(gfx::Device& device, gfx::Queue& queue, const gfx::BindGroupLayout& globals,
                                        std::uint32_t samples, std::int32_t texture_filter);

// The centres of the tiles of side b among the 5 × 5 × 5 around the eye's
// own that may be visible through the view-projection (z outermost, x
// innermost): a tile is left out only when its eight corners all lie beyond
// one clip plane. None for a box that is not a positive finite number or an
// eye that is not finite.
std::vector<gfx::Vec3> weather_tiles(gfx::Vec3 eye, float b, const gfx::Mat4& view_proj);

// The 32-bit index list of n drops: drop k's quad as the triangles
// (4k, 4k + 1, 4k + 2) and (4k, 4k + 2, 4k + 3).
std::vector<std::uint32_t> weather_indices(std::uint32_t drops);

// The 32 bytes of a layer's "weather params": the fade, then half size,
// streaks (1 or 0), intensity and 0.
std::array<std::uint8_t, kWeatherParamsBytes> weather_params_bytes(const WeatherDraw& draw);

// Brings the GPU state of the frame's layers up to date and refills the draw
// list: a layer without drops or without a visible tile is left out; the
// index buffer and each layer's buffers grow to powers of two of the drops.
void prepare_weather_draws(WeatherRenderer& weather, gfx::Device& device, gfx::Queue& queue,
                           std::span<const WeatherDraw> draws,
                           const std::unordered_map<std::string, std::optional<DecodedImage>>& images,
                           const CameraGlobals& camera);

// Records the "weather" pass over the scene's colour and depth when there is
// something to draw; returns whether it did.
bool draw_weather(const WeatherRenderer& weather, gfx::CommandEncoder& encoder, const gfx::BindGroup& globals,
                  const gfx::TextureView& colour, const gfx::TextureView& depth);

}  // namespace hm::app
