// The town frame of the simulation step: the game's citizen, agent and lives
// passes in their fixed order over the simulation's town, with the agents
// that the component scheduler made due.
#pragma once

#include "hm/sim/base/passes.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// True when a spawning call or the animals' removals reported a change, else
// whether the town has a character. A simulation without a town or a map
// has no frame.
bool town_frame_update(SimState& sim, float dt, float temperature, const StockPairs& stock);

// Whether the production tables hold every call the frame makes; until then
// the driver keeps the frame's stand-in.
bool town_frame_ready();

}  // namespace hm::sim
