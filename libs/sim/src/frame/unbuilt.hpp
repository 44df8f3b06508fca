// The town frame's calls and steps whose rules are not written yet.
#pragma once

#include "hm/game/nature/nature.hpp"
#include "hm/game/passes/calls.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// The calls of the frame whose rules are not written yet (none at present).
void add_unbuilt_frame_calls(game::PassCalls& calls);

// A visit of a wildlife entity (population, herd, animal): nothing changes.
bool unbuilt_update_wildlife_entity(game::SeedingContext& ctx, core::Scheduler& scheduler, game::EntityId entity,
                                    game::Micros elapsed);
// The removals of animals that died in the frame: nothing changes.
bool unbuilt_flush_removed_animals(SimState& sim);

}  // namespace hm::sim
