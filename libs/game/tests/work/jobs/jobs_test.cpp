// The job registry, job removal with everything it releases, and the
// job-change queue, on a test town.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "hm/game/layout/town/level_room.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "job_town.hpp"

namespace hm::game {
namespace {

using test::expect_indices_consistent;
using test::give_order;
using test::make_job;
using test::task;
using testkit::TownKit;

// --- Registry. ---

TEST(JobRegistry, IdsRunFromOneAndWrapBackToOneAfterTheLargest) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    EXPECT_EQ(add_job(r, make_job(job::NoKind{}), 1, 0, 0, ctx), 1);
    EXPECT_EQ(r.next_id, 1);
    r.next_id = kLargestJobId - 1;
    EXPECT_EQ(add_job(r, make_job(job::NoKind{}), 1, 0, 0, ctx), kLargestJobId);
    EXPECT_EQ(r.next_id, 0);
    // Id 1 is still taken by the first job: it is replaced.
    EXPECT_EQ(add_job(r, make_job(job::FireWork{}), 1, 0, 0, ctx), 1);
    EXPECT_TRUE(std::holds_alternative<job::FireWork>(r.works.at(1).kind));
    EXPECT_EQ(r.works.size(), 2u);
    // A counter from a save outside the id range starts again at 1.
    r.next_id = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(add_job(r, make_job(job::NoKind{}), 1, 0, 0, ctx), 1);
    r.next_id = -5;
    EXPECT_EQ(add_job(r, make_job(job::NoKind{}), 1, 0, 0, ctx), 1);
    expect_indices_consistent(r);
}

TEST(JobRegistry, KeptPriorityTakesTheFirstFreeValueAtOrBelow) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, 5, ctx);
    add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, 5, ctx);
    r.next_priority = 40;
    const JobId third = add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, 5, ctx);
    EXPECT_EQ(r.works.at(third).priority, 3);
    EXPECT_EQ(r.next_priority, 40);
    // At the smallest value the search wraps to the largest.
    const JobId a = add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, INT32_MIN, ctx);
    const JobId b = add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, INT32_MIN, ctx);
    EXPECT_EQ(r.works.at(a).priority, INT32_MIN);
    EXPECT_EQ(r.works.at(b).priority, INT32_MAX);
}

TEST(JobRegistry, CounterPriorityThatAKeptJobHoldsStaysNamedByTheOlderJob) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    const JobId kept = add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, 10, ctx);
    r.next_priority = 10;
    const JobId counted = add_job(r, make_job(job::NoKind{}), 1, 0, 0, ctx);
    EXPECT_EQ(r.works.at(counted).priority, 10);
    EXPECT_EQ(r.priorities.at(10), kept);
    EXPECT_EQ(r.next_priority, 11);
    remove_job(r, counted, ctx);
    EXPECT_EQ(r.priorities.at(10), kept);
}

TEST(JobRegistry, CounterWrapsAtTheLargestPriority) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    r.next_priority = INT32_MAX;
    const JobId id = add_job(r, make_job(job::NoKind{}), 1, 0, 0, ctx);
    EXPECT_EQ(r.works.at(id).priority, INT32_MAX);
    EXPECT_EQ(r.next_priority, INT32_MIN);
}

TEST(JobRegistry, MoveToFrontGoesBelowTheSmallestPriority) {
    struct Case {
        std::vector<std::int32_t> others;
        std::int32_t expected;
    };
    const Case cases[] = {{{}, 0}, {{-7, 3}, -8}, {{INT32_MIN}, INT32_MAX}};
    for (const Case& c : cases) {
        TownKit kit = TownKit::small();
        TownContext ctx = kit.context();
        JobRegistry& r = kit.town().jobs;
        const JobId id = add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, 100, ctx);
        r.priorities.clear();  // the job shares its number with no entry of its own
        for (std::int32_t p : c.others) add_job(r, make_job(job::NoKind{}), 1, kKeepPriority, p, ctx);
        job_move_to_front(r, id);
        EXPECT_EQ(r.works.at(id).priority, c.expected);
        EXPECT_EQ(r.priorities.at(c.expected), id);
    }
}

