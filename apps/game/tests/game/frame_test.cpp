// The frame's interface list (scale, fade, cursor), the cursor images, the
// save thumbnail and the screenshot request, without a GPU.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/testkit/boot_package.hpp"

namespace hm::app {
namespace {

// Shows the loading dialog of the boot package, with a chosen cursor.
class DialogScreen final : public ScreenLoop {
public:
    std::string_view name() const override { return "Frame"; }
    void enter(LoopContext& ctx) override {
        // The stack needs the interface context, so it is made on entering and not in the
        // constructor. Until then dialogs() returns null.
        stack = new_dialog_state(ctx.ui());
        (void)open_dialog(*stack, ctx.ui(), "Dialog/Loading.rsc:resource");
    }
    // Staying for good keeps this screen current, so the pointer held by Frame remains valid
    // through a test.
    Transition update(LoopContext&, float) override { return Transition::stay(); }
    DialogStack* dialogs() override { return stack ? &*stack : nullptr; }
    // Ignores the pointer position and returns whatever the test set, including indices that no
    // cursor image has.
    std::int32_t cursor(const ui::UiContext&, std::int32_t, std::int32_t) override { return cursor_index; }
    // Hands the request out once and leaves None behind, so a second call finds nothing to do.
    ScreenshotRequest take_screenshot_request() override { return std::exchange(request, ScreenshotRequest::None); }

    std::optional<DialogStack> stack;
    std::int32_t cursor_index = kCursorArrow;
    ScreenshotRequest request = ScreenshotRequest::None;
};

// A context whose current screen is a DialogScreen already entered. The context's screens own it;
// the raw pointer is only for tests to set its fields and read its stack.
struct Frame {
    AppContext app;
    DialogScreen* screen = nullptr;

    Frame() : app(make()) {
        auto s = std::make_unique<DialogScreen>();
        // Taken before the move below, which leaves s empty.
        screen = s.get();
        app.screens = new_screens(std::move(s));
        LoopContext ctx = loop_context(app);
        // One update makes the loop enter the screen, so its dialog stack exists before a test
        // body dereferences it.
        loop_update(app.screens, ctx, 0.016666f);
    }
    // Static because it runs in the initializer list, before the members exist.
    static AppContext make() {
        std::vector<PackageFile> packages{{"data0.pkg", testkit::package_bytes(testkit::boot_package_builder())}};
        GameOptions options;
        auto ctx = app_context_new(std::move(packages), {}, std::nullopt, std::move(options));
        EXPECT_TRUE(ctx) << ctx.error();
        return std::move(*ctx);
    }
};

TEST(Frame, TheUiScale) {
    // The scale is the percentage over 100 times the window's factor, raised to 0.25 if lower: 10
    // gives 0.1 and so 0.25, and -50 ends there too.
    EXPECT_EQ(ui_scale(100, 1.0f), 1.0f);
    EXPECT_EQ(ui_scale(10, 1.0f), 0.25f);
    EXPECT_EQ(ui_scale(150, 1.0f), 1.5f);
    EXPECT_EQ(ui_scale(100, 2.0f), 2.0f);
    EXPECT_EQ(ui_scale(-50, 1.0f), 0.25f);
    // The window side divided by the scale: 1280 / 1.5 = 853.33, rounded to 853.
    EXPECT_EQ(logical_side(1280, 1.5f), 853u);
    EXPECT_EQ(logical_side(3, 2.0f), 2u);  // 1.5 rounds away from zero
    // Dividing by 0.25 would give four times the 32-bit range, so the result stops at the largest
    // value instead of wrapping.
    EXPECT_EQ(logical_side(0xFFFFFFFFu, 0.25f), 0xFFFFFFFFu);
}

TEST(Frame, ScaleOneLeavesTheListAsPaintedAndOtherScalesRoundEachPart) {
    Frame f;
    // Without this the fade quad would be in the list too, and the list could not equal the
    // painted tree alone.
    f.app.screens.fade_level = 0.0f;
    const std::vector<ui::DrawItem> plain = frame_ui_items(f.app, 1280, 720);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain, ui::paint_tree(f.app.ui, f.screen->stack->root));

