// The window layer of the handler's tests: a window that records what it is
// asked, a surface that counts its configurations and presents, a loop that
// queues the posted messages, and a clock that moves only when told.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hm/app/app/handler.hpp"
#include "hm/app/app/window.hpp"

namespace hm::app::fake_window {

// Kept apart from the surface and shared by pointer, because the surface itself is handed away and
// a test could not reach it any more. last is empty until the first configuration.
struct SurfaceLog {
    int configures = 0;
    int presents = 0;
    std::optional<gfx::SurfaceConfiguration> last;
};

class FakeSurface final : public gfx::Surface {
public:
    explicit FakeSurface(std::shared_ptr<SurfaceLog> log) : log_(std::move(log)) {}
    bool supports_adapter(const gfx::Adapter&) const override { return true; }
    // Both present modes are offered, so that a change of vertical sync shows up as another mode
    // in the configuration. The single format and alpha mode leave nothing else to choose from.
    gfx::SurfaceCapabilities capabilities(const gfx::Adapter&) const override {
        gfx::SurfaceCapabilities c;
        c.formats = {gfx::TextureFormat::Rgba8Unorm};
        c.present_modes = {gfx::PresentMode::AutoVsync, gfx::PresentMode::AutoNoVsync};
        c.alpha_modes = {gfx::CompositeAlphaMode::Opaque};
        c.usages = gfx::TextureUsage::RenderAttachment;
        return c;
    }
    // Makes a real texture of the configured size, so a renderer can draw into it without a
    // display. The configuration is logged first, exactly as it was asked for.
    void configure(const gfx::Device& device, const gfx::SurfaceConfiguration& config) override {
        ++log_->configures;
        log_->last = config;
        gfx::TextureDescriptor d;
        d.label = "fake window frame";
        d.size = {config.width, config.height, 1};
        d.format = config.format;
        d.usage = gfx::TextureUsage::RenderAttachment;
        texture_ = gfx::Device(device).create_texture(d);
    }
    // Hands out the same texture for each frame until the next configure() replaces it, and
    // reports success each time. It is the default texture until then, so configure() must come
    // first.
    gfx::SurfaceTexture current_texture() override { return {texture_, gfx::SurfaceStatus::Success}; }
    void present() override { ++log_->presents; }

private:
    std::shared_ptr<SurfaceLog> log_;
    gfx::Texture texture_;
};

// The tests write the public fields and the handler reads them through the interface. Requests are
// only written down: request_inner_size(), for one, leaves size as it was, so a test that wants
// the window to change must set the field itself.
class FakeWindow final : public AppWindow {
public:
    PixelSize size{1280, 800};
    double scale = 1.0;
    std::vector<MonitorMode> modes;
    std::optional<MonitorRect> rect = MonitorRect{0, 0, 1920, 1080};
    std::optional<std::uint32_t> frequency;
    std::set<CursorGrab> refused;  // grabs the window refuses
    // Holds the full-screen, size and pointer requests as text. Redraws and text input have fields
    // of their own, which keeps them out of the exact lists the tests compare.
    std::vector<std::string> calls;  // what the handler asked, in order
    int redraws = 0;
    bool text_input = false;
    // May be replaced before create_surface() runs; each surface made afterwards writes to the log
    // that is set at that moment.
    std::shared_ptr<SurfaceLog> surface_log = std::make_shared<SurfaceLog>();

    ClientRect client_rect() const override {
        return {0, 0, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)};
    }
    std::expected<std::unique_ptr<gfx::Surface>, std::string> create_surface(gfx::Instance&) override {
        return std::make_unique<FakeSurface>(surface_log);
    }
    PixelSize inner_size() const override { return size; }
    double scale_factor() const override { return scale; }
    std::vector<MonitorMode> monitor_modes() const override { return modes; }
    std::optional<MonitorRect> monitor_rect() const override { return rect; }
    std::optional<std::uint32_t> display_frequency() const override { return frequency; }
    void set_fullscreen_exclusive(const MonitorMode& m) override {
        calls.push_back(fmt::format("exclusive {}x{}@{}", m.width, m.height, m.refresh_millihertz));
    }
    void set_fullscreen_borderless() override { calls.push_back("borderless"); }
    void leave_fullscreen() override { calls.push_back("windowed"); }
    void request_inner_size(PixelSize s) override { calls.push_back(fmt::format("size {}x{}", s.width, s.height)); }
    void set_cursor_visible(bool visible) override { calls.push_back(visible ? "pointer shown" : "pointer hidden"); }
    std::expected<void, std::string> set_cursor_grab(CursorGrab grab) override {
        // Indexed by the enumeration's value, so the names must stay in the order of CursorGrab.
        static constexpr const char* kNames[] = {"none", "confined", "locked"};
        const std::string name = kNames[static_cast<int>(grab)];
        // Logged before the refusal is decided, so that a refused attempt is still visible and a
        // fallback to another grab can be followed.
        calls.push_back("grab " + name);
        if (refused.contains(grab)) return std::unexpected("refused " + name);
        return {};
    }
    void allow_text_input() override { text_input = true; }
    void request_redraw() override { ++redraws; }
};

class FakeLayer final : public WindowLayer {
public:
    std::optional<MonitorRect> primary = MonitorRect{0, 0, 1920, 1080};
    std::optional<std::string> refuse;  // the reason creation fails
    std::vector<std::pair<std::string, WindowSize>> created;
    // Exists before the handler asks for it, so a test can set its scale, modes and size in
    // advance. Repeated creations would hand out this same window.
    std::shared_ptr<FakeWindow> next = std::make_shared<FakeWindow>();

    std::optional<MonitorRect> primary_monitor() const override { return primary; }
    std::expected<std::shared_ptr<AppWindow>, std::string> create_window(const std::string& title,
                                                                         WindowSize size) override {
        // Noted before the refusal, so a failed attempt is counted as well.
        created.emplace_back(title, size);
        if (refuse) return std::unexpected(*refuse);
        return next;
    }
};

class FakeLoop final : public EventLoopControl {
public:
    // Only a flag: nothing stops when it is set, and a test may go on sending events to see what
    // still happens.
    bool exited = false;
    std::shared_ptr<std::deque<AppEvent>> posted = std::make_shared<std::deque<AppEvent>>();
    void exit() override { exited = true; }
    // The proxy holds the queue itself, not the loop, so it stays usable after the loop is gone.
    // It returns true for each message, meaning that the loop took it.
    AppEventProxy proxy() const {
        return [queue = posted](AppEvent e) {
            queue->push_back(std::move(e));
            return true;
        };
    }
    // Hands every posted message to the handler, in order.
    void deliver(App& app) {
        // Each message leaves the queue before it is handled, because the handler may post more.
        // Those are delivered in the same call, as the loop runs until the queue is empty.
        while (!posted->empty()) {
            AppEvent e = std::move(posted->front());
            posted->pop_front();
            app_window_event(app, std::move(e), *this);
        }
    }
};

class StepClock final : public Clock {
public:
    Instant t{};
    Instant now() override { return t; }
    // Accepts negative steps too; the redraw test uses one to turn the clock back by 40,000
    // microseconds.
    void advance_us(std::int64_t us) { t += std::chrono::microseconds(us); }
};

}  // namespace hm::app::fake_window