TEST(JobRegistry, MoveBetweenListsAndCategoryMasks) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    const JobId none = add_job(r, make_job(job::NoKind{}, 3), 1, 0, 0, ctx);
    const JobId site = add_job(r, make_job(job::BuildStructure{}, 3), 0x2001, 0, 0, ctx);
    const JobId fire = add_job(r, make_job(job::FireWork{}, 3), 0x4000 | 0x4, 0, 0, ctx);
    for (std::size_t k = 0; k < kJobCategories; ++k) EXPECT_FALSE(r.categories[k].contains(none));
    for (std::size_t k = 0; k < kJobCategories; ++k) EXPECT_EQ(r.categories[k].contains(site), k == 12);
    EXPECT_TRUE(r.categories[13].contains(fire));
    EXPECT_TRUE(r.categories[1].contains(fire));

    // A `from` without a list gets an empty one; the job stays.
    job_move_between_lists(r, site, 9, 4);
    EXPECT_TRUE(r.by_profession.at(9).empty());
    EXPECT_EQ(r.works.at(site).profession, 3u);
    job_move_between_lists(r, site, 3, 4);
    EXPECT_EQ(r.works.at(site).profession, 4u);
    EXPECT_TRUE(r.by_profession.at(4).contains(site));
    EXPECT_FALSE(r.by_profession.at(3).contains(site));
    // Removing the last job of a list keeps the list.
    remove_job(r, site, ctx);
    EXPECT_TRUE(r.by_profession.contains(4));
    EXPECT_TRUE(r.by_profession.at(4).empty());
    EXPECT_TRUE(r.categories[12].empty());
    // Unknown ids change nothing.
    const JobRegistry before = r;
    remove_job(r, 999, ctx);
    job_move_to_front(r, 999);
    job_move_between_lists(r, 999, 3, 4);
    EXPECT_EQ(r, before);
    expect_indices_consistent(r);
}

TEST(JobRegistry, PassAndClockAdvanceOncePerStep) {
    JobRegistry r;
    advance_job_pass(r, 1.0 / 60.0);
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.clock, 16666);
    advance_job_pass(r, std::nan(""));
    EXPECT_EQ(r.clock, 16666);
    advance_job_pass(r, 1e300);
    EXPECT_EQ(r.clock, std::numeric_limits<Micros>::max());
    EXPECT_EQ(r.pass, 3);
}

// A job starts waiting when it is added: in an old town its patience counts
// from then, not from the town's first step.
TEST(JobRegistry, ANewJobWaitsFromTheClockItWasAddedAt) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    advance_job_pass(r, 3600.0);
    const JobId id = add_job(r, make_job(job::NoKind{}), 1, 0, 0, ctx);
    EXPECT_EQ(r.works.at(id).patience_base, 3'600'000'000);
    EXPECT_EQ(r.works.at(id).patience, 0);
}

// A job being filed gets its room once: a build job's point list sized to
// its site keeps its storage, an unsized one gets room for a usual site, and
// a workshop's job keeps one goods list per worker slot for its cycles.
TEST(JobRegistry, AFiledJobGetsTheRoomItsWorkersTakeOnce) {
    job::BuildStructure sized;
    sized.occupied.assign(4, 0);
    const std::uint8_t* points = sized.occupied.data();
    Job build = make_job(std::move(sized));
    reserve_job_room(build);
    EXPECT_EQ(std::get<job::BuildStructure>(build.kind).occupied.data(), points);
    Job fresh = make_job(job::BuildStructure{});
    reserve_job_room(fresh);
    EXPECT_GE(std::get<job::BuildStructure>(fresh.kind).occupied.capacity(), 16u);

    while (take_item_list().capacity() != 0) {
    }
    Job workshop = make_job(job::ConsumeProduce{{{false, 0}, {false, 0}}, {0}, 0, 0});
    reserve_job_room(workshop);
    for (int slot = 0; slot < 2; ++slot) {
        const std::vector<MaterialCount> items = take_item_list({{3, 2}, {4, 1}});
        EXPECT_EQ(items, (std::vector<MaterialCount>{{3, 2}, {4, 1}}));
        EXPECT_GE(items.capacity(), 8u);
    }
    EXPECT_EQ(take_item_list().capacity(), 0u);
}

// --- Removal and what it releases. ---

