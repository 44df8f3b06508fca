// Releasing the workers of a job.
#include "hm/game/work/jobs/release.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/orders/orders.hpp"

namespace hm::game {

namespace {

// Removes the members that no longer work on the job; true when one went.
bool drop_stale(const TownContext& ctx, JobWorkerSet& set, JobId id) {
    // The erase count becomes a yes or no. job_release_workers uses the answer for gathering jobs
    // alone, where a lost member also upsets the amounts on the way.
    return core::erase_if(set, [&](CitizenIndex c) { return !citizen_works_on(ctx, c, id); }) > 0;
}

// The stale claims leave the map and their slots take `flag` again.
void release_stale_claims(const TownContext& ctx, std::map<std::int32_t, CitizenIndex>& keyed,
                          std::vector<std::uint8_t>& flags, JobId id, std::uint8_t flag) {
    // The stale slots arrive as a separate list, so erasing from the map here does not disturb a
    // walk over it. A slot outside `flags` changes no flag but still leaves the map. The caller
    // picks the flag: 1 for the two area jobs, 0 for a planted orchard.
    for (const std::int32_t slot : collect_stale_claims(keyed, ctx.town.agents.character_records, id)) {
        if (slot >= 0 && static_cast<std::size_t>(slot) < flags.size()) flags[static_cast<std::size_t>(slot)] = flag;
        keyed.erase(slot);
    }
}

// Clears the taken mark of workers who no longer hold a task of the job. The entries stay in the
// list, because a task word names its worker slot by index and removing one entry would shift the
// others.
void drop_stale_worker_slots(const TownContext& ctx, std::vector<WorkerSlot>& slots, JobId id) {
    for (WorkerSlot& s : slots)
        if (s.first && !citizen_works_on(ctx, s.second, id)) s.first = false;
}

// Cancels each member in set order; every cancelled member leaves the set,
// whatever the cancel released, so the loop always ends.
void release_set(TownContext& ctx, Job& job, JobWorkerSet& set) {
    while (!set.empty()) {
        // Copied out, because the erase below destroys the element the iterator points to.
        const CitizenIndex c = *set.begin();
        cancel_citizen_order(ctx, c, &job);
        set.erase(c);
    }
}

// Cancels the workers of the taken slots first and clears the marks in a second pass, so this loop
// leaves later slots marked while earlier workers are being cancelled. The list keeps its length,
// since slots are named by index.
void release_slots(TownContext& ctx, Job& job, std::vector<WorkerSlot>& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].first) cancel_citizen_order(ctx, slots[i].second, &job);
    for (WorkerSlot& s : slots) s.first = false;
}

// Cancels the one worker, if there is one. The index is copied first because the cancel is also
// handed the job that holds `worker`; the reset afterwards leaves the field empty whatever the
// cancel did to it.
void release_single(TownContext& ctx, Job& job, std::optional<CitizenIndex>& worker) {
    if (!worker) return;
    const CitizenIndex c = *worker;
    cancel_citizen_order(ctx, c, &job);
    worker.reset();
}

// Cancels each worker once, even one holding several slots, then drops that worker's claims
// together and sets their flags to 1. With claims {3: 7, 5: 9, 8: 7}, citizen 7 is cancelled first
// and slots 3 and 8 are freed, then citizen 9 and slot 5.
void release_claim_map(TownContext& ctx, Job& job, std::map<std::int32_t, CitizenIndex>& keyed,
                       std::vector<std::uint8_t>& flags) {
    while (!keyed.empty()) {
        const CitizenIndex c = keyed.begin()->second;
        cancel_citizen_order(ctx, c, &job);
        for (auto it = keyed.begin(); it != keyed.end();) {
            if (it->second != c) {
                ++it;
                continue;
            }
            if (it->first >= 0 && static_cast<std::size_t>(it->first) < flags.size())
                flags[static_cast<std::size_t>(it->first)] = 1;
            // The erased iterator can't be advanced, so the walk goes on from the one erase
            // returns.
            it = keyed.erase(it);
        }
    }
}

// Here the citizen is the key of the map, so erasing by key removes that citizen's order. The key
// is copied before the cancel, and the erase after it makes the loop move on even if the cancel
// left the entry in place.
template <class Map>
void release_orders(TownContext& ctx, Job& job, Map& orders) {
    while (!orders.empty()) {
        const CitizenIndex c = orders.begin()->first;
        cancel_citizen_order(ctx, c, &job);
        orders.erase(c);
    }
}

}  // namespace

