// The UI in the renderer: the shader "ui" compiles and links for every
// output format, the renderer starts with its white slot, and the "screen"
// pass draws the frame's UI over the clear colour only when the frame has one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../platform/test_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/shaders.hpp"

namespace hm::app::screen_ui {
namespace {

using gfx::TextureFormat;

ui::DrawItem slot_quad(std::uint32_t slot, float l, float t, float r, float b, std::array<std::uint8_t, 4> colour) {
    ui::DrawItem item;
    item.kind = ui::kItemTexture;
    item.texture_id = slot;
    item.left = l;
    item.top = t;
    item.right = r;
    item.bottom = b;
    item.colour = colour;
    return item;
}

// A window whose surface offers only the formats it is given.
class FormatSurface : public gfx::Surface {
public:
    explicit FormatSurface(std::vector<TextureFormat> f) : formats(std::move(f)) {}
    std::vector<TextureFormat> formats;
    bool supports_adapter(const gfx::Adapter&) const override { return true; }
    gfx::SurfaceCapabilities capabilities(const gfx::Adapter&) const override {
        return {
            formats, {gfx::PresentMode::Fifo}, {gfx::CompositeAlphaMode::Opaque}, gfx::TextureUsage::RenderAttachment};
    }
    void configure(const gfx::Device&, const gfx::SurfaceConfiguration&) override {}
    gfx::SurfaceTexture current_texture() override { return {{}, gfx::SurfaceStatus::Lost}; }
    void present() override {}
};

class ScreenUi : public ::testing::Test {
protected:
    testing::ScopedEnv env{};
};

TEST_F(ScreenUi, TheUiShaderCompilesAndLinksForEveryOutputFormat) {
    auto r = create_renderer({16, 16}, RendererConfig{});
    // The renderer's own: the white slot, nothing else yet.
    EXPECT_TRUE(r->ui.main_pipeline);
    EXPECT_TRUE(r->ui.logo_pipeline);
    EXPECT_EQ(r->ui.texture_cache.size(), 1u);
    EXPECT_TRUE(r->ui.texture_cache.contains(gfx::Slot{gfx::kUiSlotWhite}));
    EXPECT_EQ(r->ui.sheet_format, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(r->ui.logo_time, 0.0f);

    r->device.push_error_scope(gfx::ErrorFilter::Validation);
    for (auto f : {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb,
                   TextureFormat::Rgba8UnormSrgb}) {
        const auto ui = gfx::ui_renderer_new(r->device, shader_text("ui"), f, TextureFormat::Depth24PlusStencil8);
        EXPECT_TRUE(ui.main_pipeline && ui.logo_pipeline) << gfx::format_name(f);
    }
    auto e = r->device.pop_error_scope();
    EXPECT_FALSE(e) << e->message;

    // The sheets follow the window's format.
    struct Case {
        std::vector<TextureFormat> offered;
        TextureFormat output, sheets;
    };
    const Case cases[] = {
        {{TextureFormat::Bgra8UnormSrgb}, TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8UnormSrgb},
        {{TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm},
         TextureFormat::Bgra8Unorm,
         TextureFormat::Rgba8Unorm},
    };
    for (const auto& c : cases) {
        auto w = render_init(std::make_unique<FormatSurface>(c.offered), std::make_unique<gfx::Instance>(), {8, 8},
                             RendererConfig{});
        EXPECT_EQ(w->output_format, c.output);
        EXPECT_EQ(w->ui.sheet_format, c.sheets);
    }
}

TEST_F(ScreenUi, TheScreenPassDrawsTheUiOverTheClearColourOnlyWhenTheFrameHasOne) {
    auto r = create_renderer({8, 4}, RendererConfig{});
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    ASSERT_TRUE(ui::add_ui_image_pixels(ctx.resources, "red", 1, 1, {255, 0, 0, 255}));

    FrameParams params;
    params.clear_colour = {0.0, 0.0, 1.0, 1.0};
    const auto bare = capture_frame(*r, params);
    std::vector<std::uint8_t> blue;
    for (int i = 0; i < 32; ++i) blue.insert(blue.end(), {0, 0, 255, 255});
    EXPECT_EQ(bare, blue);
    // Nothing of the UI ran: no image uploaded, no vertices.
    EXPECT_FALSE(r->ui.texture_cache.contains(gfx::Sheet{0}));
    EXPECT_FALSE(r->ui.vertex_buffer);

    // The white slot tinted green over the left half; the red sheet over the
    // right half's top row.
    ui::DrawItem sheet = slot_quad(0, 4, 0, 8, 1, {255, 255, 255, 255});
    sheet.kind = ui::kItemSprite;
    sheet.sheet = 0;
    params.ui = FrameUi{&ctx, {slot_quad(gfx::kUiSlotWhite, 0, 0, 4, 4, {0, 255, 0, 255}), sheet}};
    const auto drawn = capture_frame(*r, params);
    ASSERT_EQ(drawn.size(), 8u * 4 * 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::size_t at = (std::size_t{y} * 8 + x) * 4;
            const std::array<std::uint8_t, 4> got{drawn[at], drawn[at + 1], drawn[at + 2], drawn[at + 3]};
            const std::array<std::uint8_t, 4> want = x < 4    ? std::array<std::uint8_t, 4>{0, 255, 0, 255}
                                                     : y == 0 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                              : std::array<std::uint8_t, 4>{0, 0, 255, 255};
            EXPECT_EQ(got, want) << x << ", " << y;
        }
    }
    EXPECT_TRUE(r->ui.texture_cache.contains(gfx::Sheet{0}));
}

}  // namespace
}  // namespace hm::app::screen_ui
