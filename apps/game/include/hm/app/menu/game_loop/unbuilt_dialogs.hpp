// The main menu's routes into dialogs that other parts of the program build
// (the multiplayer dialog) and the game start from a
// scenario. Until each lands, its opener logs "menu: {button} is not implemented yet" and opens
// nothing, and the records below hold what the menu reads of an open one, so
// that the menu's routing stays in place for the real dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "hm/app/loops/achievement_dialogs.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct LoopContext;
struct DialogStack;

// The multiplayer dialog, and what it answers: close, choose the host's
// save, stay open, or start the game it carries.
struct UnbuiltMultiplayerDialog {
    ui::NodeId root = 0;
};
struct MultiplayerAnswer {
    enum class Kind : std::uint8_t { Closed, ChooseSave, KeepOpen, StartGame };
    Kind kind = Kind::KeepOpen;
    std::unique_ptr<ScreenLoop> game;  // StartGame only
};

// The opener: logs that its button's dialog is not built yet.
std::optional<UnbuiltMultiplayerDialog> map_params_dialog_unbuilt(std::string_view button);

// The Multiplayer button that the multiplayer front end adds to the menu.
void add_multiplayer_button_unbuilt();

// The handlers of an open dialog: each does nothing and says so once.
MultiplayerAnswer multiplayer_dialog_connect_unbuilt(UnbuiltMultiplayerDialog& state, ui::NodeId node);
MultiplayerAnswer multiplayer_room_status_unbuilt(UnbuiltMultiplayerDialog& state);
MultiplayerAnswer start_multiplayer_game_unbuilt(UnbuiltMultiplayerDialog& state, std::vector<std::uint8_t> save);
// The game screen of a tutorial or scenario: none until the session builds it.
std::unique_ptr<ScreenLoop> start_scenario_unbuilt(std::size_t index);

}  // namespace hm::app
