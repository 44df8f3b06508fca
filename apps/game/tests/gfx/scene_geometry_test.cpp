// Sky, water and decals on the GPU: the six pipelines, the sky's clear and
// overcast halves, the water's place, flow and colour, the decals' alpha,
// depth bias and underwater darkening, the meshes and draws as recorded,
// and the test world against its reference picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "readback_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/targets.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/model/height_field.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app::scene_tests {
namespace {

using testing::read_back;
using testing::pixel;

using gfx::Vec3;
using Rgb = std::array<std::uint8_t, 3>;

SharedImage texel_image(std::array<std::uint8_t, 4> rgba) {
    return std::make_shared<const formats::ImageBuffer>(testkit::rgba_image(1, 1, rgba));
}

SharedImage broken_image() {
    auto img = std::make_shared<formats::ImageBuffer>(testkit::rgba_image(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}));
    img->format = static_cast<formats::ImageFormat>(250);
    return img;
}

// Ground of `cells` a side whose height in 8.8 is given per grid point,
// plain grass, full ambient light.
TerrainScene terrain_of(std::uint32_t cells, const std::function<std::int16_t(int, int)>& height,
                        Rgb grass = {100, 150, 50}) {
    terrain::HeightField field{{}, cells + 1};
    for (std::uint32_t y = 0; y <= cells; ++y) {
        for (std::uint32_t x = 0; x <= cells; ++x) field.heights.push_back(height(static_cast<int>(x), static_cast<int>(y)));
    }
    TerrainScene s = testing::terrain_mesh_scene(field, cells);
    for (std::uint32_t i = 0; i < cells * cells; ++i) s.transition_texels.insert(s.transition_texels.end(), {0, 0, 255, 0});
    const auto one = [](Rgb c) { return testkit::rgba_image(1, 1, std::vector<std::uint8_t>{c[0], c[1], c[2], 255}); };
    s.grass = one(grass);
    s.dirt = one({200, 100, 0});
    s.snow = one({255, 255, 255});
    s.rock = one({80, 80, 80});
    s.heights = std::move(field.heights);
    s.size = cells;
    return s;
}

TerrainScene level_terrain(std::int16_t height) {
    return terrain_of(64, [=](int, int) { return height; });
}

// A frame looking straight down at (x, y) from `above`.
std::vector<std::uint8_t> top_down(GpuRenderer& r, const WorldView& view, float x, float y, float above, float fov = 60,
                                   float time = 0) {
    set_scene(r, view);
    FrameParams params;
    const float aspect = static_cast<float>(r.surface_size.width) / static_cast<float>(r.surface_size.height);
    params.camera = cinematic_view_globals(view, {x, y, above}, {x, y, 0}, fov, aspect, time);
    return capture_frame(r, params);
}

// ---- geometry in the vertex layouts ----

std::vector<std::uint8_t> index_bytes(std::vector<std::uint16_t> indices) {
    std::vector<std::uint8_t> out;
    for (auto i : indices) out.insert(out.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

// A square decal from (x0, y0) to (x1, y1) cells at one height (8.8) and
// alpha, its coordinates spanning the diffuse texture once, the atlas's
// tile 0 inner half.
Decal square_decal(std::uint8_t kind, int x0, int y0, int x1, int y1, std::int16_t height, std::int16_t alpha,
                   SharedImage diffuse, SharedImage mask = {}) {
    std::vector<testkit::DecalVertexDesc> v;
    const int xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; ++k) {
        testkit::DecalVertexDesc d;
        d.x = static_cast<std::int16_t>(xs[k]);
        d.y = static_cast<std::int16_t>(ys[k]);
        d.height = static_cast<float>(height) / 256.0f;
        d.alpha = alpha;
        d.u = static_cast<std::int16_t>(k == 1 || k == 2 ? 4095 : 0);
        d.v = static_cast<std::int16_t>(k >= 2 ? 4095 : 0);
        d.tile_u = static_cast<std::int16_t>(k == 1 || k == 2 ? 384 : 128);
        d.tile_v = static_cast<std::int16_t>(k >= 2 ? 384 : 128);
        v.push_back(d);
    }
    Decal d;
    d.vertex_bytes = testkit::decal_vertex_bytes(v);
    d.index_bytes = index_bytes({0, 1, 2, 0, 2, 3});
    d.index_count = 6;
    d.kind = kind;
    d.diffuse = std::move(diffuse);
    d.mask = std::move(mask);
    return d;
}

// Water over the cells x0..x1, y0..y1 at height 0, one repeat of the normal
// map over it, as one river (or lake) segment.
SceneWater water_square(float x0, float y0, float x1, float y1, SharedImage normals, bool lake = false) {
    const std::vector<testkit::WaterVertexDesc> v = {
        {x0, y0, 0, 0, 0, 1}, {x1, y0, 0, 1, 0, 1}, {x1, y1, 0, 1, 1, 1}, {x0, y1, 0, 0, 1, 1}};
    SceneWater w;
    w.vertex_bytes = testkit::water_vertex_bytes(v);
    w.index_bytes = index_bytes({0, 1, 2, 0, 2, 3});
    (lake ? w.lakes : w.rivers).push_back({0, 0, 4, 6});
    w.first_image = normals;
    w.second_image = normals;
    return w;
}

// A normal map that leaves the surface flat: both components at 128.
SharedImage flat_normals() { return texel_image({128, 128, 128, 128}); }

// ---- draws as recorded ----

class Recording final : public SceneDrawTarget {
public:
    std::vector<std::string> lines;
    std::vector<gfx::BindGroup> groups;  // every group 1 set, in order
    void set_pipeline(const gfx::RenderPipeline& p) override { lines.push_back("pipeline " + p.label()); }
    void set_bind_group(std::uint32_t index, const gfx::BindGroup& group) override {
        lines.push_back("group " + std::to_string(index) + " " + (group ? group.label() : std::string("globals")));
        if (index == 1) groups.push_back(group);
    }
    void set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& b, std::uint64_t offset,
                           std::optional<std::uint64_t> size) override {
        lines.push_back("vertex " + std::to_string(slot) + " " + b.label() + " @" + std::to_string(offset) +
                        (size ? "+" + std::to_string(*size) : std::string()));
    }
    void set_index_buffer(const gfx::Buffer& b) override { lines.push_back("index " + b.label()); }
    void draw_indexed(std::uint32_t n, std::uint32_t instances, std::uint32_t first, std::int32_t base,
                      std::uint32_t first_instance) override {
        lines.push_back("draw " + std::to_string(n) + " x" + std::to_string(instances) + " from " + std::to_string(first) +
                        " base " + std::to_string(base) + " instance " + std::to_string(first_instance));
    }
};

