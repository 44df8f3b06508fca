// The screens: one screen at a time behind the ScreenLoop interface, the
// Transition a screen answers with, and the Screens record that owns the
// current and the pending screen and fades between them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/loops/input_event.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

struct AppContext;
struct LoopContext;
struct DialogStack;
struct WorldView;
class ScreenLoop;

inline constexpr std::string_view kLoopsLog = "hollenmark::loops";

// The cursors a screen's cursor operation chooses among, by index.
inline constexpr std::int32_t kCursorArrow = 0;
inline constexpr std::int32_t kCursorHand = 1;
inline constexpr std::int32_t kCursorHourglass = 2;
inline constexpr std::int32_t kCursorMove = 3;
inline constexpr std::int32_t kCursorQuery = 4;
inline constexpr std::int32_t kCursorPlace = 5;

// A dialog framework event handed to a screen: a click (kind 0), a row picked
// (1) or a value changed (2), with its node and value.
using UiPointerEvent = ui::UiEvent;

// The screen's answer to update, ui_event and input_event.
struct Transition {
    enum class Kind : std::uint8_t { Stay, Switch, Quit };
    Kind kind = Kind::Stay;
    std::unique_ptr<ScreenLoop> next;  // Switch only

    static Transition stay() { return {}; }
    static Transition quit() { return {Kind::Quit, nullptr}; }
    static Transition to(std::unique_ptr<ScreenLoop> next) { return {Kind::Switch, std::move(next)}; }
};

// A probe query of the automation harness and a screen's answer to it.
struct ProbeQuery {
    std::string word;
    std::optional<std::string> argument;
};
struct ProbeAnswer {
    enum class Kind : std::uint8_t { NotAvailable, Value, Error };
    Kind kind = Kind::NotAvailable;
    std::string text;  // the value as JSON text, or the error message
};

// The screenshot a screen asks the frame drawing for, as one byte: without
// the interface, with it, or none.
enum class ScreenshotRequest : std::uint8_t { WithoutUi = 0, WithUi = 1, None = 2 };

// The interface of a screen: sixteen operations, each but name and update
// with the default that a screen without its own gets.
class ScreenLoop {
public:
    virtual ~ScreenLoop() = default;

    virtual std::string_view name() const = 0;
    virtual void load(LoopContext&) {}
    virtual void enter(LoopContext&) {}
    virtual void leave(LoopContext&) {}
    virtual Transition update(LoopContext& ctx, float dt) = 0;
    virtual Transition ui_event(LoopContext&, const UiPointerEvent&) { return Transition::stay(); }
    virtual Transition input_event(LoopContext&, const InputEvent&) { return Transition::stay(); }
    virtual DialogStack* dialogs() { return nullptr; }
    virtual bool script(LoopContext&, std::string_view) { return false; }
    virtual const WorldView* scene() const { return nullptr; }
    virtual ProbeAnswer probe(LoopContext&, const ProbeQuery&) { return {}; }
    virtual const sim::SimState* town() const { return nullptr; }
    virtual bool wants_snapshot() { return false; }
    // A 172 × 128 RGBA thumbnail and the capture's optional second image
    // (its width and its 0x00RRGGBB pixels).
    virtual void take_snapshot(std::vector<std::uint8_t>,
                               std::optional<std::pair<std::uint32_t, std::vector<std::uint32_t>>>) {}
    virtual std::int32_t cursor(const ui::UiContext&, std::int32_t, std::int32_t) { return kCursorHourglass; }
    // Cleared by the call.
    virtual ScreenshotRequest take_screenshot_request() { return ScreenshotRequest::None; }
};

struct Screens {
    std::unique_ptr<ScreenLoop> pending;
    std::unique_ptr<ScreenLoop> current;  // there is always one
    float fade_level = 1.0f;              // 0 fully shown, 1 fully covered
    float fade_direction = 0.0f;          // -1 fading in, 0 still, +1 fading out
    float time = 0.0f;                    // seconds since the current screen became current
    bool started = false;
    bool quit = false;
};

// A record with `first` as its current screen, before its first update.
Screens new_screens(std::unique_ptr<ScreenLoop> first);

// Stay does nothing; Switch logs "{current} -> {next}", destroys a screen
// already pending unentered and starts the fade-out from the present level;
// Quit sets the flag and leaves a pending switch pending.
void apply_loop_transition(Screens& screens, Transition transition);

// Hands the UI events queued in the UiContext to the current screen in order
// (the queue is emptied); while a switch is pending an event is dropped.
void feed_ui_events(Screens& screens, LoopContext& ctx);

// A link event is kept as the application's last followed link (with the
// link's target), for the automation harness; other events are not.
void note_link_activation(AppContext& app, const UiPointerEvent& e);

// After input handling: the queued UI events go to the current screen
// (feed_ui_events, each noted by note_link_activation first), then each
// queued UI sound id is played; both queues end empty.
void flush_ui_events(AppContext& app);

// One fixed update: the first screen's enter, the fade, the screen time, the
// dialog framework's tick (caret, wheel scrolling, animations), then either the switch to the pending screen once the fade-out is
// complete, or the screen's dialogs laid out, its update, and the release of
// finished voices.
void loop_update(Screens& screens, LoopContext& ctx, float dt);

}  // namespace hm::app