// What a removal sets off, in the order it happens: the abort of a worker's
// actions (with whether the other job K still lists the worker at that
// moment) and the production inputs that a released cycle hands back.
struct RemovalTrace {
    Town* town = nullptr;
    JobId removed = kNoJob;
    JobId other = kNoJob;
    std::vector<std::string> events;
};
RemovalTrace* g_trace = nullptr;

void recording_play(AnimationLayers& layers, const AnimationSet*, std::uint64_t clip, Micros) {
    AnimationLayer layer;
    layer.clip = clip;
    layers.layers.insert(layers.layers.begin(), layer);
    if (g_trace == nullptr) return;
    const auto& records = g_trace->town->agents.character_records;
    for (CitizenIndex c = 0; c < records.size(); ++c) {
        if (&records[c].animations != &layers) continue;
        const auto& k = std::get<job::ConsumeProduce>(g_trace->town->jobs.works.at(g_trace->other).kind);
        g_trace->events.push_back("abort " + std::to_string(c) + (k.citizens[0].first ? ", K holds it" : ", K free"));
    }
}

void recording_cycle_release(TownContext&, Job& job, std::int32_t) {
    if (g_trace == nullptr) return;
    g_trace->events.push_back(job.id == g_trace->removed ? "own inputs back"
                              : job.id == g_trace->other ? "K inputs back"
                                                         : "inputs of job " + std::to_string(job.id) + " back");
}

// A job that held claims is removed while its active worker a carries out a
// task on it and holds a started production cycle on another job K and a
// booking of 3 logs in a storehouse; its stale worker s does something else.
// Per kind, the table gives what the removal sets off, in order. Every
// cancelling kind goes: order cancel -> action abort (while K still lists a)
// -> the claim on the removed job released at once (a ConsumeProduce job
// hands back its own cycle's inputs here) -> the claim on K queued as a job
// change -> applied once the job is out of the registry (K's inputs back).
// The stale worker is dropped before any order is cancelled, and keeps its
// own order.
struct KindCase {
    const char* name;
    // The job's payload with the active worker a and the stale worker s.
    std::function<JobKind(CitizenIndex a, CitizenIndex s)> payload;
    std::int32_t param;  // of a's task on the job
    std::vector<std::string> events;
};

