// Orders: cancelling, claim release, assignment and the builders' steps.
#include <gtest/gtest.h>

#include "../../work/jobs/job_town.hpp"
#include "../delivery/stack_steps.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {
namespace {

using test::give_order;
using test::task;
using testkit::TownKit;

// Hands out the stack inside the town's record, not a copy, so a reference taken once also shows
// what later calls do to it.
const ActionStack& stack_of(TownKit& kit, CitizenIndex c) { return kit.town().agents.character_records[c].actions; }

// The thresholds are 32-bit words, so the factor goes in as the float's bit pattern; a plain
// conversion would store 2.0f as the integer 2 instead of 0x40000000. Once a context exists, the
// tests write ctx.thresholds instead.
void set_work_factor(TownKit& kit, float factor) { kit.town().thresholds[21] = std::bit_cast<std::uint32_t>(factor); }

// The job passed to the cancel is treated apart from the others: its claim is undone inside the
// call, while claims on other jobs become entries in ctx.job_changes. The stack ends empty either
// way.
TEST(CancelCitizenOrder, ReleasesTheCallersJobAtOnceAndQueuesTheRest) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    Job own;
    own.id = 4;
    own.kind = job::BuildStructure{{1, 1, 1}, {c}, 0, 0};
    give_order(kit, c, task(9, 77), task(-1, 5), task(own.id, 2));
    // A finished task whose report was not delivered yet.
    kit.town().agents.character_records[c].actions.released_claims.push_back(
        ComponentMessage{.message = 0, .value_38 = 11, .value_3c = 3, .component_type = 7});

    cancel_citizen_order(ctx, c, &own);
    EXPECT_TRUE(stack_of(kit, c).levels.empty());
    EXPECT_TRUE(stack_of(kit, c).released_claims.empty());
    // Parameter 2 names the slot, so {1, 1, 1} becomes {1, 1, 0}, and the citizen also leaves the
    // worker list.
    EXPECT_EQ(own.kind, JobKind(job::BuildStructure{{1, 1, 0}, {}, 0, 0}));
    // The undelivered report comes first and ends in 1; the aborted claim follows and ends in 0.
    // The report's value_38 and value_3c, 11 and 3, take the places of job id and parameter. The
    // task with id -1 belongs to no job and leaves no entry.
    const std::vector<JobChange> queued = {{c, 11, 3, 1}, {c, 9, 77, 0}};
    EXPECT_EQ(ctx.job_changes, queued);
}

// An aborted removal of a natural resource gives the resource back to the
// clearing rules; it is no job's claim and queues no job change.
TEST(CancelCitizenOrder, ReleasedResourceClaimLeavesTheClearingSet) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    kit.town().clearing.entities = {5, 6};
    TownContext ctx = kit.context();
    give_order(kit, c, task(9, 4), action::RemoveNaturalResource{.entity = 5}, action::ShowTool{1});
    // With no job passed there is nothing to release on the spot, so the claim on job 9 has to be
    // queued.
    cancel_citizen_order(ctx, c, nullptr);
    EXPECT_EQ(kit.town().clearing.entities, (std::set<EntityId>{6}));
    EXPECT_EQ(ctx.job_changes, (std::vector<JobChange>{{c, 9, 4, 0}}));
}

// Cancelling and pushing both need a living citizen; without one they leave the stack as it is. A
// caller therefore can't count on an empty stack after a cancel.
TEST(CancelCitizenOrder, CitizenWithoutCharacterKeepsItsOrder) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    kit.town().citizens[c].alive = false;
    TownContext ctx = kit.context();
    give_order(kit, c, task(3, 0));
    cancel_citizen_order(ctx, c, nullptr);
    EXPECT_EQ(stack_of(kit, c).levels.size(), 1u);
    EXPECT_TRUE(ctx.job_changes.empty());
    push_citizen_action(ctx, c, action::ShowTool{1});
    EXPECT_EQ(stack_of(kit, c).levels.size(), 1u);
}

