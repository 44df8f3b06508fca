// The window's loop: one redraw with a screen that does nothing (the clock,
// the accumulator, the spans, one update and a frame of nothing to a surface
// that shows nothing), and one redraw of the boot chain's splash at
// 1280 × 800 presented into a window of SDL's offscreen driver.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "hm/app/app/handler.hpp"
#include "hm/app/app/sdl_window.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"

namespace {

using namespace hm;
using namespace hm::app;

// Times app_redraw twice with a clock that moves by a fixed step per reading, so the time the app
// sees doesn't depend on the machine. The first benchmark puts the App together by hand: clock,
// context from the demo package, a stack holding one empty screen, and a renderer on a window
// whose surface hands out one texture. The second takes the SDL path: driver hint, video start,
// event loop, app_new, Resumed, queued events and sixty updates, in that order, before timing
// begins.
class StepClock final : public Clock {
public:
    // Adds before it returns, so the first reading is already one step on and two readings in a
    // row lie exactly kStepUs microseconds apart.
    Instant now() override { return t_ += std::chrono::microseconds(kStepUs); }

private:
    Instant t_{};
};

class QuietLoop final : public EventLoopControl {
public:
    void exit() override {}
};

class EmptyScreen final : public ScreenLoop {
public:
    std::string_view name() const override { return "Empty"; }
    Transition update(LoopContext&, float) override { return Transition::stay(); }
};

// A surface that takes frames and shows none.
class NoSurface final : public gfx::Surface {
public:
    bool supports_adapter(const gfx::Adapter&) const override { return true; }
    // One format and one present mode leave nothing to choose between, and the mode named doesn't
    // wait for the display.
    gfx::SurfaceCapabilities capabilities(const gfx::Adapter&) const override {
        gfx::SurfaceCapabilities c;
        c.formats = {gfx::TextureFormat::Rgba8Unorm};
        c.present_modes = {gfx::PresentMode::AutoNoVsync};
        c.usages = gfx::TextureUsage::RenderAttachment;
        return c;
    }
    // Makes the texture at the configured size. current_texture hands out this same one until the
    // next configure, so no frame pays for a new texture, and configure has to come first.
    void configure(const gfx::Device& device, const gfx::SurfaceConfiguration& config) override {
        gfx::TextureDescriptor d;
        d.label = "bench frame";
        d.size = {config.width, config.height, 1};
        d.usage = gfx::TextureUsage::RenderAttachment;
        texture_ = gfx::Device(device).create_texture(d);
    }
    gfx::SurfaceTexture current_texture() override { return {texture_, gfx::SurfaceStatus::Success}; }
    void present() override {}

private:
    gfx::Texture texture_;
};

class NoWindow final : public RendererWindow {
public:
    ClientRect client_rect() const override { return {0, 0, 1280, 800}; }
    std::expected<std::unique_ptr<gfx::Surface>, std::string> create_surface(gfx::Instance&) override {
        return std::make_unique<NoSurface>();
    }
};

std::vector<PackageFile> demo_files() {
    const auto bytes = demo_package();
    return {PackageFile{"data0.pkg", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
}

void BM_RedrawEmptyScreen(benchmark::State& state) {
    ::setenv("HOLLENMARK_MUTE", "1", 1);
    App app;
    app.clock = std::make_shared<StepClock>();
    auto ctx = app_context_new(demo_files(), {}, std::nullopt, headless_options());
    if (!ctx) {
        // The benchmark library needs a return after SkipWithError when the timed loop hasn't been
        // entered.
        state.SkipWithError(ctx.error().c_str());
        return;
    }
    app.context = std::move(*ctx);
    app.context->screens = new_screens(std::make_unique<EmptyScreen>());
    NoWindow window;
    // The callback takes ownership: the comma expression moves the renderer into the app, then
    // yields true.
    create_window_renderer(window, [&](std::unique_ptr<GpuRenderer> r) { return app.renderer = std::move(r), true; },
                           renderer_config_from(app.context->options.video));
    QuietLoop loop;
    for (auto _ : state) app_redraw(app, loop);
}
BENCHMARK(BM_RedrawEmptyScreen)->Unit(benchmark::kMicrosecond);

void BM_BootFramePresentedOffscreen(benchmark::State& state) {
    ::setenv("HOLLENMARK_MUTE", "1", 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (!sdl_video_init()) {
        state.SkipWithError("no offscreen video driver");
        return;
    }
    {
        // Lives in an inner block so that loop and app are both gone before sdl_video_quit runs.
        auto loop = SdlEventLoop::create();
        GameOptions o = headless_options();
        o.video.fullscreen = false;
        o.video.window_width = 1280;
        o.video.window_height = 800;
        App app = app_new(std::move(o), (*loop)->proxy(), demo_files(), std::nullopt, {}, (*loop)->window_layer());
        app.clock = std::make_shared<StepClock>();
        app_window_event(app, Resumed{}, **loop);
        SDL_Event e;
        // Empties the queue before timing, so start-up events are handled outside the measured
        // redraws. Events for which handler_event yields nothing are dropped.
        while (SDL_PollEvent(&e) == 1)
            if (auto h = (*loop)->handler_event(e, app)) app_window_event(app, std::move(*h), **loop);
        // Into the splash: a second of updates.
        for (int i = 0; i < 60 && app.context; ++i) app_update(*app.context, kStepDt);
        for (auto _ : state) app_redraw(app, **loop);
        // Lets go of what the app holds while the event loop that supplied its proxy and window
        // layer still exists.
        app = App{};
    }
    sdl_video_quit();
}
BENCHMARK(BM_BootFramePresentedOffscreen)->Unit(benchmark::kMillisecond);

}  // namespace