class SceneGeometryTest : public ::testing::Test {
protected:
    testing::ScopedEnv env{};
};

// ---- pipelines ----

TEST_F(SceneGeometryTest, TheSixPipelinesCompileAndLinkSingleSampledAndAtFourSamples) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    for (std::uint32_t samples : {1u, 4u}) {
        r->device.push_error_scope(gfx::ErrorFilter::Validation);
        const ScenePipelines p = create_scene_pipelines(r->device, r->globals.layout, samples);
        const auto error = r->device.pop_error_scope();
        EXPECT_FALSE(error) << error->message;
        const std::pair<const gfx::RenderPipeline*, const char*> want[] = {
            {&p.sky, "sky"}, {&p.river, "vs_river"}, {&p.lake, "vs_lake"},
            {&p.decals[0], "fs_tiled"}, {&p.decals[1], "fs_blend"}, {&p.decals[2], "fs_plain"}};
        for (const auto& [pipeline, label] : want) {
            ASSERT_TRUE(*pipeline) << label << " at " << samples;
            EXPECT_EQ(pipeline->label(), label);
        }
    }
    EXPECT_EQ(r->scene_geometry.pipelines.sky.label(), "sky");  // built with the renderer
}

// ---- the sky ----

// Looking straight up into a cube whose upper half is one colour and whose
// lower half another: the season's snow (x) and rain (w) move the sky from
// the clear half toward the overcast one; its alpha is 0.
TEST_F(SceneGeometryTest, SnowAndRainTurnTheSkyOvercast) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    const Rgb clear{200, 100, 50}, overcast{20, 40, 180};
    SceneGeometryView geometry;
    const auto dome = testkit::sky_dome_mesh();
    geometry.sky = SceneAsset{dome.parts[0].vertices_a, dome.parts[0].indices_a, testkit::two_colour_cube(4, clear, overcast), 36};
    create_sky_and_water(*r, geometry);
    ASSERT_TRUE(r->scene_geometry.sky);

    struct Case {
        std::array<float, 4> season;
        double overcast;  // its share
    };
    for (const auto& c : {Case{{0, 0, 0, 0}, 0.0}, Case{{1, 0, 0, 0}, 0.75}, Case{{0, 0, 0, 1}, 1.0},
                          Case{{0.5f, 0, 0, 0.5f}, 0.6875}}) {
        CameraGlobals camera;
        camera.eye = {0, 0, 0};
        const CameraBasis b = camera_basis({0, 0, 0}, {0, 0, 10});
        camera.view_proj = perspective_zero_to_one(1.7320508f, 1.7320508f, 0.5f, 512.0f) * view_from_basis({0, 0, 0}, b);
        camera.lighting.season = c.season;
        camera.far = 512.0f;
        write_globals(*r, r->globals.globals, camera, false, 0.0f);
        write_sky_transform(*r, camera);
        auto enc = r->device.create_command_encoder();
        {
            gfx::RenderPassDescriptor d;
            d.label = "scene";
            d.color_attachments.push_back(gfx::RenderPassColorAttachment{
                r->targets.scene.view, std::nullopt, {gfx::LoadOp::Clear, {1, 1, 1, 1}, gfx::StoreOp::Store}});
            d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
                r->targets.depth.view, gfx::DepthOps{gfx::LoadOp::Clear, 1.0f, gfx::StoreOp::Store}, std::nullopt};
            auto pass = enc.begin_render_pass(d);
            draw_sky(*r, pass, r->globals.globals_group);
        }
        submit_encoder(r->queue, enc.finish());
        const auto px = read_back(*r, r->targets.scene.texture);
        const auto got = pixel(px, 16, 8, 8);
        for (int ch = 0; ch < 3; ++ch) {
            const double want = clear[ch] + (overcast[ch] - clear[ch]) * c.overcast;
            EXPECT_NEAR(got[ch], want, 1.0) << "season " << c.season[0] << "," << c.season[3] << " channel " << ch;
        }
        EXPECT_EQ(got[3], 0);
    }
}