// Lists the slots whose claimant has no task of this job, in ascending slot order. Only the first
// entry of each action level is looked at, which is narrower than citizen_works_on: a CompleteTask
// further up a level does not keep a claim. The claims themselves are left for the caller to
// erase.
std::vector<std::int32_t> collect_stale_claims(const std::map<std::int32_t, CitizenIndex>& claims,
                                               const std::vector<CharacterRecord>& characters, JobId job) {
    std::vector<std::int32_t> stale;
    for (const auto& [slot, citizen] : claims) {
        HM_ASSERT(citizen < characters.size(), "citizen index outside the character records");
        const auto& levels = characters[citizen].actions.levels;
        const bool working = std::ranges::any_of(levels, [&](const std::vector<ActionEntry>& level) {
            if (level.empty()) return false;
            const auto* task = std::get_if<action::CompleteTask>(&level.front().action);
            return task != nullptr && task->job == job;
        });
        if (!working) stale.push_back(slot);
    }
    return stale;
}

// True when a CompleteTask for this job stands anywhere in the citizen's action levels, not just
// at the front of one. The index must lie inside the character records.
bool citizen_works_on(const TownContext& ctx, CitizenIndex citizen, JobId job) {
    const auto& records = ctx.town.agents.character_records;
    HM_ASSERT(citizen < records.size(), "citizen index outside the character records");
    for (const auto& level : records[citizen].actions.levels)
        for (const ActionEntry& e : level)
            if (const auto* task = std::get_if<action::CompleteTask>(&e.action); task != nullptr && task->job == job)
                return true;
    return false;
}

// Drops the workers recorded on the job who no longer hold a task of it and leaves those still at
// work alone. Job removal calls this before job_release_reservations, so that in most kinds just
// the workers still busy with the job are left to be cancelled.
void job_release_workers(TownContext& ctx, Job& job) {
    const JobId id = job.id;
    bool gather_lost_worker = false;
    std::visit(core::Overloaded{
                   [&](job::GatherRawMaterials& j) { gather_lost_worker = drop_stale(ctx, j.citizens, id); },
                   [&](job::BuildStructure& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::ClearArea& j) {
                       // A citizen can appear in both maps, as the value and not as the key, so
                       // each map is searched for it.
                       for (const CitizenIndex c : clearing_idle_citizens(j, ctx.town.agents.character_records, id)) {
                           std::erase_if(j.assigned, [c](const auto& e) { return e.second == c; });
                           std::erase_if(j.keyed, [c](const auto& e) { return e.second == c; });
                       }
                   },
                   [&](job::Pickup&) {
                       auto it = ctx.town.piles.find(job.entity);
                       // Only a pile in state 1 is touched. State 2, which job_release_worker sets
                       // when the pickup task is done, must not fall back to 0 here.
                       if (it == ctx.town.piles.end() || it->second.state != 1) return;
                       const auto& claimer = it->second.claimer;
                       if (claimer && citizen_works_on(ctx, *claimer, id)) return;
                       it->second.claimer.reset();
                       it->second.state = 0;
                   },
                   [&](job::ConsumeProduce& j) { drop_stale_worker_slots(ctx, j.citizens, id); },
                   [&](job::LocationWork& j) {
                       if (j.citizen && !citizen_works_on(ctx, *j.citizen, id)) j.citizen.reset();
                   },
                   [&](job::BuildRoad& j) {
                       if (j.builder && !citizen_works_on(ctx, *j.builder, id)) j.builder.reset();
                   },
                   [&](job::HerbalistWork& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::ForesterWork& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::HuntWork& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::TendArea& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::PastureWork& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::ClearStorage& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::FireWork& j) { drop_stale(ctx, j.citizens, id); },
                   [&](job::PlantArea& j) { release_stale_claims(ctx, j.keyed, j.cells, id, 1); },
                   [&](job::HarvestArea& j) { release_stale_claims(ctx, j.keyed, j.cells, id, 1); },
                   [&](job::PlantOrchard& j) { release_stale_claims(ctx, j.keyed, j.cells, id, 0); },
                   [&](job::FishingWork& j) { drop_stale_worker_slots(ctx, j.citizens, id); },
                   [&](job::TradeWork& j) {
                       std::erase_if(j.orders, [&](const auto& e) { return !citizen_works_on(ctx, e.first, id); });
                   },
                   [&](job::MarketWork& j) {
                       std::erase_if(j.orders, [&](const auto& e) { return !citizen_works_on(ctx, e.first, id); });
                   },
                   [&](job::HarvestOrchard&) {},
                   [&](job::NoKind&) {},
               },
               job.kind);
    // Done after the visit because it works on the whole job and visits its kind again. If one of
    // three gatherers is stale, the other two are cancelled as well and a transit list of {12, 5}
    // becomes {0, 0}.
    if (gather_lost_worker) {
        // The amounts on the way are one total for all workers: once a worker
        // left without delivering, the bookings start again from nothing.
        job_release_reservations(ctx, job);
        // The get can't fail: the flag is set only in the gathering branch above. Zeroing comes
        // after the cancels, so it has the last word on `transit`.
        auto& gather = std::get<job::GatherRawMaterials>(job.kind);
        std::fill(gather.transit.begin(), gather.transit.end(), 0);
    }
}

