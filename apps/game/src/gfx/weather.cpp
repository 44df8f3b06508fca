// Weather on the GPU: the tiles the camera may see, the per-layer buffers
// that grow by powers of two, and the instanced "weather" pass.
#include "hm/app/gfx/weather.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/targets.hpp"

namespace hm::app {
namespace weather_gfx_impl {
namespace {

// Colour blended by the source's alpha; the destination's alpha (the
// ground's underwater factor) is kept.
gfx::BlendState weather_blending() {
    // A source channel of 0.8 with alpha 0.25 over 0.4 gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5. The
    // second row multiplies the source's alpha by zero and the target's by one, so drawing drops
    // cannot change it.
    return {{gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha, gfx::BlendOperation::Add},
            {gfx::BlendFactor::Zero, gfx::BlendFactor::One, gfx::BlendOperation::Add}};
}

// Whether all eight corners of the box from `low` with side b lie beyond one
// of the clip volume's planes.
bool tile_outside(const gfx::Mat4& m, gfx::Vec3 low, float b) {
    // The test is made in clip space and only rejects a box when one single plane has all eight
    // corners beyond it. A box whose corners fail different planes is kept, so the answer can err
    // towards drawing a tile too many.
    std::array<gfx::Vec4, 8> c;
    for (std::size_t n = 0; n < 8; ++n) {
        // The low three bits of n choose the corner: n = 5 is binary 101, which adds b to x and z
        // and leaves y at the low side.
        const gfx::Vec4 p{low.x + ((n & 1u) != 0 ? b : 0.0f), low.y + ((n & 2u) != 0 ? b : 0.0f),
                          low.z + ((n & 4u) != 0 ? b : 0.0f), 1.0f};
        c[n] = m * p;
    }
    const auto all = [&](auto beyond) { return std::all_of(c.begin(), c.end(), beyond); };
    // The corners are compared with w instead of being divided by it, so a corner with w at or
    // below zero needs no special case. Depth runs from 0 to w here, unlike x and y, which run
    // from -w to w.
    return all([](const gfx::Vec4& v) { return v.x < -v.w; }) || all([](const gfx::Vec4& v) { return v.x > v.w; }) ||
           all([](const gfx::Vec4& v) { return v.y < -v.w; }) || all([](const gfx::Vec4& v) { return v.y > v.w; }) ||
           all([](const gfx::Vec4& v) { return v.z < 0.0f; }) || all([](const gfx::Vec4& v) { return v.z > v.w; });
}

// Drops of the frame's record: whole drops only.
std::uint32_t whole_drops(const WeatherDraw& draw) {
    // The division drops a trailing part of a drop. The cap of 2^31 is the largest power of two in
    // 32 bits, so std::bit_ceil on the result always has a value it can return.
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(draw.vertices.size() / kWeatherFloatsPerDrop, std::size_t{1} << 31));
}

// The texture a layer's name stands for, made the first time it is named.
const gfx::GpuTexture& layer_texture(WeatherRenderer& weather, gfx::Device& device, gfx::Queue& queue,
                                     const std::string& name,
                                     const std::unordered_map<std::string, std::optional<DecodedImage>>& images) {
    // Several layers may name the same texture; they share the one kept under that name.
    if (const auto found = weather.textures.find(name); found != weather.textures.end()) return found->second;
    // White is the fallback for a name with no decoded image or with an image that fails the
    // checks below. It is stored under the name as well, so the lookup is not repeated for that
    // name.
    gfx::GpuTexture texture = weather.white;
    const auto image = images.find(name);
    if (image != images.end() && image->second) {
        const DecodedImage& i = *image->second;
        const std::uint32_t most = device.limits().max_texture_dimension_2d;
        // The size must be nonzero, within the device's limit and in step with the pixel data at
        // four bytes a pixel: 64 by 32 needs exactly 8192 bytes. The product is taken in 64 bits
        // so that it does not wrap at 32.
        if (i.width > 0 && i.height > 0 && i.width <= most && i.height <= most &&
            i.pixels.size() == std::uint64_t{i.width} * i.height * 4) {
            const std::vector<std::vector<std::uint8_t>> level = {i.pixels};
            texture = gfx::create_texture_2d(device, queue, "weather texture", i.width, i.height, level, 1,
                                             gfx::TextureFormat::Rgba8Unorm);
        }
    }
    return weather.textures.emplace(name, std::move(texture)).first->second;
}

// Makes a layer's buffers and bind group but writes no data into them; prepare_weather_draws fills
// them straight afterwards. The group refers to this very params buffer and texture, which is why
// a changed material calls for a new layer.
WeatherLayerGpu new_layer(WeatherRenderer& weather, gfx::Device& device, gfx::Queue& queue, const WeatherDraw& draw,
                          std::uint32_t drops,
                          const std::unordered_map<std::string, std::optional<DecodedImage>>& images) {
    WeatherLayerGpu layer;
    layer.texture = draw.material;
    const gfx::GpuTexture& texture = layer_texture(weather, device, queue, draw.material, images);
    layer.params = device.create_buffer(
        {"weather params", kWeatherParamsBytes, gfx::BufferUsage::Uniform | gfx::BufferUsage::CopyDst, false});
    // The binding numbers 0, 1 and 2 must agree with the layout made in create_weather_pipeline.
    layer.group = device.create_bind_group({"weather",
                                            weather.layout,
                                            {{0, texture.view},
                                             {1, weather.sampler},
                                             {2, gfx::BufferBinding{layer.params, 0, std::nullopt}}}});
    // Rounding up leaves room to grow: 5 drops get space for 8, so a later frame with 7 reuses the
    // buffer.
    layer.vertex_capacity = std::bit_ceil(drops);
    layer.vertices = device.create_buffer({"weather vertices", std::uint64_t{layer.vertex_capacity} * kWeatherDropBytes,
                                           gfx::BufferUsage::Vertex | gfx::BufferUsage::CopyDst, false});
    // The tile buffer has a fixed size, as weather_tiles returns at most 5 * 5 * 5 = 125 tiles
    // however many drops there are.
    layer.tile_capacity = kWeatherTiles;
    layer.tiles = device.create_buffer({"weather tiles", kWeatherTiles * kWeatherTileBytes,
                                        gfx::BufferUsage::Vertex | gfx::BufferUsage::CopyDst, false});
    return layer;
}

// All layers share one index buffer, since the pattern depends only on the drop's number. It only
// ever grows, and a longer list begins with the same indices as a shorter one, so layers with
// fewer drops can go on using it.
void ensure_indices(WeatherRenderer& weather, gfx::Device& device, std::uint32_t drops) {
    if (weather.indices && weather.index_capacity >= drops) return;
    const std::uint32_t capacity = std::bit_ceil(drops);
    const std::vector<std::uint32_t> list = weather_indices(capacity);
    const std::uint64_t bytes = list.size() * sizeof(std::uint32_t);
    // The buffer is created mapped and filled in place, so it needs no CopyDst usage. It has to be
    // unmapped before the GPU may read it.
    gfx::Buffer buffer = device.create_buffer({"weather indices", bytes, gfx::BufferUsage::Index, true});
    if (auto range = buffer.mapped_range_mut()) std::memcpy(range->data(), list.data(), bytes);
    buffer.unmap();
    weather.indices = std::move(buffer);
    weather.index_capacity = capacity;
}

// Views the floats as bytes without copying, so the result is valid only as long as the floats
// behind it.
std::span<const std::uint8_t> bytes_of(std::span<const float> f) {
    return {reinterpret_cast<const std::uint8_t*>(f.data()), f.size_bytes()};
}

}  // namespace
}  // namespace weather_gfx_impl

