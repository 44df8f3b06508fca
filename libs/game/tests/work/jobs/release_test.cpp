// Letting a job's workers go: stale workers by kind, and the gathering job
// that starts its bookings again.
#include <gtest/gtest.h>

#include "job_town.hpp"
#include "hm/game/work/jobs/release.hpp"

namespace hm::game {
namespace {

using test::give_order;
using test::task;
using testkit::TownKit;

// Checks how a job gives up its workers, on hand-built jobs in a small town. job_release_workers
// looks at each claimer's order and drops the claims of those not on the job, leaving the orders
// alone except for a gathering job, which restarts as a whole. collect_stale_claims applies the
// same test to a bare claim map. job_release_reservations skips that test: it cancels every
// claimer, and tasks cut short on other jobs end up in the context's job_changes.
constexpr JobId kJob = 5;

// The idle citizen does have an order, but for job kJob + 1, so its claims on kJob are stale by
// job id and not for want of work. The kit must stay the first member, since the citizens'
// initializers use it.
struct Workers {
    TownKit kit = TownKit::small();
    CitizenIndex busy = kit.add_citizen(2, 2);
    CitizenIndex idle = kit.add_citizen(3, 3);
    Workers() {
        give_order(kit, busy, task(kJob, 0));
        give_order(kit, idle, task(kJob + 1, 0));
    }
};

TEST(JobReleaseWorkers, DropsOnlyWorkersWithoutATaskOfTheJob) {
    Workers w;
    const auto b = w.busy;
    const auto i = w.idle;
    TownContext ctx = w.kit.context();
    struct Case {
        JobKind before;
        JobKind after;
    };
    // Each kind frees a claim in its own way. Maps and lists lose the entry, while ConsumeProduce
    // and FishingWork clear the slot's flag and leave the citizen in it. The freed slot's value
    // becomes 1 in PlantArea and HarvestArea but 0 in PlantOrchard: {1, 1} with slot 1 stale gives
    // {1, 0}. HarvestOrchard keeps even the idle worker's claim.
    const Case cases[] = {
        {job::BuildStructure{{1}, {b, i}, 0, 0}, job::BuildStructure{{1}, {b}, 0, 0}},
        {job::ClearArea{{}, {{1, b}, {2, i}}, {{7, i}}, 0, 0, 0}, job::ClearArea{{}, {{1, b}}, {}, 0, 0, 0}},
        {job::ConsumeProduce{{{true, b}, {true, i}}, {}, 0, 0}, job::ConsumeProduce{{{true, b}, {false, i}}, {}, 0, 0}},
        {job::LocationWork{i}, job::LocationWork{}},
        {job::BuildRoad{b, {}, 0, 0, 0, 0, 0}, job::BuildRoad{b, {}, 0, 0, 0, 0, 0}},
        {job::PlantArea{{}, {0, 0}, {{0, b}, {1, i}}}, job::PlantArea{{}, {0, 1}, {{0, b}}}},
        {job::HarvestArea{{0, 0}, {{0, i}}}, job::HarvestArea{{1, 0}, {}}},
        {job::PlantOrchard{{}, {1, 1}, {{1, i}}}, job::PlantOrchard{{}, {1, 0}, {}}},
        {job::HarvestOrchard{{1}, {{0, i}}}, job::HarvestOrchard{{1}, {{0, i}}}},
        {job::TradeWork{{{b, {0, 1}}, {i, {0, 2}}}}, job::TradeWork{{{b, {0, 1}}}}},
        {job::MarketWork{{{i, {}}}}, job::MarketWork{}},
        {job::FishingWork{{{true, i}}, {0}, 0}, job::FishingWork{{{false, i}}, {0}, 0}},
        {job::FireWork{{b, i}}, job::FireWork{{b}}},
    };
    for (const Case& c : cases) {
        Job j;
        j.id = kJob;
        j.kind = c.before;
        job_release_workers(ctx, j);
        EXPECT_EQ(j.kind, c.after) << "kind " << c.before.index();
    }
    // Nobody's order was touched.
    EXPECT_EQ(w.kit.town().agents.character_records[i].actions.levels.size(), 1u);
    // One context serves the whole loop, so this covers every kind above.
    EXPECT_TRUE(ctx.job_changes.empty());
}

// A claim stays only while a level of the claimer's order starts with the
// job's task; a task behind another action of its level does not count.
TEST(CollectStaleClaims, SlotsWhoseClaimerNoLongerCarriesOutTheJob) {
    Workers w;
    const CitizenIndex behind = w.kit.add_citizen(4, 4);
    const CitizenIndex unordered = w.kit.add_citizen(5, 5);
    auto& stack = w.kit.town().agents.character_records[behind].actions;
    std::vector<ActionEntry> level;
    level.push_back(ActionEntry{action::ShowTool{3}, true});
    level.push_back(ActionEntry{task(kJob, 0), false});
    stack.levels.push_back(std::move(level));
    // The busy worker holds two slots, 8 and 9, because the result lists slots and not citizens,
    // in the map's ascending key order.
    const std::map<std::int32_t, CitizenIndex> claims{{9, w.busy}, {2, w.idle}, {4, behind}, {7, unordered},
                                                      {8, w.busy}};
    const auto& characters = w.kit.town().agents.character_records;
    EXPECT_EQ(collect_stale_claims(claims, characters, kJob), (std::vector<std::int32_t>{2, 4, 7}));
    // Seen from the other job, the idle worker's slot 2 is the valid one and both of the busy
    // worker's slots are stale.
    EXPECT_EQ(collect_stale_claims(claims, characters, kJob + 1), (std::vector<std::int32_t>{4, 7, 8, 9}));
    EXPECT_TRUE(collect_stale_claims({}, characters, kJob).empty());
}

// A clearer is kept while a level of its order starts with the job's task: a
// task behind another action of its level lets the clearer go, from both of
// the job's claim maps.
TEST(JobReleaseWorkers, AClearerWhoseTaskIsNotFirstInItsLevelIsLetGo) {
    Workers w;
    const CitizenIndex behind = w.kit.add_citizen(4, 4);
    std::vector<ActionEntry> level;
    level.push_back(ActionEntry{action::ShowTool{3}, true});
    level.push_back(ActionEntry{task(kJob, 0), false});
    w.kit.town().agents.character_records[behind].actions.levels.push_back(std::move(level));
    TownContext ctx = w.kit.context();
    Job j;
    j.id = kJob;
    // Each map pairs a valid claim with a stale one, so clearing a whole map would fail as surely
    // as skipping it.
    j.kind = job::ClearArea{{}, {{1, w.busy}, {3, behind}}, {{7, behind}, {8, w.busy}}, 0, 0, 0};
    job_release_workers(ctx, j);
    EXPECT_EQ(j.kind, (JobKind{job::ClearArea{{}, {{1, w.busy}}, {{8, w.busy}}, 0, 0, 0}}));
    EXPECT_EQ(w.kit.town().agents.character_records[behind].actions.levels.size(), 1u);
}

TEST(JobReleaseWorkers, StalePickupClaimIsCleared) {
    Workers w;
    const auto wood = w.kit.add_material("wood");
    const EntityId pile = w.kit.place_pile(wood, 3, 6, 6);
    TownContext ctx = w.kit.context();
    Job j;
    j.id = kJob;
    j.kind = job::Pickup{};
    j.entity = pile;
    // A pickup's claim lives on the pile, which the job names by its entity, so both claimer and
    // state are set again for each pass. The busy claimer keeps state 1; the idle one is cleared
    // and state falls to 0.
    for (const CitizenIndex claimer : {w.busy, w.idle}) {
        Pile& p = w.kit.town().piles.at(pile);
        p.claimer = claimer;
        p.state = 1;
        job_release_workers(ctx, j);
        EXPECT_EQ(p.claimer.has_value(), claimer == w.busy);
        EXPECT_EQ(p.state, claimer == w.busy ? 1u : 0u);
    }
}

TEST(JobReleaseWorkers, GatheringJobThatLostAWorkerLetsAllGo) {
    for (const bool stale : {false, true}) {
        Workers w;
        TownContext ctx = w.kit.context();
        Job j;
        j.id = kJob;
        // One stale worker is enough to empty the whole set. The transit counts {4, 5} drop to
        // zero, as nobody is left to bring those goods, while the stored {1, 2} stay.
        j.kind = job::GatherRawMaterials{{1, 2}, {4, 5}, stale ? JobWorkerSet{w.busy, w.idle} : JobWorkerSet{w.busy}};
        const Job before = j;
        job_release_workers(ctx, j);
        if (!stale) {
            EXPECT_EQ(j, before);
            continue;
        }
        const auto& g = std::get<job::GatherRawMaterials>(j.kind);
        EXPECT_TRUE(g.citizens.empty());
        EXPECT_EQ(g.transit, (std::vector<std::int32_t>{0, 0}));
        EXPECT_EQ(g.stored, (std::vector<std::int32_t>{1, 2}));
        // The busy worker's task was valid, yet its order is cancelled too, unlike in the other
        // kinds.
        EXPECT_TRUE(w.kit.town().agents.character_records[w.busy].actions.levels.empty());
        // The idle worker's own order (for another job) runs on.
        EXPECT_EQ(w.kit.town().agents.character_records[w.idle].actions.levels.size(), 1u);
    }
}

TEST(JobReleaseReservations, EveryWorkerIsCancelledAndLeaves) {
    Workers w;
    TownContext ctx = w.kit.context();
    Job j;
    j.id = kJob;
    // The busy worker claims two slots and the idle one's order is for another job, yet all three
    // values go from 0 to 1 and both orders end.
    j.kind = job::PlantArea{{}, {0, 0, 0}, {{0, w.busy}, {1, w.busy}, {2, w.idle}}};
    job_release_reservations(ctx, j);
    EXPECT_EQ(j.kind, JobKind(job::PlantArea{{}, {1, 1, 1}, {}}));
    EXPECT_TRUE(w.kit.town().agents.character_records[w.busy].actions.levels.empty());
    EXPECT_TRUE(w.kit.town().agents.character_records[w.idle].actions.levels.empty());
    // The idle worker's task on the other job went into the queue.
    ASSERT_EQ(ctx.job_changes.size(), 1u);
    // Only the task on the other job is queued; cancelling the busy worker's task on the released
    // job itself adds no entry.
    EXPECT_EQ(ctx.job_changes[0], (JobChange{w.idle, kJob + 1, 0, 0}));
}

}  // namespace
}  // namespace hm::game