// Cancels the orders of the workers still recorded on the job and empties those records; the two
// orchard kinds are left as they are. When a job is being removed it is already out of the
// registry, so a queued change that names it finds nothing in apply_change and is dropped.
void job_release_reservations(TownContext& ctx, Job& job) {
    std::visit(core::Overloaded{
                   [&](job::GatherRawMaterials& j) { release_set(ctx, job, j.citizens); },
                   [&](job::BuildStructure& j) { release_set(ctx, job, j.citizens); },
                   [&](job::ClearArea& j) {
                       // Runs until both maps are empty, taking citizens from `assigned` first.
                       // With assigned {0: 4} and keyed {12: 4, 13: 6}, citizen 4 is cancelled
                       // once and leaves both maps, then citizen 6 is taken from `keyed`.
                       while (!j.assigned.empty() || !j.keyed.empty()) {
                           const CitizenIndex c =
                               !j.assigned.empty() ? j.assigned.begin()->second : j.keyed.begin()->second;
                           cancel_citizen_order(ctx, c, &job);
                           std::erase_if(j.assigned, [c](const auto& e) { return e.second == c; });
                           std::erase_if(j.keyed, [c](const auto& e) { return e.second == c; });
                       }
                   },
                   [&](job::Pickup&) {
                       auto it = ctx.town.piles.find(job.entity);
                       if (it == ctx.town.piles.end() || it->second.state != 1) return;
                       // The claimer is copied, as the entry behind `it` may be gone once the
                       // cancel returns.
                       if (const auto claimer = it->second.claimer) cancel_citizen_order(ctx, *claimer, &job);
                       // The cancel may have reshaped the pile map: look again.
                       if (auto again = ctx.town.piles.find(job.entity); again != ctx.town.piles.end()) {
                           again->second.claimer.reset();
                           again->second.state = 0;
                       }
                   },
                   [&](job::ConsumeProduce& j) { release_slots(ctx, job, j.citizens); },
                   [&](job::LocationWork& j) { release_single(ctx, job, j.citizen); },
                   [&](job::BuildRoad& j) { release_single(ctx, job, j.builder); },
                   [&](job::HerbalistWork& j) { release_set(ctx, job, j.citizens); },
                   [&](job::ForesterWork& j) { release_set(ctx, job, j.citizens); },
                   [&](job::HuntWork& j) { release_set(ctx, job, j.citizens); },
                   [&](job::TendArea& j) { release_set(ctx, job, j.citizens); },
                   [&](job::PastureWork& j) { release_set(ctx, job, j.citizens); },
                   [&](job::ClearStorage& j) { release_set(ctx, job, j.citizens); },
                   [&](job::FireWork& j) { release_set(ctx, job, j.citizens); },
                   [&](job::PlantArea& j) { release_claim_map(ctx, job, j.keyed, j.cells); },
                   [&](job::HarvestArea& j) { release_claim_map(ctx, job, j.keyed, j.cells); },
                   [&](job::TradeWork& j) { release_orders(ctx, job, j.orders); },
                   [&](job::MarketWork& j) { release_orders(ctx, job, j.orders); },
                   [&](job::FishingWork& j) { release_slots(ctx, job, j.citizens); },
                   [&](job::PlantOrchard&) {},
                   [&](job::HarvestOrchard&) {},
                   [&](job::NoKind&) {},
               },
               job.kind);
}

}  // namespace hm::game
