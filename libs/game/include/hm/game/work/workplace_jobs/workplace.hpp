// The jobs that working buildings put into the job registry: the job each
// kind of workplace gets, a trading post's set-up, an orchard's tending step
// and the copy of the per-profession job lists that saving takes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// A job hosted by the building: its workplace's profession (the laborers'
// when it has none), its footprint's centre cell, no id yet.
Job workplace_job(const TownContext& ctx, EntityId building, JobKind kind);

// Jobs that go straight onto the building's site (list mask 1, priority not
// kept); each returns the new job id.
JobId add_crop_field_tend_job(TownContext& ctx, JobRegistry& registry, EntityId building);
JobId add_orchard_tend_job(TownContext& ctx, JobRegistry& registry, EntityId building);
// One cell byte 1 per cell record of the field.
JobId add_crop_field_harvest_job(TownContext& ctx, JobRegistry& registry, EntityId building);
// The tree records are refreshed first; one cell byte 0 per tree record.
JobId add_orchard_planting_job(TownContext& ctx, JobRegistry& registry, EntityId building);

// Jobs returned to the caller, which files them.
Job hunting_job(const TownContext& ctx, EntityId building);
Job herbalist_job(const TownContext& ctx, EntityId building);
Job market_job(const TownContext& ctx, EntityId building);
// A forester not in state 14 whose planting and cutting switches are both
// off gets both switched on.
Job forester_job(TownContext& ctx, EntityId building);

// A trading post's work: a post whose workplace has a profession keeps no
// job and stops hiring; otherwise the laborers get a `TradeWork` job and
// hiring starts. The trade part's flag_70 tells whether the laborers trade.
void trading_post_set_up(TownContext& ctx, JobRegistry& registry, EntityId building);

// One citizen asks the orchard's `TendArea` job for work: a tree drawn at
// random is tended from a walkable cell next to it. `Skip` when nothing was
// given, `Exhausted` when the job is full, `Assigned` when the citizen got
// the work.
JobStepResult orchard_tend_step(TownContext& ctx, Job& job, CitizenIndex citizen);

// The registry's per-profession job lists, in profession order, each copied.
std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> collect_jobs_by_profession(
    const JobRegistry& registry);

}  // namespace hm::game