TEST(SkyTransform, TheDomeIsScaledByTheFarDistanceAndLoweredAroundTheEye) {
    CameraGlobals camera;
    camera.eye = {10, -20, 30};
    camera.far = 100;
    const gfx::Mat4 m = sky_transform(camera);
    const gfx::Vec4 top = m * gfx::Vec4{0, 0, 1, 1};
    EXPECT_NEAR(top.x, 10, 1e-4f);
    EXPECT_NEAR(top.y, -20, 1e-4f);
    EXPECT_NEAR(top.z, 30 - 18 + 180, 1e-3f);
    EXPECT_NEAR((m * gfx::Vec4{1, 0, 0, 1}).x, 190, 1e-3f);
}

// ---- the water ----

// One water vertex at (48, -96) in its units, the middle of a fan over
// cells 0.5..1.5 and -2.5..-1.5: seen from straight above cell (1, -2) the
// water covers exactly the middle 4 × 4 pixels.
TEST_F(SceneGeometryTest, AWaterVertexAtFortyEightMinusNinetySixLiesAtCellOneMinusTwo) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    WorldView view = world_view_new(level_terrain(-768), OrbitCamera{}, testing::overhead_light({0.2f, 0.4f, 0.6f}));
    const auto ground = top_down(*r, view, 1, -2, 4);

    const std::vector<testkit::WaterVertexDesc> fan = {
        {1, -2, 0, 0.5f, 0.5f, 1}, {0.5f, -2.5f, 0, 0, 0, 1}, {1.5f, -2.5f, 0, 1, 0, 1}, {1.5f, -1.5f, 0, 1, 1, 1},
        {0.5f, -1.5f, 0, 0, 1, 1}};
    SceneWater w;
    w.vertex_bytes = testkit::water_vertex_bytes(fan);
    ASSERT_EQ(w.vertex_bytes[0], 48);
    ASSERT_EQ(static_cast<std::int16_t>(w.vertex_bytes[2] | (w.vertex_bytes[3] << 8)), -96);
    w.index_bytes = index_bytes({0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1});
    w.rivers.push_back({0, 0, 5, 12});
    w.first_image = flat_normals();
    view = world_view_new(level_terrain(-768), OrbitCamera{}, testing::overhead_light({0.2f, 0.4f, 0.6f}));
    view.scene_geometry = SceneGeometryView{};
    view.scene_geometry->water = w;
    const auto water = top_down(*r, view, 1, -2, 4);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const bool inside = x >= 6 && x <= 9 && y >= 6 && y <= 9;
            EXPECT_EQ(pixel(water, 16, x, y) != pixel(ground, 16, x, y), inside) << x << "," << y;
        }
    }
}

// A flat normal map seen from straight above, over ground deep enough to
// show the water fully: the reflection (the cleared fog colour) and the
// scene copy weighted by the view's angle, plus the sun's glint.
TEST_F(SceneGeometryTest, WaterSeenFromAboveIsTheSceneCopyAndReflectionByItsHandComputedWeights) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    Lighting light = testing::overhead_light({0.2f, 0.4f, 0.6f});
    light.light_colour = {1, 1, 1};  // a bright ground weighs in the most
    light.ambient_colour = {1, 1, 1};
    // The scene copy holds what the scene pass drew: the ground alone.
    top_down(*r, world_view_new(level_terrain(-768), OrbitCamera{}, light), 0, 0, 10);
    const auto f = pixel(read_back(*r, r->targets.scene.texture), 16, 8, 8);
    ASSERT_EQ(f[3], 255);  // the ground below lies deep under water
    WorldView view = world_view_new(level_terrain(-768), OrbitCamera{}, light);
    view.scene_geometry = SceneGeometryView{};
    view.scene_geometry->water = water_square(-20, -20, 20, 20, flat_normals());
    const auto px = top_down(*r, view, 0, 0, 10);

    const double c = 128.0 / 255.0 * 2.0 - 1.0;
    const double d = 2 * c, h = d * 0.5;
    const double nz = 1.0 - std::sqrt(2 * h * h);
    const double f2 = nz * nz;  // the view runs straight down
    const double fog[3] = {light.fog_colour.x, light.fog_colour.y, light.fog_colour.z};
    const double sun[3] = {0.165, 0.1815, 0.165};
    const auto got = pixel(px, 16, 8, 8);
    for (int ch = 0; ch < 3; ++ch) {
        const double want = fog[ch] * (1 - f2) * 0.67 + f[ch] / 255.0 * f2 * 0.67 + sun[ch];
        EXPECT_NEAR(got[ch], want * 255.0, 1.5) << "channel " << ch;
    }
}

