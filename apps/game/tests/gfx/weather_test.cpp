// Weather on the GPU: the tiles around the eye that the camera may see, the
// index buffer and layer buffers that grow by powers of two, and the
// "weather" pass in pictures: the depth fade, streaks from the previous
// position to the current one, and two layers that share a texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "../platform/test_support.hpp"
#include "readback_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/gfx/weather.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/mesh/mesh.hpp"

namespace hm::app {
namespace weather_gfx_test {
namespace {

using gfx::Vec3;
using testing::pixel;

constexpr std::uint32_t kSide = 32;

// Clip coordinates of (x, y, z) are (x + dx, y, z, w): a wide w sees every
// tile, a large dx puts every point right of the screen.
gfx::Mat4 shifted_clip(float dx, float w) {
    gfx::Mat4 m = gfx::Mat4::identity();
    m.set_col(3, {dx, 0.0f, 0.0f, w});
    return m;
}

// A 32-cell level ground at height 0; the pictures look over it from far above.
TerrainScene flat_ground() {
    const terrain::HeightField field{std::vector<std::int16_t>(33 * 33, 0), 33};
    terrain::TerrainMesh mesh = terrain::build_terrain_mesh(field, 32);
    TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.heights = field.heights;
    s.size = 32;
    return s;
}

// A black, unlit and unfogged world: what the weather adds is all there is.
WorldView black_world() {
    Lighting l;
    l.sun_dir = {0, 0, -1};
    l.fog_start = 100000.0f;
    l.fog_end = 200000.0f;
    return world_view_new(flat_ground(), OrbitCamera{}, l);
}

// Looking along +y from (0, 0, 100), 60 degrees high, far above the ground.
CameraGlobals level_camera(const WorldView& view) {
    return cinematic_view_globals(view, {0, 0, 100}, {0, 1, 100}, 60, 1.0f, 0);
}

// One layer of side 2,000 whose drops land at the given world points: the
// eye's tile is centred on (1,000, 1,000, 1,000) and every other copy lies
// beyond the far plane.
WeatherDraw layer_at(std::vector<std::pair<Vec3, Vec3>> drops, float half, bool streaks) {
    WeatherDraw d;
    d.material = "Materials/Weather/Flake.rsc";
    d.box_size = 2000.0f;
    d.half_size = half;
    d.intensity = 1.0f;
    d.streaks = streaks;
    d.fade = {0.0f, 0.001f, 1001.0f, 1000.0f};  // whole from just past the eye to past the far plane
    const Vec3 centre{1000, 1000, 1000};
    for (const auto& [at, before] : drops) {
        const Vec3 p = at - centre, q = before - centre;
        constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : kCorners) d.vertices.insert(d.vertices.end(), {p.x, p.y, p.z, q.x, q.y, q.z, c[0], c[1]});
    }
    return d;
}

std::vector<std::uint8_t> frame_of(GpuRenderer& r, WorldView& view, std::vector<WeatherDraw> draws) {
    view.weather_draws = std::move(draws);
    set_scene(r, view);
    FrameParams params;
    params.camera = level_camera(view);
    return capture_frame(r, params);
}

class WeatherRendering : public ::testing::Test {
protected:
    app::testing::ScopedEnv env{};
};

TEST(WeatherTiles, TheTilesAroundTheEyeRunFromZOutermostToXInnermost) {
    const std::vector<Vec3> all = weather_tiles({-0.5f, 3.2f, 10.0f}, 8.0f, shifted_clip(0.0f, 1e6f));
    ASSERT_EQ(all.size(), 125u);
    // Tile indices (−1, 0, 1): the first tile's low corner is (−24, −16, −8).
    EXPECT_EQ(all[0], (Vec3{-20, -12, -4}));
    EXPECT_EQ(all[1], (Vec3{-12, -12, -4}));
    EXPECT_EQ(all[5], (Vec3{-20, -4, -4}));
    EXPECT_EQ(all[25], (Vec3{-20, -12, 4}));
    EXPECT_EQ(all[124], (Vec3{12, 20, 28}));

    EXPECT_TRUE(weather_tiles({0, 0, 0}, 8.0f, shifted_clip(1e6f, 1.0f)).empty());  // all right of the screen
    for (const float b : {0.0f, -8.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        EXPECT_TRUE(weather_tiles({0, 0, 0}, b, shifted_clip(0.0f, 1e6f)).empty()) << b;
    EXPECT_TRUE(weather_tiles({std::nanf(""), 0, 0}, 8.0f, shifted_clip(0.0f, 1e6f)).empty());

    // A real camera keeps its own tile and drops those behind it.
    const WorldView view = world_view_new(TerrainScene{}, OrbitCamera{}, Lighting{});
    const CameraGlobals camera = cinematic_view_globals(view, {4, 4, 4}, {4, 5, 4}, 60, 1.0f, 0);
    const std::vector<Vec3> seen = weather_tiles(camera.eye, 8.0f, camera.view_proj);
    EXPECT_LT(seen.size(), 125u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), Vec3{4, 4, 4}), seen.end());
    for (const Vec3& t : seen) EXPECT_GE(t.y, 4.0f) << t.x << "," << t.y << "," << t.z;
}

TEST(WeatherTiles, IndicesAndParametersAreLaidOutAsTheShaderReadsThem) {
    EXPECT_EQ(weather_indices(2), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    WeatherDraw d;
    d.fade = {0, 10, 500, 400};
    d.half_size = 0.25f;
    d.intensity = 0.5f;
    d.streaks = true;
    const auto bytes = weather_params_bytes(d);
    std::array<float, 8> f{};
    std::memcpy(f.data(), bytes.data(), bytes.size());
    EXPECT_EQ(f, (std::array<float, 8>{0, 10, 500, 400, 0.25f, 1.0f, 0.5f, 0.0f}));
}

TEST_F(WeatherRendering, ThePipelineCompilesAndLinks) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    r->device.push_error_scope(gfx::ErrorFilter::Validation);
    const WeatherRenderer w = create_weather_pipeline(r->device, r->queue, r->globals.layout, 4, -1);
    EXPECT_TRUE(w.pipeline);
    EXPECT_TRUE(w.white.view);
    auto e = r->device.pop_error_scope();
    EXPECT_FALSE(e) << e->message;
    EXPECT_TRUE(r->weather.pipeline);
}

// 300 drops take an index buffer for 512 (3,072 indices) and 65,536 bytes of
// vertices; 512 reuse both, 513 rebuild both.
TEST_F(WeatherRendering, BuffersGrowToPowersOfTwoOfTheDrops) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    const WorldView view = black_world();
    const CameraGlobals camera = level_camera(view);
    WeatherRenderer& w = r->weather;
    const auto prepare = [&](std::size_t drops) {
        WeatherDraw d = layer_at({}, 0.1f, false);
        d.vertices.assign(drops * 32, 0.0f);
        const std::vector<WeatherDraw> draws = {d};
        prepare_weather_draws(w, r->device, r->queue, draws, {}, camera);
    };
    const struct {
        std::size_t drops;
        std::uint32_t capacity;
        bool rebuilt;
    } cases[] = {{300, 512, true}, {512, 512, false}, {513, 1024, true}};
    gfx::Buffer indices, vertices;
    for (const auto& c : cases) {
        prepare(c.drops);
        ASSERT_TRUE(w.indices) << c.drops;
        ASSERT_EQ(w.draw_list, (std::vector<std::size_t>{0})) << c.drops;
        const WeatherLayerGpu& layer = w.layers.at(0);
        EXPECT_EQ(w.index_capacity, c.capacity) << c.drops;
        EXPECT_EQ(w.indices->size(), std::uint64_t{c.capacity} * 6 * 4) << c.drops;
        EXPECT_EQ(layer.vertex_capacity, c.capacity) << c.drops;
        EXPECT_EQ(layer.vertices.size(), std::uint64_t{c.capacity} * 128) << c.drops;
        EXPECT_EQ(layer.tiles.size(), 1500u) << c.drops;
        EXPECT_EQ(layer.params.size(), 32u) << c.drops;
        EXPECT_EQ(layer.drops, c.drops) << c.drops;
        EXPECT_GT(layer.tile_count, 0u) << c.drops;
        EXPECT_EQ(!(*w.indices == indices), c.rebuilt) << c.drops;
        EXPECT_EQ(!(layer.vertices == vertices), c.rebuilt) << c.drops;
        indices = *w.indices;
        vertices = layer.vertices;
    }

