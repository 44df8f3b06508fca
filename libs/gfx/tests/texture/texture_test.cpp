// Texture creation from pixels and package images, read back level by level
// and layer by layer from the device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "hm/formats/texture/texture.hpp"
#include "hm/gfx/texture/texture.hpp"

namespace hm::gfx {
namespace {

// Draws what a texture view holds into a target and reads it back: a 2-D
// view texel by texel (the target has the view's size), a cube view along
// +x, -x, +y, -y, +z, -z into six pixels.
constexpr const char* kProbe = R"glsl(
#ifdef CUBE
layout(binding = HM_BINDING(0, 0)) uniform samplerCube tex;
#else
layout(binding = HM_BINDING(0, 0)) uniform sampler2D tex;
#endif
#ifdef HM_VERTEX
void vs() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef HM_FRAGMENT
layout(location = 0) out vec4 colour;
void fs() {
#ifdef CUBE
    const vec3 dirs[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));
    colour = textureLod(tex, dirs[int(gl_FragCoord.x)], 0.0);
#else
    colour = texelFetch(tex, ivec2(gl_FragCoord.xy), 0);
#endif
}
#endif
)glsl";

class TextureTest : public ::testing::Test {
protected:
    TextureTest() {
        Instance instance;
        auto adapter = instance.request_adapter({});
        if (!adapter) {
            ADD_FAILURE() << adapter.error();
            std::abort();
        }
        auto d = adapter->request_device({});
        if (!d) {
            ADD_FAILURE() << d.error();
            std::abort();
        }
        device = *d;
        queue = device.queue();
    }

