// The minimap: nothing without a source, the picture once per world with
// the clear colour where no terrain lies, drawn in bands as it is drawn
// whole, the overlay per version (in place while its size stays) and again
// for each new world, nothing of the last world shown after a new one, a
// refused overlay of the wrong size, water and antialiasing, and the
// picture of a small world against its reference.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "readback_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/minimap.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app::minimap_tests {
namespace {

using testing::read_back;
using testing::pixel;

RendererConfig config_with(std::int32_t multisample) {
    RendererConfig c;
    c.shader_detail = 0;
    c.multisample = multisample;
    return c;
}

TerrainScene terrain_of(std::uint32_t cells, const std::function<std::int16_t(int, int)>& height) {
    terrain::HeightField field{{}, cells + 1};
    for (std::uint32_t y = 0; y <= cells; ++y) {
        for (std::uint32_t x = 0; x <= cells; ++x) field.heights.push_back(height(int(x), int(y)));
    }
    TerrainScene s = testing::terrain_mesh_scene(field, cells);
    for (std::uint32_t i = 0; i < cells * cells; ++i) s.transition_texels.insert(s.transition_texels.end(), {0, 0, 255, 0});
    const auto one = [](std::array<std::uint8_t, 3> c) {
        return testkit::rgba_image(1, 1, std::vector<std::uint8_t>{c[0], c[1], c[2], 255});
    };
    s.grass = one({60, 160, 40});
    s.dirt = one({200, 100, 0});
    s.snow = one({255, 255, 255});
    s.rock = one({80, 80, 80});
    s.heights = std::move(field.heights);
    s.size = cells;
    return s;
}

Lighting noon() {
    Lighting l;
    l.sun_dir = {0.0f, 0.0f, -1.0f};
    l.light_colour = {0.8f, 0.8f, 0.8f};
    l.ambient_colour = {0.2f, 0.2f, 0.2f};
    return l;
}

WorldView flat_world(std::uint32_t cells) {
    return world_view_new(terrain_of(cells, [](int, int) { return std::int16_t{256}; }), OrbitCamera{}, noon());
}

MinimapSource source_of(std::uint32_t size, std::uint64_t version, std::array<std::uint8_t, 4> rgba = {9, 8, 7, 255}) {
    MinimapSource s;
    s.size = size;
    s.version = version;
    for (std::size_t i = 0; i < std::size_t{size} * size; ++i) s.pixels.insert(s.pixels.end(), rgba.begin(), rgba.end());
    return s;
}

bool has_slot(const GpuRenderer& r, std::uint32_t slot) {
    return r.ui.texture_cache.contains(gfx::UiTextureKey{gfx::Slot{slot}});
}

class MinimapTest : public ::testing::Test {
protected:
    testing::ScopedEnv env{};
};

TEST_F(MinimapTest, NoSourceMeansNoPictureAndNoOverlay) {
    auto r = create_renderer({8, 8}, config_with(0));
    WorldView view = flat_world(16);
    set_scene(*r, view);
    render_minimap(*r, view);
    EXPECT_FALSE(r->minimap.picture);
    EXPECT_EQ(r->minimap.overlay_version, 0u);
    EXPECT_FALSE(has_slot(*r, gfx::kUiSlotMinimap));
    EXPECT_FALSE(has_slot(*r, gfx::kUiSlotMinimapOverlay));
}

// A 32-cell terrain (one chunk) in a 64-pixel picture: the terrain fills
// the middle 32 × 32 pixels, the rest keeps the clear colour.
TEST_F(MinimapTest, PictureOncePerWorldWithTheClearColourBesideTheTerrain) {
    for (const std::int32_t multisample : {0, 3}) {
        SCOPED_TRACE(multisample);
        auto r = create_renderer({8, 8}, config_with(multisample));
        WorldView view = flat_world(32);
        view.minimap_source = source_of(64, 1);
        set_scene(*r, view);
        r->device.push_error_scope(gfx::ErrorFilter::Validation);
        render_minimap(*r, view);
        const auto error = r->device.pop_error_scope();
        EXPECT_FALSE(error) << error->message;
        ASSERT_TRUE(r->minimap.picture);
        EXPECT_EQ(r->minimap.picture->size.width, 64u);
        EXPECT_TRUE(has_slot(*r, gfx::kUiSlotMinimap));
        EXPECT_TRUE(has_slot(*r, gfx::kUiSlotMinimapOverlay));
        EXPECT_EQ(r->minimap.overlay_version, 1u);
        const auto px = read_back(*r, r->minimap.picture->texture);
        ASSERT_EQ(px.size(), 64u * 64u * 4u);
        EXPECT_EQ(pixel(px, 64, 1, 1), (std::array<int, 4>{255, 0, 255, 255}));
        EXPECT_EQ(pixel(px, 64, 62, 62), (std::array<int, 4>{255, 0, 255, 255}));
        EXPECT_EQ(pixel(px, 64, 32, 10), (std::array<int, 4>{255, 0, 255, 255}));
        for (const auto& [x, y] : {std::pair{32u, 32u}, std::pair{20u, 20u}, std::pair{44u, 44u}}) {
            const auto ground = pixel(px, 64, x, y);
            EXPECT_LT(ground[2], 100) << x << "," << y << ": the ground, not the clear colour";
            EXPECT_GT(ground[1], ground[0]) << x << "," << y;
        }

        // Later calls of the same world keep the picture.
        const gfx::Texture first = r->minimap.picture->texture;
        render_minimap(*r, view);
        EXPECT_TRUE(r->minimap.picture->texture == first);
    }
}

TEST_F(MinimapTest, OverlayFollowsItsVersionAndEachNewWorld) {
    auto r = create_renderer({8, 8}, config_with(0));
    WorldView view = flat_world(16);
    view.minimap_source = source_of(16, 4);
    set_scene(*r, view);
    render_minimap(*r, view);
    EXPECT_EQ(r->minimap.overlay_version, 4u);
    view.minimap_source->version = 5;
    render_minimap(*r, view);
    EXPECT_EQ(r->minimap.overlay_version, 5u);

    // A new world whose source happens to carry the same version: the new
    // world resets what was uploaded, so both are made again.
    WorldView next = flat_world(16);
    next.minimap_source = source_of(16, 5);
    set_scene(*r, next);
    EXPECT_FALSE(r->minimap.picture);
    EXPECT_EQ(r->minimap.overlay_version, 0u);
    // A picture under way is the old world's: dropped with it.
    render_minimap(*r, next, 1);
    ASSERT_TRUE(r->minimap.build);
    set_scene(*r, flat_world(16));
    EXPECT_FALSE(r->minimap.build);
    set_scene(*r, next);
    render_minimap(*r, next);
    EXPECT_TRUE(r->minimap.picture);
    EXPECT_EQ(r->minimap.overlay_version, 5u);
}

TEST_F(MinimapTest, WithoutTerrainOnlyTheOverlayIsUploaded) {
    auto r = create_renderer({8, 8}, config_with(0));
    WorldView view = flat_world(16);
    view.minimap_source = source_of(16, 1);
    render_minimap(*r, view);  // no set_scene: no terrain uploaded
    EXPECT_FALSE(r->minimap.picture);
    EXPECT_TRUE(has_slot(*r, gfx::kUiSlotMinimapOverlay));
    set_scene(*r, view);
    render_minimap(*r, view);
    EXPECT_TRUE(r->minimap.picture) << "tried again once a terrain is there";
}

TEST_F(MinimapTest, AnOverlayOfTheWrongSizeIsRefusedWithOneWarning) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::size_t bytes;
    };
    const std::vector<Case> cases = {{"short", 16, 16 * 16 * 4 - 4}, {"long", 16, 16 * 16 * 4 + 4}, {"size 0", 0, 4}};
    for (const auto& c : cases) {
        auto r = create_renderer({8, 8}, config_with(0));
        WorldView view = flat_world(16);
        view.minimap_source = MinimapSource{1, c.size, std::vector<std::uint8_t>(c.bytes, 1)};
        set_scene(*r, view);
        testkit::LogCapture log("hollenmark::gfx::render::frame");
        r->device.push_error_scope(gfx::ErrorFilter::Validation);
        render_minimap(*r, view);
        render_minimap(*r, view);
        const auto error = r->device.pop_error_scope();
        EXPECT_FALSE(error) << c.name << ": " << error->message;
        EXPECT_FALSE(has_slot(*r, gfx::kUiSlotMinimapOverlay)) << c.name;
        const std::string text = log.text();
        EXPECT_NE(text.find("minimap overlay of"), std::string::npos) << c.name;
        EXPECT_EQ(text.find("minimap overlay of"), text.rfind("minimap overlay of")) << c.name << ": warned twice";
        EXPECT_EQ(r->minimap.picture.has_value(), c.size > 0) << c.name;
    }
}

