// The window layer and the event loop on SDL2.
#include "hm/app/app/sdl_window.hpp"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "hm/app/app/sdl_input.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

// What the loop, its proxies and its windows share.
struct SdlLoopShared {
    // The SDL event type under which posted AppEvents travel. SdlEventLoop::create sets it before
    // anyone else holds this struct.
    std::uint32_t user_type = 0;
    std::mutex post_mutex;  // a post and the loop's end never interleave
    // Read and cleared under post_mutex. Proxies hold this struct by shared_ptr and can outlive
    // the loop, so they look here before they post.
    bool alive = true;
    // Set by a window's request_redraw and taken by SdlEventLoop::run. It is a plain bool outside
    // the mutex, so both belong on the loop's thread.
    bool redraw_requested = false;
};

// The X11 window behind an SDL window; none on SDL's other video drivers.
std::optional<gfx::NativeWindow> sdl_x11_window(SDL_Window* window);

namespace {

// Copies the text at once, since a later SDL call may overwrite the buffer that SDL_GetError
// points to.
std::string sdl_error() { return SDL_GetError(); }

// Frames copied into SDL's window framebuffer: for video drivers that give
// EGL no window to draw into.
class SdlFramebufferSurface final : public gfx::Surface {
public:
    explicit SdlFramebufferSurface(SDL_Window* window) : window_(window) {}

    bool supports_adapter(const gfx::Adapter&) const override { return true; }

    gfx::SurfaceCapabilities capabilities(const gfx::Adapter&) const override {
        gfx::SurfaceCapabilities c;
        // The one format offered, because present() hands the bytes to SDL as RGBA32, which is R,
        // G, B, A in memory order on any machine.
        c.formats = {gfx::TextureFormat::Rgba8Unorm};
        c.present_modes = {gfx::PresentMode::AutoNoVsync, gfx::PresentMode::AutoVsync};
        c.alpha_modes = {gfx::CompositeAlphaMode::Opaque};
        c.usages = gfx::TextureUsage::RenderAttachment | gfx::TextureUsage::CopySrc;
        return c;
    }

    // Must run before the first frame, and again for each new size: it replaces the texture, the
    // readback buffer and the pitch together, as present() relies on the three matching.
    void configure(const gfx::Device& device, const gfx::SurfaceConfiguration& config) override {
        device_ = device;
        gfx::TextureDescriptor d;
        d.label = "window frame";
        // A window with no area still gets a texture of 1 by 1, since a side of zero leaves
        // nothing to create.
        d.size = {std::max(config.width, 1u), std::max(config.height, 1u), 1};
        d.format = gfx::TextureFormat::Rgba8Unorm;
        d.usage = config.usage | gfx::TextureUsage::RenderAttachment | gfx::TextureUsage::CopySrc;
        texture_ = device_.create_texture(d);
        // The copy in present(), the buffer's size and SDL_ConvertPixels must agree on the bytes
        // per row, so the value is worked out once here and kept.
        pitch_ = readback_pitch(d.size.width);
        buffer_ = device_.create_buffer({"window frame readback", std::uint64_t{pitch_} * d.size.height,
                                         gfx::BufferUsage::MapRead | gfx::BufferUsage::CopyDst, false});
    }

    // Hands out the same texture for each frame until the next configure(); before the first one
    // there is none, and the status says so.
    gfx::SurfaceTexture current_texture() override {
        if (!texture_) return {gfx::Texture{}, gfx::SurfaceStatus::Validation};
        return {texture_, gfx::SurfaceStatus::Success};
    }

