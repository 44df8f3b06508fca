// Letting a job's workers go: the stale ones that no longer carry out the
// job, or all of them when the job ends.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

// Whether the citizen's action stack holds a `CompleteTask` of the job: the
// sign that it still carries out the job.
bool citizen_works_on(const TownContext& ctx, CitizenIndex citizen, JobId job);

// The slots, in slot order, whose claiming citizen no longer carries out the
// job: none of his action levels starts with a `CompleteTask` of the job.
// The claim maps of the field and orchard jobs are released by it.
std::vector<std::int32_t> collect_stale_claims(const std::map<std::int32_t, CitizenIndex>& claims,
                                               const std::vector<CharacterRecord>& characters, JobId job);

// Drops the workers of the job (taken out of the registry) that no longer
// carry it out, by its kind. A gathering job that lost a worker this way also
// lets every other worker go and forgets its amounts on the way.
void job_release_workers(TownContext& ctx, Job& job);

// Lets every worker of the job go, first to last in the order of its record:
// the worker's order is cancelled (a claim on this job is given back at once,
// others are queued) and the worker leaves the job.
void job_release_reservations(TownContext& ctx, Job& job);

}  // namespace hm::game
