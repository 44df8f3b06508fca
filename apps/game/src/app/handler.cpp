// The window's event handler: start-up, the fixed-rate loop and the video
// settings applied to the window and the renderer.
#include "hm/app/app/handler.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hm/app/game/frame.hpp"
#include "hm/app/gfx/targets.hpp"
#include "hm/app/platform/perf.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace {

// Merges a set of lambdas into one visitor: the using line brings every base's call operator into
// one overload set, so std::visit picks the lambda by the event's type. An event type that no
// lambda accepts fails to compile instead of being dropped at run time.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The test runs on the narrowed float, so a tiny double such as 1e-60, which rounds to 0.0f, gives
// 1 as well. NaN fails the first comparison, and infinity is caught by isfinite.
float usable_scale(double scale) {
    const auto s = static_cast<float>(scale);
    return s > 0.0f && std::isfinite(s) ? s : 1.0f;
}

gfx::PresentMode present_mode_for(bool vsync) {
    return vsync ? gfx::PresentMode::AutoVsync : gfx::PresentMode::AutoNoVsync;
}

void warn_log(std::string_view target, const std::string& text) {
    const auto log = core::logger(target);
    // The text goes in as an argument, not as the format string, so braces inside an error message
    // are printed as they are.
    HM_LOG(log, warn, "{}", text);
}

// Ends the loop with a reason: app.stop holds the failed step and its error. A plain close request
// exits without setting it, which keeps the two endings apart.
void stop_app(App& app, EventLoopControl& loop, std::string step, std::string error) {
    app.stop = AppStop{std::move(step), std::move(error)};
    loop.exit();
}

void resumed(App& app, EventLoopControl& loop) {
    // Resumed can arrive more than once; with a window already there, nothing is built again.
    if (app.window) return;
    const WindowSize size = initial_window_size(app_settings(app), app.layer->primary_monitor());
    auto window = app.layer->create_window(std::string(kWindowTitle), size);
    if (!window) {
        stop_app(app, loop, "create window", window.error());
        return;
    }
    (*window)->allow_text_input();
    app.window = std::move(*window);
    // The window must be stored first, because start_renderer returns without doing anything when
    // app.window is empty. The renderer comes back later as a RendererReady event.
    start_renderer(app);
}

// The monitor's modes on every output of the renderer's adapters.
void fill_display_modes(App& app, GpuRenderer& r) {
    if (!app.window) {
        r.monitor_size.reset();
        return;
    }
    const std::vector<MonitorMode> reported = app.window->monitor_modes();
    // The display frequency is asked for only when the monitor reported no modes, the one case in
    // which collect_display_modes reads it.
    const auto list = collect_display_modes(reported, app.window->inner_size(),
                                            reported.empty() ? app.window->display_frequency() : std::nullopt);
    for (AdapterGroupNames& group : r.adapter_groups)
        for (AdapterName& output : group.adapters) output.modes = list;
    const std::optional<MonitorRect> rect = app.window->monitor_rect();
    // An unknown monitor clears the size, and display_list_from then leaves its monitor fields
    // unset.
    r.monitor_size = rect ? std::optional<Size2>(Size2{rect->width, rect->height}) : std::nullopt;
}

// The order matters: the surface first takes the window's present size, which may have changed
// while the renderer was being built, and the display modes are filled in before display_list_from
// copies them into the settings.
void renderer_ready(App& app, std::unique_ptr<GpuRenderer> r) {
    if (app.window) {
        const PixelSize inner = app.window->inner_size();
        resize_surface(*r, inner.width, inner.height);
    }
    const auto& log = HM_LOGGER(kHandlerLog);
    HM_LOG(log, info, "GPU: {}", r->adapter_text);
    fill_display_modes(app, *r);
    if (GameOptions* settings = app_settings(app)) settings->display_list = display_list_from(*r);
    // Worked out before the renderer is stored, since the move would make it false. When a
    // renderer replaces another while a context exists, this is false and the window state is not
    // applied a second time.
    const bool first = !app.renderer && !app.context;
    app.renderer = std::move(r);
    if (first) app_window_state_event(app);
}

