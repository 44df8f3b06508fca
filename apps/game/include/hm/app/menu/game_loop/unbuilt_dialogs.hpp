// The main menu's routes into dialogs that other parts of the program build
// (the mod manager) and the game start from a scenario. Until each lands, its opener logs "menu: {button} is not implemented yet" and opens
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
#include "hm/app/loops/unbuilt_mod_dialog.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct LoopContext;
struct DialogStack;

// The openers: each logs that its button's dialog is not built yet.
std::optional<UnbuiltModDialog> open_mod_list_dialog_unbuilt(std::string_view button);
// The game screen of a tutorial or scenario: none until the session builds it.
std::unique_ptr<ScreenLoop> start_scenario_unbuilt(std::size_t index);

}  // namespace hm::app
