// The menu's hand-over to the game screen.
#include "hm/app/menu/new_game/game_handover.hpp"

namespace hm::app {

std::unique_ptr<ScreenLoop> new_game_params(sim::NewGameParams params) {
    return game_screen_new(std::move(params));
}

std::unique_ptr<ScreenLoop> new_game_params(sim::NewGameParams params, sim::MapData settled_map) {
    auto screen = game_screen_new(std::move(params));
    screen->settled_map = std::move(settled_map);
    return screen;
}

}  // namespace hm::app