    std::vector<std::uint8_t> probe(const TextureView& view, bool cube) {
        const std::uint32_t w = cube ? 6 : view.width(), h = cube ? 1 : view.height();
        TextureBindingLayout tl;
        tl.view_dimension = cube ? TextureViewDimension::Cube : TextureViewDimension::D2;
        tl.sampler = 1;
        auto layout = device.create_bind_group_layout(
            {"probe", {{0, ShaderStage::Fragment, tl}, {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
        auto module = device.create_shader_module({"probe", std::string(cube ? "#define CUBE 1\n" : "") + kProbe});
        RenderPipelineDescriptor pd;
        pd.label = "probe";
        pd.layout = device.create_pipeline_layout({"probe", {layout}});
        pd.vertex = {module, "vs", {}};
        pd.fragment = FragmentState{module, "fs", {{TextureFormat::Rgba8Unorm, {}, ColorWrites::All}}};
        auto pipeline = device.create_render_pipeline(pd);
        auto group = device.create_bind_group({"probe", layout, {{0, view}, {1, device.create_sampler({})}}});
        TextureDescriptor td;
        td.label = "probe target";
        td.size = {w, h, 1};
        td.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
        Texture target = device.create_texture(td);
        const std::uint32_t pitch = (w * 4 + 255) / 256 * 256;
        Buffer b = device.create_buffer({"readback", std::uint64_t{pitch} * h, BufferUsage::MapRead | BufferUsage::CopyDst, false});
        auto enc = device.create_command_encoder();
        {
            auto pass = enc.begin_render_pass({"probe", {RenderPassColorAttachment{target.create_view(), {}, {}}}, {}});
            pass.set_pipeline(pipeline);
            pass.set_bind_group(0, group);
            pass.draw(3);
        }
        enc.copy_texture_to_buffer({target, 0, {}, TextureAspect::All}, {b, {0, pitch, h}}, {w, h, 1});
        queue.submit(enc.finish());
        b.map_async(MapMode::Read, 0, {}, nullptr);
        EXPECT_TRUE(device.poll(Maintain::Wait).has_value());
        std::vector<std::uint8_t> out;
        auto r = b.mapped_range();
        if (!r) return out;
        for (std::uint32_t y = 0; y < h; ++y) out.insert(out.end(), r->begin() + y * pitch, r->begin() + y * pitch + w * 4);
        b.unmap();
        return out;
    }

    // The view of one level of a texture.
    static TextureView level_view(const GpuTexture& t, std::uint32_t level, bool cube = false) {
        TextureViewDescriptor d;
        d.base_mip_level = level;
        d.mip_level_count = 1;
        if (cube) d.dimension = TextureViewDimension::Cube;
        return t.texture.create_view(d);
    }

    Device device;
    Queue queue;
};

std::vector<std::uint8_t> fill(std::size_t pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < pixels; ++i) v.insert(v.end(), {r, g, b, a});
    return v;
}

// A BGRA image whose stored level k (counting over faces) is filled with the
// colour (k, 2k, 3k) with alpha 255.
formats::ImageBuffer bgra_image(std::uint32_t w, std::uint32_t h, std::size_t levels, bool cube) {
    formats::ImageBuffer img;
    img.width = w;
    img.height = h;
    img.cube = cube ? 1 : 0;
    img.format = formats::ImageFormat::Bgra8;
    const std::size_t per_face = std::max<std::size_t>(1, levels / (cube ? 6 : 1));
    for (std::size_t k = 0; k < levels; ++k) {
        const std::size_t j = k % per_face;
        const std::size_t px = std::size_t{std::max(1u, w >> j)} * std::max(1u, h >> j);
        const auto c = static_cast<std::uint8_t>(k);
        img.levels.push_back(fill(px, static_cast<std::uint8_t>(3 * c), static_cast<std::uint8_t>(2 * c), c, 255));
    }
    return img;
}

TEST_F(TextureTest, LevelsOfATwoDimensionalTextureHaveTheirOwnSizesAndRows) {
    std::vector<std::vector<std::uint8_t>> levels = {fill(15, 1, 2, 3, 4), fill(2, 5, 6, 7, 8), fill(1, 9, 10, 11, 12)};
    levels[0][4 * 7] = 99;  // pixel (2, 1)
    auto t = create_texture_2d(device, queue, "levels", 5, 3, levels, 3, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(t.texture);
    EXPECT_EQ(t.size, (Extent3d{5, 3, 1}));
    EXPECT_EQ(t.mip_level_count, 3u);
    EXPECT_EQ(t.usage, TextureUsage::TextureBinding | TextureUsage::CopyDst);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(probe(level_view(t, i), false), levels[i]) << "level " << i;

    // A block shorter than its level is refused, not read past.
    levels[1].pop_back();
    device.push_error_scope(ErrorFilter::Validation);
    create_texture_2d(device, queue, "short", 5, 3, levels, 3, TextureFormat::Rgba8Unorm);
    auto e = device.pop_error_scope();
    ASSERT_TRUE(e);
    EXPECT_NE(e->message.find("\"short\" level 1: the data holds 7 bytes, the copy needs 8"), std::string::npos)
        << e->message;
}

TEST_F(TextureTest, DecodingFollowsFacesAndFailsOnAMissingOrBadLevel) {
    // A cube image with 13 stored levels has two per face; the 13th is never read.
    auto cube = bgra_image(4, 4, 13, true);
    cube.levels[12] = {1};  // would not convert
    auto blocks = decode_texture_levels(cube);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 12u);
    EXPECT_EQ((*blocks)[0], fill(16, 0, 0, 0, 255));
    EXPECT_EQ((*blocks)[3], fill(4, 3, 6, 9, 255));  // face 1, level 1 is stored level 3

    auto plain = bgra_image(8, 2, 4, false);
    auto levels = decode_texture_levels(plain);
    ASSERT_TRUE(levels);
    EXPECT_EQ((*levels)[3].size(), 4u);  // 1 × 1
    plain.levels[2].resize(1);
    plain.format = formats::ImageFormat::Blocks;  // block data too short for its level
    EXPECT_FALSE(decode_texture_levels(plain));
    EXPECT_FALSE(decode_texture_levels(bgra_image(8, 8, 0, false)));
    auto unconverted = bgra_image(2, 2, 1, false);
    unconverted.format = formats::ImageFormat::Format6;
    EXPECT_FALSE(decode_texture_levels(unconverted));
}

TEST_F(TextureTest, PackageImagesBecomeTexturesOrNothing) {
    // A cube image as a 2-D texture: face 0's chain.
    auto flat = create_texture_from_pixels(device, queue, "flat", bgra_image(4, 4, 18, true));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->mip_level_count, 3u);
    EXPECT_EQ(flat->size, (Extent3d{4, 4, 1}));
    EXPECT_EQ(flat->format, TextureFormat::Rgba8Unorm);

    // Sizes and counts from the data that the device cannot take give no
    // texture, and extra levels past a full chain are left out.
    EXPECT_FALSE(create_texture_from_pixels(device, queue, "zero", bgra_image(0, 4, 1, false)));
    const std::uint32_t too_wide = device.limits().max_texture_dimension_2d + 1;
    auto wide = bgra_image(1, 1, 1, false);
    wide.width = too_wide;
    EXPECT_FALSE(create_texture_from_pixels(device, queue, "wide", wide));
    auto many = create_texture_from_pixels(device, queue, "many", bgra_image(2, 2, 5, false));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->mip_level_count, 2u);

    // A cube: six layers, a cube view, each face its own colours.
    EXPECT_FALSE(create_cube_texture(device, queue, "not a cube", bgra_image(4, 4, 3, false)));
    EXPECT_FALSE(create_cube_texture(device, queue, "oblong", bgra_image(4, 2, 6, true)));
    auto cube = create_cube_texture(device, queue, "cube", bgra_image(4, 4, 12, true));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->size, (Extent3d{4, 4, 6}));
    EXPECT_EQ(cube->mip_level_count, 2u);
    EXPECT_EQ(cube->view.dimension(), TextureViewDimension::Cube);
}

TEST_F(TextureTest, CubeFacesLandInTheirLayersLevelByLevel) {
    auto cube = create_cube_texture(device, queue, "cube", bgra_image(2, 2, 12, true));
    ASSERT_TRUE(cube);
    for (std::uint32_t level = 0; level < 2; ++level) {
        std::vector<std::uint8_t> want;
        for (std::uint32_t c = 0; c < 6; ++c) {
            const auto k = static_cast<std::uint8_t>(c * 2 + level);
            auto px = fill(1, k, static_cast<std::uint8_t>(2 * k), static_cast<std::uint8_t>(3 * k), 255);
            want.insert(want.end(), px.begin(), px.end());
        }
        EXPECT_EQ(probe(level_view(*cube, level, true), true), want) << "level " << level;
    }
    // The 2-D texture of a cube image holds face 0's chain.
    auto flat = create_texture_from_pixels(device, queue, "flat", bgra_image(2, 2, 12, true));
    ASSERT_TRUE(flat);
    EXPECT_EQ(probe(level_view(*flat, 1), false), fill(1, 1, 2, 3, 255));
}

}  // namespace
}  // namespace hm::gfx
