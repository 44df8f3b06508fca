// The new-game flow of the main menu: the NewGame dialog, where the player
// chooses a terrain, its size, a climate, a start condition and disasters
// and edits the town's name and the map's seed, and the game it starts.
#pragma once

#include <cstddef>
#include <vector>

#include "hm/app/menu/new_game/game_stand_in.hpp"

namespace hm::app {

inline constexpr std::string_view kNewGameLog = "hollenmark::menu::new_game";
inline constexpr std::string_view kNewGameDialog = "Dialog/NewGame.rsc:resource";

// The menu's record of its NewGame dialog.
struct NewGameDialog {
    bool open = false;
    std::size_t index = 0;  // the dialog's place in the menu's dialog stack
    // Per row of the climate, start-condition and terrain combos: the entry
    // of the global game data it shows.
    std::vector<std::size_t> climate_rows;
    std::vector<std::size_t> condition_rows;
    std::vector<std::size_t> terrain_rows;
};

}  // namespace hm::app