    // A camera that sees none of the tiles draws nothing, and nor does a
    // layer without drops.
    CameraGlobals away = camera;
    away.view_proj = shifted_clip(1e6f, 1.0f);
    const std::vector<WeatherDraw> one = {layer_at({{{0, 50, 100}, {0, 50, 100}}}, 1.0f, false)};
    prepare_weather_draws(w, r->device, r->queue, one, {}, away);
    EXPECT_TRUE(w.draw_list.empty());
    const std::vector<WeatherDraw> empty = {layer_at({}, 1.0f, false)};
    prepare_weather_draws(w, r->device, r->queue, empty, {}, camera);
    EXPECT_TRUE(w.draw_list.empty());
    auto encoder = r->device.create_command_encoder();
    EXPECT_FALSE(draw_weather(w, encoder, r->globals.globals_group, r->targets.scene.view, r->targets.depth.view));
}

// fade = (0, 10, 500, 400): the alpha rises over depth 0 … 10, stays whole to
// 400 and is gone at 500; a white flake over black shows it as its grey.
TEST_F(WeatherRendering, FlakesFadeInNearTheEyeAndOutTowardTheFar) {
    auto r = create_renderer({kSide, kSide}, testing::plain_renderer_config());
    WorldView view = black_world();
    const struct {
        float depth, intensity;
        int grey;
    } cases[] = {{0.6f, 1, 15},   {5, 1, 128},   {10, 1, 255}, {100, 0.5f, 128},
                 {400, 1, 255},   {450, 1, 128}, {500, 1, 0}};
    for (const auto& c : cases) {
        WeatherDraw d = layer_at({{{0, c.depth, 100}, {0, c.depth, 100}}}, c.depth * 0.1f, false);
        d.fade = {0, 10, 500, 400};
        d.intensity = c.intensity;
        const auto px = frame_of(*r, view, {d});
        const auto centre = pixel(px, kSide, kSide / 2, kSide / 2);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], c.grey, 1) << c.depth;
        EXPECT_EQ(pixel(px, kSide, 0, 0)[0], 0) << c.depth;  // beside the flake: the black world
    }
}

