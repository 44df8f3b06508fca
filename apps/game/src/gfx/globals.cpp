// Packing and writing the frame globals; the sun's shadow map and the three
// globals buffers with their bind groups.
#include <bit>
#include <cstring>

#include "hm/app/gfx/globals.hpp"
#include "hm/app/gfx/renderer.hpp"

namespace hm::app {
namespace {

// Writes the float's bits lowest byte first, whatever the host's byte order, and moves the shared
// cursor on by four. 1.0f has the bits 0x3F800000 and comes out as 00 00 80 3F. The vector and
// matrix overloads end up here, so the order of the calls in globals_bytes is the layout of the
// buffer.
void put(std::array<std::uint8_t, kGlobalsSize>& out, std::size_t& at, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(bits >> (8 * i));
}
void put(std::array<std::uint8_t, kGlobalsSize>& out, std::size_t& at, const gfx::Vec4& v) {
    put(out, at, v.x);
    put(out, at, v.y);
    put(out, at, v.z);
    put(out, at, v.w);
}
void put(std::array<std::uint8_t, kGlobalsSize>& out, std::size_t& at, const gfx::Mat4& m) {
    for (float f : m.m) put(out, at, f);
}

gfx::Vec4 v4(gfx::Vec3 v, float w) { return {v.x, v.y, v.z, w}; }

}  // namespace

// The offsets follow from the running cursor: the view-projection takes bytes 0 to 63, the eleven
// vectors run from 64 to 239, the shadow matrix starts at 240 and shadow_params at 304, ending at
// 320. Moving or adding a field shifts each one after it, so the shader's struct has to change
// with it.
std::array<std::uint8_t, kGlobalsSize> globals_bytes(const Globals& g) {
    std::array<std::uint8_t, kGlobalsSize> out{};
    std::size_t at = 0;
    put(out, at, g.view_proj);
    for (const auto* v : {&g.light_dir, &g.light_color, &g.ambient_color, &g.fog_color, &g.fog, &g.user,
                          &g.camera_right, &g.camera_forward, &g.camera_up, &g.camera_pos, &g.clip}) {
        put(out, at, *v);
    }
    put(out, at, g.shadow);
    put(out, at, g.shadow_params);
    return out;
}

Globals pack_globals(const Lighting& l, const GlobalsPack& p) {
    Globals g;
    g.view_proj = p.view_proj;
    g.light_dir = v4(l.sun_dir, 0.0f);
    g.light_color = v4(l.light_colour, 1.0f);
    g.ambient_color = v4(l.ambient_colour, 1.0f);
    // The fog limit rides in the w component, which the colour leaves free.
    g.fog_color = v4(l.fog_colour, l.fog_max);
    // Stored so that (distance + x) * y runs from 0 at fog_start to 1 at fog_end. A start of 100
    // and an end of 300 give x = -100 and y = 0.005, so a distance of 200 yields 0.5. The two
    // distances must differ for the division to be finite.
    g.fog = {-l.fog_start, 1.0f / (l.fog_end - l.fog_start), 0.0f, 0.0f};
    g.user = {l.season[0], l.season[1], l.season[2], l.season[3]};
    g.camera_right = v4(p.right, 0.0f);
    // The time shares a vector with the forward axis, in its w.
    g.camera_forward = v4(p.forward, p.time);
    g.camera_up = v4(p.up, 0.0f);
    g.camera_pos = v4(p.eye, 1.0f);
    g.clip = p.clip;
    g.shadow = p.shadow.value_or(gfx::Mat4{});
    // Shadows need both a detail level above 0 and a matrix for this frame. If either is missing
    // the flag in shadow_params.y is 0, and the default matrix stored above stands only as filler.
    const bool on = p.shader_detail > 0 && p.shadow.has_value();
    // The first value is the side of one shadow texel in texture coordinates: a 2048 map gives
    // 1/2048, about 0.00049.
    g.shadow_params = {1.0f / static_cast<float>(p.shadow_map_size), on ? 1.0f : 0.0f,
                       static_cast<float>(p.shader_detail), 0.0f};
    return g;
}

// Equals m applied after the reflection z -> 2h - z: negating column 2 flips z, and adding 2h
// times the old column 2 to the translation moves the mirror plane from 0 to h. With h = 5 a point
// at z = 8 lands where z = 2 would, and points at z = 5 stay put. The reflection also reverses the
// winding of triangles on screen.
gfx::Mat4 mirror_view_proj(const gfx::Mat4& m, float h) {
    gfx::Mat4 r = m;
    const gfx::Vec4 c2 = m.col(2);
    r.set_col(2, -c2);
    r.set_col(3, m.col(3) + c2 * (2.0f * h));
    return r;
}

ShadowMap create_shadow_map(gfx::Device& device, std::uint32_t size) {
    const auto depth_texture = [&](const char* label, std::uint32_t side) {
        gfx::TextureDescriptor d;
        d.label = label;
        d.size = {side, side, 1};
        d.format = gfx::TextureFormat::Depth32Float;
        d.usage = gfx::TextureUsage::RenderAttachment | gfx::TextureUsage::TextureBinding;
        gfx::Texture t = device.create_texture(d);
        gfx::GpuTexture g;
        g.texture = t;
        g.view = t.create_view();
        g.size = d.size;
        g.format = d.format;
        g.usage = d.usage;
        return g;
    };
    ShadowMap s;
    s.map = depth_texture("sun shadow map", size);
    s.stand_in = depth_texture("shadow stand-in", 1);
    gfx::SamplerDescriptor sd;
    sd.label = "shadow compare";
    sd.mag_filter = gfx::FilterMode::Linear;
    sd.min_filter = gfx::FilterMode::Linear;
    sd.mipmap_filter = gfx::FilterMode::Nearest;
    // A comparison passes where the reference depth is less than or equal to the stored one.
    sd.compare = gfx::CompareFunction::LessEqual;
    s.compare = device.create_sampler(sd);
    // The descriptor is reused, so the LessEqual comparison carries over and just the label and
    // the two filters change.
    sd.label = "shadow compare nearest";
    sd.mag_filter = gfx::FilterMode::Nearest;
    sd.min_filter = gfx::FilterMode::Nearest;
    s.compare_nearest = device.create_sampler(sd);
    s.size = size;
    return s;
}

gfx::BindGroupLayout create_globals_layout(gfx::Device& device) {
    gfx::TextureBindingLayout shadow;
    shadow.sample_type = gfx::TextureSampleType::Depth;
    // Names the binding of the sampler this texture is used with: texture 1 goes with sampler 2,
    // and texture 3 with sampler 4. The numbers must follow the entries below if those are
    // renumbered.
    shadow.sampler = 2;
    // The same map again, compared texel by texel.
    gfx::TextureBindingLayout shadow_texels = shadow;
    shadow_texels.sampler = 4;
    return device.create_bind_group_layout(
        {"globals",
         {{0, gfx::ShaderStage::Vertex | gfx::ShaderStage::Fragment, gfx::BufferBindingLayout{false, kGlobalsSize}},
          {1, gfx::ShaderStage::Fragment, shadow},
          {2, gfx::ShaderStage::Fragment, gfx::SamplerBindingLayout{gfx::SamplerBindingType::Comparison}},
          {3, gfx::ShaderStage::Fragment, shadow_texels},
          {4, gfx::ShaderStage::Fragment, gfx::SamplerBindingLayout{gfx::SamplerBindingType::Comparison}}}});
}

FrameGlobals create_frame_globals(gfx::Device& device, gfx::BindGroupLayout layout, const ShadowMap& shadow) {
    FrameGlobals f;
    // Has to be set before the first call of make, which reads f.layout for each group.
    f.layout = std::move(layout);
    // Creates one buffer and the group that binds it. The same map view fills slots 1 and 3, once
    // for each comparison sampler.
    const auto make = [&](const char* label, const gfx::TextureView& map, gfx::Buffer& buffer, gfx::BindGroup& group) {
        buffer = device.create_buffer({label, kGlobalsSize, gfx::BufferUsage::Uniform | gfx::BufferUsage::CopyDst, false});
        group = device.create_bind_group(
            {label, f.layout, {{0, gfx::BufferBinding{buffer, 0, {}}},
                    {1, map},
                    {2, shadow.compare},
                    {3, map},
                    {4, shadow.compare_nearest}}});
    };
    make("globals", shadow.map.view, f.globals, f.globals_group);
    make("reflection globals", shadow.map.view, f.reflection, f.reflection_group);
    // The shadow pass cannot sample the map it draws into.
    make("shadow globals", shadow.stand_in.view, f.shadow, f.shadow_group);
    return f;
}

// Fills one of the globals buffers for the normal or the mirrored view. The shadow matrix is taken
// from the renderer at the time of the call, so it must be up to date by then.
void write_globals(GpuRenderer& r, const gfx::Buffer& target, const CameraGlobals& camera, bool reflection,
                   float water_height) {
    GlobalsPack p;
    p.view_proj = reflection ? mirror_view_proj(camera.view_proj, water_height) : camera.view_proj;
    // The axes and the eye are passed on unmirrored for a reflection too; just the view-projection
    // and the clip vector differ.
    p.right = camera.right;
    p.forward = camera.forward;
    p.up = camera.up;
    p.eye = camera.eye;
    p.time = camera.time;
    // For a reflection x = 1 and y carries the water height; otherwise the default vector is
    // passed.
    p.clip = reflection ? gfx::Vec4{1.0f, water_height, 0.0f, 0.0f} : gfx::Vec4{};
    p.shadow = r.shadow.matrix;
    p.shadow_map_size = r.shadow.size;
    p.shader_detail = r.config.shader_detail;
    const auto bytes = globals_bytes(pack_globals(camera.lighting, p));
    r.queue.write_buffer(target, 0, bytes);
}

}  // namespace hm::app
