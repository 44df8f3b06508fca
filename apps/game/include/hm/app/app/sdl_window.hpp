// The window layer and the event loop on SDL2. Windows are made without a
// GL context of SDL's: the GPU layer draws into an X11 window through EGL;
// on SDL's other video drivers (offscreen, dummy, Wayland without X) frames
// are copied through the CPU into SDL's own window framebuffer.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <SDL_events.h>

#include "hm/app/app/handler.hpp"
#include "hm/app/app/window.hpp"

struct SDL_Window;

namespace hm::app {

// Starts SDL's video; SDL's reason when there is no video device or no
// display. Each success is paired with sdl_video_quit.
std::expected<void, std::string> sdl_video_init();
void sdl_video_quit();

// SDL whole hertz as millihertz (SDL reports no finer rate); 0 stays unknown.
std::uint32_t sdl_refresh_millihertz(int hertz);

struct SdlLoopShared;

// The event loop: SDL's queue, with AppEvents carried by a user event type
// of its own. One per process, on the thread that started SDL's video.
class SdlEventLoop final : public EventLoopControl {
public:
    // "event loop" fails when SDL has no user event type left.
    static std::expected<std::unique_ptr<SdlEventLoop>, std::string> create();
    explicit SdlEventLoop(std::shared_ptr<SdlLoopShared> shared);  // through create
    ~SdlEventLoop() override;
    SdlEventLoop(const SdlEventLoop&) = delete;
    SdlEventLoop& operator=(const SdlEventLoop&) = delete;

    // Posts from any thread; false once the loop has ended.
    AppEventProxy proxy() const;
    std::shared_ptr<WindowLayer> window_layer() const;

    // Runs the handler until it asks to exit; the error is SDL's when
    // waiting for events fails.
    std::expected<void, std::string> run(App& app);
    void exit() override;

    // The handler's event for one of SDL's events that are not input; none
    // for those that it passes over.
    std::optional<HandlerEvent> handler_event(const SDL_Event& e, App& app);

private:
    std::shared_ptr<SdlLoopShared> shared_;
    bool exit_ = false;
};

// The SDL window behind a window of the layer (tests read its framebuffer).
SDL_Window* sdl_window_of(const AppWindow& window);

}  // namespace hm::app
