// The job-change queue: releases found while the registry is in use or the
// job is taken out of it, settled once the registry is free again.
#pragma once

#include <cstdint>

#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

// `JobChange::flag`: 0 gives a claim back, 1 settles a finished task.
inline constexpr std::uint8_t kChangeReleaseClaim = 0;
inline constexpr std::uint8_t kChangeTaskDone = 1;

// Applies every queued change in order, each on the job as the previous one
// left it; the changes a release queues are applied before the next change of
// its batch. A change for a job that is gone is dropped. A finished job is
// removed and its workers let go. The queue is empty on return. The work is
// kept on an explicit list, never on the call stack, so no queue can exhaust
// the stack.
void apply_job_queue_changes(JobRegistry& registry, TownContext& ctx);

// Takes the citizen off the job (taken out of the registry) and settles the
// finished task its slot value names; true when that finishes the job.
bool job_release_worker(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t slot);

// A finished task reported straight away: the release of a queued kind-1
// change, the queue applied, and the job removed when it is finished.
void release_worker_now(JobRegistry& registry, JobId id, CitizenIndex citizen, std::int32_t slot, TownContext& ctx);

}  // namespace hm::game