TEST(JobRemoval, ReleasesWhatEachKindHeldInOrder) {
    constexpr std::uint64_t kAnimal = 77;
    constexpr std::int32_t kStartedCycle = 0x10000 | 0x8000;
    const std::vector<std::string> cancel = {"abort 0, K holds it", "K inputs back"};
    const std::vector<std::string> kept = {};
    const KindCase cases[] = {
        {"GatherRawMaterials", [](auto a, auto s) { return job::GatherRawMaterials{{0}, {5}, {a, s}}; }, 2 << 8, cancel},
        {"BuildStructure", [](auto a, auto s) { return job::BuildStructure{{1, 1}, {a, s}, 0, 0}; }, 0, cancel},
        {"ClearArea", [](auto a, auto s) { return job::ClearArea{{}, {{100, a}, {101, s}}, {{7, a}}, 1, 1, 0}; }, 7, cancel},
        {"Pickup (pile claim cleared)", [](auto, auto) { return job::Pickup{}; }, 0, cancel},
        {"ConsumeProduce", [](auto a, auto s) { return job::ConsumeProduce{{{true, a}, {true, s}}, {0}, 0, 0}; },
         kStartedCycle, {"abort 0, K holds it", "own inputs back", "K inputs back"}},
        {"LocationWork", [](auto a, auto) { return job::LocationWork{a}; }, 0, cancel},
        {"HerbalistWork", [](auto a, auto s) { return job::HerbalistWork{{a, s}, 0}; }, 0, cancel},
        {"ForesterWork", [](auto a, auto s) { return job::ForesterWork{{a, s}, 0}; }, 0, cancel},
        {"HuntWork", [](auto a, auto s) { return job::HuntWork{{a, s}}; }, 0, cancel},
        {"PlantArea", [](auto a, auto s) { return job::PlantArea{{}, {0, 0, 0}, {{0, a}, {1, a}, {2, s}}}; }, 0x10000, cancel},
        {"TendArea", [](auto a, auto s) { return job::TendArea{{a, s}, 0}; }, 0, cancel},
        {"HarvestArea", [](auto a, auto s) { return job::HarvestArea{{0, 0, 0}, {{0, a}, {2, s}}}; }, 0, cancel},
        {"PlantOrchard (no release)", [](auto a, auto s) { return job::PlantOrchard{{}, {1, 1}, {{0, a}, {1, s}}}; }, 0, kept},
        {"HarvestOrchard (no release)", [](auto a, auto s) { return job::HarvestOrchard{{1, 1}, {{0, a}, {1, s}}}; }, 0, kept},
        {"PastureWork (animal freed)", [](auto a, auto s) { return job::PastureWork{{a, s}}; }, static_cast<std::int32_t>(kAnimal), cancel},
        {"ClearStorage", [](auto a, auto s) { return job::ClearStorage{{a, s}}; }, 0, cancel},
        {"FireWork", [](auto a, auto s) { return job::FireWork{{a, s}}; }, 0, cancel},
        {"TradeWork", [](auto a, auto s) { return job::TradeWork{{{a, {0, 3}}, {s, {0, 1}}}}; }, 0, cancel},
        {"BuildRoad", [](auto a, auto) { return job::BuildRoad{a, {}, 12, 2, 0, 0, 0}; }, 12, cancel},
        {"MarketWork", [](auto a, auto s) { return job::MarketWork{{{a, {}}, {s, {}}}}; }, 0, cancel},
        {"FishingWork", [](auto a, auto s) { return job::FishingWork{{{true, a}, {true, s}}, {0}, 0}; }, 0, cancel},
        {"no kind (no release)", [](auto, auto) { return job::NoKind{}; }, 0, kept},
    };
    static_assert(std::size(cases) == std::variant_size_v<JobKind>);

    for (std::size_t kind = 0; kind < std::size(cases); ++kind) {
        const KindCase& c = cases[kind];
        SCOPED_TRACE(c.name);
        TownKit kit = TownKit::small();
        kit.hooks().play_character_animation = &recording_play;
        kit.hooks().release_produce_cycle = &recording_cycle_release;
        const auto wood = kit.add_material("wood");
        const EntityId pile = kit.place_pile(wood, 4, 3, 3);
        const std::uint64_t store = kit.town().sites.at(kit.place_storage(10, 10, 2, 2)).inventory;
        kit.town().inventories.at(store).items = {{wood, 8, 3}};
        const CitizenIndex a = kit.add_citizen(2, 2);
        const CitizenIndex s = kit.add_citizen(5, 5);
        ASSERT_EQ(a, 0u);
        kit.town().characters.animals[kAnimal].state = 0x11;
        TownContext ctx = kit.context();
        JobRegistry& r = kit.town().jobs;

        const JobId other = add_job(r, make_job(job::ConsumeProduce{{{true, a}}, {0}, 0, 0}, 2), 1, 0, 0, ctx);
        const bool pickup = std::holds_alternative<job::Pickup>(c.payload(a, s));
        Job j = make_job(c.payload(a, s), 3, pickup ? pile : 0);
        ASSERT_EQ(j.kind.index(), kind);
        const JobId id = add_job(r, std::move(j), 0x2001, 0, 0, ctx);
        if (pickup) {
            kit.town().piles.at(pile).claimer = a;
            kit.town().piles.at(pile).state = 1;
        }
        give_order(kit, a, task(other, kStartedCycle), action::PerformWork{.clip = 13, .duration = 100},
                   action::PickupStoredRawMaterial{.storage = static_cast<std::int64_t>(store), .items = {{wood, 3}}},
                   task(id, c.param));
        give_order(kit, s, action::PlayAnimation{.clip = 2, .duration = 100});

        RemovalTrace trace{&kit.town(), id, other, {}};
        g_trace = &trace;
        remove_job(r, id, ctx);
        g_trace = nullptr;
        EXPECT_EQ(trace.events, c.events);

        // The job is gone from every index; the queue is drained.
        EXPECT_FALSE(r.works.contains(id));
        EXPECT_TRUE(r.categories[12].empty());
        EXPECT_TRUE(r.by_profession.at(3).empty());
        EXPECT_TRUE(ctx.job_changes.empty());
        expect_indices_consistent(r);
        EXPECT_EQ(kit.town().agents.character_records[s].actions.levels.size(), 1u);

        const bool cancelled = !c.events.empty();
        const auto& a_stack = kit.town().agents.character_records[a].actions;
        const auto& k = std::get<job::ConsumeProduce>(r.works.at(other).kind);
        EXPECT_EQ(a_stack.levels.size(), cancelled ? 0u : 4u);
        EXPECT_TRUE(a_stack.released_claims.empty());
        EXPECT_EQ(k.citizens[0].first, !cancelled);
        // The booking in the storehouse comes back with the abort.
        EXPECT_EQ(kit.town().inventories.at(store).items[0].reserved, cancelled ? 0 : 3);
        if (cancelled) {
            EXPECT_EQ(kit.town().agents.character_records[a].animations.layers.front().clip, 0u);
        }
        // Claims held outside the job are given back at once.
        const Pile& p = kit.town().piles.at(pile);
        EXPECT_FALSE(p.claimer.has_value());
        EXPECT_EQ(p.state, 0u);
        EXPECT_EQ(kit.town().characters.animals.at(kAnimal).state, kind == 14 ? 0x01 : 0x11);
    }
}

