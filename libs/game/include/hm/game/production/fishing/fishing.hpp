// A fishing dock's coverage of the water and its fishing value, its
// FishingWork job, and the production kind's machine actions (codes 19 to
// 23) that set up and withdraw a dock or any other producing building.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/model/production.hpp"

namespace hm::game {

// Adds `delta` (+1 registered, -1 taken off) to the dock coverage of every
// cell within the dock's radius of its centre; nothing for a site template
// without fishing.
void fishing_area_update(TownContext& ctx, EntityId dock, std::int32_t delta);
// The share of water among the cells of the dock's square of offsets
// -r .. r-1 that lie within the radius and on the map, halved; stored in the
// site. A dock that counts no cell (radius 0) stores 0.
void fishing_area_survey(TownContext& ctx, EntityId dock);
// The dock's FishingWork job: an empty fisher slot per work point, a free
// state per output point, at the dock's centre cell.
Job fishing_setup(const TownContext& ctx, EntityId dock);
// The pick-up jobs of the piles lying on the dock's output points from
// `first` up to `count` - 1, in point order (the work points of its fishers
// are not among them).
std::vector<JobId> fishing_point_jobs(TownContext& ctx, EntityId dock, std::uint64_t first, std::uint64_t count);
// Fills the production calls' slot of the piles on a dock's points.
void add_fishing_production_calls(ProductionCalls& calls);
// The coverage goes on the map (and the dock is surveyed) once, and comes off
// once; a site that does not fish (marker 2) is left alone.
void fishing_area_set_up(TownContext& ctx, EntityId building);
void fishing_area_withdraw(TownContext& ctx, EntityId building);

// The producing building comes into work (state 13): a stopped production
// asks for state 14 (answer true); otherwise the job its template calls for
// is added, hiring starts and the fishing area is set up (answer false).
bool production_enter_work(TownContext& ctx, JobRegistry& registry, EntityId building);
// State 14: the job goes, hiring stops, the fishing area is withdrawn.
void production_enter_idle(TownContext& ctx, JobRegistry& registry, EntityId building);

// Codes 19 to 23 of the production kind.
void add_fishing_site_actions(SiteActionTable& table);

}  // namespace hm::game