// A hilly 64-cell terrain (2 × 2 chunks) whose ground changes from cell to
// cell, so that each band of the picture differs from the others.
WorldView uneven_world() {
    TerrainScene s = terrain_of(64, [](int x, int y) { return static_cast<std::int16_t>(((x * 7 + y * 13) % 23) * 40); });
    for (std::size_t i = 0; i < s.transition_texels.size(); i += 4) {
        const auto cell = static_cast<std::uint8_t>(i / 4);
        s.transition_texels[i] = static_cast<std::uint8_t>(cell * 37);
        s.transition_texels[i + 1] = static_cast<std::uint8_t>(cell * 91);
    }
    return world_view_new(std::move(s), OrbitCamera{}, noon());
}

// Drawn in bands over several calls, the picture is the one drawn whole:
// bands that meet the chunks' edges or cut through them, a picture larger
// than the terrain (chunk edges off the band grid), antialiasing, and a
// picture under way finished at once for a save.
TEST_F(MinimapTest, BandsOverSeveralCallsGiveThePictureDrawnWhole) {
    for (const std::int32_t multisample : {0, 3}) {
        auto r = create_renderer({8, 8}, config_with(multisample));
        WorldView view = uneven_world();
        set_scene(*r, view);
        for (const std::uint32_t n : {64u, 78u}) {
            view.minimap_source = source_of(n, 1);
            r->minimap = MinimapState{};
            render_minimap(*r, view, n);
            ASSERT_TRUE(r->minimap.picture);
            const auto whole = read_back(*r, r->minimap.picture->texture);
            ASSERT_EQ(whole.size(), std::size_t{n} * n * 4);
            for (const std::uint32_t rows : {1u, 7u, 32u, n - 1}) {
                SCOPED_TRACE(::testing::Message() << "multisample " << multisample << ", size " << n << ", rows " << rows);
                r->minimap = MinimapState{};
                r->device.push_error_scope(gfx::ErrorFilter::Validation);
                std::uint32_t calls = 0;
                while (!r->minimap.picture && calls <= n) {
                    render_minimap(*r, view, rows);
                    ++calls;
                }
                const auto error = r->device.pop_error_scope();
                EXPECT_FALSE(error) << error->message;
                EXPECT_EQ(calls, (n + rows - 1) / rows);
                ASSERT_TRUE(r->minimap.picture);
                EXPECT_FALSE(r->minimap.build);
                EXPECT_TRUE(read_back(*r, r->minimap.picture->texture) == whole);
            }
            r->minimap = MinimapState{};
            render_minimap(*r, view, 5);
            EXPECT_FALSE(r->minimap.picture) << "shown only once whole";
            finish_minimap_picture(*r);
            ASSERT_TRUE(r->minimap.picture);
            EXPECT_TRUE(read_back(*r, r->minimap.picture->texture) == whole) << "finished at once";
        }
    }
}