// A normal map of one sine wave along v: a river's first layer flows 0.02
// a second and its second 0.01, so after 50 seconds the first has moved one
// whole repeat and the second half of one; the two waves then cancel and
// the water lies as flat as under a flat map. At other times, and on a lake
// (whose layers drift otherwise), they do not.
TEST_F(SceneGeometryTest, ARiversFirstLayerMovesOneRepeatInFiftySeconds) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < 8; ++i) {
        const auto w = static_cast<std::uint8_t>(128 + std::lround(60.0 * std::sin(6.283185307 * i / 8.0)));
        rows.insert(rows.end(), {128, w, 128, w});
    }
    const auto wave = std::make_shared<const formats::ImageBuffer>(testkit::rgba_image(1, 8, rows));
    const auto frame_at = [&](const SharedImage& normals, float time, bool lake) {
        WorldView view = world_view_new(level_terrain(-768), OrbitCamera{}, testing::overhead_light({0.2f, 0.4f, 0.6f}));
        view.scene_geometry = SceneGeometryView{};
        view.scene_geometry->water = water_square(-8, -8, 8, 8, normals, lake);
        return top_down(*r, view, 0, 0, 6, 60, time);
    };
    const auto flat = frame_at(flat_normals(), 0, false);
    struct Case {
        bool lake;
        float time;
        bool flat;
    };
    for (const auto& c : {Case{false, 0, false}, Case{false, 50, true}, Case{false, 150, true}, Case{false, 25, false},
                          Case{true, 50, false}}) {
        const auto px = frame_at(wave, c.time, c.lake);
        int most = 0;
        for (std::size_t i = 0; i < px.size(); ++i) most = std::max(most, std::abs(int(px[i]) - int(flat[i])));
        if (c.flat) {
            EXPECT_LE(most, 1) << (c.lake ? "lake" : "river") << " at " << c.time;
        } else {
            EXPECT_GT(most, 4) << (c.lake ? "lake" : "river") << " at " << c.time;
        }
    }
}

// ---- decals ----

// A plain decal over dry ground: its vertex alpha blends it over the
// ground, lit like it; the scene keeps the ground's alpha.
TEST_F(SceneGeometryTest, ADecalVertexAlphaOf255IsOpaqueAndOf0Invisible) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    const Lighting light = testing::overhead_light({0.2f, 0.4f, 0.6f});
    const Rgb grass{100, 150, 50};
    const std::array<std::uint8_t, 4> base{200, 100, 50, 255};
    const double sunlit[3] = {light.light_colour.x + light.ambient_colour.x, light.light_colour.y + light.ambient_colour.y,
                              light.light_colour.z + light.ambient_colour.z};
    for (const int alpha : {255, 128, 0}) {
        WorldView view = world_view_new(terrain_of(64, [](int, int) { return std::int16_t{0}; }, grass), OrbitCamera{}, light);
        view.scene_geometry = SceneGeometryView{};
        view.scene_geometry->decals.push_back(
            square_decal(DecalPlain, -20, -20, 20, 20, 0, static_cast<std::int16_t>(alpha), texel_image(base)));
        const auto got = pixel(top_down(*r, view, 0, 0, 10), 16, 8, 8);
        for (int ch = 0; ch < 3; ++ch) {
            const double ground = grass[ch] / 255.0 * sunlit[ch], decal = base[ch] / 255.0 * sunlit[ch];
            const double a = alpha / 255.0;
            EXPECT_NEAR(got[ch], (decal * a + ground * (1 - a)) * 255.0, 1.5) << "alpha " << alpha << " channel " << ch;
        }
    }
}

// A decal a 256th of a unit below the ground, far enough from the eye that
// the two lie within a few steps of the depth buffer: the decal pipelines'
// pull toward the eye lets it win; without it the ground would.
TEST_F(SceneGeometryTest, ADecalWinsTheDepthTestAgainstTheGroundThroughItsBias) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    const auto frame = [&](bool biased) {
        if (!biased) {
            auto module = r->device.create_shader_module({"decals", world_shader_source("decal")});
            auto layout = r->device.create_pipeline_layout({"", {r->globals.layout, r->scene_geometry.pipelines.decal_layout}});
            r->scene_geometry.pipelines.decals[DecalPlain] = create_scene_pipeline(
                r->device, module, layout,
                {"fs_plain", "vs_decal", "fs_plain", decal_vertex_layout(), {}, gfx::CompareFunction::LessEqual,
                 decal_blend(), false},
                1);
        }
        WorldView view = world_view_new(level_terrain(0), OrbitCamera{}, testing::overhead_light({0.2f, 0.4f, 0.6f}));
        view.scene_geometry = SceneGeometryView{};
        view.scene_geometry->decals.push_back(square_decal(DecalPlain, -30, -30, 30, 30, -1, 255, texel_image({255, 0, 0, 255})));
        return pixel(top_down(*r, view, 0, 0, 128, 10), 16, 8, 8);
    };
    const auto with_bias = frame(true);
    const auto without = frame(false);
    EXPECT_GT(with_bias[0], 150);
    EXPECT_EQ(with_bias[1], 0);
    EXPECT_GT(without[1], 50);  // the grass
}

