// What the window's event handler asks of the platform: a window layer that
// makes the window and answers for it and its monitor, the running event
// loop, and a monotonic clock. The SDL2 layer implements them for the game;
// tests hand in their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/gfx/renderer.hpp"

namespace hm::app {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The inner size a window is created with: physical pixels, or logical
// pixels that the monitor's scale factor turns into physical ones.
struct WindowSize {
    PixelSize size;
    bool logical = false;
    bool operator==(const WindowSize&) const = default;
};

// One video mode of a monitor as the platform reports it.
struct MonitorMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_millihertz = 0;
    bool operator==(const MonitorMode&) const = default;
};

struct MonitorRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    bool operator==(const MonitorRect&) const = default;
};

enum class CursorGrab : std::uint8_t { None, Confined, Locked };

// A window of the layer: what the renderer needs (its client rectangle and a
// surface to draw into) and what the handler does with it.
class AppWindow : public RendererWindow {
public:
    virtual PixelSize inner_size() const = 0;
    virtual double scale_factor() const = 0;
    // The modes of the monitor that holds the window, in the order reported.
    virtual std::vector<MonitorMode> monitor_modes() const = 0;
    virtual std::optional<MonitorRect> monitor_rect() const = 0;
    // The current display frequency in hertz; none when it cannot be asked.
    virtual std::optional<std::uint32_t> display_frequency() const = 0;
    virtual void set_fullscreen_exclusive(const MonitorMode& mode) = 0;
    virtual void set_fullscreen_borderless() = 0;
    virtual void leave_fullscreen() = 0;
    virtual void request_inner_size(PixelSize size) = 0;
    virtual void set_cursor_visible(bool visible) = 0;
    // The reason when the window refuses the grab.
    virtual std::expected<void, std::string> set_cursor_grab(CursorGrab grab) = 0;
    virtual void allow_text_input() = 0;
    virtual void request_redraw() = 0;
};

// Makes the windows: one with the title and inner size, or the reason it
// cannot.
class WindowLayer {
public:
    virtual ~WindowLayer() = default;
    // The monitor a new window opens on, when the layer knows it.
    virtual std::optional<MonitorRect> primary_monitor() const = 0;
    virtual std::expected<std::shared_ptr<AppWindow>, std::string> create_window(const std::string& title,
                                                                                 WindowSize size) = 0;
};

// The running event loop as the handler sees it.
class EventLoopControl {
public:
    virtual ~EventLoopControl() = default;
    virtual void exit() = 0;
};

using Instant = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
};

class MonotonicClock final : public Clock {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace hm::app