    // Brings a frame to the screen in one blocking pass: texture to buffer on the GPU, wait, map,
    // convert into SDL's window surface. A failure on the way drops the frame and leaves the
    // window showing the last one.
    void present() override {
        if (!texture_ || !buffer_) return;
        const std::uint32_t w = texture_.width(), h = texture_.height();
        auto encoder = device_.create_command_encoder("window frame");
        encoder.copy_texture_to_buffer({texture_, 0, {0, 0, 0}, gfx::TextureAspect::All}, {buffer_, {0, pitch_, h}},
                                       {w, h, 1});
        device_.queue().submit(encoder.finish());
        bool mapped = false;
        // This only asks for the mapping. Polling with Wait below is what lets the callback run,
        // and set the local flag, before the flag is read.
        buffer_.map_async(gfx::MapMode::Read, 0, std::nullopt,
                          [&mapped](gfx::MapResult r) { mapped = r == gfx::MapResult::Success; });
        if (!device_.poll(gfx::Maintain::Wait) || !mapped) {
            buffer_.unmap();
            return;
        }
        const auto bytes = buffer_.mapped_range();
        // Fetched anew for each frame, because SDL invalidates the window surface when the window
        // changes size.
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (bytes && target != nullptr) {
            // The window may already be another size than the frame.
            const int cw = std::min(static_cast<int>(w), target->w), ch = std::min(static_cast<int>(h), target->h);
            // Converts the top left part that frame and window share: a frame of 800 by 600 in a
            // window of 640 by 700 copies 640 by 600. The window is updated only when the
            // conversion succeeded.
            if (cw > 0 && ch > 0 &&
                SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_RGBA32, bytes->data(), static_cast<int>(pitch_),
                                  target->format->format, target->pixels, target->pitch) == 0)
                SDL_UpdateWindowSurface(window_);
        }
        // Both ways out after map_async unmap the buffer, which leaves it free for the next
        // frame's copy.
        buffer_.unmap();
    }

private:
    // Borrowed: SdlWindow destroys it, so the surface must not present after its window is gone.
    SDL_Window* window_;
    gfx::Device device_;
    gfx::Texture texture_;
    gfx::Buffer buffer_;
    std::uint32_t pitch_ = 0;
};

// Owns its SDL_Window and destroys it at the end. Sizes go out in pixels, while several SDL calls
// take window units; scale_factor() is the bridge between the two.
class SdlWindow final : public AppWindow {
public:
    SdlWindow(SDL_Window* window, std::shared_ptr<SdlLoopShared> shared) : window_(window), shared_(std::move(shared)) {}
    ~SdlWindow() override { SDL_DestroyWindow(window_); }
    // A copy would destroy the same SDL window twice.
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SDL_Window* sdl() const { return window_; }