    f.app.options.game.ui_scale = 150;
    // 1920 x 1080 at 1.5 is 1280 x 720 logical, the same layout as the plain list, which is why
    // the items can be compared index by index.
    const std::vector<ui::DrawItem> scaled = frame_ui_items(f.app, 1920, 1080);
    EXPECT_EQ(f.app.ui.screen_width, 1280);  // laid out at the logical size
    ASSERT_EQ(scaled.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // Left edge and width are rounded separately and then added. A part from 1 to 2 goes to 2
        // + round(1.5) = 4, where rounding its right edge alone would give 3.
        const float x0 = std::round(1.5f * plain[i].left);
        EXPECT_EQ(scaled[i].left, x0);
        EXPECT_EQ(scaled[i].right, x0 + std::round(1.5f * (plain[i].right - plain[i].left)));
    }
    // (1, 1)-(3, 3) at 1.5: the width round(3) adds to round(1.5).
    std::vector<ui::DrawItem> one(1);
    one[0].left = one[0].top = 1;
    one[0].right = one[0].bottom = 3;
    ui::scale_draw_items(one, ui_scale(150, 1.0f));
    EXPECT_EQ(one[0].left, 2.0f);
    EXPECT_EQ(one[0].right, 5.0f);
}

TEST(Frame, TheFadeQuadCoversTheWindowAtItsLevel) {
    Frame f;
    const struct {
        float level;
        // No value means no quad at all. Otherwise the level is held to at most 1 and the product
        // with 255 is cut, not rounded: 0.5 gives 127.5 and so 127.
        std::optional<std::uint8_t> alpha;
    } cases[] = {{0.0f, std::nullopt}, {-0.5f, std::nullopt}, {0.5f, 127}, {1.0f, 255}, {1.5f, 255}};
    for (const auto& c : cases) {
        const auto quad = fade_quad(f.app.ui.resources, c.level, 640, 360);
        // Asserting that both sides agree makes the dereference of c.alpha below valid whenever
        // there is a quad.
        ASSERT_EQ(quad.has_value(), c.alpha.has_value()) << c.level;
        if (!quad) continue;
        EXPECT_EQ(quad->colour, (std::array<std::uint8_t, 4>{0, 0, 0, *c.alpha}));
        EXPECT_EQ(quad->right, 640.0f);
        EXPECT_EQ(quad->bottom, 360.0f);
        EXPECT_EQ(quad->has_clip, 0u);
    }
    // The fade comes last but for the cursor, over the dialogs.
    f.app.screens.fade_level = 0.5f;
    // No pointer position is set here, so there is no cursor item and the last one is the fade.
    const std::vector<ui::DrawItem> items = frame_ui_items(f.app, 640, 360);
    EXPECT_EQ(items.back().colour[3], 127);
}

TEST(Frame, TheCursorFollowsThePointerAndFallsBackToTheArrow) {
    Frame f;
    f.app.screens.fade_level = 0.0f;
    const std::size_t without = frame_ui_items(f.app, 640, 360).size();
    // No software cursor without MouseDisplay or before a pointer position.
    f.app.pointer = std::pair{100, 50};
    EXPECT_EQ(frame_ui_items(f.app, 640, 360).size(), without);
    f.app.options.input.mouse_display = true;
    f.app.pointer.reset();
    EXPECT_EQ(frame_ui_items(f.app, 640, 360).size(), without);
    // Images are loaded when a cursor is first drawn; the frames so far drew none.
    EXPECT_TRUE(f.app.cursor_images.empty());

    f.app.pointer = std::pair{100, 50};
    // The dialog is now laid out at 320 x 180 and doubled, while the cursor must keep its 32
    // pixels and its place in window pixels.
    f.app.options.game.ui_scale = 200;  // the cursor is never scaled
    // 99 and -1 lie outside the six images on either side, and both must end at the arrow.
    for (const std::int32_t index : {kCursorHand, 99, -1}) {
        f.screen->cursor_index = index;
        const std::vector<ui::DrawItem> items = frame_ui_items(f.app, 640, 360);
        ASSERT_EQ(items.size(), without + 1);
        const ui::DrawItem& cursor = items.back();
        const bool hand = index == kCursorHand;
        EXPECT_EQ(cursor.sheet, f.app.cursor_images[hand ? 1 : 0].image) << index;
        // The hotspot is taken off the pointer position: the hand lands at 100 - 16 = 84 and 50 -
        // 16 = 34, the arrow at 100 and 50.
        const float hot = hand ? 16.0f : 0.0f;
        EXPECT_EQ(cursor.left, 100 - hot);
        EXPECT_EQ(cursor.top, 50 - hot);
        EXPECT_EQ(cursor.right, cursor.left + 32);
        EXPECT_EQ(cursor.colour, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    }
    // The whole list is loaded together, including images no frame here has asked for.
    ASSERT_EQ(f.app.cursor_images.size(), 6u);
    for (const CursorImage& c : f.app.cursor_images) EXPECT_TRUE(c.loaded);
}

TEST(Frame, CursorImagesThatDoNotLoadStayInTheList) {
    Frame f;
    // The unknown name stands in the middle, so Hand shows whether later entries keep their index.
    const std::string_view names[] = {"Arrow", "Missing", "Hand"};
    const std::vector<CursorImage> images = load_cursor_images(names, *f.app.resources, f.app.ui.resources);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_TRUE(images[0].loaded);
    EXPECT_EQ(images[0].size, (std::array<std::int32_t, 2>{32, 32}));
    EXPECT_EQ(images[0].hotspot, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_FALSE(images[1].loaded);
    EXPECT_EQ(images[2].hotspot, (std::array<std::int32_t, 2>{16, 16}));
    // Index 1 did not load, so the lookup gives entry 0. The result points into the vector and is
    // valid only as long as the vector is.
    EXPECT_EQ(cursor_image_for(images, 1), &images[0]);
    EXPECT_EQ(cursor_image_for(images, 2), &images[2]);
    // With no loaded image even the fallback has nothing to return, so callers must expect null.
    std::vector<CursorImage> none(2);
    EXPECT_EQ(cursor_image_for(none, 1), nullptr);
}

TEST(Frame, SaveThumbnails) {
    // A frame whose size changed before its capture completed.
    const std::vector<std::uint8_t> stale(640 * 360 * 4, 200);
    const std::vector<std::uint8_t> zero = thumbnail_of(stale, 800, 600);
    // 172 x 128 pixels of four bytes each.
    EXPECT_EQ(zero.size(), 88'064u);
    EXPECT_EQ(std::count(zero.begin(), zero.end(), 0), 88'064);

    // A wide frame: its centre at 172:128, left half red, right half blue.
    // The thumbnail is kept as a save keeps its preview: blue, green, red and
    // a zero byte, which the save dialog turns back into red, green, blue.
    const std::uint32_t w = 688, h = 256;
    // At height 256 the 172:128 centre is 344 wide, from column 172 to 516, so each thumbnail
    // pixel stands for 2 x 2 frame pixels. The colour edge at 344 falls at (344 - 172) / 2 = 86.
    std::vector<std::uint8_t> frame(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &frame[(std::size_t{y} * w + x) * 4];
            p[0] = x < w / 2 ? 255 : 0;
            // Green is the same everywhere and keeps its place when red and blue change theirs.
            p[1] = 90;
            p[2] = x < w / 2 ? 0 : 255;
            p[3] = 255;
        }
    const std::vector<std::uint8_t> thumb = thumbnail_of(frame, w, h);
    ASSERT_EQ(thumb.size(), 88'064u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &thumb[(std::size_t{y} * 172 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Expected bytes in stored order: the frame's 255, 90, 0, 255 becomes 0, 90, 255, 0, with the
    // opaque alpha replaced by zero.
    const std::array<int, 4> red{0, 90, 255, 0}, blue{255, 90, 0, 0};
    EXPECT_EQ(at(0, 0), red);
    // Columns 85 and 86 are the two sides of the colour edge, so a crop shifted by one thumbnail
    // pixel would fail here.
    EXPECT_EQ(at(85, 64), red);
    EXPECT_EQ(at(86, 64), blue);
    EXPECT_EQ(at(171, 127), blue);
    // A frame of no pixels gives the blank thumbnail, not a stop.
    EXPECT_EQ(thumbnail_of({}, 0, 0), std::vector<std::uint8_t>(88'064, 0));
}

TEST(Frame, AScreenshotIsAskedForOnlyOnAFrameWithAScene) {
    Frame f;
    f.screen->request = ScreenshotRequest::WithUi;
    // The two refused calls must not take the request from the screen: the third call still finds
    // WithUi. That one takes it, so the fourth gets None.
    EXPECT_EQ(screenshot_request_for_frame(*f.screen, false, false), ScreenshotRequest::None);
    EXPECT_EQ(screenshot_request_for_frame(*f.screen, true, true), ScreenshotRequest::None);
    EXPECT_EQ(screenshot_request_for_frame(*f.screen, true, false), ScreenshotRequest::WithUi);
    EXPECT_EQ(screenshot_request_for_frame(*f.screen, true, false), ScreenshotRequest::None);
    // The numbers are fixed, and None is 2: a request set to zero means WithoutUi, not the absence
    // of a request.
    EXPECT_EQ(static_cast<int>(ScreenshotRequest::WithoutUi), 0);
    EXPECT_EQ(static_cast<int>(ScreenshotRequest::WithUi), 1);
    EXPECT_EQ(static_cast<int>(ScreenshotRequest::None), 2);
}

}  // namespace
}  // namespace hm::app
