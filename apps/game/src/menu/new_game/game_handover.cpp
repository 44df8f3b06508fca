// The menu's hand-over to the game screen.
#include "hm/app/menu/new_game/game_handover.hpp"

namespace hm::app {

std::unique_ptr<ScreenLoop> new_game_params(sim::NewGameParams params) {
    return game_screen_new(std::move(params));
}

std::unique_ptr<ScreenLoop> check_save_mods(sim::SaveFile save) {
    return game_screen_new(std::make_shared<const sim::SaveFile>(std::move(save)));
}

}  // namespace hm::app