// What the parameter means depends on the job's kind. Each row gives a job, a parameter and the
// job expected after citizen c lets go; d is a second worker who shows whether a release goes by
// citizen or by slot.
TEST(ReleaseJobClaim, ReleasesByKind) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    const CitizenIndex d = kit.add_citizen(3, 3);
    kit.town().characters.animals[6].state = 0x13;
    TownContext ctx = kit.context();
    struct Case {
        JobKind before;
        std::int32_t p;
        JobKind after;
    };
    // Gathering packs entry 1 and amount 2, so 5 drops to 3; entry 4 doesn't exist, so only the
    // worker goes. Building with -1 likewise frees no slot. Clearing drops both of c's entries in
    // one map but only key 7 in the other. Producing frees the worker slot by index, even one held
    // by d, and sets the named entry of the second list to 2. Harvesting an area finds the cell by
    // its holder: the parameter is 0, yet cell 2 is set to 1. An orchard slot goes back to 0 when
    // planting, to 1 when harvesting.
    const Case cases[] = {
        {job::GatherRawMaterials{{0, 0}, {5, 5}, {c, d}}, (2 << 8) | 1, job::GatherRawMaterials{{0, 0}, {5, 3}, {d}}},
        {job::GatherRawMaterials{{0}, {5}, {c}}, (2 << 8) | 4, job::GatherRawMaterials{{0}, {5}, {}}},
        {job::BuildStructure{{1, 1}, {c}, 0, 0}, 1, job::BuildStructure{{1, 0}, {}, 0, 0}},
        {job::BuildStructure{{1, 1}, {c}, 0, 0}, -1, job::BuildStructure{{1, 1}, {}, 0, 0}},
        {job::ClearArea{{}, {{1, c}, {2, d}, {3, c}}, {{7, c}, {8, c}}, 0, 0, 0}, 7,
         job::ClearArea{{}, {{2, d}}, {{8, c}}, 0, 0, 0}},
        {job::ConsumeProduce{{{true, c}, {true, d}}, {0, 0}, 0, 0}, 0x8000 | (1 << 8) | 1,
         job::ConsumeProduce{{{true, c}, {false, d}}, {0, 2}, 0, 0}},
        {job::LocationWork{c}, 0, job::LocationWork{}},
        {job::BuildRoad{c, {}, 0, 0, 0, 0, 0}, 0, job::BuildRoad{}},
        {job::HarvestArea{{0, 0, 0}, {{0, d}, {2, c}}}, 0, job::HarvestArea{{0, 0, 1}, {{0, d}}}},
        {job::PlantOrchard{{}, {1, 1}, {{1, c}}}, 1, job::PlantOrchard{{}, {1, 0}, {}}},
        {job::HarvestOrchard{{0, 0}, {{1, c}}}, 1, job::HarvestOrchard{{0, 1}, {}}},
        {job::PastureWork{{c, d}}, 6, job::PastureWork{{d}}},
        {job::TradeWork{{{c, {1, 2}}, {d, {1, 3}}}}, 0, job::TradeWork{{{d, {1, 3}}}}},
        {job::MarketWork{{{c, {{1, 2}}}}}, 0, job::MarketWork{}},
        {job::FishingWork{{{true, c}, {true, d}}, {0, 0}, 0}, 0x8000 | (1 << 4), job::FishingWork{{{false, c}, {true, d}}, {0, 2}, 0}},
        {job::FishingWork{{{true, c}}, {0}, 0}, 0x8000 | (5 << 4) | 3, job::FishingWork{{{true, c}}, {0}, 0}},
        {job::NoKind{}, 0, job::NoKind{}},
    };
    for (const Case& k : cases) {
        // A new job per row keeps the rows apart. The town is shared by them, so a change to it
        // lasts until the check after the loop.
        Job j;
        j.id = 1;
        j.kind = k.before;
        release_job_claim(ctx, j, c, k.p);
        EXPECT_EQ(j.kind, k.after) << "kind " << k.before.index() << " parameter " << k.p;
    }
    // The pasture row's parameter 6 names this animal: the release clears bit 0x10 of its state,
    // 0x13 to 0x03, and keeps the other bits.
    EXPECT_EQ(kit.town().characters.animals.at(6).state, 0x03);
}

