// The job-change queue.
#include "hm/game/work/jobs/queue.hpp"

#include <utility>
#include <vector>

#include "hm/core/numeric.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/jobs/release.hpp"

namespace hm::game {

namespace {

template <class T>
T* jobs_at_index(std::vector<T>& list, std::int64_t i) {
    return i >= 0 && static_cast<std::uint64_t>(i) < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

// One entry of the work still to do: a batch of changes with the next one to
// apply, or a finished job to remove once the changes above it are settled.
struct Pending {
    std::vector<JobChange> changes{};
    std::size_t next = 0;
    std::optional<JobId> finished{};
};

// Applies one change to its job, taken out of the registry for the release and
// put back; true when it finished the job.
bool apply_change(JobRegistry& registry, const JobChange& change, TownContext& ctx) {
    auto node = registry.works.extract(change.job);
    if (node.empty()) return false;
    ++registry.search_memo.filing;
    bool finished = false;
    if (change.flag == kChangeTaskDone) {
        finished = job_release_worker(ctx, node.mapped(), change.citizen, change.slot);
    } else {
        release_job_claim(ctx, node.mapped(), change.citizen, change.slot);
    }
    registry.works.insert(std::move(node));
    ++registry.search_memo.filing;
    return finished;
}

// Settles `work` and everything queued meanwhile. The list plays the part of
// the call stack: the changes a release queues go on top and are settled
// before the rest of the batch below them.
void settle(JobRegistry& registry, TownContext& ctx, std::vector<Pending> work) {
    for (;;) {
        if (!ctx.job_changes.empty()) work.push_back(Pending{std::exchange(ctx.job_changes, {}), 0, {}});
        if (work.empty()) return;
        Pending& top = work.back();
        if (top.finished) {
            const JobId id = *top.finished;
            work.pop_back();
            if (std::optional<Job> job = detach_job(registry, id)) {
                job_release_workers(ctx, *job);
                job_release_reservations(ctx, *job);
            }
            continue;
        }
        if (top.next == top.changes.size()) {
            work.pop_back();
            continue;
        }
        const JobChange change = top.changes[top.next++];
        if (apply_change(registry, change, ctx)) work.push_back(Pending{{}, 0, change.job});
    }
}

}  // namespace

void apply_job_queue_changes(JobRegistry& registry, TownContext& ctx) { settle(registry, ctx, {}); }

void release_worker_now(JobRegistry& registry, JobId id, CitizenIndex citizen, std::int32_t slot, TownContext& ctx) {
    std::vector<Pending> work;
    if (apply_change(registry, JobChange{citizen, id, slot, kChangeTaskDone}, ctx))
        work.push_back(Pending{{}, 0, id});
    settle(registry, ctx, std::move(work));
}

bool job_release_worker(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t slot) {
    bool finished = false;
    std::visit(
        core::Overloaded{
            [&](job::GatherRawMaterials& j) {
                j.citizens.erase(citizen);
                const std::int32_t amount = slot >> 8;
                const std::int32_t i = slot & 0xFF;
                if (auto* transit = jobs_at_index(j.transit, i)) *transit = core::wrapping_sub(*transit, amount);
                if (auto* stored = jobs_at_index(j.stored, i)) *stored = core::wrapping_add(*stored, amount);
            },
            [&](job::BuildStructure& j) {
                j.citizens.erase(citizen);
                if (auto* point = jobs_at_index(j.occupied, slot)) *point = 0;
            },
            [&](job::ClearArea& j) {
                std::erase_if(j.assigned, [citizen](const auto& e) { return e.second == citizen; });
                j.keyed.erase(slot);
            },
            [&](job::Pickup&) {
                if (auto it = ctx.town.piles.find(job.entity); it != ctx.town.piles.end()) {
                    it->second.claimer.reset();
                    it->second.state = 2;
                }
            },
            [&](job::ConsumeProduce& j) {
                if (auto* worker = jobs_at_index(j.citizens, slot & 0x7F)) worker->first = false;
                if ((slot & 0x8000) != 0)
                    if (auto* point = jobs_at_index(j.points, (slot >> 8) & 0x7F)) *point = 2;
                if ((slot & 0x10000) != 0) j.cycles = core::wrapping_add(j.cycles, 1);
            },
            [&](job::LocationWork& j) { j.citizen.reset(); },
            // The slots a planter or harvester finished are the ones it holds
            // in the claim map, by their whole indices.
            [&](job::PlantArea& j) {
                std::erase_if(j.keyed, [citizen](const auto& e) { return e.second == citizen; });
            },
            [&](job::HarvestArea& j) {
                std::erase_if(j.keyed, [citizen](const auto& e) { return e.second == citizen; });
            },
            [&](job::PlantOrchard& j) {
                j.keyed.erase(slot);
                if (auto* flag = jobs_at_index(j.cells, slot)) *flag = 0;
            },
            [&](job::HarvestOrchard& j) { j.keyed.erase(slot); },
            [&](job::TradeWork& j) { j.orders.erase(citizen); },
            [&](job::MarketWork& j) { j.orders.erase(citizen); },
            [&](job::BuildRoad& j) {
                j.builder.reset();
                finished = slot == 1;
            },
            [&](job::FishingWork& j) {
                if (auto* fisher = jobs_at_index(j.citizens, slot & 0xF)) fisher->first = false;
                if ((slot & 0x8000) != 0)
                    if (auto* point = jobs_at_index(j.values, (slot >> 4) & 0xF)) *point = 2;
            },
            [&](job::HerbalistWork& j) { j.citizens.erase(citizen); },
            [&](job::ForesterWork& j) { j.citizens.erase(citizen); },
            [&](job::HuntWork& j) { j.citizens.erase(citizen); },
            [&](job::TendArea& j) { j.citizens.erase(citizen); },
            [&](job::PastureWork& j) { j.citizens.erase(citizen); },
            [&](job::ClearStorage& j) { j.citizens.erase(citizen); },
            [&](job::FireWork& j) { j.citizens.erase(citizen); },
            [&](job::NoKind&) {},
        },
        job.kind);
    return finished;
}

}  // namespace hm::game
