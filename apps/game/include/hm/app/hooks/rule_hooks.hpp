// The player's rule hooks: the files of the Hooks folder in the user folder,
// and the hook set installed into a simulation when a game is entered.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/hooks/rule_hooks/hook_set.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {

// The files of <user folder>/Hooks; none in vanilla mode or without a user folder.
std::vector<hooks::RuleHookFile> load_rule_hook_files();

// The fingerprint of those files that a multiplayer Hello carries, read
// afresh: 0 without hooks and in vanilla mode. Players whose hooks differ
// would not stay in step (hooks draw from the town's generator).
std::uint32_t rule_hooks_crc();

// Loads every hook file and puts the set into the simulation's hook slot. A
// hook that fails to load leaves the game without hooks (and the slot as it
// was), with one error line; without files nothing happens.
void install_rule_hooks(sim::SimState& sim);

}  // namespace hm::app