    // Measured in the window's own coordinates, so the origin is zero wherever the window stands
    // on the screen.
    ClientRect client_rect() const override {
        const PixelSize s = inner_size();
        return {0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)};
    }

    std::expected<std::unique_ptr<gfx::Surface>, std::string> create_surface(gfx::Instance& instance) override {
        // Drawing straight into the X11 window is tried first. When there is no such window, or
        // EGL refuses it, the code falls through to the framebuffer copy below.
        if (const auto native = sdl_x11_window(window_)) {
            auto surface = gfx::create_window_surface(instance, *native);
            if (surface) return std::move(*surface);
            const auto& log = HM_LOGGER(kAppLog);
            HM_LOG(log, warn, "cannot draw into the window through egl ({}): frames go through the cpu", surface.error());
        }
        // Asked for here so that a window without a framebuffer is reported as an error now;
        // present() would just skip its frames.
        if (SDL_GetWindowSurface(window_) == nullptr)
            return std::unexpected(fmt::format("the window has no framebuffer: {}", sdl_error()));
        return std::make_unique<SdlFramebufferSurface>(window_);
    }

    PixelSize inner_size() const override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        // Clamped before the cast, as a negative int would turn into a huge unsigned size.
        return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    }

    double scale_factor() const override {
        int lw = 0, lh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window_, &lw, &lh);
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        // Pixels per window unit, taken from the widths alone: 2560 pixels over 1280 units give
        // 2.0. A width of zero gives 1.0 instead of a division by zero.
        return lw > 0 ? static_cast<double>(pw) / lw : 1.0;
    }

    std::vector<MonitorMode> monitor_modes() const override {
        std::vector<MonitorMode> out;
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0) return out;
        // Negative on failure, in which case the loop below does not run and the list stays empty.
        const int n = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
            out.push_back({static_cast<std::uint32_t>(m.w), static_cast<std::uint32_t>(m.h),
                           sdl_refresh_millihertz(m.refresh_rate)});
        }
        return out;
    }

    std::optional<MonitorRect> monitor_rect() const override {
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_Rect r;
        if (display < 0 || SDL_GetDisplayBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) return std::nullopt;
        return MonitorRect{r.x, r.y, static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h)};
    }

    std::optional<std::uint32_t> display_frequency() const override {
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_DisplayMode m;
        // SDL reports a refresh rate of 0 when it does not know it; that becomes no value, not a
        // frequency of zero.
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &m) != 0 || m.refresh_rate <= 0) return std::nullopt;
        return static_cast<std::uint32_t>(m.refresh_rate);
    }

    void set_fullscreen_exclusive(const MonitorMode& mode) override {
        SDL_DisplayMode m{};
        m.w = static_cast<int>(mode.width);
        m.h = static_cast<int>(mode.height);
        // Undoes sdl_refresh_millihertz: a mode listed as 144000 goes back to SDL as 144, and an
        // unknown rate stays 0.
        m.refresh_rate = static_cast<int>(mode.refresh_millihertz / 1000);
        // The mode must be in place before the switch, since SDL_WINDOW_FULLSCREEN uses the mode
        // set on the window. If SDL refuses the mode, the window stays as it was.
        if (SDL_SetWindowDisplayMode(window_, &m) == 0) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
    }
    // The desktop variant keeps the desktop's own mode and stretches the window over it, so no
    // mode is set first.
    void set_fullscreen_borderless() override { SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP); }
    void leave_fullscreen() override { SDL_SetWindowFullscreen(window_, 0); }

    void request_inner_size(PixelSize size) override {
        // The size wanted is in pixels and SDL_SetWindowSize takes window units: at a scale of
        // 1.5, a width of 1920 pixels asks for 1280 units.
        const double scale = scale_factor();
        SDL_SetWindowSize(window_, static_cast<int>(std::lround(size.width / scale)),
                          static_cast<int>(std::lround(size.height / scale)));
    }

    void set_cursor_visible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

    std::expected<void, std::string> set_cursor_grab(CursorGrab grab) override {
        switch (grab) {
        case CursorGrab::None:
            // The earlier grab is not remembered, so both kinds are undone: confinement first,
            // then relative mode if it is on.
            SDL_SetWindowMouseGrab(window_, SDL_FALSE);
            if (SDL_GetRelativeMouseMode() == SDL_TRUE && SDL_SetRelativeMouseMode(SDL_FALSE) != 0)
                return std::unexpected(sdl_error());
            return {};
        case CursorGrab::Confined:
            SDL_SetWindowMouseGrab(window_, SDL_TRUE);
            // SDL_SetWindowMouseGrab returns nothing, so the state is read back to learn whether
            // the grab was taken.
            if (SDL_GetWindowMouseGrab(window_) != SDL_TRUE) return std::unexpected(std::string("the pointer cannot be confined"));
            return {};
        case CursorGrab::Locked:
            // SDL's relative mode hides the cursor and reports movement even at the window's edge;
            // it fails where the platform does not support it.
            if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return std::unexpected(sdl_error());
            return {};
        }
        return {};
    }

    void allow_text_input() override { SDL_StartTextInput(); }
    // Draws nothing itself. The loop takes the flag once per turn, so several requests in one turn
    // lead to a single RedrawRequested.
    void request_redraw() override { shared_->redraw_requested = true; }

private:
    SDL_Window* window_;
    std::shared_ptr<SdlLoopShared> shared_;
};

class SdlWindowLayer final : public WindowLayer {
public:
    explicit SdlWindowLayer(std::shared_ptr<SdlLoopShared> shared) : shared_(std::move(shared)) {}

    std::optional<MonitorRect> primary_monitor() const override {
        SDL_Rect r;
        // Display 0 stands for the primary one. Without a display, or with empty bounds, there is
        // no rectangle to give.
        if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDisplayBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0)
            return std::nullopt;
        return MonitorRect{r.x, r.y, static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h)};
    }

    std::expected<std::shared_ptr<AppWindow>, std::string> create_window(const std::string& title,
                                                                         WindowSize size) override {
        // A physical size is asked for in the display's units; SDL's X11
        // windows measure both alike.
        SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         static_cast<int>(size.size.width), static_cast<int>(size.size.height),
                                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (w == nullptr) return std::unexpected(sdl_error());
        // The window gets the loop's shared state, which is how its redraw requests reach run().
        return std::make_shared<SdlWindow>(w, shared_);
    }

private:
    std::shared_ptr<SdlLoopShared> shared_;
};

}  // namespace

