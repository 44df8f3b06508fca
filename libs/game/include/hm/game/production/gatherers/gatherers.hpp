// Gatherers: foresters plant and fell trees round their lodge, herbalists
// gather grown plants, hunters go after game. Each job throws random darts
// into the circle of the building's work radius round the job's cell and acts
// on what they hit. The same production step resumes a workshop's deferred
// produce cycle and hands the harvest and pasture kinds to their own steps.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/core/random.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

// The production step of the gatherer, harvest, pasture and produce kinds:
// ConsumeProduce takes the pass's deferred produce request (leaving it empty)
// and runs its cycle, or answers `Exhausted` when there is none;
// HerbalistWork, ForesterWork and HuntWork below; HarvestArea and
// HarvestOrchard their crop steps; PastureWork the herders' step. Any other
// kind answers `Exhausted`.
JobStepResult gatherer_job_step(TownContext& ctx, Job& job, CitizenIndex citizen);

JobStepResult herbalist_work_step(TownContext& ctx, Job& job, CitizenIndex citizen);
JobStepResult forester_work_step(TownContext& ctx, Job& job, CitizenIndex citizen);
JobStepResult hunt_work_step(TownContext& ctx, Job& job, CitizenIndex citizen);

// Puts `gatherer_job_step` into the job steps' production slot.
void add_gatherer_job_steps(JobStepTable& table);

// What a citizen carries, by each material's load (its unit size, which may
// be 0) times the count; saturating.
std::int32_t carried_load(const TownContext& ctx, CitizenIndex citizen);

// The town's region view: a cell of the site's activity location (one draw
// when it has several spots; -1 when it has none), whether two cells of the
// map reach each other, and the travel cost between two cells of the map.
std::int32_t site_activity_cell(TownContext& ctx, EntityId site);
bool town_cells_connected(TownContext& ctx, std::int32_t a, std::int32_t b);
std::int32_t town_travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to);

// The work radius of a gatherer's building: the template's radius, 0 when it
// has none, and never more than the map's width (no dart reaches further).
std::int32_t gatherer_radius(const SiteTemplate& st, std::int64_t width);
// How many darts one step throws: the circle's area in cells, truncated
// (r = 10 gives 17).
std::int32_t gatherer_attempts(std::int32_t radius);

// One dart into the circle of `radius` round `centre` on a map `width` cells
// wide: (dx, dy) = (rand_tol(r), rand_tol(r)), drawn again while it falls
// outside the circle or its row leaves the map. A dart whose column leaves
// the map counts but hits nothing (empty); a centre whose row is off the map
// throws no dart at all.
std::optional<std::int32_t> throw_dart(core::Mt19937& rng, std::int32_t radius, std::int32_t centre,
                                       std::int64_t width);

}  // namespace hm::game
