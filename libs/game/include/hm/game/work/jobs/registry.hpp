// The town's job registry: adding and removing jobs, their ids and priorities,
// their categories and profession lists, and the work clock and pass.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

// The largest id handed out; the next one after it is 1 again.
inline constexpr JobId kLargestJobId = 0x7FFFFFFE;
// Mode of `add_job` that keeps a requested priority.
inline constexpr std::int32_t kKeepPriority = 1;

// Files the job under a new id and priority and returns the id. Bits 1..14 of
// `categories` file it in those categories. In mode `kKeepPriority` it takes
// the first free priority at or below `requested`, else the next counter
// value. When the id counter has wrapped onto a job that still lives, that
// job is removed first with everything it held released (`remove_job`).
JobId add_job(JobRegistry& registry, Job job, std::uint32_t categories, std::int32_t mode, std::int32_t requested,
              TownContext& ctx);

// Removes the job from every index, lets its workers go and applies the
// queued job changes. An unknown id does nothing.
void remove_job(JobRegistry& registry, JobId id, TownContext& ctx);

// Gives a job being filed the room of its claim lists and keeps goods lists
// for the cycles of its workers, while filing allocates anyway: its first
// worker's claim or cycle later does not.
void reserve_job_room(Job& job);

// Takes the job out of every index of the registry (its profession list
// stays, even empty) and returns it; nothing for an unknown id. No worker is
// released.
std::optional<Job> detach_job(JobRegistry& registry, JobId id);

// Gives the job a priority below every one in use (0 on an empty order).
void job_move_to_front(JobRegistry& registry, JobId id);

// Moves the job from the list of `from` to the list of `to`. A `from` without
// a list gets an empty one and the job stays.
void job_move_between_lists(JobRegistry& registry, JobId id, std::uint64_t from, std::uint64_t to);

// Once per simulation step: the next work pass, and the work clock advanced
// by the step length.
void advance_job_pass(JobRegistry& registry, double step_seconds);

}  // namespace hm::game