// A new world's picture of the same size is drawn into the targets of the
// last picture and comes out as it does into new ones; another size makes
// new targets.
TEST_F(MinimapTest, ANewWorldsPictureReusesTheTargetsOfTheSameSize) {
    for (const std::int32_t multisample : {0, 3}) {
        SCOPED_TRACE(multisample);
        WorldView flat = flat_world(32);
        flat.minimap_source = source_of(64, 1);
        auto fresh = create_renderer({8, 8}, config_with(multisample));
        set_scene(*fresh, flat);
        render_minimap(*fresh, flat, 64);
        ASSERT_TRUE(fresh->minimap.picture);
        const auto want = read_back(*fresh, fresh->minimap.picture->texture);

        auto r = create_renderer({8, 8}, config_with(multisample));
        WorldView uneven = uneven_world();
        uneven.minimap_source = source_of(64, 1);
        set_scene(*r, uneven);
        render_minimap(*r, uneven, 64);
        ASSERT_TRUE(r->minimap.targets);
        const gfx::Texture kept = r->minimap.targets->depth.texture;
        set_scene(*r, flat);
        EXPECT_FALSE(r->minimap.picture);
        render_minimap(*r, flat, 20);
        finish_minimap_picture(*r);
        ASSERT_TRUE(r->minimap.picture);
        EXPECT_TRUE(r->minimap.targets->depth.texture == kept);
        EXPECT_TRUE(read_back(*r, r->minimap.picture->texture) == want);

        WorldView larger = flat_world(32);
        larger.minimap_source = source_of(80, 1);
        set_scene(*r, larger);
        render_minimap(*r, larger, 80);
        EXPECT_EQ(r->minimap.targets->scene_width, 80u);
        EXPECT_FALSE(r->minimap.targets->depth.texture == kept);
    }
}

