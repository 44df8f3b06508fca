// The town frame of the simulation step: the game's citizen, agent, site and
// lives passes in their fixed order over the simulation's town, with the
// agents and entities that the component scheduler made due, the spawning and
// growth of natural entities; then the town model's own steps: the scheduler
// kept in step with the entities and citizens that came and went, the queued
// placements carried out, the storage list and the storage display cells
// brought up to date. Calls into rules that are not built yet (wildlife,
// fire, pastures) run as named stand-ins that do nothing and say so once in
// the log.
#pragma once

#include "hm/core/scheduler.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/sim/base/passes.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/model/town_state.hpp"

namespace hm::sim {

// True when a spawning call or the animals' removals reported a change, else
// whether the town has a character. A simulation without a town or a map
// has no frame. The resources build the site templates of placed entities
// whose templates have none yet.
bool town_frame_update(SimState& sim, const formats::ResourceIndex& resources, float dt, float temperature,
                       const StockPairs& stock);

// The registry sync, the first pass of every step and of the player's
// "apply queued" command: the town's pending changes (the player's town
// commands, site set-ups, trade visits), then the storage list and the
// one-cell markers of the roads those commands cleared. Nothing without a
// town and a map.
void town_registry_sync(SimState& sim, const formats::ResourceIndex& resources);

// The queued terrain works, after the frame: every level rectangle levelled,
// then every terrain job (an entity's terraform applied or undone, a quarry
// dug); both queues end empty. True when a height or a cell changed.
bool apply_terrain_works(SimState& sim);

// What the frame's callback for a visited natural entity reads besides the
// town: the time of year (seconds) and the temperature.
struct DueEntityValues {
    float time_in_year = 0;
    float temperature = 0;
};

// The frame's callback for an entity that the spawning pass visits after
// `elapsed` µs: a tombstone's time runs down (and it ends when it runs out),
// a fruit-bearing entity's fruit ripens, any other goes to the wildlife
// rules. Always false: its work shows in the maps it writes.
bool due_entity_step(SimState& sim, game::EntityId entity, game::Micros elapsed, const DueEntityValues& values);

// `sync_citizen_schedule` (model/town_state.hpp) keeps the citizens'
// scheduler registrations; the frame runs it every step, after the lives.

// Takes the entities that ended since the last frame out of their buckets,
// in bucket order and, within a bucket, in list order; ids that name no
// placed entity, entities that live again and ids in no bucket are left
// alone. Empties the town's list of ended entities.
void unschedule_ended(SimState& sim);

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
