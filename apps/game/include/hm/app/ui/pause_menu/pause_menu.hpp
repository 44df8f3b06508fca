// The in-game pause menu: the modal dialog that offers resume, the main
// menu, quit, options, achievements, the scenario goals or the map, load,
// save and mods. While it is open the music, ambience and effect sounds are
// muted; the interface's own sounds stay on. The game screen carries out
// what a click asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "hm/app/audio/system.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kPauseDialog = "Dialog/Pause.rsc:resource";

// A town flag: the town may not be saved (nor its mods changed).
inline constexpr std::uint32_t kTownFlagNoSaving = 0x400;

// In the order the buttons are tested; None when no button was clicked.
enum class PauseAction : std::uint8_t { Resume, Menu, Quit, Options, Achievement, Goal, Map, Load, Save, Mod, None };

// Opens the menu as the modal dialog on top, hides "buttonGoal" in a game
// without scenario goals and "buttonMap" in one with them, disables Save and
// Mod when the town's flags forbid saving, and mutes the effect, ambient and
// music sounds. None when the dialog cannot be opened (the dialog host logs
// it); nothing is muted then.
std::optional<ui::NodeId> open_pause_menu(ui::UiContext& ui, DialogStack& dialogs, AudioSystem& audio,
                                          bool scenario_goals_shown, std::uint32_t town_flags);

// The action of the first button (in PauseAction order) that is the node or
// holds it.
PauseAction pause_menu_event(ui::NodeId root, const ui::UiContext& ui, ui::NodeId node);

// Closes the menu's dialog (when it is still open) and unmutes the effect,
// ambient and music sounds.
void close_pause_menu(ui::UiContext& ui, DialogStack& dialogs, AudioSystem& audio, ui::NodeId root);

}  // namespace hm::app
