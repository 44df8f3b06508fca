// What the toolbar's clicks and hot keys do in a running game: the speed,
// the pause, the build tools, the utility windows and the pause menu; the
// hot key's way to its toolbar entry; tools started by template name; and the
// cost tooltip of the build buttons. The toolbar itself only names actions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/ui/toolbar/toolbar.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct AudioSystem;
struct GameScreen;
struct LoopContext;

inline constexpr std::string_view kInputLog = "hollenmark::gameplay::input";

// The tag of a build button's hover tooltip.
inline constexpr std::uint32_t kBuildTooltipTag = 0xC3FEF549;

// Opens the pause menu unless the screen has no dialogs or the menu is open
// already; the menu mutes the effect, ambient and music sounds while open.
void game_open_pause_menu(GameScreen& screen, ui::UiContext& ui, AudioSystem& audio);

// Carries out one toolbar action. Commands go through the screen's one
// door and their outcomes are dropped; a build click under a tutorial that
// keeps a template active starts that template whatever the button names.
void toolbar_action(GameScreen& screen, LoopContext& ctx, const ToolbarAction& action);

// Opens the utility window of a name, or closes it when it is open (the
// toolbar's entries and the script's "open"), with the town's notify filters
// and map size; nothing without the screen's dialogs.
void toggle_utility_window(GameScreen& screen, LoopContext& ctx, std::string_view name);

// How a started tool is taken over by the game (the tools' choose_tool).
using ChooseTool = std::function<void(GameScreen&, LoopContext&, std::string_view, CommandOutcome)>;

// Submits StartTool for the name; unless the command was only queued for a
// lockstep turn (the turn hands the tool over), the outcome goes to
// choose_tool, or to `choose` where a test watches it.
void start_tool_by_name(GameScreen& screen, LoopContext& ctx, std::string_view name);
void start_tool_by_name(GameScreen& screen, LoopContext& ctx, std::string_view name, const ChooseTool& choose);

// The entry whose hot key is the input action, the flyout searched before
// the root panel: none when no entry has it; the node without an action
// when the node is disabled or takes no input; else the node, with its check
// toggled when it is a check, and what toolbar_event makes of it.
struct ToolbarHotKeyHit {
    ui::NodeId node = 0;
    std::optional<ToolbarAction> action;
};
std::optional<ToolbarHotKeyHit> toolbar_entry_for_action(ToolbarState& toolbar, ui::UiContext& ui,
                                                         DialogStack& dialogs, std::int32_t action);

// A toolbar hot key pressed: its entry's action carried out, the entry's node
// counted as a click for the tutorial when it takes input, and the HUD
// refreshed in every case. Nothing without dialogs and a toolbar.
void toolbar_hot_key(GameScreen& screen, LoopContext& ctx, std::int32_t action);

// Where a tooltip of the given size stands above its anchor, kept on the
// screen: a tooltip taller than the anchor's height starts at the top.
ui::Rect tooltip_rect_above(std::int32_t anchor_x, std::int32_t anchor_y, std::int32_t width, std::int32_t height);

// Takes the UI's tooltip notice; for a build button's tooltip fills it with
// the building's title, icon and cost, lays it out again and stands it above
// the pointer.
void refresh_pointer_tooltip(GameScreen& screen, const formats::ResourceIndex& resources, ui::UiContext& ui);

}  // namespace hm::app