// A planting order packs its two slots into the halves of one parameter;
// slots from 65,536 on do not fit. The release goes by the claim map's whole
// slot indices instead, so it frees the planter's own slots and no others.
TEST(ReleaseJobClaim, FieldSlotsPast65536AreReleasedWhole) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    const CitizenIndex other = kit.add_citizen(3, 3);
    TownContext ctx = kit.context();
    // Too big for 16 bits: 70,000 - 65,536 = 4,464, so the low halves of the two slots read 4,464
    // and 4,465.
    constexpr std::int32_t s = 70000;
    job::PlantArea field;
    field.cells.assign(70010, 0);
    // The other citizen holds exactly the two slots that the cut-off numbers name. A release that
    // unpacked the parameter would take these away and leave the planter's own claims behind.
    field.keyed = {{s, c}, {s + 1, c}, {s & 0xFFFF, other}, {(s + 1) & 0xFFFF, other}};
    Job j;
    j.id = 1;
    j.kind = field;
    const std::int32_t packed = (s & 0xFFFF) | ((s + 1) << 16);
    release_job_claim(ctx, j, c, packed);
    const auto& after = std::get<job::PlantArea>(j.kind);
    EXPECT_EQ(after.keyed, (std::map<std::int32_t, CitizenIndex>{{s & 0xFFFF, other}, {(s + 1) & 0xFFFF, other}}));
    EXPECT_EQ(after.cells[s], 1);
    EXPECT_EQ(after.cells[s + 1], 1);
    EXPECT_EQ(after.cells[s & 0xFFFF], 0);
}

// The log of the hook below. A free function has no object to write to, so the calls go to one
// static list; it outlives a single check and must be cleared before each use.
std::vector<std::pair<JobId, std::int32_t>>& cycle_releases() {
    static std::vector<std::pair<JobId, std::int32_t>> calls;
    return calls;
}
void record_cycle_release(TownContext&, Job& job, std::int32_t p) { cycle_releases().emplace_back(job.id, p); }

// A worker who gives up a production cycle that had taken its inputs hands
// them back through the production rule, whether the claim is released at
// once or when its order is aborted; other cycles have nothing to
// give back.
TEST(ReleaseJobClaim, StartedProductionCycleGivesItsInputsBack) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    kit.hooks().release_produce_cycle = &record_cycle_release;
    TownContext ctx = kit.context();
    Job j;
    j.id = 6;
    j.kind = job::ConsumeProduce{{{true, c}}, {1}, 0, 0};
    struct Case {
        std::int32_t p;
        bool released;
    };
    // The bits 0x8000 and 0x10000 have to be set together. One alone, or neither, must not reach
    // the hook, or inputs would be handed back that the cycle does not hold.
    for (const Case& k : {Case{0x10000 | 0x8000, true}, Case{0x10000, false}, Case{0x8000, false}, Case{0, false}}) {
        cycle_releases().clear();
        release_job_claim(ctx, j, c, k.p);
        const std::vector<std::pair<JobId, std::int32_t>> want =
            k.released ? std::vector<std::pair<JobId, std::int32_t>>{{6, k.p}}
                       : std::vector<std::pair<JobId, std::int32_t>>{};
        EXPECT_EQ(cycle_releases(), want) << std::hex << k.p;
    }

    // Through an aborted order.
    cycle_releases().clear();
    // 0x18000 is 0x10000 | 0x8000, the one combination that gives inputs back. Passing the job to
    // the cancel makes the release happen inside the call; with nullptr it would only be queued
    // and the log would stay empty.
    give_order(kit, c, task(j.id, 0x18000));
    cancel_citizen_order(ctx, c, &j);
    EXPECT_EQ(cycle_releases(), (std::vector<std::pair<JobId, std::int32_t>>{{6, 0x18000}}));
}

TEST(CitizenAssignWork, MarksTheCitizen) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2, {.profession = 3});
    auto& records = kit.town().agents.citizen_records;
    records[c].supply_activity = 9;
    Job forest;
    forest.id = 8;
    forest.profession = 3;
    forest.kind = job::ForesterWork{{c, c + 1}, 12};
    // Taking the job changes the job as well: c leaves the forester's list and the number after it
    // falls from 12 to 0, while the other worker stays.
    citizen_assign_work(records, c, forest);
    EXPECT_EQ(records[c].job, 8);
    EXPECT_EQ(records[c].health_events, bits_of(HealthEvent::Active));
    EXPECT_EQ(records[c].flags, 0x20000u);
    EXPECT_EQ(records[c].supply_activity, 0);
    EXPECT_EQ(forest.kind, JobKind(job::ForesterWork{{c + 1}, 0}));

    // The forest job asks for profession 3, the citizen's own, and set flag 0x20000. Clearing it
    // first makes the next check speak for the second call alone, where neither argument is 3.
    records[c].flags = 0;
    citizen_assign_work_id(records, c, 2, 9);
    EXPECT_EQ(records[c].flags, 0u);

    Job produce;
    produce.id = 10;
    produce.kind = job::ConsumeProduce{{{false, 0}, {false, 0}}, {}, 0, 0};
    claim_produce_slot(records, produce, c, 1);
    // There are two slots, so index 7 is out of range; it is ignored and the list does not grow.
    claim_produce_slot(records, produce, c, 7);
    EXPECT_EQ(std::get<job::ConsumeProduce>(produce.kind).citizens,
              (std::vector<WorkerSlot>{{false, 0}, {true, c}}));
}

