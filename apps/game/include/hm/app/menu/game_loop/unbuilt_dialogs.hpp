// The main menu's route into the game start from a scenario, which another
// part of the program builds: until it lands, the start logs that it is not
// built yet and gives no game.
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

// The game screen of a tutorial or scenario: none until the session builds it.
std::unique_ptr<ScreenLoop> start_scenario_unbuilt(std::size_t index);

}  // namespace hm::app