// After every loop message: the context once a renderer, the packages and
// the settings are there, then a redraw.
void build_context_when_ready(App& app, EventLoopControl& loop) {
    if (app.renderer && app.pending_packages) {
        // The packages are taken out and the optional reset, so the context is tried once; later
        // messages skip this block and just ask for a redraw.
        std::vector<PackageFile> packages = std::move(*app.pending_packages);
        app.pending_packages.reset();
        // From the reset below until the context is stored, app_settings returns null, so nothing
        // in between may depend on it.
        GameOptions settings = app.pending_settings ? std::move(*app.pending_settings) : settings_load();
        app.pending_settings.reset();
        auto made = app_context_new(std::move(packages), std::exchange(app.mod_files, {}), app.windata,
                                    std::move(settings));
        if (!made) {
            // Without a context the window would stay blank for ever.
            const auto& log = HM_LOGGER(kAppLog);
            HM_LOG(log, err, "Could not read packages: {}", made.error());
            stop_app(app, loop, "game data", made.error());
            return;
        }
        // A scale change that came before the context existed was dropped by app_window_event, so
        // the present value is read from the window here.
        if (app.window) made->scale_factor = usable_scale(app.window->scale_factor());
        app.context = std::move(*made);
    }
    if (app.window) app.window->request_redraw();
}

void apply_pointer_grab(AppWindow& window, bool clipping) {
    if (clipping) {
        // Confinement is tried first and its failure is not logged, because locking the pointer is
        // the fallback; a warning appears only when both are refused.
        if (window.set_cursor_grab(CursorGrab::Confined)) return;
        if (auto locked = window.set_cursor_grab(CursorGrab::Locked); !locked)
            warn_log(kAppLog, fmt::format("mouse clipping: {}", locked.error()));
        return;
    }
    if (auto released = window.set_cursor_grab(CursorGrab::None); !released)
        warn_log(kAppLog, fmt::format("mouse clipping: {}", released.error()));
}

}  // namespace

// Only stores what start-up needs. The window is created on Resumed, and build_context_when_ready
// later consumes the settings, packages and mod files.
App app_new(GameOptions settings, AppEventProxy proxy, std::vector<PackageFile> packages,
            std::optional<std::filesystem::path> windata, std::vector<ModFile> mod_files,
            std::shared_ptr<WindowLayer> layer) {
    App app;
    app.pending_settings = std::move(settings);
    app.proxy = std::move(proxy);
    app.pending_packages = std::move(packages);
    app.windata = std::move(windata);
    app.mod_files = std::move(mod_files);
    app.layer = std::move(layer);
    return app;
}

// The settings live in the context once there is one, and in pending_settings before that. The
// pointer refers into app, so fetch it again after anything that may build the context rather than
// keeping it.
GameOptions* app_settings(App& app) {
    if (app.context) return &app.context->options;
    if (app.pending_settings) return &*app.pending_settings;
    return nullptr;
}

std::optional<PixelSize> usable_window_size(const VideoOptions& video, std::optional<MonitorRect> monitor) {
    // Rejecting sides of 0 or less first keeps the casts to unsigned below from turning a negative
    // side into a huge one.
    if (video.window_width <= 0 || video.window_height <= 0) return std::nullopt;
    const PixelSize size{static_cast<std::uint32_t>(video.window_width), static_cast<std::uint32_t>(video.window_height)};
    if (size.width > kWindowSideLimit || size.height > kWindowSideLimit) return std::nullopt;
    // A monitor with a zero side counts as unknown and sets no limit. A window exactly as large as
    // the monitor passes: 1920 × 1080 fits a 1920 × 1080 monitor, 1921 × 1080 does not.
    if (monitor && monitor->width > 0 && monitor->height > 0 &&
        (size.width > monitor->width || size.height > monitor->height))
        return std::nullopt;
    return size;
}

