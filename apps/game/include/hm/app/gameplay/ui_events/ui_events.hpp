// The game screen's UI events: a click, a list pick or a value drag on a
// control goes to one of the game's windows, in a fixed order of
// precedence (the mod list, the save dialog, the options, the pause menu's
// pop-up, the pause menu, then the follow window, the notifications, the
// toolbar, the utility windows and last the entity windows), and what the
// window answers becomes commands, tools, camera moves, windows opened or
// closed, or a switch of screens. After every event the town's queued
// commands are applied, so that their effect shows in the same frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct LoopContext;

inline constexpr std::string_view kUiEventsLog = "hollenmark::gameplay::ui_events";
inline constexpr std::string_view kMainMenuLoading = "Dialog/Loading.rsc:resource";
inline constexpr float kMainMenuLoadingSeconds = 1.0f;
// The random-name button asks for names this long when the name edit gives
// no length of its own.
inline constexpr std::int32_t kDefaultTownNameLength = 30;

// What a click in the map parameters pop-up asks for.
namespace map_params_answer {
struct Rename {
    std::string name;
    bool operator==(const Rename&) const = default;
};
struct Cancel {
    bool operator==(const Cancel&) const = default;
};
struct Random {
    std::int32_t max_length = 0;
    bool operator==(const Random&) const = default;
};
struct Nothing {
    bool operator==(const Nothing&) const = default;
};
}  // namespace map_params_answer
using MapParamsAnswer = std::variant<map_params_answer::Rename, map_params_answer::Cancel, map_params_answer::Random,
                                     map_params_answer::Nothing>;

// The windows that the routing hands events to but other parts of the game
// build: the mod list, the options, the utility windows' help and click
// answers, the map parameters dialog. The game's own are
// `game_ui_event_hooks()` (stand-ins that log once where a window is not
// built yet); a test hands in its own.
struct UiEventHooks {
    std::function<std::optional<ModListDialog>(GameScreen&, LoopContext&)> open_mod_list_dialog;
    std::function<ModDialogResult(GameScreen&, LoopContext&, ui::NodeId)> mod_dialog_event;
    std::function<std::optional<OptionsDialog>(GameScreen&, LoopContext&)> open_options_dialog;
    // True when the options dialog closed.
    std::function<bool(GameScreen&, LoopContext&, const UiPointerEvent&)> options_event;
    // True when a utility window's help took the event.
    std::function<bool(GameScreen&, LoopContext&, const UiPointerEvent&)> help_window_event;
    std::function<UtilityAction(GameScreen&, LoopContext&, ui::NodeId, const HudValues&)> utility_window_event;
    std::function<std::optional<game_popup::MapParams>(GameScreen&, LoopContext&)> open_map_params_dialog;
};
UiEventHooks game_ui_event_hooks();

// One UI event of the game screen, with the game's hooks or a test's.
Transition game_ui_event(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event);
Transition game_ui_event(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event,
                         const UiEventHooks& hooks);

// The way back to the main menu: a loading dialog shown for at least a
// second, then a new main menu, which loads itself.
Transition return_to_main_menu();

// The first of the pop-up's buttons that is the node or holds it: the random
// name (of the edit's length, or 30 when the edit is no edit control; nothing
// without an edit), OK (the edit's text, empty without an edit), cancel. A
// click elsewhere refreshes the OK button and asks for nothing.
MapParamsAnswer map_params_event(const game_popup::MapParams& popup, ui::UiContext& ui, ui::NodeId node);

// OK is enabled exactly while the edit is an edit control with some text.
void refresh_map_params_ok(const game_popup::MapParams& popup, ui::UiContext& ui);

}  // namespace hm::app