namespace {
// When no display answers, SDL falls back to drivers that show nothing: a
// game would then run unseen until killed. They count only when asked for
// by name (SDL_VIDEODRIVER, or the hint that tests set).
bool asked_for_driver(std::string_view driver) {
    // The hint can be a comma-separated list. For "x11,dummy" the loop compares "x11", cuts it off
    // with its comma, then compares "dummy" and stops, as no comma follows.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked == nullptr) return false;
    std::string_view rest = asked;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string name(rest.substr(0, comma));
        if (SDL_strcasecmp(name.c_str(), std::string(driver).c_str()) == 0) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}
}  // namespace

std::expected<void, std::string> sdl_video_init() {
    // Without a driver asked for and with neither display named there is no
    // display to find, and asking the Wayland client would only make it
    // complain about its runtime folder on every headless run.
    const auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable that is set but empty names no display and counts as unset.
        return v == nullptr || *v == '\0';
    };
    // The driver may be asked for by the environment or by a hint set in
    // this process; SDL_GetHint answers both.
    const char* driver_hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool driver_asked = driver_hint != nullptr && *driver_hint != '\0';
    if (!driver_asked && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
        return std::unexpected(std::string("neither DISPLAY nor WAYLAND_DISPLAY is set"));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(sdl_error());
    const char* current = SDL_GetCurrentVideoDriver();
    // SDL gives null when no driver is running, and a string_view must not be built from null.
    const std::string_view driver = current != nullptr ? current : "";
    if ((driver == "offscreen" || driver == "dummy") && !asked_for_driver(driver)) {
        std::string why = fmt::format("no display answered; SDL's {} driver shows nothing", driver);
        // The message is put together before this call, because the driver's name is SDL's own
        // string. Each failure after SDL_InitSubSystem shuts the subsystem down again, so
        // sdl_video_quit() is owed only after success.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(std::move(why));
    }
    if (SDL_GetNumVideoDisplays() < 1) {
        std::string why = fmt::format("the video driver {} has no display", SDL_GetCurrentVideoDriver());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(std::move(why));
    }
    return {};
}

// SDL counts the starts of a subsystem, so call this once for each successful sdl_video_init().
void sdl_video_quit() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

std::uint32_t sdl_refresh_millihertz(int hertz) {
    // 60 Hz gives 60000. Zero or less means that SDL does not know the rate, and gives 0.
    return hertz > 0 ? static_cast<std::uint32_t>(hertz) * 1000u : 0u;
}

SDL_Window* sdl_window_of(const AppWindow& window) {
    // Gives null for an AppWindow of some other class; the pointer returned stays owned by the
    // window.
    const auto* w = dynamic_cast<const SdlWindow*>(&window);
    return w != nullptr ? w->sdl() : nullptr;
}

SdlEventLoop::SdlEventLoop(std::shared_ptr<SdlLoopShared> shared) : shared_(std::move(shared)) {}

std::expected<std::unique_ptr<SdlEventLoop>, std::string> SdlEventLoop::create() {
    const Uint32 type = SDL_RegisterEvents(1);
    // SDL_RegisterEvents answers the largest Uint32 when its range of user events is used up.
    if (type == static_cast<Uint32>(-1)) return std::unexpected(std::string("no user event type is left"));
    auto shared = std::make_shared<SdlLoopShared>();
    shared->user_type = type;
    return std::make_unique<SdlEventLoop>(std::move(shared));
}

SdlEventLoop::~SdlEventLoop() {
    // Waits for a post under way. Any later one finds alive false and pushes nothing, so no
    // payload can enter the queue after the drain below.
    const std::lock_guard lock(shared_->post_mutex);
    shared_->alive = false;
    // Messages that no one handled still own their payloads.
    SDL_Event e;
    // Takes out just this loop's event type and leaves SDL's other events queued. The loop ends
    // when none is left or SDL reports an error.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, shared_->user_type, shared_->user_type) == 1)
        std::unique_ptr<AppEvent>(static_cast<AppEvent*>(e.user.data1)).reset();
}

AppEventProxy SdlEventLoop::proxy() const {
    // Captures the shared state and not the loop, so the proxy can be called after the loop is
    // gone and then returns false. The mutex and SDL_PushEvent allow calls from other threads.
    return [shared = shared_](AppEvent event) {
        const std::lock_guard lock(shared->post_mutex);
        if (!shared->alive) return false;
        auto payload = std::make_unique<AppEvent>(std::move(event));
        SDL_Event e{};
        e.type = shared->user_type;
        e.user.data1 = payload.get();
        // SDL answers 0 when a filter drops the event and a negative number on failure. In both
        // cases the unique_ptr still owns the payload and frees it.
        if (SDL_PushEvent(&e) != 1) return false;
        (void)payload.release();  // the loop takes it back
        return true;
    };
}

