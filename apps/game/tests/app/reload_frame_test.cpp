// A package reload as the renderer sees it: the first frame after it forgets
// the sheet textures made from the old packages' images, and only that
// frame; the textures of the renderer's own slots stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "hm/app/app/handler.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/native/demo_data.hpp"

namespace hm::app {
namespace reload_frame_tests {
namespace {

std::size_t sheet_textures(const GpuRenderer& r) {
    return static_cast<std::size_t>(std::count_if(r.ui.texture_cache.begin(), r.ui.texture_cache.end(), [](const auto& e) {
        return std::holds_alternative<gfx::Sheet>(e.first);
    }));
}

TEST(ReloadFrame, TheFrameAfterAReloadForgetsTheSheetTexturesOnce) {
    ::setenv("HOLLENMARK_MUTE", "1", 1);
    const auto bytes = demo_package();
    GameOptions options;
    options.store.persist = false;
    auto ctx = app_context_new({PackageFile{"data0.pkg", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}}, {},
                               std::nullopt, options);
    ASSERT_TRUE(ctx) << ctx.error();
    auto renderer = create_renderer(Size2{320, 200}, renderer_config_from(ctx->options.video));
    // Into the boot chain until a frame draws an image of the packages.
    for (int i = 0; i < 600 && sheet_textures(*renderer) == 0; ++i) {
        app_update(*ctx, kStepDt);
        if (i % 30 == 0) {
            ASSERT_TRUE(draw_frame(*ctx, *renderer, true));
        }
    }
    ASSERT_GT(sheet_textures(*renderer), 0u);
    // A sheet that no image of the new interface will draw again.
    const gfx::UiTextureKey stale = gfx::Sheet{100000};
    const auto white = renderer->ui.texture_cache.at(gfx::Slot{gfx::kUiSlotWhite});
    renderer->ui.texture_cache.insert_or_assign(stale, white);

    ctx->reload = ReloadMenu{};
    app_update(*ctx, kStepDt);
    ASSERT_TRUE(ctx->ui_replaced);
    ASSERT_TRUE(draw_frame(*ctx, *renderer, true));
    EXPECT_FALSE(ctx->ui_replaced);
    EXPECT_FALSE(renderer->ui.texture_cache.contains(stale));
    EXPECT_TRUE(renderer->ui.texture_cache.contains(gfx::Slot{gfx::kUiSlotWhite}));

    // Later frames keep what they find.
    renderer->ui.texture_cache.insert_or_assign(stale, white);
    app_update(*ctx, kStepDt);
    ASSERT_TRUE(draw_frame(*ctx, *renderer, true));
    EXPECT_TRUE(renderer->ui.texture_cache.contains(stale));
}

}  // namespace
}  // namespace reload_frame_tests
}  // namespace hm::app