using namespace weather_gfx_impl;

// Builds what stays the same for all layers: layout, pipeline, sampler and the white fallback.
// Bind group 0 is the caller's globals and group 1 is the layer's own, the same slots that
// draw_weather sets.
WeatherRenderer create_weather_pipeline(gfx::Device& device, gfx::Queue& queue, const gfx::BindGroupLayout& globals,
                                        std::uint32_t samples, std::int32_t texture_filter) {
    WeatherRenderer w;
    gfx::TextureBindingLayout diffuse;
    diffuse.sampler = 1;
    // The fragment stage reads the texture and the sampler, while the vertex stage reads the
    // parameters.
    w.layout = device.create_bind_group_layout(
        {"weather",
         {{0, gfx::ShaderStage::Fragment, diffuse},
          {1, gfx::ShaderStage::Fragment, gfx::SamplerBindingLayout{}},
          {2, gfx::ShaderStage::Vertex, gfx::BufferBindingLayout{false, kWeatherParamsBytes}}}});
    const auto module = device.create_shader_module({"weather", world_shader_source("weather")});
    const auto layout = device.create_pipeline_layout({"weather", {globals, w.layout}});

    gfx::RenderPipelineDescriptor d;
    d.label = "weather";
    d.layout = layout;
    // Slot 0 advances per vertex and slot 1 per instance, so the whole set of drops is repeated
    // for each tile. The offsets count four bytes a float: three floats end at 12, three more at
    // 24, and the last two at 32.
    d.vertex = {module,
                "vs_weather",
                {{kWeatherVertexBytes,
                  gfx::VertexStepMode::Vertex,
                  {{gfx::VertexFormat::Float32x3, 0, 0},
                   {gfx::VertexFormat::Float32x3, 12, 1},
                   {gfx::VertexFormat::Float32x2, 24, 2}}},
                 {kWeatherTileBytes, gfx::VertexStepMode::Instance, {{gfx::VertexFormat::Float32x3, 0, 3}}}}};
    d.primitive.topology = gfx::PrimitiveTopology::TriangleList;
    d.primitive.front_face = gfx::FrontFace::Ccw;
    // Nothing is culled, so a drop shows whichever way its quad faces the camera.
    d.primitive.cull_mode = std::nullopt;
    // Tested against the scene without writing: drops hide behind the ground
    // and buildings, and blend over one another in draw order.
    d.depth_stencil = read_only_depth_state();
    // The sample count has to match that of the colour and depth views later given to
    // draw_weather.
    d.multisample = {samples, ~0ull, false};
    d.fragment =
        gfx::FragmentState{module, "fs_weather", {{gfx::TextureFormat::Rgba8Unorm, weather_blending(), gfx::ColorWrites::All}}};
    w.pipeline = device.create_render_pipeline(d);

    gfx::SamplerDescriptor s = scene_sampler_descriptor(texture_filter, false);
    s.label = "weather";
    w.sampler = device.create_sampler(s);
    w.white = create_white_texture(device, queue, "white");
    return w;
}

