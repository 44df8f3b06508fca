// The town frame's calls and steps whose rules are not written yet.
#pragma once

#include "hm/game/nature/nature.hpp"
#include "hm/game/passes/calls.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// The calls of the frame whose rules are not written yet (none at present).
void add_unbuilt_frame_calls(game::PassCalls& calls);

// The removals of animals that died in the frame: nothing changes.
bool unbuilt_flush_removed_animals(SimState& sim);
// A visited entity of the wildlife rules: nothing changes.
void unbuilt_update_wildlife_entity(SimState& sim, game::EntityId entity, game::Micros elapsed);

}  // namespace hm::sim