TEST(OrderBuilders, ConstructionWorkStepsAndToolLessDuration) {
    TownKit kit = TownKit::small();
    const auto house = kit.building("house", 2, 2);
    const EntityId site = kit.place(house, 8, 8);
    const CitizenIndex c = kit.add_citizen(2, 2);
    set_work_factor(kit, 2.0f);
    TownContext ctx = kit.context();
    Job j;
    j.id = 3;
    j.kind = job::BuildStructure{{1}, {c}, 0, 1};
    // The old order holds slot 0 of the very job the new order is for, and a claim on job 12. The
    // builder cancels it first, so it has one claim to undo at once and one to queue.
    give_order(kit, c, task(j.id, 0), task(12, 4));

    order_construction_work(ctx, c, j, site, kit.centre_of(7, 7), 0);
    const ActionStack& s = stack_of(kit, c);
    // The old order's claim on this job went back at once; the other queued.
    EXPECT_EQ(std::get<job::BuildStructure>(j.kind).occupied, std::vector<std::uint8_t>{0});
    EXPECT_EQ(ctx.job_changes, (std::vector<JobChange>{{c, 12, 4, 0}}));
    // Show the tool, walk, work, change the tool, send the message, complete the task. The
    // completion runs last, so an order cut short still holds the claim that a cancel has to
    // release.
    EXPECT_EQ(run_order(s), (std::vector<std::uint8_t>{7, 0, 2, 7, 3, 8}));
    // Levels are stored with the last to run first. With six of them levels[3] is step 6 - 1 - 3 =
    // 2, the work; levels[1] is the message and levels[4] the walk.
    const auto& work = std::get<action::PerformWork>(s.levels[3].front().action);
    EXPECT_EQ(work.duration, 6'000'000);
    EXPECT_TRUE(work.use_tool);
    const auto& message = std::get<action::SendComponentMessage>(s.levels[1].front().action).message;
    EXPECT_EQ(message.component_type, kComponentDestroy);
    EXPECT_EQ(message.entity, site);
    const auto& move = std::get<std::unique_ptr<action::MoveTo>>(s.levels[4].front().action);
    EXPECT_EQ(move->flags, 0xE1F);
    EXPECT_EQ(move->path_index, -1);
    // The walking speed is drawn at random around 1, so only its range, a tenth either way, is
    // checked.
    EXPECT_GE(move->speed_factor, 0.9f);
    EXPECT_LE(move->speed_factor, 1.1f);
    ASSERT_EQ(s.on_empty.size(), 1u);
    EXPECT_EQ(std::get<action::SendComponentMessage>(s.on_empty[0].action).message, ComponentMessage{});
}

TEST(OrderBuilders, WorkDurationsWithAndWithoutTools) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    set_work_factor(kit, 1.0f);
    TownContext ctx = kit.context();
    // The same span twice, as whole microseconds and as float seconds. With tools the whole number
    // is used as it stands. Without, the float is multiplied by the factor: the nearest float to
    // 2.099999 is about 2.09999895, which cut to whole microseconds gives 2,099,998, one less even
    // at factor 1.
    const WorkTime timed{2'099'999, 2.099999f};
    EXPECT_EQ(order_work_duration(ctx, c, timed), 2'099'998);
    kit.town().agents.citizen_records[c].tool_uses = 1;
    EXPECT_EQ(order_work_duration(ctx, c, timed), 2'099'999);
    kit.town().agents.citizen_records[c].tool_uses = 0;
    // Converting NaN or infinity to an integer is undefined in C++, so both need an answer of
    // their own: NaN gives 0, infinity the largest Micros.
    ctx.thresholds[21] = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(order_work_duration(ctx, c, timed), 0);
    ctx.thresholds[21] = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
    EXPECT_EQ(order_work_duration(ctx, c, timed), std::numeric_limits<Micros>::max());
}

