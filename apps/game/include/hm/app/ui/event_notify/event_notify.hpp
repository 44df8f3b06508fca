// Event notifications: new entries of the town's notification log slide out
// beside the toolbar as icons in their severity's colour, with the event's
// text as tooltip, for 30 seconds; a slot of an event with a place on the
// map is a button that asks the game to look there. Events with a pop-up
// icon also open a pop-up with icon, text and OK, up to a cap on how many
// stand open at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/game/model/events.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kEventNotifyDialog = "Dialog/EventNotify.rsc:resource";
inline constexpr std::string_view kEventPopupDialog = "Dialog/EventPopup.rsc:resource";
inline constexpr std::string_view kEventIconSheet = "Dialog\\SpriteSheet.rsc:resource";

// How long a notification stays, in seconds.
inline constexpr float kNotificationSeconds = 30.0f;
// At most this many pop-ups stand open: a mod's rule hook may post an event
// that pops up on every step. Events beyond it still show in the ribbon.
inline constexpr std::size_t kMaxOpenPopups = 8;

struct NotifySlot {
    ui::NodeId node = 0;
    std::optional<ui::NodeId> image;   // "notifyImage" below the slot
    std::optional<ui::NodeId> button;  // "notifyButton" below the slot
};

struct ShownNotification {
    std::string text;  // the event's text after its title
    std::uint64_t event_index = 0;
    float time_left = 0;  // seconds
    std::int32_t icon = 0;
    std::uint32_t colour = 0;
};

struct EventPopup {
    ui::NodeId root = 0;
    std::optional<ui::NodeId> ok;
};

struct EventNotifyState {
    ui::NodeId root = 0;
    std::optional<ui::NodeId> ribbon;
    std::vector<NotifySlot> slots;  // one per child of "notifyContent", in order
    std::size_t capacity = 0;       // the number of slots
    std::vector<ShownNotification> shown;  // oldest first, at most capacity
    std::int64_t last_seen_event = -1;     // index of the newest event handled
    std::vector<EventPopup> popups;
    float slide = 0;  // the ribbon's current right margin
    bool popup_cap_logged = false;
};

// What a click meant to the notifications.
struct NotifyClick {
    enum class Kind : std::uint8_t { Consumed, Unhandled, GoToCell };
    Kind kind = Kind::Unhandled;
    std::int32_t cell = -1;  // the map cell to look at, for GoToCell
    bool operator==(const NotifyClick&) const = default;
};

// The notify filter (index into the log's six switches) of an event kind.
std::size_t notify_category(std::int32_t kind);

// The event's display text, from the events and seasons string tables of
// the interface's resources.
std::string season_event_strings(ui::UiResources& resources, const game::TownEvent& event);

// The part of an event's text after its title: from two bytes after the
// first ':' on; empty when that lies past the end or inside a character.
// A text without ':' is whole.
std::string notification_text(std::string_view text);

// Opens the ribbon's dialog; events already in the log are never announced.
// None when the dialog cannot be opened.
std::optional<EventNotifyState> open_event_notify(ui::UiContext& ui, DialogStack& dialogs,
                                                  const game::EventLog& town_events);

// The per-update step: expiry, the events new since the last call, their
// pop-ups, and the ribbon's layout. reserved_width is the width of the
// toolbar at the screen's right edge (0 without one). True when a
// notification was added (the game plays the warning sound).
bool show_event_popups(EventNotifyState& state, ui::UiContext& ui, DialogStack& dialogs,
                       const game::EventLog& town_events, float dt, std::int32_t reserved_width);

// Slides the ribbon a fifth of the way to where it shows every notification
// beside the toolbar, and fills the slots.
void refresh_notify_slots(EventNotifyState& state, ui::UiContext& ui, const game::EventLog& town_events,
                          std::int32_t reserved_width);

// A click: a pop-up's OK closes that pop-up; a slot's button asks to look at
// its event's cell (or is taken without one); anything else is not the
// notifications'.
NotifyClick event_notify_click(EventNotifyState& state, ui::UiContext& ui, DialogStack& dialogs,
                               const game::EventLog& town_events, ui::NodeId node);

}  // namespace hm::app
