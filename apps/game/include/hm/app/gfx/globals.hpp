// The frame globals: the 320-byte uniform record that every world shader
// reads in group 0 with the sun's shadow map, its three copies ("globals",
// "reflection globals", "shadow globals") and the shadow map itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hm/app/view/camera.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/gfx/math.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::app {

struct GpuRenderer;

// Field for field the uniform record, at the offsets of the buffer.
struct Globals {
    gfx::Mat4 view_proj;         // 0
    gfx::Vec4 light_dir;         // 64
    gfx::Vec4 light_color;       // 80
    gfx::Vec4 ambient_color;     // 96
    gfx::Vec4 fog_color;         // 112
    gfx::Vec4 fog;               // 128
    gfx::Vec4 user;              // 144
    gfx::Vec4 camera_right;      // 160
    gfx::Vec4 camera_forward;    // 176
    gfx::Vec4 camera_up;         // 192
    gfx::Vec4 camera_pos;        // 208
    gfx::Vec4 clip;              // 224
    gfx::Mat4 shadow;            // 240
    gfx::Vec4 shadow_params;     // 304
};
inline constexpr std::size_t kGlobalsSize = 320;

// The little-endian bytes of the record.
std::array<std::uint8_t, kGlobalsSize> globals_bytes(const Globals& g);

// What one pack reads besides the lighting: the pass's view-projection and
// camera frame, the clip, the stored shadow matrix and the settings.
struct GlobalsPack {
    gfx::Mat4 view_proj;
    gfx::Vec3 right, forward, up, eye;
    float time = 0.0f;
    gfx::Vec4 clip;
    std::optional<gfx::Mat4> shadow;
    std::uint32_t shadow_map_size = 2048;
    std::int32_t shader_detail = 2;
};
Globals pack_globals(const Lighting& lighting, const GlobalsPack& pack);

// The view-projection applied after the mirror in the plane z = h: columns
// c0, c1, -c2 and c3 + 2h·c2.
gfx::Mat4 mirror_view_proj(const gfx::Mat4& m, float h);

// A rectangle of a texture (the sun's shadow map, the reflection), in texels.
struct TexelRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TexelRect&) const = default;
};

// What a shadow map was drawn from; a frame whose inputs are all the same
// would draw the same map again.
struct ShadowDrawKey {
    gfx::Mat4 pass;             // the fitted view-projection
    gfx::Vec3 sun_dir;
    gfx::Vec3 eye;              // the camera's, which picks the models' levels of detail
    std::uint64_t casters = 0;  // ShadowMap::casters when drawn
    float time = 0.0f;          // the wind's time while a caster sways in it, else 0
    std::int32_t shader_detail = 0;
    TexelRect texels;           // the part drawn: what the frame's lookups may read
    bool operator==(const ShadowDrawKey&) const = default;
};

struct ShadowMap {
    std::optional<gfx::Mat4> matrix;  // fitted by each frame with a world
    gfx::GpuTexture map;              // "sun shadow map", Depth32Float
    gfx::GpuTexture stand_in;         // "shadow stand-in", 1 × 1, bound in the shadow pass
    gfx::Sampler compare;             // "shadow compare"
    gfx::Sampler compare_nearest;     // "shadow compare nearest": one texel per lookup
    std::uint32_t size = 0;
    // Raised by every change of what casts shadows: the terrain's vertices,
    // the model instances, their matrices and poses.
    std::uint64_t casters = 0;
    std::optional<ShadowDrawKey> drawn;  // none: the map holds nothing to keep
};
ShadowMap create_shadow_map(gfx::Device& device, std::uint32_t size);

struct FrameGlobals {
    gfx::BindGroupLayout layout;  // "globals"
    gfx::Buffer globals, reflection, shadow;
    gfx::BindGroup globals_group, reflection_group, shadow_group;
};
gfx::BindGroupLayout create_globals_layout(gfx::Device& device);
FrameGlobals create_frame_globals(gfx::Device& device, gfx::BindGroupLayout layout, const ShadowMap& shadow);

// Packs one record from the camera for the scene ("globals") or, with the
// reflection flag, for the planar reflection at the water height, and writes
// it at offset 0 of the buffer.
void write_globals(GpuRenderer& r, const gfx::Buffer& target, const CameraGlobals& camera, bool reflection,
                   float water_height);

}  // namespace hm::app