// Under deep water (factor 1.5, clamped to 1) the tiled decal is black where
// it covers and the plain one the ground's underwater tint; on dry ground
// both are lit. The scene keeps the ground's alpha either way.
TEST_F(SceneGeometryTest, UnderDeepWaterTiledDecalsTurnBlackAndPlainOnesTakeTheTint) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    Lighting light = testing::overhead_light({0.2f, 0.4f, 0.6f});
    light.light_colour = {1, 1, 1};
    light.ambient_colour = {0, 0, 0};
    struct Case {
        std::uint8_t kind;
        std::int16_t height;
        std::array<int, 3> colour;
        int alpha;  // of the scene target: the ground's underwater factor
    };
    const Case cases[] = {
        {DecalTiled, -768, {0, 0, 0}, 255},
        {DecalPlain, -768, {6, 31, 48}, 255},
        {DecalTiled, 256, {200, 100, 50}, 0},
        {DecalPlain, 256, {200, 100, 50}, 0},
    };
    for (const auto& c : cases) {
        WorldView view = world_view_new(level_terrain(c.height), OrbitCamera{}, light);
        view.scene_geometry = SceneGeometryView{};
        view.scene_geometry->decals.push_back(square_decal(c.kind, -20, -20, 20, 20, c.height, 255,
                                                           texel_image({200, 100, 50, 255}), texel_image({0, 255, 0, 255})));
        const auto got = pixel(top_down(*r, view, 0, 0, 10), 16, 8, 8);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(got[ch], c.colour[ch], 1) << "kind " << int(c.kind) << " at " << c.height << " channel " << ch;
        }
        EXPECT_NEAR(pixel(read_back(*r, r->targets.scene.texture), 16, 8, 8)[3], c.alpha, 1)
            << "kind " << int(c.kind) << " at " << c.height;
    }
}

// ---- meshes, textures and draws ----

SceneGeometryView geometry_with_everything() {
    SceneGeometryView g;
    g.name = "Save/Test.sav";
    g.sky = SceneAsset{std::vector<std::uint8_t>(8 * 24, 0), index_bytes({0, 1, 2}),
                       testkit::two_colour_cube(2, {1, 2, 3}, {4, 5, 6}), 3};
    g.water = water_square(0, 0, 1, 1, flat_normals());
    g.decals.push_back(square_decal(DecalTiled, 0, 0, 1, 1, 0, 255, texel_image({1, 1, 1, 255})));
    return g;
}

TEST_F(SceneGeometryTest, AnUndecodableSkyCubeLeavesNoSkyButTheWaterAndDecalsAreUploaded) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    for (const auto& broken : {testkit::rgba_image(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}),  // not a cube
                               [] {
                                   auto c = testkit::two_colour_cube(2, {1, 2, 3}, {4, 5, 6});
                                   c.levels.pop_back();  // a face short
                                   return c;
                               }()}) {
        auto g = geometry_with_everything();
        g.sky->image = broken;
        create_sky_and_water(*r, g);
        EXPECT_FALSE(r->scene_geometry.sky);
        EXPECT_TRUE(r->scene_geometry.water);
        EXPECT_EQ(r->scene_geometry.decals.size(), 1u);
        Recording rec;
        draw_sky(r->scene_geometry, rec, gfx::BindGroup{});
        EXPECT_TRUE(rec.lines.empty());
    }
    // A good one is kept until a world without scene geometry drops all three.
    create_sky_and_water(*r, geometry_with_everything());
    EXPECT_TRUE(r->scene_geometry.sky);
    EXPECT_EQ(r->scene_geometry.sky->model.size(), 64u);
    EXPECT_EQ(r->scene_geometry.sky->index_count, 3u);
    drop_sky_and_water(*r);
    EXPECT_FALSE(r->scene_geometry.sky || r->scene_geometry.water || !r->scene_geometry.decals.empty());
}

TEST_F(SceneGeometryTest, MissingWaterImagesAreWhiteAndAMissingHighlightABlankCube) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    auto g = geometry_with_everything();
    g.water->first_image = broken_image();
    g.water->second_image = nullptr;
    g.water->highlight_cube = nullptr;
    create_sky_and_water(*r, g);
    const auto& w = *r->scene_geometry.water;
    EXPECT_EQ(w.first.texture, r->scene_geometry.white.texture);
    EXPECT_EQ(w.second.texture, r->scene_geometry.white.texture);
    // White reads as the steepest slopes.
    EXPECT_EQ(w.river_slope, 1.0f);
    EXPECT_EQ(w.lake_slope, 1.0f);
    EXPECT_EQ(w.highlight.texture.label(), "highlight");
    EXPECT_EQ(w.highlight.texture.size(), (gfx::Extent3d{1, 1, 6}));
    EXPECT_EQ(w.highlight.view.dimension(), gfx::TextureViewDimension::Cube);
    g.water->first_image = flat_normals();
    g.water->highlight_cube = std::make_shared<const formats::ImageBuffer>(testkit::two_colour_cube(2, {9, 9, 9}, {0, 0, 0}));
    create_sky_and_water(*r, g);
    EXPECT_EQ(r->scene_geometry.water->first.texture.label(), "water");
    EXPECT_EQ(r->scene_geometry.water->highlight.texture.size(), (gfx::Extent3d{2, 2, 6}));
}