WindowSize initial_window_size(const GameOptions* settings, std::optional<MonitorRect> monitor) {
    const WindowSize fallback{kDefaultWindowSize, true};
    if (!settings) return fallback;
    const VideoOptions& v = settings->video;
    // A side of 0 or less takes the default silently; the warning below is kept for a positive
    // size that cannot be used.
    if (v.window_width <= 0 || v.window_height <= 0) return fallback;
    if (const auto size = usable_window_size(v, monitor)) return {*size, false};
    // Such a size would fail the window's creation at every start.
    warn_log(kAppLog, fmt::format("window size {} × {} does not fit the display; using 1280 × 800", v.window_width,
                              v.window_height));
    return fallback;
}

// Groups the reported modes by size, with the distinct refresh rates of a size in one entry. For
// example, 1920 × 1080 at 59,940 and at 60,000 millihertz becomes one mode with the rates
// 59940/1000 and 60000/1000.
std::vector<DisplayMode> collect_display_modes(std::span<const MonitorMode> modes, PixelSize inner,
                                               std::optional<std::uint32_t> display_frequency) {
    std::vector<DisplayMode> out;
    for (const MonitorMode& m : modes) {
        const std::pair<std::int32_t, std::int32_t> rate{static_cast<std::int32_t>(m.refresh_millihertz), 1000};
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const DisplayMode& d) { return d.width == m.width && d.height == m.height; });
        if (same == out.end()) {
            out.push_back(DisplayMode{m.width, m.height, {rate}});
        } else if (std::find(same->rates.begin(), same->rates.end(), rate) == same->rates.end()) {
            same->rates.push_back(rate);
        }
    }
    // With nothing reported, the list still gets one entry: the window's inner size at the display
    // frequency, or at 60/1 when that is unknown too. A frequency of 75 becomes 75000/1000.
    if (modes.empty()) {
        const std::pair<std::int32_t, std::int32_t> rate =
            display_frequency ? std::pair{static_cast<std::int32_t>(*display_frequency * 1000), 1000}
                              : std::pair{60, 1};
        out.push_back(DisplayMode{inner.width, inner.height, {rate}});
    }
    // Narrower modes come first, and equal widths are ordered by height, so 1280 × 720 precedes
    // 1280 × 1024.
    std::stable_sort(out.begin(), out.end(), [](const DisplayMode& a, const DisplayMode& b) {
        const auto aw = static_cast<std::int32_t>(a.width), bw = static_cast<std::int32_t>(b.width);
        const auto ah = static_cast<std::int32_t>(a.height), bh = static_cast<std::int32_t>(b.height);
        return aw != bw ? aw < bw : ah < bh;
    });
    for (DisplayMode& d : out) {
        std::stable_sort(d.rates.begin(), d.rates.end(), [](const auto& a, const auto& b) {
            // Integer division compares whole hertz: 59940/1000 counts as 59 and sorts before
            // 60000/1000. Rates with the same whole part keep their reported order because the
            // sort is stable. The max keeps a zero denominator from dividing by zero.
            return a.first / std::max(a.second, 1) < b.first / std::max(b.second, 1);
        });
    }
    return out;
}

std::optional<MonitorMode> fullscreen_mode_match(std::span<const MonitorMode> modes, const VideoOptions& video) {
    const std::int64_t want = std::int64_t{video.refresh_n} * 1000;
    for (const MonitorMode& m : modes) {
        if (static_cast<std::int64_t>(m.width) != video.width || static_cast<std::int64_t>(m.height) != video.height)
            continue;
        // The rates are compared by cross-multiplication in 64 bits, without rounding. A setting
        // of 60/1 matches 60,000 millihertz (60000 × 1 = 60 × 1000), but 60000/1001 does not match
        // 59,940, since 59,999,940 is not 60,000,000; app_window_state_event then goes borderless.
        if (std::int64_t{m.refresh_millihertz} * std::max(video.refresh_d, 1) == want) return m;
    }
    return std::nullopt;
}