// Looks at the 5 by 5 by 5 block of tiles around the one holding the eye and returns the centres
// of those that may be visible. The result is empty for unusable input or when every tile is
// culled.
std::vector<gfx::Vec3> weather_tiles(gfx::Vec3 eye, float b, const gfx::Mat4& view_proj) {
    std::vector<gfx::Vec3> out;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(b > 0.0f) || !std::isfinite(b) || !std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z))
        return out;
    // In floats throughout: an eye far out (or a tiny box) gives a tile index
    // no integer could hold.
    const float cx = std::floor(eye.x / b), cy = std::floor(eye.y / b), cz = std::floor(eye.z / b);
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            for (int k = -2; k <= 2; ++k) {
                const gfx::Vec3 low{(cx + static_cast<float>(k)) * b, (cy + static_cast<float>(j)) * b,
                                    (cz + static_cast<float>(i)) * b};
                if (tile_outside(view_proj, low, b)) continue;
                out.push_back({low.x + b / 2.0f, low.y + b / 2.0f, low.z + b / 2.0f});
            }
        }
    }
    return out;
}

std::vector<std::uint32_t> weather_indices(std::uint32_t drops) {
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t{drops} * kWeatherIndicesPerDrop);
    for (std::uint32_t k = 0; k < drops; ++k) {
        // Each drop is a quad of four vertices, split into two triangles along the diagonal from
        // its first to its third. Drop 1 gives 4, 5, 6 and 4, 6, 7.
        const std::uint32_t v = 4 * k;
        out.insert(out.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
    }
    return out;
}

std::array<std::uint8_t, kWeatherParamsBytes> weather_params_bytes(const WeatherDraw& draw) {
    // The order is that of the uniform buffer the shader reads, so both must change together. The
    // flag travels as 1 or 0, and the last float is filler. The copy below takes
    // kWeatherParamsBytes bytes, which must not exceed the 32 held here.
    const std::array<float, 8> f = {draw.fade[0],   draw.fade[1],
                                    draw.fade[2],   draw.fade[3],
                                    draw.half_size, draw.streaks ? 1.0f : 0.0f,
                                    draw.intensity, 0.0f};
    std::array<std::uint8_t, kWeatherParamsBytes> out{};
    std::memcpy(out.data(), f.data(), out.size());
    return out;
}