// After another world is loaded its map panel shows nothing of the last
// world: no picture until the new one is whole, and no overlay when the new
// one is refused.
TEST_F(MinimapTest, ANewWorldShowsNothingOfTheLastWorldsMap) {
    auto r = create_renderer({8, 8}, config_with(0));
    WorldView last = uneven_world();
    last.minimap_source = source_of(64, 1);
    set_scene(*r, last);
    render_minimap(*r, last, 64);
    ASSERT_TRUE(has_slot(*r, gfx::kUiSlotMinimap));
    ASSERT_TRUE(has_slot(*r, gfx::kUiSlotMinimapOverlay));

    WorldView next = flat_world(32);
    next.minimap_source = MinimapSource{1, 64, std::vector<std::uint8_t>(4, 1)};
    testkit::LogCapture log("hollenmark::gfx::render::frame");
    set_scene(*r, next);
    render_minimap(*r, next, 1);
    ASSERT_TRUE(r->minimap.build);
    EXPECT_FALSE(has_slot(*r, gfx::kUiSlotMinimap)) << "the picture under way shows the last world's";
    EXPECT_FALSE(has_slot(*r, gfx::kUiSlotMinimapOverlay)) << "the refused overlay shows the last world's";
    finish_minimap_picture(*r);
    EXPECT_TRUE(has_slot(*r, gfx::kUiSlotMinimap));
}

// A new version of the same size writes its changed rows into the texture
// already shown; a new size makes a new texture.
TEST_F(MinimapTest, AnOverlayOfTheSameSizeIsUpdatedInPlace) {
    auto r = create_renderer({8, 8}, config_with(0));
    WorldView view = flat_world(16);
    view.minimap_source = source_of(16, 1);
    set_scene(*r, view);
    render_minimap(*r, view);
    ASSERT_TRUE(r->minimap.overlay);
    const gfx::Texture first = r->minimap.overlay->texture;
    for (std::size_t i = 5 * 16 * 4; i < 9 * 16 * 4; ++i) view.minimap_source->pixels[i] = 200;
    view.minimap_source->version = 2;
    r->device.push_error_scope(gfx::ErrorFilter::Validation);
    render_minimap(*r, view);
    const auto error = r->device.pop_error_scope();
    EXPECT_FALSE(error) << error->message;
    EXPECT_TRUE(r->minimap.overlay->texture == first);
    EXPECT_EQ(r->minimap.overlay_pixels, view.minimap_source->pixels);
    EXPECT_EQ(r->minimap.overlay_version, 2u);

    view.minimap_source = source_of(32, 3);
    render_minimap(*r, view);
    EXPECT_FALSE(r->minimap.overlay->texture == first);
    EXPECT_EQ(r->minimap.overlay->size.width, 32u);
    EXPECT_EQ(r->minimap.overlay_pixels, view.minimap_source->pixels);
}

TEST_F(MinimapTest, PassesFollowWaterAndAntialiasing) {
    using L = std::vector<std::string>;
    struct Case {
        bool water, antialias;
        L want;
    };
    const std::vector<Case> cases = {
        {false, false, L{"minimap", "minimap blit"}},
        {false, true, L{"minimap", "resolve", "minimap blit"}},
        {true, false, L{"minimap reflection", "minimap", "minimap water", "minimap blit"}},
        {true, true, L{"minimap reflection", "resolve", "minimap", "resolve", "minimap water", "resolve", "minimap blit"}},
    };
    for (const auto& c : cases) EXPECT_EQ(minimap_pass_labels(c.water, c.antialias), c.want) << c.water << c.antialias;
}

TEST_F(MinimapTest, TheCameraLooksStraightDownOverTheMap) {
    Lighting l = noon();
    l.fog_max = 0.25f;
    const CameraGlobals c = minimap_camera(64, l);
    // A point (x, y, z) lands at (2x/n, 2y/n, (100 - z)/512).
    const auto clip = [&](float x, float y, float z) {
        const auto& m = c.view_proj.m;
        return std::array<float, 3>{m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                                    m[2] * x + m[6] * y + m[10] * z + m[14]};
    };
    const std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> cases = {
        {{32, 32, 100}, {1, 1, 0}}, {{-32, 0, -412}, {-1, 0, 1}}, {{0, -16, 0}, {0, -0.5f, 100.0f / 512.0f}}};
    for (const auto& [p, want] : cases) {
        const auto got = clip(p[0], p[1], p[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f);
    }
    EXPECT_EQ(c.lighting.season, (std::array<float, 4>{0, 0, 1, 0}));
    EXPECT_EQ(c.lighting.fog_max, 0.25f);
    EXPECT_EQ(c.lighting.fog_start, 1000.0f);
}

}  // namespace
}  // namespace hm::app::minimap_tests
