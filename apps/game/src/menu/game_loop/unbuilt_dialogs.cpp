// The stand-in of the game start from a scenario, which the main menu's
// scenario dialog asks for but another part of the program builds.
#include "hm/app/menu/game_loop/unbuilt_dialogs.hpp"

#include <atomic>

#include "hm/app/menu/game_loop/game_loop.hpp"
#include "hm/core/unbuilt.hpp"

namespace hm::app {

std::unique_ptr<ScreenLoop> start_scenario_unbuilt(std::size_t) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "start_scenario");
    return nullptr;
}

}  // namespace hm::app