// One citizen gets these orders one after the other. A new order replaces the last, so run_order
// shows the steps of one builder alone.
TEST(OrderBuilders, StepsOfEveryBuilder) {
    TownKit kit = TownKit::small();
    const auto house = kit.building("house", 1, 1);
    const EntityId e = kit.place(house, 9, 9);
    const CitizenIndex c = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    Job j;
    j.id = 5;
    j.entity = e;
    const Vec3 at = kit.centre_of(3, 3);
    using K = std::vector<std::uint8_t>;

    order_short_work(ctx, c, j, 1);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{1, 8}));
    order_timed_work(ctx, c, j, 0, at, 40, e, ComponentMessage{.message = 3}, 2);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{7, 0, 2, 15, 7, 3, 8}));
    // Without an entity and a message, the message step 3 drops out before the completion; the
    // other steps stay the same.
    order_timed_work(ctx, c, j, 0, at, 40, std::nullopt, std::nullopt, 2);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{7, 0, 2, 15, 7, 8}));
    // Fishing completes its task before the last tool change, so 8 is not the final step here as
    // it is for the other builders in this test.
    order_fishing(ctx, c, j, at, 90.0f, 0, 1.0f, 40, 3);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{7, 0, 2, 12, 3, 8, 7}));
    order_build_road(ctx, c, j, at, 40);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{7, 0, 2, 7, 4, 8}));
    EXPECT_EQ(std::get<action::CompleteTask>(stack_of(kit, c).levels.front().front().action).param, 40);
    order_tend(ctx, c, j, at, kit.centre_of(4, 3), ComponentMessage{.message = 2});
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{7, 0, 2, 3, 7, 8}));
    // Each listed cell adds a pair 15, 3, so two cells give two pairs between the work and the
    // tool change. An empty list adds none, and the order still ends with the completion.
    order_crop_field_work(ctx, c, j, e, true, 0, at, {{40, 1}, {41, 2}}, 9);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{7, 0, 2, 15, 3, 15, 3, 7, 8}));
    order_crop_field_work(ctx, c, j, e, false, 0, at, {}, 9);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{7, 0, 2, 7, 8}));
    order_orchard_work(ctx, c, j, e, at, true, 0, true, 1.0f, 40, 6);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{0, 2, 12, 3, 8}));
    order_orchard_work(ctx, c, j, e, at, true, 0, false, 1.0f, 40, 6);
    EXPECT_EQ(run_order(stack_of(kit, c)), (K{0, 2, 3, 8}));

    // Without a position the hunter waits beside the hunt, in one level.
    order_hunt(ctx, c, j, e, std::nullopt);
    // run_order looks only at the front of each level, so it would show the 2 and hide the 13 that
    // shares its level. The levels are read one by one for that reason.
    const ActionStack& hunt = stack_of(kit, c);
    ASSERT_EQ(hunt.levels.size(), 2u);
    ASSERT_EQ(hunt.levels[1].size(), 2u);
    EXPECT_EQ(action_kind(hunt.levels[1][0].action), 2);
    EXPECT_EQ(action_kind(hunt.levels[1][1].action), 13);
    EXPECT_EQ(action_kind(hunt.levels[0][0].action), 8);
}