// A streak runs from where the drop was to where it is, as wide as the
// flake; one that has not moved covers nothing.
TEST_F(WeatherRendering, StreaksRunFromThePreviousPositionToTheCurrentOne) {
    auto r = create_renderer({kSide, kSide}, testing::plain_renderer_config());
    WorldView view = black_world();
    // At depth 20 a pixel is about 0.72 units: a bar 1 unit wide and 8 high
    // above the centre.
    const auto px = frame_of(*r, view, {layer_at({{{0, 20, 100}, {0, 20, 108}}}, 0.5f, true)});
    EXPECT_EQ(pixel(px, kSide, kSide / 2, kSide / 2 - 5)[0], 255);
    EXPECT_EQ(pixel(px, kSide, kSide / 2, kSide / 2 + 5)[0], 0);  // below the current position
    EXPECT_EQ(pixel(px, kSide, kSide / 2 + 5, kSide / 2 - 5)[0], 0);  // beside it
    const auto still = frame_of(*r, view, {layer_at({{{0, 20, 100}, {0, 20, 100}}}, 0.5f, true)});
    const auto none = frame_of(*r, view, {});
    EXPECT_EQ(still, none);
}

// Two layers of one frame that name one texture: each draws its own drops
// (left and right), through the one texture.
TEST_F(WeatherRendering, TwoLayersSharingATextureEachDrawTheirOwnDrops) {
    auto r = create_renderer({kSide, kSide}, testing::plain_renderer_config());
    WorldView view = black_world();
    view.weather_textures["Materials/Weather/Flake.rsc"] = DecodedImage{{255, 0, 0, 255}, 1, 1};
    const auto px = frame_of(*r, view,
                             {layer_at({{{-8, 40, 100}, {-8, 40, 100}}}, 2.0f, false),
                              layer_at({{{8, 40, 100}, {8, 40, 100}}}, 2.0f, false)});
    const auto left = pixel(px, kSide, kSide / 2 - 6, kSide / 2);
    const auto right = pixel(px, kSide, kSide / 2 + 6, kSide / 2);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(right[0], 255);
    EXPECT_EQ(right[1], 0);
    ASSERT_EQ(r->weather.layers.size(), 2u);
    EXPECT_FALSE(r->weather.layers[0].vertices == r->weather.layers[1].vertices);
    EXPECT_EQ(r->weather.textures.size(), 1u);
}

}  // namespace
}  // namespace weather_gfx_test
}  // namespace hm::app
