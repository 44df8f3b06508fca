// The job registry.
#include "hm/game/work/jobs/registry.hpp"

#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/level_room.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/release.hpp"

namespace hm::game {

JobId add_job(JobRegistry& registry, Job job, std::uint32_t categories, std::int32_t mode, std::int32_t requested,
              TownContext& ctx) {
    // A counter read from a save may stand anywhere; ids stay within 1 ..
    // kLargestJobId whatever it holds.
    JobId id = core::wrapping_add(registry.next_id, JobId{1});
    if (id < 1 || id > kLargestJobId) id = 1;
    registry.next_id = id == kLargestJobId ? 0 : id;

    // After the counter wrapped, the id may still name a live job: it goes
    // the whole way out, so that its workers, claims and index entries do not
    // outlive it under the new job's id.
    if (registry.works.contains(id)) remove_job(registry, id, ctx);

    std::int32_t priority = 0;
    if (mode == kKeepPriority) {
        priority = requested;
        while (registry.priorities.contains(priority)) priority = core::wrapping_sub(priority, 1);
    } else {
        priority = registry.next_priority;
        registry.next_priority = core::wrapping_add(priority, 1);
    }
    job.id = id;
    job.priority = priority;
    // A job starts waiting for a worker now: its first distance test counts
    // the time since it was added, not the town's whole age.
    job.patience_base = registry.clock;
    // A priority already named by an older job stays with it.
    registry.priorities.try_emplace(priority, id);
    for (std::size_t k = 1; k <= kJobCategories; ++k)
        if ((categories >> k) & 1u) registry.categories[k - 1].insert(id);
    registry.by_profession[job.profession].insert(id);
    reserve_job_room(job);
    registry.works.insert_or_assign(id, std::move(job));
    ++registry.search_memo.filing;
    return id;
}

void reserve_job_room(Job& job) {
    // Build points of a usual site. A list already sized to its site's
    // points has its room: growing it would only allocate once more.
    constexpr std::size_t kBuildPointRoom = 16;
    if (auto* build = std::get_if<job::BuildStructure>(&job.kind); build != nullptr && build->occupied.empty())
        build->occupied.reserve(kBuildPointRoom);
    // Each worker slot of a workshop may be in a cycle at once, each cycle
    // holding one goods list of the inputs it takes.
    if (const auto* produce = std::get_if<job::ConsumeProduce>(&job.kind)) reserve_item_lists(produce->citizens.size());
}

std::optional<Job> detach_job(JobRegistry& registry, JobId id) {
    auto node = registry.works.extract(id);
    if (node.empty()) return std::nullopt;
    ++registry.search_memo.filing;
    Job job = std::move(node.mapped());
    for (auto& set : registry.categories) set.erase(id);
    if (auto it = registry.priorities.find(job.priority); it != registry.priorities.end() && it->second == id)
        registry.priorities.erase(it);
    if (auto it = registry.by_profession.find(job.profession); it != registry.by_profession.end())
        it->second.erase(id);
    return job;
}

void remove_job(JobRegistry& registry, JobId id, TownContext& ctx) {
    std::optional<Job> job = detach_job(registry, id);
    if (!job) return;
    job_release_workers(ctx, *job);
    job_release_reservations(ctx, *job);
    apply_job_queue_changes(registry, ctx);
}

void job_move_to_front(JobRegistry& registry, JobId id) {
    auto it = registry.works.find(id);
    if (it == registry.works.end()) return;
    Job& job = it->second;
    // Below the smallest priority; at the smallest value of all it wraps to
    // the largest, as the counter does.
    const std::int32_t front =
        registry.priorities.empty() ? 0 : core::wrapping_sub(registry.priorities.begin()->first, 1);
    if (auto p = registry.priorities.find(job.priority); p != registry.priorities.end() && p->second == id)
        registry.priorities.erase(p);
    job.priority = front;
    registry.priorities.insert_or_assign(front, id);
    ++registry.search_memo.filing;
}

void job_move_between_lists(JobRegistry& registry, JobId id, std::uint64_t from, std::uint64_t to) {
    auto job = registry.works.find(id);
    if (job == registry.works.end()) return;
    auto& from_list = registry.by_profession[from];
    if (!from_list.contains(id)) return;
    from_list.erase(id);
    registry.by_profession[to].insert(id);
    job->second.profession = to;
}

void advance_job_pass(JobRegistry& registry, double step_seconds) {
    registry.pass = core::wrapping_add(registry.pass, 1);
    registry.clock = core::saturating_add(registry.clock, core::sat_f64_to_i64(step_seconds / 0.000001));
}

}  // namespace hm::game