TEST(JobRemoval, WrappedIdReleasesTheJobItReplaces) {
    TownKit kit = TownKit::small();
    const CitizenIndex a = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    const JobId old = add_job(r, make_job(job::FireWork{{a}}, 3), 0x4000, 0, 0, ctx);
    ASSERT_EQ(old, 1);
    const JobId trade = add_job(r, make_job(job::TradeWork{{{a, {0, 2}}}}, 2), 1, 0, 0, ctx);
    give_order(kit, a, task(trade, 0), task(old, 0));
    r.next_id = kLargestJobId - 1;
    EXPECT_EQ(add_job(r, make_job(job::NoKind{}, 5), 1, 0, 0, ctx), kLargestJobId);

    const JobId fresh = add_job(r, make_job(job::NoKind{}, 5), 1, 0, 0, ctx);
    EXPECT_EQ(fresh, 1);
    // The replaced job's worker was let go and its other claim settled.
    EXPECT_TRUE(kit.town().agents.character_records[a].actions.levels.empty());
    EXPECT_TRUE(std::get<job::TradeWork>(r.works.at(trade).kind).orders.empty());
    // Nothing of the old job stays behind under the reused id.
    EXPECT_TRUE(std::holds_alternative<job::NoKind>(r.works.at(1).kind));
    EXPECT_TRUE(r.categories[13].empty());
    EXPECT_TRUE(r.by_profession.at(3).empty());
    EXPECT_EQ(r.works.size(), 3u);
    EXPECT_EQ(r.priorities.size(), 3u);
    EXPECT_TRUE(ctx.job_changes.empty());
    expect_indices_consistent(r);
}

// --- The job-change queue. ---

TEST(JobQueue, ChangesApplyInOrderAndGoneJobsAreDropped) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    const JobId gather = add_job(r, make_job(job::GatherRawMaterials{{0, 0}, {9, 4}, {1, 2}}), 1, 0, 0, ctx);
    ctx.job_changes = {
        {1, gather, (3 << 8) | 0, kChangeTaskDone},     // 3 delivered of requirement 0
        {2, gather, (4 << 8) | 1, kChangeReleaseClaim}, // 4 of requirement 1 no longer on the way
        {2, gather, (-1 << 8) | 9, kChangeTaskDone},    // requirement outside the lists
        {1, 4242, 0, kChangeTaskDone},                  // no such job
    };
    apply_job_queue_changes(r, ctx);
    const auto& g = std::get<job::GatherRawMaterials>(r.works.at(gather).kind);
    EXPECT_EQ(g.stored, (std::vector<std::int32_t>{3, 0}));
    EXPECT_EQ(g.transit, (std::vector<std::int32_t>{6, 0}));
    EXPECT_TRUE(g.citizens.empty());
    EXPECT_TRUE(ctx.job_changes.empty());
}

