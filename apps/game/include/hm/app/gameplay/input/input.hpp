// Keys and mouse in a running game: the held flags that the steering reads,
// the modal windows that take the input while open, windows dragged by their
// titles, the placing click and selection, the action keys, and the order in
// which Cancel unwinds (the drag, the follow, the tool, then the pause menu).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"
#include "hm/app/loops/input_event.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/loops/ui_sounds.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct AudioSystem;
struct EntityWindows;
struct GameScreen;
struct LoopContext;
struct UtilityWindows;

inline constexpr std::string_view kRawInputLog = "hollenmark::gameplay::raw_input";

// How far the pointer must leave the press point before an unpinned entity
// window follows it.
inline constexpr std::int32_t kWindowDragSlack = 6;

// The tools' and the picking's operations that the input calls. The game's
// own are `game_input_hooks()`; a test hands in its own to watch the calls.
struct InputHooks {
    std::function<void(GameScreen&, LoopContext&)> placement_preview_update;
    // kind: 0 pressed, 1 moved, 2 released
    std::function<void(GameScreen&, LoopContext&, int)> drag_tool_update;
    std::function<void(GameScreen&, LoopContext&)> cancel_tool;
    // Whether the tutorial's restriction lets the placement tool place here.
    std::function<bool(const GameScreen&)> tutorial_lock_allows;
    // The world point of the minimap under the pointer, if it is over one.
    std::function<std::optional<std::pair<float, float>>(GameScreen&, LoopContext&)> minimap_point;
    std::function<void(GameScreen&, LoopContext&)> select_entity;
    std::function<void(GameScreen&, LoopContext&)> place_selected_entity_window;
    std::function<void(GameScreen&, LoopContext&)> path_tool_click;
};
InputHooks game_input_hooks();

// One input event of the game screen. The held flags follow the keys before
// anything else, even under a modal window. Always Stay: Cancel on the save
// dialog gives only Nothing or Closed, which need no screen change.
Transition input_event(GameScreen& screen, LoopContext& ctx, const InputEvent& event);
Transition input_event(GameScreen& screen, LoopContext& ctx, const InputEvent& event, const InputHooks& hooks);

// The utility window whose "borderTitle" holds the point, the last opened
// first: its name and dialog root.
std::optional<std::pair<std::string, ui::NodeId>> utility_window_title_at(const UtilityWindows& windows,
                                                                          const ui::UiContext& ui, std::int32_t x,
                                                                          std::int32_t y);

// The entity window whose root holds the point, the last first: its index,
// and whether the point is on its "borderTitle".
struct EntityWindowHit {
    std::size_t index = 0;
    bool on_title = false;
    bool operator==(const EntityWindowHit&) const = default;
};
std::optional<EntityWindowHit> entity_window_at(const EntityWindows& windows, const ui::UiContext& ui, std::int32_t x,
                                                std::int32_t y);

}  // namespace hm::app