std::shared_ptr<WindowLayer> SdlEventLoop::window_layer() const { return std::make_shared<SdlWindowLayer>(shared_); }

// Only raises a flag; run() looks at it between handler calls and then returns.
void SdlEventLoop::exit() { exit_ = true; }

std::optional<HandlerEvent> SdlEventLoop::handler_event(const SDL_Event& e, App& app) {
    if (e.type == shared_->user_type) {
        // Takes ownership back from the queue, so each user event must pass through here exactly
        // once: skipped, it leaks, and passed twice, it is freed twice.
        std::unique_ptr<AppEvent> payload(static_cast<AppEvent*>(e.user.data1));
        if (!payload) return std::nullopt;
        return HandlerEvent{std::move(*payload)};
    }
    // SDL also sends SDL_QUIT when the last window closes, so one click can produce CloseRequested
    // twice.
    if (e.type == SDL_QUIT) return CloseRequested{};
    if (e.type != SDL_WINDOWEVENT) return std::nullopt;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE: return CloseRequested{};
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (app.window) {
            // Read from the window because the event carries window units, while the app works in
            // pixels.
            const PixelSize s = app.window->inner_size();
            return WindowResized{s.width, s.height};
        }
        return std::nullopt;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        if (app.window) return ScaleFactorChanged{app.window->scale_factor()};
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::expected<void, std::string> SdlEventLoop::run(App& app) {
    // Cleared on entry, so that run() can be called again after an exit.
    exit_ = false;
    // Goes first, before the scale is read, as the handler may create the window here. If it calls
    // exit(), the loop below never starts.
    app_window_event(app, Resumed{}, *this);
    double scale = app.window ? app.window->scale_factor() : 1.0;
    while (!exit_) {
        // A redraw that is owed keeps the loop turning; otherwise it sleeps
        // until SDL has something.
        if (!shared_->redraw_requested && SDL_WaitEvent(nullptr) == 0) return std::unexpected(sdl_error());
        // SDL_WaitEvent was given no event to fill, so what woke it is still queued and is picked
        // up here. Inputs of the batch are applied before its other events.
        const std::vector<SDL_Event> others = pump_sdl_input(app.input, app.context ? &*app.context : nullptr);
        for (const SDL_Event& e : others) {
            // A handler earlier in this same batch may have asked for the exit. The remaining
            // events have already left SDL's queue, where the destructor would otherwise find
            // their payloads.
            if (exit_) {
                // A message's payload is still freed.
                (void)handler_event(e, app);
                continue;
            }
            if (auto event = handler_event(e, app)) app_window_event(app, std::move(*event), *this);
        }
        if (exit_) break;
        // SDL reports no change of the scale factor of its own.
        if (app.window) {
            const double now = app.window->scale_factor();
            // An exact comparison is enough, since unchanged sizes give the same quotient each
            // time.
            if (now != scale) {
                scale = now;
                app_window_event(app, ScaleFactorChanged{now}, *this);
            }
        }
        // The flag is cleared before the handler runs. A redraw requested while drawing thus
        // survives to the next turn.
        if (std::exchange(shared_->redraw_requested, false)) {
            app_window_event(app, RedrawRequested{}, *this);
            if (exit_) break;
        }
        // The batch is done: the handler asks for the next redraw here, so
        // the next turn does not wait.
        app_window_event(app, AboutToWait{}, *this);
    }
    return {};
}

}  // namespace hm::app

// Last in the file: Xlib's macros (None, Success, Bool ...) would clash with
// the names above.
#include <SDL_syswm.h>

namespace hm::app {

std::optional<gfx::NativeWindow> sdl_x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version to know the layout of the struct, so it must be filled in before the
    // call.
    SDL_VERSION(&info.version);
    // With no X11 window, create_surface turns to SDL's framebuffer.
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    // Both handles belong to SDL and are valid no longer than the window.
    return gfx::NativeWindow{gfx::NativeWindow::Kind::X11, info.info.x11.display,
                             static_cast<std::uintptr_t>(info.info.x11.window)};
}

}  // namespace hm::app

#include "hm/app/app/xlib_macros_end.hpp"
