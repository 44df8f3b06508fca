// The job registry of a loaded town.
#include "hm/sim/load/jobs.hpp"

#include "hm/game/work/jobs/registry.hpp"

namespace hm::sim {

// Replaces everything the registry held with the saved jobs, filing each job by priority,
// category, profession and id, and forgetting remembered searches, which described the old jobs.
void jobs_restore(game::JobRegistry& registry, std::int32_t next_id, std::int32_t next_priority,
                          std::int32_t pass, std::vector<DecodedJob> jobs, std::span<const std::uint64_t> professions) {
    for (auto& category : registry.categories) category.clear();
    registry.priorities.clear();
    registry.works.clear();
    registry.by_profession.clear();
    registry.clock = 0;
    registry.next_id = next_id;
    registry.next_priority = next_priority;
    registry.pass = pass;
    registry.search_memo.forget();

    // A listed profession gets its set even when no job uses it.
    for (const std::uint64_t profession : professions) registry.by_profession.try_emplace(profession);
    for (DecodedJob& decoded : jobs) {
        game::Job& job = decoded.job;
        registry.priorities.try_emplace(job.priority, job.id);
        // Category numbers start at 1, so 1 lands in slot 0; numbers outside the range are
        // dropped.
        for (const std::uint32_t n : decoded.categories)
            if (n >= 1 && n <= game::kJobCategories) registry.categories[n - 1].insert(job.id);
        registry.by_profession[job.profession].insert(job.id);
        // The job is moved into the registry next, so room is reserved first.
        game::reserve_job_room(job);
        registry.works.insert_or_assign(job.id, std::move(job));
    }
}

}  // namespace hm::sim
