// The utility windows: the town-level windows (status bar, limit editors,
// and the others a toolbar entry or a tutorial step names) opened from the
// "{}:ui" description of a resource, toggled, placed where they were last
// put, closed by root, by a node inside or by controller id, their clicks
// routed to their controllers in a fixed order and their panels refreshed
// from the HUD every update.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/events.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct DialogStack;
struct UtilityWindows;

inline constexpr std::string_view kUtilityLog = "hollenmark::ui::utility";

// What a click in a utility window asks of the game.
namespace utility_action {
struct Consumed {
    bool operator==(const Consumed&) const = default;
};
struct SetNotifyFilter {
    std::uint32_t filter = 0;  // 0..5
    bool on = false;
    bool operator==(const SetNotifyFilter&) const = default;
};
struct GoToCell {
    std::int32_t cell = -1;
    bool operator==(const GoToCell&) const = default;
};
struct SetWorkerCount {
    std::uint64_t profession = 0;
    std::int32_t count = 0;
    bool operator==(const SetWorkerCount&) const = default;
};
struct SelectCitizen {
    std::uint64_t citizen = 0;
    bool operator==(const SelectCitizen&) const = default;
};
struct SetLimit {
    std::uint32_t category = 0;  // 0..20
    std::int32_t value = 0;      // 0..999999
    bool operator==(const SetLimit&) const = default;
};
struct Unhandled {
    bool operator==(const Unhandled&) const = default;
};
}  // namespace utility_action
using UtilityAction =
    std::variant<utility_action::Consumed, utility_action::SetNotifyFilter, utility_action::GoToCell,
                 utility_action::SetWorkerCount, utility_action::SelectCitizen, utility_action::SetLimit,
                 utility_action::Unhandled>;

// The six notify filter flags of the town's event log, as the toolbar hands
// them to the event log's controller.
using NotifyFilters = std::array<bool, 6>;

// Opens the window of that name, or closes it when it is open.
void open_utility_window(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                         const formats::ResourceIndex& resources, std::string_view name,
                         std::optional<NotifyFilters> notify_filters, std::uint32_t minimap_size,
                         const sim::SimResources& registry = {});

// The open window's root, unchanged; else the position is remembered and
// the window opened there. None when it cannot be opened.
std::optional<ui::NodeId> show_utility_window(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                              const formats::ResourceIndex& resources, std::string_view name,
                                              std::int32_t x, std::int32_t y, std::uint32_t minimap_size,
                                              const sim::SimResources& registry = {});

// Where a window reopens; the position it replaces, if any.
std::optional<std::pair<std::int32_t, std::int32_t>> remember_window_position(UtilityWindows& windows,
                                                                              std::string_view name, std::int32_t x,
                                                                              std::int32_t y);

void close_utility_window(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, ui::NodeId root);
// Every window one of whose slots named the controller id.
void close_utility_windows_with_id(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                   std::uint32_t id);
// The first window whose root is the node or holds it; false when none does.
bool close_utility_window_at_node(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, ui::NodeId node);

// A click asked of the status bars, the limit editors, then the others, each
// step over the windows in order; the first answer wins.
UtilityAction utility_window_event(UtilityWindows& windows, const ui::UiContext& ui, ui::NodeId node,
                                   const game::EventLog& town_events, const HudValues& hud);

// A UI event offered to the windows' help controllers in window order; true
// when one took it.
bool utility_help_event(UtilityWindows& windows, ui::UiContext& ui, const ui::UiEvent& event);

// The layout rectangles of the open minimap windows' map pictures, which a
// click moves the camera on.
std::vector<ui::Rect> minimap_image_rects(const UtilityWindows& windows, const ui::UiContext& ui);

// Every window's panels from the HUD, in window order.
void refresh_town_panels(UtilityWindows& windows, ui::UiContext& ui, const HudValues& hud);

}  // namespace hm::app