// Runs before draw_weather in a frame: it uploads each layer's data and notes which layers to
// draw. A layer is tied to its place in `draws`, so its buffers are reused from frame to frame
// while the order stays the same.
void prepare_weather_draws(WeatherRenderer& weather, gfx::Device& device, gfx::Queue& queue,
                           std::span<const WeatherDraw> draws,
                           const std::unordered_map<std::string, std::optional<DecodedImage>>& images,
                           const CameraGlobals& camera) {
    // Emptied first, so a layer skipped this time is not drawn from an earlier frame's data.
    weather.draw_list.clear();
    const std::uint64_t most = device.limits().max_buffer_size;
    for (std::size_t place = 0; place < draws.size(); ++place) {
        const WeatherDraw& draw = draws[place];
        const std::uint32_t drops = whole_drops(draw);
        if (drops == 0) continue;
        // Buffers the device cannot hold are never asked for.
        const std::uint64_t capacity = std::bit_ceil(std::uint64_t{drops});
        // The rounded-up capacity is what would be allocated, so that is what is tested: 5 drops
        // count as 8. Both the vertex and the index buffer must fit.
        if (capacity * kWeatherDropBytes > most || capacity * kWeatherIndicesPerDrop * 4 > most) continue;
        const std::vector<gfx::Vec3> tiles = weather_tiles(camera.eye, draw.box_size, camera.view_proj);
        if (tiles.empty()) continue;

        ensure_indices(weather, device, drops);
        // Places skipped earlier in the loop may get empty entries here; they have no group, which
        // marks them as not yet built.
        if (weather.layers.size() <= place) weather.layers.resize(place + 1);
        WeatherLayerGpu& layer = weather.layers[place];
        // Any one of these makes the old buffers or group unusable. The whole layer is then
        // replaced, sized for the present number of drops.
        if (!layer.group || layer.vertex_capacity < drops || layer.tile_capacity < tiles.size() ||
            layer.texture != draw.material)
            layer = new_layer(weather, device, queue, draw, drops, images);

        queue.write_buffer(layer.params, 0, weather_params_bytes(draw));
        // Only whole drops are uploaded, which also keeps the write within the capacity checked
        // above.
        queue.write_buffer(layer.vertices, 0,
                           bytes_of(std::span(draw.vertices).first(std::size_t{drops} * kWeatherFloatsPerDrop)));
        std::vector<float> centres;
        centres.reserve(tiles.size() * 3);
        for (const gfx::Vec3& t : tiles) centres.insert(centres.end(), {t.x, t.y, t.z});
        queue.write_buffer(layer.tiles, 0, bytes_of(centres));
        // The counts in use are kept apart from the capacities, so spare room at the end of a
        // buffer is never drawn.
        layer.drops = drops;
        layer.tile_count = static_cast<std::uint32_t>(tiles.size());
        weather.draw_list.push_back(place);
    }
}

// Returns false without opening a pass when there is nothing to draw, and true once the pass is
// recorded.
bool draw_weather(const WeatherRenderer& weather, gfx::CommandEncoder& encoder, const gfx::BindGroup& globals,
                  const gfx::TextureView& colour, const gfx::TextureView& depth) {
    if (!weather.indices || weather.draw_list.empty()) return false;
    auto pass = encoder.begin_render_pass(overlay_pass_descriptor("weather", colour, depth));
    pass.set_pipeline(weather.pipeline);
    pass.set_bind_group(0, globals);
    pass.set_index_buffer(*weather.indices, gfx::IndexFormat::Uint32);
    // The list keeps the order of `draws`, so a later layer blends over an earlier one.
    for (const std::size_t place : weather.draw_list) {
        const WeatherLayerGpu& layer = weather.layers[place];
        pass.set_bind_group(1, layer.group);
        pass.set_vertex_buffer(0, layer.vertices);
        pass.set_vertex_buffer(1, layer.tiles);
        // One call covers every tile: 100 drops at six indices each in 30 tiles are 600 indices
        // and 30 instances.
        pass.draw_indexed(layer.drops * kWeatherIndicesPerDrop, layer.tile_count, 0, 0, 0);
    }
    return true;
}

}  // namespace hm::app
