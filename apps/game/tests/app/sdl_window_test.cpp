// The game's own window layer on SDL's offscreen video driver: the demo data
// booted through resume, the renderer's message, the context and the boot
// chain into the main menu, frames shown as the boot capture draws them, and
// a close request that ends the loop at once.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "hm/app/app/sdl_window.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/native/demo_data.hpp"

namespace hm::app {
namespace sdl_window_tests {
namespace {

// Four updates' worth of time passes between two reads; `on_read` sees the
// number of earlier reads.
class ScriptedClock final : public Clock {
public:
    int reads = 0;
    std::function<void(int)> on_read;
    Instant now() override {
        if (on_read) on_read(reads);
        ++reads;
        const Instant r = t_;
        t_ += std::chrono::microseconds(4 * kStepUs);
        return r;
    }

private:
    Instant t_{};
};

std::vector<PackageFile> demo_files() {
    const auto bytes = demo_package();
    return {PackageFile{"data0.pkg", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
}

GameOptions small_window_options() {
    GameOptions o;
    o.store.persist = false;
    o.video.fullscreen = false;
    o.video.window_width = 640;
    o.video.window_height = 400;
    return o;
}

// The RGB bytes of what the window shows.
std::vector<std::uint8_t> window_rgb(SDL_Window* window) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr) return {};
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(s->w) * s->h * 4);
    if (SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGBA32, rgba.data(),
                          s->w * 4) != 0)
        return {};
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

std::vector<std::uint8_t> rgb_of(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

TEST(SdlWindowLoop, BootsTheDemoDataIntoTheMenuShowingWhatTheBootCaptureDraws) {
    ::setenv("HOLLENMARK_MUTE", "1", 1);
    ::setenv("HOLLENMARK_SEED", "11", 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // The window's pixels in plain memory: SDL would otherwise keep them in a
    // texture of its own OpenGL renderer, whose driver it unloads at the end
    // with allocations the leak checker can no longer tell apart from ours.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_TRUE(sdl_video_init()) << SDL_GetError();
    auto loop = SdlEventLoop::create();
    ASSERT_TRUE(loop);

    App app = app_new(small_window_options(), (*loop)->proxy(), demo_files(), std::nullopt, {}, (*loop)->window_layer());
    auto clock = std::make_shared<ScriptedClock>();
    app.clock = clock;
    // The frame shown at a read is the one drawn by the redraw before it:
    // after 1 + 4 × (read - 1) updates.
    constexpr int kFrameReads[] = {1, 16};
    constexpr int kCloseRead = 80;
    std::vector<std::vector<std::uint8_t>> shown;
    clock->on_read = [&](int n) {
        for (const int r : kFrameReads)
            if (n == r) shown.push_back(window_rgb(sdl_window_of(*app.window)));
        if (n == kCloseRead) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    };
    const auto ran = (*loop)->run(app);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(app.stop);
    // The close request came before another redraw.
    EXPECT_EQ(clock->reads, kCloseRead + 1);
    ASSERT_TRUE(app.context);
    EXPECT_EQ(app.context->screens.current->name(), "Game/Menu");
    EXPECT_FALSE(app.context->screens.pending);
    ASSERT_TRUE(app.renderer);
    EXPECT_EQ(app.renderer->surface_size, (Size2{640, 400}));
    ASSERT_EQ(shown.size(), 2u);
    app = App{};
    loop->reset();
    sdl_video_quit();

    // The boot capture's way: the same data and settings without a window,
    // the updates run, the frame captured off screen.
    auto ctx = app_context_new(demo_files(), {}, std::nullopt, small_window_options());
    ASSERT_TRUE(ctx);
    auto renderer = create_renderer(Size2{640, 400}, renderer_config_from(ctx->options.video));
    int updates = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int want = 1 + 4 * (kFrameReads[i] - 1);
        for (; updates < want; ++updates) app_update(*ctx, kStepDt);
        const auto pixels = draw_frame(*ctx, *renderer, true);
        ASSERT_TRUE(pixels);
        const std::vector<std::uint8_t> want_rgb = rgb_of(*pixels);
        ASSERT_EQ(shown[i].size(), want_rgb.size());
        EXPECT_TRUE(shown[i] == want_rgb) << "the frame after " << want << " updates";
        // Not a blank frame that any two runs would share.
        if (i == 1) {
            EXPECT_NE(std::count(want_rgb.begin(), want_rgb.end(), want_rgb[0]), std::ssize(want_rgb));
        }
    }
}

}  // namespace
}  // namespace sdl_window_tests
}  // namespace hm::app
