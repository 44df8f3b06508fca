// The game screen's stand-in.
#include "hm/app/menu/new_game/game_stand_in.hpp"

#include <atomic>

#include "hm/core/unbuilt.hpp"

namespace hm::app {

// Fills the game screen's place: both factories wrap their argument in a GameScreenStandIn, whose
// load reports the unbuilt screen through one flag shared by all instances.
void GameScreenStandIn::load(LoopContext&) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "the game screen (GameScreen)");
}

std::unique_ptr<ScreenLoop> new_game_params(sim::NewGameParams params) {
    return std::make_unique<GameScreenStandIn>(std::move(params));
}

std::unique_ptr<ScreenLoop> check_save_mods(sim::SaveFile save) {
    return std::make_unique<GameScreenStandIn>(std::move(save));
}

}  // namespace hm::app
