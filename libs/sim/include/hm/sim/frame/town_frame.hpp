// The town frame of the simulation step: the game's citizen, agent and lives
// passes in their fixed order over the simulation's town, with the agents
// that the component scheduler made due, the spawning and growth of natural
// entities, and the scheduler kept in step with the entities and citizens
// that came and went. Calls into rules that are not built yet (wildlife,
// fire, pastures, boats, tornadoes) run as named stand-ins that do nothing
// and say so once in the log.
#pragma once

#include "hm/game/model/hooks.hpp"
#include "hm/sim/base/passes.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/model/town_state.hpp"

namespace hm::sim {

// True when a spawning call or the animals' removals reported a change, else
// whether the town has a character. A simulation without a town or a map
// has no frame.
bool town_frame_update(SimState& sim, float dt, float temperature, const StockPairs& stock);

// `sync_citizen_schedule` (model/town_state.hpp) keeps the citizens'
// scheduler registrations; the frame runs it every step, after the lives.

// Registers every placed entity from index `from` on that has no scheduler
// slot yet, under its bucket: the frame does it for the entities made during
// it, a town's construction for all of its entities.
void schedule_new_entities(SimState& sim, std::size_t from);

// Whether the frame's tables hold every call the frame makes.
bool town_frame_ready();

// The production rule hooks; every pass over the simulation's town uses
// them.
const game::RuleHooks& town_frame_hooks();

}  // namespace hm::sim