// What bounds the water's lookups: boxes around each drawing segment's
// triangles from its own vertices (negative cells and heights as stored),
// one for triangles that start in one tile, none for a segment without
// vertices, and the steepest green or alpha of any level of its normal map.
TEST_F(SceneGeometryTest, TheWatersBoxesAndSlopesHoldWhatItsShaderReads) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    const std::vector<testkit::WaterVertexDesc> v = {{-3.5f, 2, -1.5f, 0, 0, 1}, {4, 2, -1.5f, 1, 0, 1},
                                                     {4, 6.25f, 0.5f, 1, 1, 1},   {-3.5f, 6.25f, 0.5f, 0, 1, 1},
                                                     {10, -8, 2, 0, 0, 1},        {12, -8, 2, 1, 0, 1},
                                                     {12, -7, 2, 1, 1, 1},        {30, 20, 1, 0, 0, 1},
                                                     {31, 20, 1, 1, 0, 1},        {31, 21, 1.25f, 1, 1, 1}};
    SceneWater water;
    water.vertex_bytes = testkit::water_vertex_bytes(v);
    water.index_bytes = index_bytes({0, 1, 2, 0, 2, 3, 0, 1, 2, 3, 4, 5});
    water.rivers = {{0, 0, 4, 6}, {0, 0, 0, 0}};
    water.lakes = {{6, 4, 6, 6}};
    auto normals = testkit::rgba_image(2, 1, std::vector<std::uint8_t>{128, 100, 0, 200, 128, 128, 255, 128});
    normals.levels.push_back({128, 40, 128, 128});  // a steeper smaller level
    water.first_image = std::make_shared<const formats::ImageBuffer>(normals);
    water.second_image = texel_image({0, 150, 0, 90});
    SceneGeometryView g;
    g.water = water;
    create_sky_and_water(*r, g);
    const auto& w = *r->scene_geometry.water;
    // The river's two triangles start in one tile; the lake's lie far apart.
    ASSERT_EQ(w.river_boxes.size(), 1u);
    ASSERT_EQ(w.lake_boxes.size(), 2u);
    const ChunkBounds river{-3.5f, 2, -1.5f, 4, 6.25f, 0.5f}, near{10, -8, 2, 12, -7, 2}, far{30, 20, 1, 31, 21, 1.25f};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(w.river_boxes[0][k], river[k], 1e-5f) << k;
        EXPECT_NEAR(w.lake_boxes[0][k], near[k], 1e-5f) << k;
        EXPECT_NEAR(w.lake_boxes[1][k], far[k], 1e-5f) << k;
    }
    EXPECT_FLOAT_EQ(w.river_slope, 175.0f / 255.0f);
    EXPECT_FLOAT_EQ(w.lake_slope, 75.0f / 255.0f);
}

TEST_F(SceneGeometryTest, WithoutRiversTheRiverPipelineIsStillSetBeforeTheLakes) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    auto g = geometry_with_everything();
    auto& w = *g.water;
    w.rivers.clear();
    w.lakes = {{0, 0, 4, 6}, {3, 0, 4, 3}, {0, 1, 3, 3}};
    create_sky_and_water(*r, g);
    Recording rec;
    draw_water(r->scene_geometry, rec, gfx::BindGroup{});
    EXPECT_TRUE(rec.lines.empty());  // no bind groups yet: nothing
    rebuild_water_bind_groups(*r);
    draw_water(r->scene_geometry, rec, gfx::BindGroup{});
    EXPECT_EQ(rec.lines, (std::vector<std::string>{
                             "group 0 globals", "index water indices", "pipeline vs_river", "group 1 water",
                             "pipeline vs_lake", "group 1 water",
                             "vertex 0 water vertices @0+64", "draw 6 x1 from 0 base 0 instance 0",
                             "vertex 0 water vertices @0+64", "draw 3 x1 from 3 base 0 instance 0",
                             "vertex 0 water vertices @16+48", "draw 3 x1 from 0 base 0 instance 0"}));
    ASSERT_EQ(rec.groups.size(), 2u);
    EXPECT_EQ(rec.groups[0], (*r->scene_geometry.water->groups)[0]);
    EXPECT_EQ(rec.groups[1], (*r->scene_geometry.water->groups)[1]);
}

// Segment (first index 12, first vertex 100, 50 vertices, 60 indices):
// bytes 1,600 to 2,400 of the vertices, 60 indices from index 12, each
// counting from the segment's own first vertex.
TEST_F(SceneGeometryTest, ARiverSegmentBindsItsOwnVerticesAndDrawsItsIndices) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    auto g = geometry_with_everything();
    auto& w = *g.water;
    w.vertex_bytes.assign(160 * kWaterVertexBytes, 0);
    std::vector<std::uint16_t> indices(12, 0);
    for (std::uint16_t i = 0; i < 60; ++i) indices.push_back(static_cast<std::uint16_t>(i % 50));
    w.index_bytes = index_bytes(indices);
    w.rivers = {{12, 100, 50, 60}, {0, 0, 0, 3}, {0, 0, 3, -1}};  // the last two draw nothing
    w.lakes.clear();
    create_sky_and_water(*r, g);
    rebuild_water_bind_groups(*r);
    Recording rec;
    draw_water(r->scene_geometry, rec, gfx::BindGroup{});
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"group 0 globals", "index water indices", "pipeline vs_river",
                                                   "group 1 water", "vertex 0 water vertices @1600+800",
                                                   "draw 60 x1 from 12 base 0 instance 0", "pipeline vs_lake",
                                                   "group 1 water"}));
}