TEST(JobQueue, FinishedTaskSettlesWhatItsSlotNames) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    const CitizenIndex d = kit.add_citizen(3, 3);
    const auto wood = kit.add_material("wood");
    const EntityId pile = kit.place_pile(wood, 2, 4, 4);
    kit.town().piles.at(pile).claimer = c;
    kit.town().piles.at(pile).state = 1;
    TownContext ctx = kit.context();
    const std::vector<std::uint8_t> wide_field(70002, 0);
    struct Case {
        JobKind before;
        std::int32_t slot;
        JobKind after;
    };
    const Case cases[] = {
        {job::BuildStructure{{1, 1}, {c, d}, 0, 0}, 0, job::BuildStructure{{0, 1}, {d}, 0, 0}},
        {job::ClearArea{{}, {{1, c}, {2, d}}, {{7, c}, {8, c}}, 0, 0, 0}, 8, job::ClearArea{{}, {{2, d}}, {{7, c}}, 0, 0, 0}},
        {job::ConsumeProduce{{{true, c}, {true, d}}, {0, 0}, 4, 0}, 0x10000 | 0x8000 | (1 << 8) | 1,
         job::ConsumeProduce{{{true, c}, {false, d}}, {0, 2}, 5, 0}},
        {job::ConsumeProduce{{{true, c}}, {0}, 4, 0}, 0x7F, job::ConsumeProduce{{{true, c}}, {0}, 4, 0}},
        {job::LocationWork{c}, 0, job::LocationWork{}},
        {job::PlantArea{{}, {0, 0, 0}, {{0, c}, {1, c}, {2, d}}}, 0x10000, job::PlantArea{{}, {0, 0, 0}, {{2, d}}}},
        // Slots past 65,535 do not fit the halves of the slot value: the
        // harvester's own slots go by their whole indices, the others' stay.
        {job::HarvestArea{wide_field, {{70000, c}, {70001, c}, {70000 & 0xFFFF, d}}}, (70000 & 0xFFFF) | (70001 << 16),
         job::HarvestArea{wide_field, {{70000 & 0xFFFF, d}}}},
        {job::PlantOrchard{{}, {1, 1}, {{1, c}}}, 1, job::PlantOrchard{{}, {1, 0}, {}}},
        {job::HarvestOrchard{{1, 1}, {{1, c}}}, 1, job::HarvestOrchard{{1, 1}, {}}},
        {job::TradeWork{{{c, {1, 2}}}}, 0, job::TradeWork{}},
        {job::FishingWork{{{true, c}, {true, d}}, {0, 0}, 0}, 0x8000 | (1 << 4) | 1,
         job::FishingWork{{{true, c}, {false, d}}, {0, 2}, 0}},
        {job::PastureWork{{c, d}}, 0, job::PastureWork{{d}}},
        {job::NoKind{}, 1, job::NoKind{}},
    };
    for (const Case& k : cases) {
        Job j;
        j.kind = k.before;
        EXPECT_FALSE(job_release_worker(ctx, j, c, k.slot));
        EXPECT_EQ(j.kind, k.after) << "kind " << k.before.index();
    }
    Job pickup;
    pickup.kind = job::Pickup{};
    pickup.entity = pile;
    EXPECT_FALSE(job_release_worker(ctx, pickup, c, 0));
    EXPECT_FALSE(kit.town().piles.at(pile).claimer.has_value());
    EXPECT_EQ(kit.town().piles.at(pile).state, 2u);
}

TEST(JobQueue, FinishedRoadIsRemovedOthersKeepTheJobWithoutBuilder) {
    for (const std::int32_t value : {1, 0, 2}) {
        TownKit kit = TownKit::small();
        const CitizenIndex a = kit.add_citizen(2, 2);
        TownContext ctx = kit.context();
        JobRegistry& r = kit.town().jobs;
        const JobId road = add_job(r, make_job(job::BuildRoad{a, {}, 40, 2, 0, 0, 0}, 1), 8192, 0, 0, ctx);
        release_worker_now(r, road, a, value, ctx);
        if (value == 1) {
            EXPECT_FALSE(r.works.contains(road));
            EXPECT_TRUE(r.categories[12].empty());
        } else {
            ASSERT_TRUE(r.works.contains(road));
            EXPECT_FALSE(std::get<job::BuildRoad>(r.works.at(road).kind).builder.has_value());
        }
        expect_indices_consistent(r);
    }
}