DisplayList display_list_from(const GpuRenderer& r) {
    DisplayList list;
    for (const AdapterGroupNames& group : r.adapter_groups) {
        DisplayAdapter adapter{group.name, {}};
        for (const AdapterName& output : group.adapters) {
            DisplayOutput out{output.name, {}};
            for (const DisplayMode& m : output.modes) out.modes.push_back(VideoMode{m.width, m.height, m.rates});
            adapter.outputs.push_back(std::move(out));
        }
        list.adapters.push_back(std::move(adapter));
    }
    // The index is the sample count itself: a table set at 1 and 4 gives the list 1, 4.
    for (std::size_t n = 0; n < r.sample_count_table.size(); ++n)
        if (r.sample_count_table[n]) list.multisample_counts.push_back(static_cast<std::uint8_t>(n));
    if (r.monitor_size) {
        list.monitor_present = 1;
        list.monitor_width = r.monitor_size->width;
        list.monitor_height = r.monitor_size->height;
    }
    list.monitor_extra = r.display_extra;
    return list;
}

void resize_surface(GpuRenderer& r, std::uint32_t width, std::uint32_t height) {
    // A window reduced to 0 × 0 gets a 1 × 1 surface. app_redraw then sees a difference from the
    // window's size on each frame, and the equality check below ends those calls early.
    const Size2 size{std::max(width, 1u), std::max(height, 1u)};
    if (size == r.surface_size) return;
    r.surface_size = size;
    // Without a configured surface the new size is still recorded and the renderer's own targets
    // are still resized.
    if (r.surface_config && r.surface) {
        r.surface_config->width = size.width;
        r.surface_config->height = size.height;
        r.surface->configure(r.device, *r.surface_config);
    }
    resize_renderer(r);
}

void start_renderer(App& app) {
    const GameOptions* settings = app_settings(app);
    if (!app.window || !settings) return;
    const AppEventProxy proxy = app.proxy;
    // The callback holds its own copy of the proxy, so it does not refer back to app. It returns
    // false when the proxy is empty.
    const RendererProxy post = [proxy](std::unique_ptr<GpuRenderer> r) {
        return proxy && proxy(AppEvent{RendererReady{std::move(r)}});
    };
    app.build_renderer(*app.window, post, renderer_config_from(settings->video));
}

void app_window_state_event(App& app) {
    GameOptions* settings = app_settings(app);
    if (!app.window || !settings) return;
    AppWindow& window = *app.window;
    // Recorded before anything is applied, even if no renderer exists yet, so that app_redraw does
    // not call this again until the revision changes.
    app.applied_settings_change = static_cast<std::uint32_t>(settings->revision);
    const VideoOptions& video = settings->video;

    if (video.fullscreen) {
        const std::vector<MonitorMode> modes = window.monitor_modes();
        // Exclusive mode needs an exact match of size and rate; otherwise borderless fullscreen is
        // used.
        if (const auto mode = fullscreen_mode_match(modes, video))
            window.set_fullscreen_exclusive(*mode);
        else
            window.set_fullscreen_borderless();
    } else {
        window.leave_fullscreen();
        // An unusable size leaves the window as it is, and an equal one sends no request.
        if (const auto size = usable_window_size(video, window.monitor_rect()); size && window.inner_size() != *size)
            window.request_inner_size(*size);
    }
    window.set_cursor_visible(!settings->input.mouse_display);
    apply_pointer_grab(window, settings->input.mouse_clipping);

    if (!app.renderer) return;
    GpuRenderer& r = *app.renderer;
    const RendererConfig want = renderer_config_from(video);
    const RendererConfig& have = r.config;
    // A difference in one of these five settings needs a new renderer. Vsync and shader detail are
    // changed in place below, and the surface is configured again only if its present mode
    // differs.
    if (want.interface == have.interface && want.adapter == have.adapter && want.texture_filter == have.texture_filter &&
        want.shadow_scalar == have.shadow_scalar && want.multisample == have.multisample) {
        if (r.surface_config && r.surface && r.surface_config->present_mode != present_mode_for(want.vsync)) {
            r.surface_config->present_mode = present_mode_for(want.vsync);
            r.surface->configure(r.device, *r.surface_config);
        }
        set_shader_detail(r, want.shader_detail);
        r.config = want;
        return;
    }
    const auto& log = HM_LOGGER(kAppLog);
    HM_LOG(log, info, "video settings changed: restarting the renderer");
    // The old renderer is released before its successor is started on the same window. Until
    // RendererReady arrives, app_redraw returns at once and neither updates nor draws.
    app.renderer.reset();
    start_renderer(app);
}

