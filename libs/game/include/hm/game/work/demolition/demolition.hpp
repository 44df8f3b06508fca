// Taking buildings out of the town: the destruction layer's actions (an
// ordered demolition that empties the building, works it down and refunds
// part of its materials; a collapse after a fire or a tornado that leaves a
// ruin), the callback that cancels, repairs or clears, upgrades, immediate
// removal, and the eviction of a demolished home's residents.
#pragma once

#include <cstdint>

#include "hm/game/model/context.hpp"

namespace hm::game {

// The destruction layer's actions, run by the building's machine.
void start_demolition(TownContext& ctx, JobRegistry& registry, EntityId building);     // enter 3
void begin_emptying(TownContext& ctx, JobRegistry& registry, EntityId building);       // enter 4
void wait_until_empty(TownContext& ctx, JobRegistry& registry, EntityId building);     // update 4
void begin_demolition_work(TownContext& ctx, JobRegistry& registry, EntityId building); // enter 5
void check_demolition_work(TownContext& ctx, JobRegistry& registry, EntityId building); // update 5
void begin_collapse(TownContext& ctx, EntityId building);                               // enter 6
// Counts the collapse time down by the pass's elapsed time; once it is
// over, the look steps down once.
void demolition_countdown(TownContext& ctx, EntityId building);                         // update 6
void end_collapse(TownContext& ctx, EntityId building);                                 // exit 6

// Type 0 cancels a demolition (states 4 and 5) or repairs a ruin (state 7),
// type 1 clears a ruin, type 2 ends a collapse (state 6). Every other
// combination, and a building without a demolition part or current state,
// is left alone.
void demolition_callback(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint32_t type);
// A cancel, after which the building is rebuilt as its template's upgrade.
void upgrade_building(TownContext& ctx, JobRegistry& registry, EntityId building);
// Wrecks a building by fire or tornado; false for a building that cannot be
// demolished or on which construction has not started.
bool destroy_building_now(TownContext& ctx, JobRegistry& registry, EntityId building, Micros collapse_time);
// The building leaves the town: its job ends, its ground and occupancy are
// given back and its site is flagged for removal.
void finish_demolition(TownContext& ctx, JobRegistry& registry, EntityId building);
// Lays part of the building's materials as piles on the cells of the
// rectangle, in row order, while cells take them.
void refund_materials(TownContext& ctx, EntityId building, std::int32_t x, std::int32_t y, std::int32_t w,
                      std::int32_t h);
// One step of a wrecked building's look toward its ruin.
void step_demolition_look(TownContext& ctx, EntityId building);
// Takes the citizen out of the residence's families and out of its home,
// then its dependants who still have a home, each once.
void evict_citizen(TownContext& ctx, ResidenceRecord& record, CitizenIndex citizen);

// Codes 66 to 73, and 97 (carried out as 66).
void add_demolition_site_actions(SiteActionTable& table);
// `demolish_now` and `evict_from_residence`.
void add_demolition_rule_hooks(RuleHooks& hooks);

}  // namespace hm::game