// A cancelled order can carry a finished task that was not yet reported: the
// removal of one job then settles it, which finishes and removes another.
TEST(JobQueue, RemovalCascadesIntoTheJobsItsWorkersFinished) {
    TownKit kit = TownKit::small();
    const CitizenIndex a = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    const JobId road = add_job(r, make_job(job::BuildRoad{a, {}, 40, 2, 0, 0, 0}, 1), 8192, 0, 0, ctx);
    const JobId other = add_job(r, make_job(job::HuntWork{{a}}, 1), 1, 0, 0, ctx);
    const JobId fire = add_job(r, make_job(job::FireWork{{a}}, 1), 0x4000, 0, 0, ctx);
    kit.town().agents.character_records[a].actions.released_claims.push_back(
        ComponentMessage{.message = 0, .value_38 = road, .value_3c = 1, .component_type = 7});
    give_order(kit, a, task(other, 0), task(fire, 0));
    remove_job(r, fire, ctx);
    EXPECT_FALSE(r.works.contains(fire));
    EXPECT_FALSE(r.works.contains(road));
    EXPECT_TRUE(std::get<job::HuntWork>(r.works.at(other).kind).citizens.empty());
    EXPECT_TRUE(ctx.job_changes.empty());
    expect_indices_consistent(r);
}

TEST(JobQueue, LongQueueIsSettledWithoutDeepCalls) {
    TownKit kit = TownKit::small();
    const CitizenIndex a = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    constexpr int kRoads = 20000;
    for (int i = 0; i < kRoads; ++i) {
        const JobId id = add_job(r, make_job(job::BuildRoad{a, {}, i, 2, 0, 0, 0}, 1), 8192, 0, 0, ctx);
        ctx.job_changes.push_back({a, id, 1, kChangeTaskDone});
        ctx.job_changes.push_back({a, id, 0, kChangeReleaseClaim});
    }
    apply_job_queue_changes(r, ctx);
    EXPECT_TRUE(r.works.empty());
    EXPECT_TRUE(r.priorities.empty());
    EXPECT_TRUE(r.categories[12].empty());
    EXPECT_TRUE(ctx.job_changes.empty());
}

// A release hook that queues the release of the next job of a chain, so the
// queue nests as deep as the chain is long.
struct Chain {
    JobId last = 0;
    std::vector<JobId> released;
};
Chain* g_chain = nullptr;

void chained_cycle_release(TownContext& ctx, Job& job, std::int32_t p) {
    g_chain->released.push_back(job.id);
    if (job.id < g_chain->last) ctx.job_changes.push_back({0, job.id + 1, p, kChangeReleaseClaim});
}

// Each release queues the next one a hundred thousand times over: the queue
// settles them all, each before the next change of the batch that led to it,
// without running out of stack.
TEST(JobQueue, ChainOfReleasesEachQueuingTheNextIsSettledInOrder) {
    constexpr JobId kChain = 100000;
    TownKit kit = TownKit::small();
    kit.add_citizen(2, 2);
    kit.hooks().release_produce_cycle = &chained_cycle_release;
    TownContext ctx = kit.context();
    JobRegistry& r = kit.town().jobs;
    for (JobId i = 0; i <= kChain; ++i) add_job(r, make_job(job::ConsumeProduce{{{true, 0}}, {0}, 0, 0}), 1, 0, 0, ctx);
    Chain chain{kChain, {}};
    g_chain = &chain;
    constexpr std::int32_t kStartedCycle = 0x10000 | 0x8000;
    ctx.job_changes = {{0, 1, kStartedCycle, kChangeReleaseClaim}, {0, kChain + 1, kStartedCycle, kChangeReleaseClaim}};
    apply_job_queue_changes(r, ctx);
    g_chain = nullptr;
    ASSERT_EQ(chain.released.size(), static_cast<std::size_t>(kChain) + 1);
    for (JobId i = 0; i <= kChain; ++i) ASSERT_EQ(chain.released[static_cast<std::size_t>(i)], i + 1);
    EXPECT_TRUE(ctx.job_changes.empty());
    for (const auto& [id, job] : r.works) EXPECT_FALSE(std::get<job::ConsumeProduce>(job.kind).citizens[0].first);
}

}  // namespace
}  // namespace hm::game