void app_redraw(App& app, EventLoopControl& loop) {
    if (!app.renderer || !app.context) return;
    GpuRenderer& r = *app.renderer;
    AppContext& ctx = *app.context;
    if (app.window) {
        const PixelSize inner = app.window->inner_size();
        if (Size2{inner.width, inner.height} != r.surface_size) resize_surface(r, inner.width, inner.height);
    }
    perf_frame_begin();
    const Instant now = app.clock->now();
    std::int64_t elapsed = 0;
    // The first redraw has no earlier time to measure from, so it runs one update directly to give
    // the frame a state to draw, and adds nothing to the accumulator.
    if (!app.last_redraw) {
        app_update(ctx, kStepDt);
    } else {
        elapsed = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(now - *app.last_redraw).count());
    }
    app.last_redraw = now;
    app.accumulator_us += elapsed;
    // After a long stall the backlog is cut to a single step, so the game skips the lost time
    // instead of running a burst of updates.
    if (app.accumulator_us >= kCatchUpLimitUs) app.accumulator_us = kStepUs;
    // Runs the whole steps that are due and carries the rest over. If a step were 10,000 µs, a
    // backlog of 25,000 below the catch-up limit would run two updates and leave 5,000 for the
    // next redraw.
    while (app.accumulator_us >= kStepUs) {
        const PerfSpan span = perf_span_start("update");
        app_update(ctx, kStepDt);
        app.accumulator_us -= kStepUs;
        end_perf_span(span);
        // Quitting stops the remaining steps, and the check after the loop leaves before a frame
        // is drawn.
        if (ctx.screens.quit) break;
    }
    if (ctx.screens.quit) {
        loop.exit();
        return;
    }
    {
        const PerfSpan span = perf_span_start("draw");
        (void)draw_frame(ctx, r, false);
        end_perf_span(span);
    }
    // Settings changed by the updates are applied after drawing, because this call may destroy the
    // renderer that r refers to; r must not be used past this point.
    if (static_cast<std::uint32_t>(ctx.options.revision) != app.applied_settings_change) app_window_state_event(app);
    frame_hitch_check();
}

namespace {
// The installer is started from a dialog, so a context is there; were it
// not, the packages are in the data folder for the next scan.
void mods_installed(App& app, ModsInstalled installed) {
    if (app.context) add_installed_mods(*app.context, std::move(installed.packages));
}
}  // namespace

// The event is taken by value, so the handlers can move the renderer or the installed packages out
// of it.
void app_window_event(App& app, HandlerEvent event, EventLoopControl& loop) {
    std::visit(Overloaded{
                   [&](Resumed) { resumed(app, loop); },
                   [&](AppEvent& e) {
                       std::visit(Overloaded{[&](RendererReady& ready) { renderer_ready(app, std::move(ready.renderer)); },
                                             [&](ModsInstalled& installed) { mods_installed(app, std::move(installed)); }},
                                  e);
                       build_context_when_ready(app, loop);
                   },
                   [&](AboutToWait) {
                       // Keeps the frames coming: each time the loop is about to wait, the next
                       // redraw is requested. Before the context exists, build_context_when_ready
                       // asks instead.
                       if (app.window && app.context) app.window->request_redraw();
                   },
                   [&](RedrawRequested) { app_redraw(app, loop); },
                   [&](const WindowResized& r) {
                       // A resize without a renderer can be dropped, since renderer_ready reads
                       // the window's size itself.
                       if (app.renderer) resize_surface(*app.renderer, r.width, r.height);
                   },
                   [&](CloseRequested) { loop.exit(); },
                   [&](const ScaleFactorChanged& s) {
                       if (app.context) app.context->scale_factor = usable_scale(s.scale);
                   },
                   [&](const WindowInput& input) {
                       // Input is passed on even without a context, as a null pointer, so that the
                       // shift state and the cursor position stay current.
                       app_window_input(app.input, app.context ? &*app.context : nullptr, input);
                   },
               },
               event);
}

}  // namespace hm::app