// Segments come from packages and saves: one that would have its draw read
// outside the water's buffers is left out, with one warning for the scene.
TEST_F(SceneGeometryTest, WaterSegmentsOutsideTheBuffersAreLeftOutWithOneWarning) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    auto g = geometry_with_everything();  // 4 vertices, 6 indices
    g.water->rivers = {
        {0, 0, 4, 6},   // fits
        {0, 1, 4, 6},   // vertices 1..4 of 4
        {4, 0, 4, 6},   // indices 4..9 of 6
        {0, -1, 2, 3},  // before the first vertex
    };
    g.water->lakes = {{0, 0, 2, 6}};  // names vertices 2 and 3 of its 2
    testkit::LogCapture log("hollenmark::gfx::render::init");
    create_sky_and_water(*r, g);
    EXPECT_EQ(log.text(),
              "warning Save/Test.sav: 4 water segments do not fit the water's 4 vertices and 6 indices; they are not drawn\n");
    EXPECT_EQ(r->scene_geometry.water->rivers, (std::vector<WaterSegment>{{0, 0, 4, 6}}));
    EXPECT_TRUE(r->scene_geometry.water->lakes.empty());
}

TEST_F(SceneGeometryTest, DecalsSetTheirPipelineOnlyWhenTheKindChanges) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    std::vector<Decal> decals;
    for (std::uint8_t kind : {0, 0, 2, 0}) decals.push_back(square_decal(kind, 0, 0, 1, 1, 0, 255, nullptr));
    upload_decals(*r, decals);
    Recording rec;
    draw_decals(r->scene_geometry, rec, gfx::BindGroup{});
    std::vector<std::string> pipelines;
    for (const auto& l : rec.lines) {
        if (l.rfind("pipeline", 0) == 0) pipelines.push_back(l);
    }
    EXPECT_EQ(pipelines, (std::vector<std::string>{"pipeline fs_tiled", "pipeline fs_plain", "pipeline fs_tiled"}));
    EXPECT_EQ(rec.lines.front(), "group 0 globals");
    EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(), "draw 6 x1 from 0 base 0 instance 0"), 4);
    EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(), "index decal indices"), 4);

    upload_decals(*r, std::vector<Decal>{});
    Recording none;
    draw_decals(r->scene_geometry, none, gfx::BindGroup{});
    EXPECT_TRUE(none.lines.empty());  // not even the globals
}

TEST_F(SceneGeometryTest, DecalsSharingAnImageShareOneSceneTexture) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    const SharedImage road = texel_image({1, 2, 3, 255}), broken = broken_image();
    const std::vector<Decal> decals = {square_decal(DecalTiled, 0, 0, 1, 1, 0, 255, road, broken),
                                       square_decal(DecalTiled, 0, 0, 1, 1, 0, 255, road, broken)};
    SceneTextureCache cache{r->device, r->queue, r->scene_geometry.white, {}};
    const auto meshes = create_decal_meshes(decals, cache, r->device, r->queue, r->scene_geometry.pipelines.decal_layout,
                                            r->scene_geometry.wrap);
    ASSERT_EQ(meshes.size(), 2u);
    ASSERT_EQ(cache.textures.size(), 2u);  // the road and the broken image, once each
    EXPECT_EQ(cache.textures.at(road.get()).second.texture.label(), "scene texture");
    EXPECT_EQ(cache.textures.at(broken.get()).second.texture, r->scene_geometry.white.texture);
    EXPECT_EQ(scene_texture_cached(cache, nullptr).texture, r->scene_geometry.white.texture);
    EXPECT_EQ(meshes[0].vertices.label(), "decal vertices");
    EXPECT_EQ(meshes[0].group.label(), "decal");
    EXPECT_EQ(meshes[1].index_count, 6u);
}

// ---- through the scene upload and the targets ----

TEST_F(SceneGeometryTest, TheSceneUploadBuildsTheWorldsGeometryAndTheTargetsRebuildTheWaterGroups) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    WorldView view = world_view_new(level_terrain(0), OrbitCamera{}, testing::overhead_light({0.2f, 0.4f, 0.6f}));
    view.scene_geometry = geometry_with_everything();
    set_scene(*r, view);
    ASSERT_TRUE(r->scene_geometry.sky && r->scene_geometry.water && r->scene_geometry.water->groups);
    EXPECT_EQ(scene_water_height(*r), std::optional<float>(0.0f));
    const auto groups = *r->scene_geometry.water->groups;

    // Decals move with the decal version, within the world.
    view.scene_geometry->decals.push_back(view.scene_geometry->decals[0]);
    set_scene(*r, view);
    EXPECT_EQ(r->scene_geometry.decals.size(), 1u);
    view.decal_version++;
    set_scene(*r, view);
    EXPECT_EQ(r->scene_geometry.decals.size(), 2u);

    r->surface_size = {12, 10};
    resize_renderer(*r);
    EXPECT_FALSE((*r->scene_geometry.water->groups)[0] == groups[0]);

    set_scene(*r, world_view_new(level_terrain(0), OrbitCamera{}, testing::overhead_light({0.2f, 0.4f, 0.6f})));
    EXPECT_FALSE(r->scene_geometry.sky || r->scene_geometry.water);
    EXPECT_TRUE(r->scene_geometry.decals.empty());
    EXPECT_FALSE(scene_water_height(*r));
}