// The clearing job's levelling order: what runs, how long the work takes
// with and without tools, and that an abort gives the claimed cell back.
TEST(OrderBuilders, LevelCellFromTheJobStepTable) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    set_work_factor(kit, 1.5f);
    TownContext ctx = kit.context();
    const JobStepTable table = work_job_steps();
    ASSERT_NE(table.order_level_cell, nullptr);
    const std::int32_t cell = kit.cell(5, 6);
    const Vec3 stand = kit.centre_of(5, 6);
    Job j;
    j.id = 12;
    j.kind = job::ClearArea{{}, {}, {{cell, c}}, 0, 1, 0};

    struct Case {
        std::int32_t tool_uses;
        Micros work;
    };
    // With tools left the work takes 4,000,000; without, the factor 1.5 makes it 6,000,000. A
    // negative count is treated like 0, as no tools.
    for (const Case& k : {Case{3, 4'000'000}, Case{0, 6'000'000}, Case{-2, 6'000'000}}) {
        kit.town().agents.citizen_records[c].tool_uses = k.tool_uses;
        table.order_level_cell(ctx, c, j, stand, cell);
        const ActionStack& s = stack_of(kit, c);
        EXPECT_EQ(run_order(s), (std::vector<std::uint8_t>{7, 0, 2, 7, 4, 8}));
        // Counts from the step that runs first, so top(k) is the k-th kind in the list above:
        // top(4) is the 4 and top(5) the 8.
        const auto top = [&](std::size_t from_top) -> const CharacterAction& {
            return s.levels[s.levels.size() - 1 - from_top].front().action;
        };
        EXPECT_EQ(std::get<action::ShowTool>(top(0)).tool, 1);
        const auto& move = std::get<std::unique_ptr<action::MoveTo>>(top(1));
        EXPECT_EQ(move->target, stand);
        EXPECT_EQ(move->walk_clip, 2);
        const auto& work = std::get<action::PerformWork>(top(2));
        EXPECT_EQ(work.duration, k.work) << "tool uses " << k.tool_uses;
        EXPECT_EQ(work.clip, 10);
        EXPECT_TRUE(work.use_tool);
        EXPECT_EQ(std::get<action::CompleteRoad>(top(4)), (action::CompleteRoad{cell, 2, 0}));
        EXPECT_EQ(std::get<action::CompleteTask>(top(5)), (action::CompleteTask{12, cell}));
    }

    // Aborted, the order hands the cell back to the job's claimed cells.
    std::get<job::ClearArea>(j.kind).keyed = {{cell, c}, {cell + 1, c + 1}};
    // The claims were set afresh after the loop, so the result does not depend on what the
    // replaced orders released. The second cell, held by another citizen, must survive.
    cancel_citizen_order(ctx, c, &j);
    EXPECT_EQ(std::get<job::ClearArea>(j.kind).keyed, (std::map<std::int32_t, CitizenIndex>{{cell + 1, c + 1}}));
}

TEST(OrderBuilders, FireOrderDrawsNothing) {
    TownKit kit = TownKit::small();
    const auto house = kit.building("house", 1, 1);
    const EntityId burning = kit.place(house, 9, 9);
    const CitizenIndex c = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    Job j;
    j.id = 5;
    // Copied before the order is given, so it stays where the generator would be if nothing were
    // drawn. Equal next numbers then show that the order took none.
    core::Mt19937 copy = kit.rng();
    order_fight_fire(ctx, c, j, kit.centre_of(1, 1), kit.centre_of(0, 1), kit.centre_of(8, 9), burning);
    EXPECT_EQ(core::rand_next_u32(copy), core::rand_next_u32(kit.rng()));
    const ActionStack& s = stack_of(kit, c);
    EXPECT_EQ(run_order(s), (std::vector<std::uint8_t>{0, 2, 7, 2, 0, 2, 3, 8, 7, 2}));
    const auto& walk = std::get<std::unique_ptr<action::MoveTo>>(s.levels.back().front().action);
    EXPECT_EQ(walk->speed_factor, 3.5f);
    // Water lies west of the stand: the facing turns toward it.
    EXPECT_NEAR(std::get<action::PerformWork>(s.levels[s.levels.size() - 2].front().action).facing, 90.0f, 1e-3);
}

TEST(Orders, LoadedStackAndClonedActions) {
    std::vector<ActionEntry> saved;
    saved.push_back({action::ShowTool{1}, true});
    saved.push_back({action::ShowTool{2}, false});
    saved.push_back({action::ShowTool{3}, true});
    // Each saved entry becomes a level of its own, in saved order. The last one saved, tool 3, is
    // therefore at the back and runs first, and its started flag survives loading.
    const ActionStack s = wrap_loaded_orders(std::move(saved));
    ASSERT_EQ(s.levels.size(), 3u);
    EXPECT_EQ(std::get<action::ShowTool>(s.levels.back().front().action).tool, 3);
    EXPECT_TRUE(s.levels.back().front().started);
    std::vector<CharacterAction> list;
    list.emplace_back(action::ShowTool{4});
    list.emplace_back(action::CompleteTask{1, 2});
    const auto entries = clone_action_list(std::move(list));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].started || entries[1].started);
    CharacterRecord character;
    // Appending needs a level to append to; with none, the action is dropped and no level is made.
    append_to_action_level(character, action::ShowTool{1});
    EXPECT_TRUE(character.actions.levels.empty());
}

}  // namespace
}  // namespace hm::game
