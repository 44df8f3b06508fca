// The window's event handler: the App that the event loop drives, its own
// loop message, the fixed-rate update and one draw per redraw, and the
// start-up of the window, the renderer and the application context, with the
// video settings applied to the window and the renderer after every change.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/app/app/input.hpp"
#include "hm/app/app/window.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/settings/options.hpp"

namespace hm::app {

inline constexpr std::string_view kAppLog = "hollenmark::app";
inline constexpr std::string_view kHandlerLog = "hollenmark::app::handler";

// One fixed update of wall time, the dt every update gets (0.016666 as a
// 32-bit float, not 1/60), and the accumulator value from which a stall is
// cut back to one update.
inline constexpr std::int64_t kStepUs = 16'666;
inline constexpr float kStepDt = kUpdateDt;
static_assert(std::bit_cast<std::uint32_t>(kStepDt) == 0x3C888723u, "the update's dt is not 1/60");
inline constexpr std::int64_t kCatchUpLimitUs = 66'667;

inline constexpr std::string_view kWindowTitle = "Tarrowin";
inline constexpr PixelSize kDefaultWindowSize{1280, 800};
// No display is wider or taller; a settings file that asks for more is wrong.
inline constexpr std::uint32_t kWindowSideLimit = 16'384;

// The loop's own message: a finished renderer.
struct RendererReady {
    std::unique_ptr<GpuRenderer> renderer;
};
// The mod-site installer's result: the packages it has just installed.
struct ModsInstalled {
    std::vector<ModFile> packages;
};
using AppEvent = std::variant<RendererReady, ModsInstalled>;

// Posts an AppEvent to the loop's thread; false when the loop is gone.
using AppEventProxy = std::function<bool(AppEvent)>;

// Builds a renderer for the window and hands it to the proxy (the window
// thread waits for the build).
using RendererBuilder = std::function<void(RendererWindow&, const RendererProxy&, const RendererConfig&)>;

// A step that cannot go on: the entry reports it and stops the program.
struct AppStop {
    std::string step;
    std::string error;
};

struct App {
    std::unique_ptr<GpuRenderer> renderer;        // none until ready, and again while it is rebuilt
    std::optional<GameOptions> pending_settings;  // taken when the context is built
    std::optional<Instant> last_redraw;
    AppInput input;  // the pointer position, the held button and Shift
    AppEventProxy proxy;
    std::optional<AppContext> context;
    std::optional<std::vector<PackageFile>> pending_packages;  // taken when the context is built
    std::vector<ModFile> mod_files;                             // taken with the packages
    std::optional<std::filesystem::path> windata;
    std::shared_ptr<AppWindow> window;
    std::int64_t accumulator_us = 0;
    std::uint32_t applied_settings_change = 0;
    // The platform: the window layer, the clock and the renderer build.
    std::shared_ptr<WindowLayer> layer;
    std::shared_ptr<Clock> clock = std::make_shared<MonotonicClock>();
    RendererBuilder build_renderer = create_window_renderer;
    std::optional<AppStop> stop;
};

// The App as the entry hands it to the event loop: the settings, the proxy,
// the base packages, the data folder and its mod files; nothing else yet.
App app_new(GameOptions settings, AppEventProxy proxy, std::vector<PackageFile> packages,
            std::optional<std::filesystem::path> windata, std::vector<ModFile> mod_files,
            std::shared_ptr<WindowLayer> layer);

// The events of the loop that the handler acts on; everything else the
// window reports is passed over by the layer.
struct Resumed {};
struct AboutToWait {};
struct RedrawRequested {};
struct WindowResized {
    std::uint32_t width = 0, height = 0;  // physical pixels
};
struct CloseRequested {};
struct ScaleFactorChanged {
    double scale = 1.0;
};
using HandlerEvent =
    std::variant<Resumed, AboutToWait, AppEvent, RedrawRequested, WindowResized, CloseRequested, ScaleFactorChanged,
                 WindowInput>;

// The one entry from the event loop.
void app_window_event(App& app, HandlerEvent event, EventLoopControl& loop);

// The frame: the surface kept at the window's size, the owed fixed updates
// (one at once on the first redraw), one draw unless a screen quit, then the
// settings applied when they changed and the hitch check.
void app_redraw(App& app, EventLoopControl& loop);

// A side of 0 counts as 1; a new size goes to the surface's configuration
// (when it has one) and to the size-dependent targets.
void resize_surface(GpuRenderer& renderer, std::uint32_t width, std::uint32_t height);

// A renderer build for the window with the video settings (the context's,
// else the pending ones); nothing without a window or settings.
void start_renderer(App& app);

// Applies the settings to the window (full screen, size, pointer) and to the
// renderer: adjusted in place, or dropped and rebuilt when a setting that
// shapes it changed.
void app_window_state_event(App& app);

// The settings the handler reads: the context's, else the pending ones.
GameOptions* app_settings(App& app);

// The inner size a window is created with: WindowWidth × WindowHeight
// physical pixels when both are above 0 and the monitor can show them (none
// past kWindowSideLimit), else 1280 × 800 logical pixels.
WindowSize initial_window_size(const GameOptions* settings, std::optional<MonitorRect> monitor);

// The settings' window size when it is one to ask the window for.
std::optional<PixelSize> usable_window_size(const VideoOptions& video, std::optional<MonitorRect> monitor);

// The monitor's modes as the options list them: one entry per size with its
// rates as (millihertz, 1000) in the order reported, repeats dropped; without
// modes, the window's size at the display frequency (60/1 when unknown).
// Sorted by width, then height; each entry's rates by whole hertz, stably.
std::vector<DisplayMode> collect_display_modes(std::span<const MonitorMode> modes, PixelSize inner,
                                               std::optional<std::uint32_t> display_frequency);

// The first mode of Width × Height whose rate in millihertz × max(RefreshD, 1)
// is RefreshN × 1000; none sends the window to borderless full screen.
std::optional<MonitorMode> fullscreen_mode_match(std::span<const MonitorMode> modes, const VideoOptions& video);

// The display list the options window offers, from a renderer.
DisplayList display_list_from(const GpuRenderer& renderer);

}  // namespace hm::app
