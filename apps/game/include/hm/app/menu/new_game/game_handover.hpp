// How the menu hands a game over to the game screen ("Game/Game"): the
// parameters of a new game (a parsed save goes through the loading's mods
// check). The screen is built here and loads its world behind the
// game-loading dialog.
#pragma once

#include <memory>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app {

// The game screen of a new game, a tutorial or a scenario (the parameters
// are kept whole).
std::unique_ptr<ScreenLoop> new_game_params(sim::NewGameParams params);
// The same with the map that the check of its parameters generated.
std::unique_ptr<ScreenLoop> new_game_params(sim::NewGameParams params, sim::MapData settled_map);

}  // namespace hm::app