// ---- the reference picture ----

// Pixels further than 2 in some channel from the reference NAME.png (all of
// them when it cannot be read); the picture is written beside the test when
// more than half a percent differ.
std::size_t pixels_off_reference(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h,
                                 const std::string& name) {
    return testkit::pixels_off_reference(px, w, h, std::filesystem::path(HM_TEST_DATA_DIR) / (name + ".png"),
                                         name + ".actual.png");
}

// The test world's water as world loading builds it: its mesh, the river
// and lake lists, and its two materials' images.
SceneWater water_of(const formats::SceneContent& c, const formats::ResourceIndex& index) {
    SceneWater w;
    for (const auto& v : c.water_vertices) w.vertex_bytes.insert(w.vertex_bytes.end(), v.begin(), v.end());
    for (auto i : c.water_indices) w.index_bytes.insert(w.index_bytes.end(), {std::uint8_t(i), std::uint8_t(i >> 8)});
    const auto segment = [](const std::array<std::uint32_t, 4>& s) {
        return WaterSegment{std::int32_t(s[0]), std::int32_t(s[1]), std::int32_t(s[2]), std::int32_t(s[3])};
    };
    for (const auto& s : c.water_list_1) w.rivers.push_back(segment(s));
    for (const auto& s : c.water_list_2) w.lakes.push_back(segment(s));
    // The materials' "water" slots hold the normal maps, the first's
    // "highlight" slot the highlight cube.
    const auto slot = [&](const std::optional<std::string>& material, std::string_view name) -> SharedImage {
        const auto m = load_scene_material(index, material.value_or(""));
        if (!m) return nullptr;
        for (const auto& p : m->parameters) {
            if (p.name == name) {
                auto image = load_scene_image(index, p.reference);
                return image ? std::make_shared<const formats::ImageBuffer>(std::move(*image)) : nullptr;
            }
        }
        return nullptr;
    };
    w.first_image = slot(c.water_material_1, "water");
    w.second_image = slot(c.water_material_2, "water");
    w.highlight_cube = slot(c.water_material_1, "highlight");
    w.height = testkit::kSceneWaterHeight;
    return w;
}

// The sky, a lake, a river crossed by a road, a field and a mark reaching
// into the lake, with sun shadows, the reflection at its most detailed and
// fog, at 1280 × 800.
TEST_F(SceneGeometryTest, TheTestWorldMatchesItsReferencePicture) {
    RendererConfig config;
    config.shader_detail = 2;
    config.reflection_detail = 2;
    config.multisample = 0;
    auto r = create_renderer({1280, 800}, config);
    const auto index = testkit::scene_package();
    const formats::SceneContent world = testkit::scene_world();
    Lighting light;
    light.sun_dir = {0.4f, 0.5f, -0.7681146f};
    light.light_colour = {0.85f, 0.8f, 0.7f};
    light.ambient_colour = {0.35f, 0.38f, 0.45f};
    light.fog_colour = {0.7f, 0.75f, 0.8f};
    light.fog_max = 0.5f;
    light.fog_start = 60.0f;
    light.fog_end = 200.0f;
    const auto height = [&](int x, int y) {
        return static_cast<std::int16_t>(world.heights[std::size_t(y) * (testkit::kSceneCells + 1) + std::size_t(x)]);
    };
    WorldView view = world_view_new(terrain_of(testkit::kSceneCells, height), OrbitCamera{0, 0, 15, -20, 45}, light);
    view.scene_geometry = SceneGeometryView{};
    auto& g = *view.scene_geometry;
    g.sky = load_scene_asset(index, testkit::kSkyMesh);
    ASSERT_TRUE(g.sky);
    g.water = water_of(world, index);
    DecalCache cache;
    for (const auto& d : world.decals) {
        if (auto decal = scene_decals_from_layout(index, cache, d)) g.decals.push_back(std::move(*decal));
    }
    ASSERT_EQ(g.decals.size(), 3u);
    set_scene(*r, view);
    FrameParams params;
    params.camera = camera_view_globals(view, 1280.0f / 800.0f, 20.0f);
    const auto px = capture_frame(*r, params);
    ASSERT_EQ(px.size(), std::size_t{1280} * 800 * 4);
    const std::size_t off = pixels_off_reference(px, 1280, 800, "scene_world");
    EXPECT_LE(off, px.size() / 4 / 200) << off << " pixels differ by more than 2; see scene_world.actual.png";
}

}  // namespace
}  // namespace hm::app::scene_tests
