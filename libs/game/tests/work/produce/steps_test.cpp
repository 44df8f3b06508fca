// The production kinds' job steps on small towns: workshops, activity
// locations, fields and orchards, fishing docks, trading posts, markets and
// fire stations.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/production/fishing/fishing.hpp"
#include "production_town.hpp"

namespace hm::game {
namespace {

using test::draws_taken;
using test::ProductionKit;
using test::recorder;
using test::run_kinds;
using test::Workshop;
using testkit::TownKit;

// The table is built once and shared by the tests: the general work steps first, then the
// production kinds added to the same copy. It is handed out const, so no test can change what a
// later one runs.
const JobStepTable& steps() {
    static const JobStepTable t = [] {
        JobStepTable table = work_job_steps();
        add_production_job_steps(table);
        return table;
    }();
    return t;
}

// Runs one step with a context of its own, which ends with the call. Anything the step leaves in
// that context, such as jobs to rerun or a parked produce request, is lost here, so tests that
// check those build their context themselves.
JobStepResult step(TownKit& kit, Job& job, CitizenIndex c) {
    TownContext ctx = kit.context();
    return run_job_step(steps(), ctx, job, c, 0);
}

// --- Workshops. ---

TEST(ConsumeProduceStep, StopRules) {
    // The last three fields are what must hold after the step: its result, the workplace's stopped
    // flag and the part's done mark. Stopping and finishing are separate: a reached limit stops
    // the workplace, a reached target finishes the job, and one row has both.
    struct Case {
        const char* name;
        std::int32_t target;
        std::int32_t produced;
        std::int32_t category;
        bool limit_20_reached;
        JobStepResult want;
        bool stopped;  // workplace bit 4
        bool done;
    };
    // A target of -1 never finishes the job: 5 made leaves done at 0. A target of 0 is met with
    // nothing made, and 2 of 3 is not yet enough. Category 30 lies past the entries in use and
    // falls back to entry 20, so it stops only when that entry is at its limit.
    const Case cases[] = {
        {"target 0 stops at once", 0, 0, 0, false, JobStepResult::Exhausted, false, true},
        {"target reached while limited", 2, 2, 30, true, JobStepResult::Exhausted, true, true},
        {"category 30 reads entry 20", -1, 5, 30, true, JobStepResult::Exhausted, true, false},
        {"below limit and target", 3, 2, 30, false, JobStepResult::Assigned, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workshop w;
        SiteTemplate& st = w.kit.town().site_templates[w.site_template];
        st.consume_produce->target = c.target;
        st.consume_produce->recipes[0].category = c.category;
        w.site().consume_produce->produced = c.produced;
        // The machine has to stand in a known state for the request to show: finishing asks for
        // state 14 through `pending`, while a workshop that goes on leaves `pending` at -1.
        w.site().machine = StateMachine{.kinds = {MachineKind::Production},
                                        .index = 0,
                                        .state = 13,
                                        .state_index = machine_state_position(MachineKind::Production, 13)};
        // Both numbers are 5, so the entry is exactly at its limit, which already counts as
        // reached. The kit otherwise starts each entry at {0, 1000}, far from it.
        if (c.limit_20_reached) w.kit.town().production_limits[20] = {5, 5};
        Workplace& wp = w.kit.town().professions.workplaces.at(w.host);
        // The stopped flag starts as the opposite of what the row expects, so the step has to
        // write it both ways, setting it at the limit and clearing it below. Waiting starts set
        // because a refusal must clear it.
        wp.flags = bits_of(WorkplaceFlag::Waiting) | (c.stopped ? 0 : bits_of(WorkplaceFlag::Stopped));
        // Each row has its wood at hand. The last row gets work from this same stock, so the
        // refusals in the others come from the stop rules and not from missing input.
        w.kit.stock(w.site().inventory, w.wood, 2);
        std::get<job::ConsumeProduce>(w.job.kind).cycles = 2;
        EXPECT_EQ(step(w.kit, w.job, w.worker), c.want);
        EXPECT_EQ((wp.flags & bits_of(WorkplaceFlag::Stopped)) != 0, c.stopped);
        EXPECT_EQ(w.site().consume_produce->done, c.done ? 1 : 0);
        EXPECT_EQ(w.site().machine.pending, c.done ? 14 : -1);
        if (c.want == JobStepResult::Exhausted) {
            EXPECT_EQ(wp.flags & bits_of(WorkplaceFlag::Waiting), 0u);
        }
    }
}

// Both worker slots are held by citizens 5 and 6, yet the refusal still costs one raw value. The
// town's generator is shared, so testing the slots before that draw would shift the random values
// that follow.
TEST(ConsumeProduceStep, AllSlotsTakenAfterOneDraw) {
    Workshop w;
    auto& produce = std::get<job::ConsumeProduce>(w.job.kind);
    produce.citizens = {{true, 5}, {true, 6}};
    const std::size_t before = draws_taken(w.kit);
    EXPECT_EQ(step(w.kit, w.job, w.worker), JobStepResult::Exhausted);
    EXPECT_EQ(draws_taken(w.kit), before + 1);
}

// Both kinds of haul are possible at the start: 4 stone that recipe 0 cannot use lie in the
// workshop, and the 2 wood it needs lie in the storage. The first worker must take the stone and
// leave the wood unreserved.
TEST(ConsumeProduceStep, LeftoversGoOutBeforeInputsComeIn) {
    Workshop w;
    const EntityId store = w.kit.place_storage(12, 12, 1, 1);
    const std::uint64_t store_inv = w.kit.town().sites.at(store).inventory;
    w.kit.stock(store_inv, w.wood, 5);
    w.kit.stock(w.site().inventory, w.stone, 4);  // recipe 0 does not use stone
    ASSERT_EQ(step(w.kit, w.job, w.worker), JobStepResult::Assigned);
    // As much as the worker carries (3), from the workshop to the storage.
    EXPECT_EQ(w.inventory().items[0].reserved, 3);
    // No wood is reserved in the same step: one step gives the worker one errand, and clearing out
    // wins.
    EXPECT_EQ(w.kit.town().inventories[store_inv].items[0].reserved, 0);
    const auto* drop = test::find_action<action::DropOffRawMaterial>(w.kit, w.worker);
    ASSERT_NE(drop, nullptr);
    // `storage` names an inventory index and not the site's entity, hence the comparison with
    // `store_inv`.
    EXPECT_EQ(drop->storage, static_cast<std::int64_t>(store_inv));
    EXPECT_EQ(w.kit.town().agents.citizen_records[w.worker].job, 7);
    const auto& slots = std::get<job::ConsumeProduce>(w.job.kind).citizens;
    // The worker must hold exactly one slot. Counting over the slots keeps the test from depending
    // on which of the two was given out.
    EXPECT_EQ(std::count(slots.begin(), slots.end(), WorkerSlot{true, w.worker}), 1);

    // With the stone gone, the missing wood is fetched.
    w.inventory().items.clear();
    // A second citizen is used because the first still holds a slot and a queued errand. He
    // reserves 3 of the 5 wood, as much as he carries, and not just the 2 that recipe 0 lists.
    const CitizenIndex second = w.kit.add_citizen(9, 9, {.capacity = 3});
    ASSERT_EQ(step(w.kit, w.job, second), JobStepResult::Assigned);
    EXPECT_EQ(w.kit.town().inventories[store_inv].items[0].reserved, 3);
    EXPECT_EQ(test::find_action<action::DropOffRawMaterial>(w.kit, second)->storage,
              static_cast<std::int64_t>(w.site().inventory));
}

// In `points`, 0 is free, 1 is taken by a running cycle and 2 is blocked by a pile. The step looks
// at blocked points again, finds point 0 clear, drops `full` since no point is in use, and then
// takes point 0 for the new cycle: {2, 0} becomes {0, 0} and then {1, 0}.
TEST(ConsumeProduceStep, InputsAtHandAndAFreePointStartACycle) {
    Workshop w;
    w.kit.stock(w.site().inventory, w.wood, 2);
    auto& produce = std::get<job::ConsumeProduce>(w.job.kind);
    produce.cycles = 2;
    produce.points = {2, 0};  // point 0 was blocked, and nothing lies there now
    produce.full = 1;
    ASSERT_EQ(step(w.kit, w.job, w.worker), JobStepResult::Assigned);
    EXPECT_EQ(produce.full, 0);
    EXPECT_EQ(produce.points, (std::vector<std::uint8_t>{1, 0}));
    const auto* create = test::find_action<action::CreateRawMaterial>(w.kit, w.worker);
    ASSERT_NE(create, nullptr);
    // Output slot 0 in map terms: the 2 × 2 building at (4, 4) has its centre at (5, 5), and the
    // slot's offset of (0, -2) leads to cell (5, 3).
    EXPECT_EQ(create->cell, w.kit.cell(5, 3));
}

// When no cycle can start, the step gives the worker nothing to do. It parks a produce request in
// the context, marks the workshop full and returns RunPendingFirst, so that the jobs that clear
// the output can run before it is asked again.
TEST(ConsumeProduceStep, ABusyWorkshopHandsOverThePilesOnItsPoints) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> points;
        std::uint8_t full;
        bool pile_on_point_1;
        std::vector<JobId> rerun;
        bool found;
    };
    // In the last row point 1 is free and the parked request says so, but `full` was already set
    // and holds until no point is taken. Without that row, a workshop that filled up could seem to
    // resume as soon as the first point came free.
    const Case cases[] = {
        {"no free point, nothing lying", {1, 1}, 0, false, {42}, false},
        {"a pile lies on a taken point", {1, 2}, 0, true, {42, 55}, false},
        {"full stays set while a point is taken", {1, 0}, 1, false, {42}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workshop w;
        w.kit.stock(w.site().inventory, w.wood, 2);
        auto& produce = std::get<job::ConsumeProduce>(w.job.kind);
        produce.points = c.points;
        produce.full = c.full;
        // Output slot 1 is offset by (-2, 0) from the centre (5, 5), which is cell (3, 5). The
        // pile is entered in the ground map at that cell as well, and its pickup job 55 is the one
        // the step has to hand over.
        if (c.pile_on_point_1) {
            const EntityId pile = w.kit.place_pile(w.plank_material, 2, 3, 5);  // output slot 1
            w.kit.town().piles.at(pile).pickup_job = 55;
            w.kit.town().town_map.ground_cells[static_cast<std::size_t>(w.kit.cell(3, 5))] = {1, pile};
        }
        TownContext ctx = w.kit.context();
        // Job 42 was already waiting in the list. The workshop appends to it, so 42 stays in front
        // of the pile's 55; a fishing dock replaces the list instead.
        ctx.rerun_jobs = {42};
        EXPECT_EQ(run_job_step(steps(), ctx, w.job, w.worker, 0), JobStepResult::RunPendingFirst);
        EXPECT_EQ(ctx.rerun_jobs, c.rerun);
        EXPECT_FALSE(ctx.rerun_pending);
        ASSERT_TRUE(ctx.pending_produce.has_value());
        const ProduceRequest parked = parked_produce_request(*ctx.pending_produce);
        EXPECT_EQ(parked.found, c.found);
        EXPECT_EQ(ctx.pending_produce->entity, w.host);
        EXPECT_EQ(produce.full, 1);
        // The worker's queue stays empty: a parked request must not leave him with half a task.
        EXPECT_TRUE(w.kit.town().agents.character_records[w.worker].actions.levels.empty());
    }
}

// --- Activity locations. ---

TEST(LocationWorkStep, NearestSpotOfTheLocation) {
    ProductionKit p;
    const CitizenIndex c = p.kit.add_citizen(8, 8);
    // The recorder is filled only after the kit exists, because building a ProductionKit replaces
    // the whole recorder with a fresh one; answers set earlier would be lost. From cell (8, 8) the
    // squared distances are 32, 5 and 5, so the last two spots tie and the one listed first, (9,
    // 10), is chosen.
    recorder().spots = {p.kit.centre_of(12, 12), p.kit.centre_of(9, 10), p.kit.centre_of(10, 9)};
    // For this kind of job `entity` is the index of a location. The fake knows location 0 only and
    // answers nothing for any other index, which is what the job with entity 4 runs into below.
    Job job{.kind = job::LocationWork{}, .entity = 0, .id = 3};
    const std::size_t before = draws_taken(p.kit);
    ASSERT_EQ(step(p.kit, job, c), JobStepResult::Assigned);
    EXPECT_EQ(draws_taken(p.kit), before + 1);
    EXPECT_EQ(std::get<job::LocationWork>(job.kind).citizen, c);
    using namespace test;
    EXPECT_EQ(run_kinds(p.kit, c), (std::vector<std::size_t>{kMove, kWork, kComplete}));
    EXPECT_EQ((*find_action<std::unique_ptr<action::MoveTo>>(p.kit, c))->target, p.kit.centre_of(9, 10));
    EXPECT_EQ(find_action<action::PerformWork>(p.kit, c)->duration, 1'000'000);
    // Taken: no second worker; a location past the list: nothing.
    EXPECT_EQ(step(p.kit, job, c), JobStepResult::Exhausted);
    Job other{.kind = job::LocationWork{}, .entity = 4};
    EXPECT_EQ(step(p.kit, other, c), JobStepResult::Skip);
}

// --- Fields and orchards. ---

struct Field : ProductionKit {
    EntityId field = 0;
    CitizenIndex farmer = 0;
    // Lays `cells` empty slots in a row from (2, 12) eastwards, so slot i lies at (2 + i, 12). The
    // site admits 3 workers, the number the limit tests count against.
    Field(std::size_t cells, bool orchard = false) {
        const std::uint64_t st = kit.workplace("field", 4, 1, 0, 3);
        // The kind must be set before the site is placed: the loop below reaches into the site's
        // crop field or orchard without creating it.
        kit.town().site_templates[st].has_crop_field = !orchard;
        kit.town().site_templates[st].has_orchard = orchard;
        field = kit.place_site(st, 2, 12);
        for (std::size_t i = 0; i < cells; ++i) {
            const auto c = kit.cell(2 + static_cast<std::int32_t>(i), 12);
            if (orchard) kit.town().sites.at(field).orchard->trees.push_back({c, 0, std::nullopt});
            else kit.town().sites.at(field).crop_field->cells.push_back({c, 0, std::nullopt});
        }
        farmer = kit.add_citizen(4, 9);
    }
};

TEST(TendAreaStep, RandomCellOfTheField) {
    Field f(0);
    Job job{.kind = job::TendArea{}, .entity = f.field, .id = 4};
    std::size_t before = draws_taken(f.kit);
    EXPECT_EQ(step(f.kit, job, f.farmer), JobStepResult::Skip);  // empty: rand_below(0) draws nothing
    EXPECT_EQ(draws_taken(f.kit), before);

    Field g(3);
    Job tend{.kind = job::TendArea{}, .entity = g.field, .id = 4};
    // The count is taken again because `g` has a town and a generator of its own; the value from
    // `f` says nothing about it.
    before = draws_taken(g.kit);
    ASSERT_EQ(step(g.kit, tend, g.farmer), JobStepResult::Assigned);
    EXPECT_EQ(draws_taken(g.kit), before + 2);  // the cell and the walking speed
    EXPECT_EQ(std::get<job::TendArea>(tend.kind).citizens, JobWorkerSet{g.farmer});
    const auto* send = test::find_action<action::SendComponentMessage>(g.kit, g.farmer);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->message.component_type, 13);
    EXPECT_EQ(send->message.message, 1);
    EXPECT_EQ(send->message.entity, g.field);
    // Only the range is checked, 0 to 2 for three cells, so the test does not depend on which cell
    // the seed picks.
    EXPECT_LT(send->message.value_38, 3);
}

// The step refuses only when the set is already larger than the limit. With limit 3 a set of 3
// still lets the farmer in, which makes 4, and the next call finds 4 and refuses.
TEST(TendAreaStep, WorkerLimitLetsTheSetReachTheLimitPlusOne) {
    Field f(3);
    Job job{.kind = job::TendArea{.citizens = {90, 91, 92}}, .entity = f.field};
    EXPECT_EQ(step(f.kit, job, f.farmer), JobStepResult::Assigned);  // 3 workers, limit 3
    EXPECT_EQ(step(f.kit, job, f.farmer), JobStepResult::Exhausted);
}

// The step only passes an orchard on. Skip is set as the fake's answer and must come back
// unchanged, and the single recorded call shows that no field work happened beside it.
TEST(TendAreaStep, AnOrchardIsTendedByItsOwnStep) {
    Field f(2, true);
    recorder().orchard_result = JobStepResult::Skip;
    Job job{.kind = job::TendArea{}, .entity = f.field};
    EXPECT_EQ(step(f.kit, job, f.farmer), JobStepResult::Skip);
    EXPECT_EQ(recorder().calls, std::vector<std::string>{"tend_orchard"});
}

TEST(PlantAreaStep, PlantsNeighboursInPairs) {
    // `packed` is the parameter of the closing action: the first slot in the low 16 bits, its
    // partner in the high ones. Without a partner the high half holds the number of slots, which
    // is no valid slot. For three slots, 0 with partner 1 gives 65536, and 2 alone gives 2 | (3 <<
    // 16) = 196610.
    struct Turn {
        JobStepResult want;
        std::int32_t packed;
        std::map<std::int32_t, CitizenIndex> keyed;
        bool marks;
    };
    Field f(3);
    const CitizenIndex a = f.farmer;
    const CitizenIndex b = f.kit.add_citizen(5, 9);
    // A 1 in `cells` is a slot still to be planted. It drops to 0 as soon as the slot is handed
    // out, while `keyed` remembers who is planting it until he is done.
    Job job{.kind = job::PlantArea{.description = std::nullopt, .cells = {1, 1, 1}}, .entity = f.field, .id = 9};
    auto& plant = std::get<job::PlantArea>(job.kind);
    const Turn turns[] = {
        {JobStepResult::Assigned, 0 | (1 << 16), {{0, a}, {1, a}}, false},
        {JobStepResult::Assigned, 2 | (3 << 16), {{0, a}, {1, a}, {2, b}}, false},  // the last slot has no partner
        {JobStepResult::Exhausted, 0, {{0, a}, {1, a}, {2, b}}, false},             // planters still at work
    };
    const CitizenIndex who[] = {a, b, a};
    for (std::size_t i = 0; i < std::size(turns); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(step(f.kit, job, who[i]), turns[i].want);
        if (turns[i].want == JobStepResult::Assigned) {
            EXPECT_EQ(test::find_action<action::CompleteTask>(f.kit, who[i])->param, turns[i].packed);
        }
        EXPECT_EQ(plant.keyed, turns[i].keyed);
        EXPECT_EQ(recorder().calls.size(), turns[i].marks ? 1u : 0u);
    }
    EXPECT_EQ(plant.cells, (std::vector<std::uint8_t>{0, 0, 0}));
    // Stands in for both planters finishing. Only with no slot left and nobody keyed does the step
    // mark the field as planted; the turn before had no slots left either, but must not mark it
    // while planters were out.
    plant.keyed.clear();
    EXPECT_EQ(step(f.kit, job, a), JobStepResult::Exhausted);
    EXPECT_EQ(recorder().calls, std::vector<std::string>{"mark_field_planted"});
}

// Slot 1 still reads 1 but is keyed to citizen 77, so the farmer gets slot 0 alone. The high half
// is then 2, the number of slots, and slot 1 keeps its mark because it was not handed out here.
TEST(PlantAreaStep, AClaimedPartnerIsLeftOut) {
    Field f(2);
    Job job{.kind = job::PlantArea{.cells = {1, 1}, .keyed = {{1, 77}}}, .entity = f.field};
    ASSERT_EQ(step(f.kit, job, f.farmer), JobStepResult::Assigned);
    EXPECT_EQ(test::find_action<action::CompleteTask>(f.kit, f.farmer)->param, 0 | (2 << 16));
    EXPECT_EQ(std::get<job::PlantArea>(job.kind).cells, (std::vector<std::uint8_t>{0, 1}));
}

TEST(PlantOrchardStep, NeedsATreeDescription) {
    Field f(2, true);
    f.kit.town().sites.at(f.field).orchard->trees[0].state = 1;  // slot 0 holds a tree
    // The template exists before the first call, so that refusal comes from the missing
    // description alone. The description is matched to the template by its name, so the two
    // strings must agree.
    const std::uint64_t tree = f.kit.natural("apple");
    Job job{.kind = job::PlantOrchard{.cells = {0, 0}}, .entity = f.field, .id = 12};
    EXPECT_EQ(step(f.kit, job, f.farmer), JobStepResult::Exhausted);
    std::get<job::PlantOrchard>(job.kind).description = "apple";
    ASSERT_EQ(step(f.kit, job, f.farmer), JobStepResult::Assigned);
    const auto& plant = std::get<job::PlantOrchard>(job.kind);
    // The marks run the other way from a field's: an orchard slot goes from 0 to 1 when it is
    // handed out. Slot 0 stays 0 although it is passed over, because its tree already stands
    // there.
    EXPECT_EQ(plant.cells, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(plant.keyed, (std::map<std::int32_t, CitizenIndex>{{1, f.farmer}}));
    const auto* create = test::find_action<action::CreateNaturalResource>(f.kit, f.farmer);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->template_index, tree);
    EXPECT_EQ(create->cell, f.kit.cell(3, 12));
    EXPECT_EQ(recorder().calls.front(), "orchard_tree_state");
}

// --- Fishing. ---

// A dock on the shore at (8, 8) with two fisher places (standing on (9, 9))
// and two dock points on (9, 7) and (10, 7); the water (shallow, kind 7)
// lies from column 10 east; the job's cell is (12, 8).
struct Dock : ProductionKit {
    std::uint64_t fish = 0, fish_pile = 0, site_template = 0;
    EntityId dock = 0;
    CitizenIndex fisher = 0;
    Job job;
    Dock() {
        kit.paint(10, 0, 15, 15, kKindShallow);
        fish = kit.add_material("fish", 0x20);
        fish_pile = test::pile_template(kit, fish);
        site_template = kit.workplace("dock", 2, 1, 0, 2);
        SiteTemplate& st = kit.town().site_templates[site_template];
        st.has_fishing = true;
        // Radius 0 keeps the search on the job's own cell, which makes the number of draws
        // predictable. `water_kinds` is a bit mask over the kinds of ground, so 1 << 7 = 128
        // admits shallow water alone.
        st.fishing = FishingDescription{.radius = 0, .fish_template = fish_pile, .water_kinds = 1u << kKindShallow,
                                        .category = 2};
        EntityTemplate& t = kit.town().templates[st.entity_template];
        t.use_points = {{0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
        t.create_points = {{0.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}};
        dock = kit.place_site(site_template, 8, 8);
        // Set by hand, since a survey with radius 0 would put 0 here. The catch shares this value
        // among the docks that count the cell: 3 with two docks gives a factor of 1.5.
        kit.town().sites.at(dock).fishing_value = 3.0f;
        kit.town().professions.workplaces[dock] = Workplace{.profession = 0};
        fisher = kit.add_citizen(6, 8);
        // Two places for fishers, both free, and two dock points in `values`, where 0 is free, 1
        // is taken and 2 is blocked by a pile.
        job = Job{.kind = job::FishingWork{.citizens = {{false, 0}, {false, 0}}, .values = {0, 0}},
                  .entity = dock, .id = 20, .cell = kit.cell(12, 8)};
    }
    job::FishingWork& work() { return std::get<job::FishingWork>(job.kind); }
    // Entry 8 of a cell's counters is the number of docks sharing its fish; 0 means there is
    // nothing to catch. The resize keeps what is already there, so repeated calls can fill an
    // area.
    void fish_at(std::int32_t x, std::int32_t y, std::uint8_t docks) {
        auto& counters = kit.town().town_map.area_counters;
        counters.resize(kit.town().town_map.cell_count());
        counters[static_cast<std::size_t>(kit.cell(x, y))][8] = docks;
    }
};

TEST(FishingStep, SearchCountsItsMisses) {
    struct Case {
        const char* name;
        std::uint8_t fish;
        std::int32_t misses_before;
        bool carries;
        JobStepResult want;
        std::int32_t misses_after;
        std::size_t draws;
        bool claims;
    };
    // Each dart costs two draws, one for the column and one for the row. Ten misses make 20; a hit
    // with the first dart costs 2 and one more for the work that follows. Misses grow by one per
    // wait up to 11, and from there the step no longer waits: the fisher stores what he carries or
    // is refused, without claiming a place.
    const Case cases[] = {
        {"fish at the job's cell", 2, 5, false, JobStepResult::Assigned, 0, 3, true},
        {"empty water: a short wait", 0, 3, false, JobStepResult::Assigned, 4, 20, true},
        {"the eleventh wait", 0, 10, false, JobStepResult::Assigned, 11, 20, true},
        {"then the catch goes to storage", 0, 11, true, JobStepResult::Assigned, 11, 20, false},
        {"then empty hands give up", 0, 11, false, JobStepResult::Exhausted, 11, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dock d;
        d.fish_at(12, 8, c.fish);
        d.work().value_68 = c.misses_before;
        if (c.carries) {
            d.kit.place_storage(2, 2, 1, 1);
            d.kit.town().agents.citizen_records[d.fisher].carried = {{d.fish, 2, 0}};
        }
        const std::size_t before = draws_taken(d.kit);
        EXPECT_EQ(step(d.kit, d.job, d.fisher), c.want);
        EXPECT_EQ(d.work().value_68, c.misses_after);
        EXPECT_EQ(d.work().citizens[0].first, c.claims);
        if (!c.carries) {
            EXPECT_EQ(draws_taken(d.kit), before + c.draws);
        }
        if (c.fish != 0) {
            const auto* create = test::find_action<action::CreateRawMaterial>(d.kit, d.fisher);
            ASSERT_NE(create, nullptr);
            EXPECT_FLOAT_EQ(create->factor, 1.5f);  // productivity 3 shared by two docks
            EXPECT_EQ(create->template_index, d.fish_pile);
            EXPECT_EQ(test::find_action<action::CompleteTask>(d.kit, d.fisher)->param, 0 | 0 | 0x8000);
            EXPECT_EQ(d.work().values, (std::vector<std::int32_t>{1, 0}));
        } else if (c.want == JobStepResult::Assigned && c.claims) {
            // A wait is a pause on the spot: no walk and no work are queued. It still claims a
            // place, so another fisher cannot slip in meanwhile.
            EXPECT_EQ(run_kinds(d.kit, d.fisher), (std::vector<std::size_t>{test::kPlay, test::kComplete}));
        }
    }
}

// A radius from the data that is negative or far beyond the map neither
// breaks the draws nor keeps the search going: every search ends.
TEST(FishingStep, RadiusOutsideTheMapIsBounded) {
    struct Case {
        const char* name;
        std::int32_t radius;
        bool fish_everywhere;
        JobStepResult want;
        std::size_t most_draws;
    };
    // A negative radius may cost no more than radius 0 does, ten darts of two draws. For a huge
    // one the bound is 10 × 64 × 2 = 1280 draws, and a catch adds one more, as it does in the
    // search above.
    const Case cases[] = {
        {"negative: the job's own cell", -5, false, JobStepResult::Assigned, 20},
        {"huge, empty water", std::numeric_limits<std::int32_t>::max(), false, JobStepResult::Assigned, 10 * 64 * 2},
        {"huge, fish everywhere", std::numeric_limits<std::int32_t>::max(), true, JobStepResult::Assigned, 10 * 64 * 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dock d;
        d.kit.town().site_templates[d.site_template].fishing->radius = c.radius;
        if (c.fish_everywhere) {
            // The map has other ground than shallow water west of column 10, so all kinds are
            // admitted; otherwise fish on those cells would not count.
            d.kit.town().site_templates[d.site_template].fishing->water_kinds = ~0u;
            for (std::int32_t y = 0; y < 16; ++y)
                for (std::int32_t x = 0; x < 16; ++x) d.fish_at(x, y, 1);
        }
        const std::size_t before = draws_taken(d.kit);
        EXPECT_EQ(step(d.kit, d.job, d.fisher), c.want);
        EXPECT_LE(draws_taken(d.kit) - before, c.most_draws);
        EXPECT_EQ(d.work().value_68, c.fish_everywhere ? 0 : 1);
    }
}

// The job's cell at (14, 8) with radius 5: darts east of column 15 would wrap
// onto columns 0 and 1 of the next row, where the only fish are. They count
// as misses and catch nothing; the draws are the reference's.
TEST(FishingStep, AColumnOffTheMapIsAMiss) {
    Dock d;
    d.job.cell = d.kit.cell(14, 8);
    // With radius 5 a dart can land up to column 19 on a map whose last column is 15. Taken as a
    // plain cell index, column 16 of row 8 would be 8 × 16 + 16 = 144, which is cell (0, 9).
    d.kit.town().site_templates[d.site_template].fishing->radius = 5;
    d.kit.town().site_templates[d.site_template].fishing->water_kinds = ~0u;
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x <= 1; ++x) d.fish_at(x, y, 1);
    // The reference: ten counted draws, none on the map's fish.
    std::mt19937 reference(5489u);
    std::size_t draws = 0;
    std::int32_t counted = 0, wrapped = 0;
    while (counted < 10) {
        const std::int32_t dx = static_cast<std::int32_t>(reference() % 11) - 5;
        const std::int32_t dy = static_cast<std::int32_t>(reference() % 11) - 5;
        draws += 2;
        // Darts outside the circle or off the rows are thrown again and not counted: (5, 1) gives
        // 26 > 25 and is dropped. A dart off the columns does count, so (2, 0) uses up one of the
        // ten. The rows reached here, 3 to 13, all lie on the map.
        if (dx * dx + dy * dy > 25 || 8 + dy < 0 || 8 + dy >= 16) continue;
        ++counted;
        if (14 + dx >= 16) ++wrapped;
    }
    ASSERT_GT(wrapped, 0);  // the old wrap would have caught fish
    EXPECT_EQ(step(d.kit, d.job, d.fisher), JobStepResult::Assigned);
    EXPECT_EQ(test::find_action<action::CreateRawMaterial>(d.kit, d.fisher), nullptr);
    EXPECT_EQ(d.work().value_68, 1);
    // Compared with the count since seeding and not with a count taken before the step. This holds
    // only while building the dock draws nothing, and the reference relies on the same by starting
    // from the seed.
    EXPECT_EQ(draws_taken(d.kit), draws);
}

// A dock of radius 0 surveys no cell: its value is 0, so a catch there has
// factor 0 and leaves no pile; no not-a-number reaches either.
TEST(FishingStep, ARadiusZeroDockCatchesNothing) {
    Dock d;
    d.fish_at(12, 8, 1);
    {
        TownContext ctx = d.kit.context();
        // Replaces the 3 that the dock starts with, and has to run before the step, which works
        // the factor out from this value.
        fishing_area_survey(ctx, d.dock);
    }
    EXPECT_EQ(d.kit.town().sites.at(d.dock).fishing_value, 0.0f);
    ASSERT_EQ(step(d.kit, d.job, d.fisher), JobStepResult::Assigned);
    const auto* create = test::find_action<action::CreateRawMaterial>(d.kit, d.fisher);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->factor, 0.0f);
    const std::size_t piles = d.kit.town().piles.size();
    TownContext ctx = d.kit.context();
    // Runs the end of the catch directly with the values the queued action carries, so the test
    // needs no simulated walk or work. A factor of 0 must not leave an empty pile behind.
    run_produce_sequence(ctx, d.kit.town().jobs, d.fisher, create->template_index, create->cell, false,
                         create->factor, d.dock);
    EXPECT_EQ(d.kit.town().piles.size(), piles);
}

TEST(FishingStep, BlockedDockPointsHandOverTheirPilesFirst) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> values;
        bool piles;
        JobStepResult want;
        std::vector<JobId> rerun;
        std::vector<std::int32_t> values_after;
    };
    // Blocked points with piles on them replace the waiting job 7 by the pickup jobs 31 and 32 and
    // ask for a rerun. When all points are merely taken there is nothing to clear, and the list is
    // emptied. A blocked point without a pile is freed and taken at once, so 2 becomes 1 and job 7
    // stays.
    const Case cases[] = {
        {"piles on both points", {2, 2}, true, JobStepResult::RunPendingFirst, {31, 32}, {2, 2}},
        {"all points taken", {1, 1}, false, JobStepResult::Exhausted, {}, {1, 1}},
        {"a blocked point that is clear again", {1, 2}, false, JobStepResult::Assigned, {7}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dock d;
        d.fish_at(12, 8, 1);
        d.work().values = c.values;
        if (c.piles) {
            for (const std::int32_t x : {9, 10}) {
                const EntityId pile = d.kit.place_pile(d.fish, 1, x, 7);
                d.kit.town().town_map.ground_cells[static_cast<std::size_t>(d.kit.cell(x, 7))] = {1, pile};
            }
            recorder().point_jobs = {31, 32};
        }
        TownContext ctx = d.kit.context();
        ctx.rerun_jobs = {7};
        EXPECT_EQ(run_job_step(steps(), ctx, d.job, d.fisher, 0), c.want);
        EXPECT_EQ(ctx.rerun_jobs, c.rerun);
        EXPECT_EQ(ctx.rerun_pending, c.want == JobStepResult::RunPendingFirst);
        EXPECT_EQ(d.work().values, c.values_after);
    }
}

TEST(FishingStep, LimitAndSlots) {
    struct Case {
        const char* name;
        std::int32_t category;
        std::size_t reached;  // limit table entry at its limit
        bool slots_taken;
        JobStepResult want;
        bool stopped;
    };
    // Categories outside the table are pulled to its ends: 25 reads entry 20 and -3 reads entry 0.
    // The third row shows that only the dock's own entry matters: entry 3 is full, but category 2
    // is not.
    const Case cases[] = {
        {"category 25 reads entry 20", 25, 20, false, JobStepResult::Exhausted, true},
        {"category -3 reads entry 0", -3, 0, false, JobStepResult::Exhausted, true},
        {"another entry at its limit", 2, 3, false, JobStepResult::Assigned, false},
        {"every fisher place taken", 2, 3, true, JobStepResult::Exhausted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dock d;
        d.fish_at(12, 8, 1);
        d.kit.town().site_templates[d.site_template].fishing->category = c.category;
        d.kit.town().production_limits[c.reached] = {9, 9};
        // Again the flag starts as the opposite of the expected value. In the last row it must be
        // cleared although the step refuses, so the limit has to be looked at before the places.
        d.kit.town().professions.workplaces.at(d.dock).flags = c.stopped ? 0 : bits_of(WorkplaceFlag::Stopped);
        if (c.slots_taken) d.work().citizens = {{true, 3}, {true, 4}};
        const std::size_t before = draws_taken(d.kit);
        EXPECT_EQ(step(d.kit, d.job, d.fisher), c.want);
        EXPECT_EQ((d.kit.town().professions.workplaces.at(d.dock).flags & bits_of(WorkplaceFlag::Stopped)) != 0, c.stopped);
        // A refusal takes no random value here, unlike at a workshop, because the limit and the
        // places are checked before the first dart.
        if (c.want == JobStepResult::Exhausted) {
            EXPECT_EQ(draws_taken(d.kit), before);
        }
    }
}

// --- Trading posts. ---

struct Post : ProductionKit {
    std::uint64_t wood = 0, stone = 0;
    EntityId post = 0, store = 0;
    std::uint64_t store_inv = 0;
    CitizenIndex carrier = 0;
    Job job;
    Post() {
        // Wood has to be added first: the rows below name materials by index, with wood as 0 and
        // stone as 1.
        wood = kit.add_material("wood", 0x20);
        stone = kit.add_material("stone", 0x400);
        const std::uint64_t st = kit.storehouse("post", 2, 2, 100);
        kit.town().site_templates[st].workers = 2;
        kit.town().templates[kit.town().site_templates[st].entity_template].use_points = {{0.0f, -1.5f, 0.0f}};
        post = kit.place_site(st, 4, 4);
        kit.town().sites.at(post).trade = TradeState{};
        store = kit.place_storage(12, 12, 1, 1);
        store_inv = kit.town().sites.at(store).inventory;
        carrier = kit.add_citizen(8, 8, {.capacity = 10});
        job = Job{.kind = job::TradeWork{}, .entity = post, .id = 17};
    }
    std::uint64_t post_inv() { return kit.town().sites.at(post).inventory; }
    job::TradeWork& trade() { return std::get<job::TradeWork>(job.kind); }
};

TEST(TradeWorkStep, SurplusGoesOutBeforeNeedsComeIn) {
    struct Case {
        const char* name;
        std::map<std::uint64_t, std::int32_t> keep;  // by material index: wood 0, stone 1
        std::int32_t wood_held;
        std::map<CitizenIndex, MaterialAmount> orders;
        JobStepResult want;
        std::optional<MaterialAmount> order;
    };
    // An order's sign is its direction: negative amounts leave the post, positive ones come in.
    // With 6 wood and 4 to keep, -2 goes out even though 5 stone are wanted. In the third row 12
    // held less the 2 already on their way is the 10 to keep, so nobody else is sent.
    const Case cases[] = {
        {"holds what is wanted", {{0, 6}}, 6, {}, JobStepResult::Exhausted, std::nullopt},
        {"surplus first", {{0, 4}, {1, 5}}, 6, {}, JobStepResult::Assigned, MaterialAmount{0, -2}},
        {"an order under way counts", {{0, 10}}, 12, {{99, {0, -2}}}, JobStepResult::Exhausted, std::nullopt},
        {"a need is fetched", {{0, 6}, {1, 5}}, 6, {}, JobStepResult::Assigned, MaterialAmount{1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Post p;
        p.kit.town().sites.at(p.post).trade->requests = c.keep;
        p.kit.stock(p.post_inv(), p.wood, c.wood_held);
        // Stone is in store in each row, so the surplus row could fetch it just as well; that it
        // does not is a matter of order and not of supply.
        p.kit.stock(p.store_inv, p.stone, 8);
        p.trade().orders = c.orders;
        EXPECT_EQ(step(p.kit, p.job, p.carrier), c.want);
        if (c.order) {
            EXPECT_EQ(p.trade().orders.at(p.carrier), *c.order);
            EXPECT_EQ(p.kit.town().agents.citizen_records[p.carrier].job, 17);
        } else {
            EXPECT_FALSE(p.trade().orders.contains(p.carrier));
        }
    }
}

TEST(TradeWorkStep, FullCarriersOrHandsFirst) {
    Post p;
    // Two carriers under way fill the post's limit of 2, and the step refuses whatever there may
    // be to move.
    p.trade().orders = {{90, {0, 1}}, {91, {0, 1}}};
    EXPECT_EQ(step(p.kit, p.job, p.carrier), JobStepResult::Exhausted);
    p.trade().orders.clear();
    p.kit.town().agents.citizen_records[p.carrier].carried = {{p.wood, 1, 0}};
    EXPECT_EQ(step(p.kit, p.job, p.carrier), JobStepResult::Assigned);
    EXPECT_TRUE(p.trade().orders.empty());  // sent to storage without a claim
}

// --- Markets. ---

struct Market : ProductionKit {
    std::uint64_t wood = 0, stone = 0;
    EntityId market = 0;
    CitizenIndex keeper = 0;
    Job job;
    Market(float threshold) {
        wood = kit.add_material("wood", 0x20);
        stone = kit.add_material("stone", 0x400);
        const std::uint64_t st = kit.storehouse("market", 2, 2, 100);
        kit.town().site_templates[st].workers = 2;
        // The shares are parts of the capacity of 100, so wood may take 10 and stone 40. Each
        // category matches a material by its flag, 0x20 for wood and 0x400 for stone.
        kit.town().site_templates[st].market =
            MarketDescription{.categories = {{0x20, 0.1f}, {0x400, 0.4f}}, .fill_threshold = threshold};
        market = kit.place_site(st, 4, 4);
        keeper = kit.add_citizen(8, 8, {.capacity = 10});
        job = Job{.kind = job::MarketWork{}, .entity = market, .id = 19, .cell = kit.cell(5, 5)};
    }
    std::uint64_t inv() { return kit.town().sites.at(market).inventory; }
    job::MarketWork& work() { return std::get<job::MarketWork>(job.kind); }
};

TEST(MarketWorkStep, AThresholdOfZeroIsAlwaysFullEnough) {
    Market m(0.0f);
    // The market is empty, and a fill of 0 already meets a threshold of 0, so the keeper is
    // refused instead of being sent for goods.
    EXPECT_EQ(step(m.kit, m.job, m.keeper), JobStepResult::Exhausted);
}

TEST(MarketWorkStep, AnOverstockedCategoryIsThinned) {
    Market m(0.9f);
    const EntityId store = m.kit.place_storage(12, 12, 1, 1);
    m.kit.stock(m.inv(), m.wood, 30);  // 30 units over a share of 0.1 of 100
    ASSERT_EQ(step(m.kit, m.job, m.keeper), JobStepResult::Assigned);
    // Down to 12 (0.125 of 100): 18 would go, the keeper carries 10.
    EXPECT_EQ(m.kit.town().inventories[m.inv()].items[0].reserved, 10);
    // The keeper has an entry with an empty list: he counts as being at work for the market, but
    // nothing is on order for it while he carries goods away.
    EXPECT_EQ(m.work().orders.at(m.keeper), std::vector<MaterialAmount>{});
    EXPECT_EQ(test::find_action<action::DropOffRawMaterial>(m.kit, m.keeper)->storage,
              static_cast<std::int64_t>(m.kit.town().sites.at(store).inventory));
}

TEST(MarketWorkStep, FetchesFromTheBestStorageTheFirstOnATie) {
    Market m(0.9f);
    const EntityId first = m.kit.place_storage(9, 5, 1, 1);
    const EntityId second = m.kit.place_storage(9, 5, 1, 1);  // the same cell: as far from the market
    for (const EntityId s : {first, second}) {
        m.kit.stock(m.kit.town().sites.at(s).inventory, m.stone, 20);
        m.kit.stock(m.kit.town().sites.at(s).inventory, m.wood, 20);
    }
    m.kit.stock(m.inv(), m.stone, 5);
    ASSERT_EQ(step(m.kit, m.job, m.keeper), JobStepResult::Assigned);
    // Wood (none held) before stone (5 held); wood's room is 10, which fills
    // the keeper's hands.
    EXPECT_EQ(m.work().orders.at(m.keeper), (std::vector<MaterialAmount>{{m.wood, 10}}));
    const auto& first_items = m.kit.town().inventories[m.kit.town().sites.at(first).inventory].items;
    // Stone was stocked before wood, so wood is item 1 in both storages.
    EXPECT_EQ(first_items[1].reserved, 10);
    EXPECT_EQ(m.kit.town().inventories[m.kit.town().sites.at(second).inventory].items[1].reserved, 0);
}

// The drop point is one work point at random: one draw even for a single
// point, none for a market without points.
TEST(MarketWorkPoint, OneDrawAmongTheWorkPoints) {
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        std::size_t draws;
    };
    const Case cases[] = {
        {"no work point: the market's own place", {}, 0},
        {"one work point", {{0.5f, -1.5f, 0.0f}}, 1},
        {"two work points", {{0.5f, -1.5f, 0.0f}, {-1.5f, 0.5f, 0.0f}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Market m(0.9f);
        TownKit& kit = m.kit;
        kit.town().templates[kit.town().placed[m.market].template_index].use_points = c.points;
        // A copy of the generator foretells the pick without moving the town's own. It must be
        // taken before the call, and for no points it draws nothing, just as the rule does.
        core::Mt19937 oracle = kit.rng();
        const std::uint32_t k = core::rand_below(oracle, static_cast<std::uint32_t>(c.points.size()));
        TownContext ctx = kit.context();
        const std::size_t before = draws_taken(kit);
        // This is the rule itself and not the fake of the same name that the kit installs for the
        // job steps.
        const PointPose at = market_drop_point(ctx, m.market);
        EXPECT_EQ(draws_taken(kit), before + c.draws);
        EXPECT_EQ(at, site_point_pose(ctx, m.market, k));
        if (c.points.empty()) {
            EXPECT_EQ(at.position, kit.town().placed[m.market].position);
        }
    }
}

// --- Fire fighting. ---

struct Station : ProductionKit {
    EntityId station = 0;
    CitizenIndex fighter = 0;
    Job job;
    explicit Station(TownKit k) {
        // The base has already set up a small town, which this one replaces along with its hooks
        // and activity map. Both must be installed again, or the steps would run without the
        // recording calls.
        kit = std::move(k);
        test::install_activity_map(kit);
        kit.hooks().production_calls = &calls;
        const std::uint64_t st = kit.workplace("well", 1, 1, 0, 2);
        kit.town().site_templates[st].fire_fighting = FireFightingDescription{.flags = 1, .max_fighters = 2};
        // The first point lies 20 cells away, the second next to the well on (19, 20). A step that
        // simply took the first water point would therefore fail the test of the nearest one.
        kit.town().templates[kit.town().site_templates[st].entity_template].use_points = {{0.0f, 20.0f, 0.0f},
                                                                                            {-1.0f, 0.0f, 0.0f}};
        station = kit.place_site(st, 20, 20);
        fighter = kit.add_citizen(20, 21);
        job = Job{.kind = job::FireWork{}, .entity = station, .id = 16};
        kit.town().fire_search_radius = 8;
    }
};

TEST(FireWorkStep, SearchesTheSquaresLayerByLayer) {
    struct Case {
        const char* name;
        std::int32_t radius;
        std::size_t scans;
    };
    // A square is 8 cells wide and the radius is rounded up to whole layers: 8 reaches layer 1,
    // and 9 already needs layer 2. Layer 0 accounts for two scans, while a full layer n has 8n
    // squares. The last row adds up to 65 and must end there instead of walking on through empty
    // layers.
    const Case cases[] = {
        {"radius 8: layers 0 and 1", 8, 2 + 8},
        {"radius 9: layer 2 too", 9, 2 + 8 + 16},
        {"no radius", 0, 0},
        // From square (2, 2) of 8 × 8: layers 3, 4 and 5 reach the grid's far
        // side with 11, 13 and 15 squares, layers 6 and 7 with none.
        {"a radius far beyond the map ends at its edge", std::numeric_limits<std::int32_t>::max(),
         2 + 8 + 16 + 11 + 13 + 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s(TownKit::large());
        s.kit.town().fire_search_radius = c.radius;
        EXPECT_EQ(step(s.kit, s.job, s.fighter), JobStepResult::Skip);  // nothing burns
        EXPECT_EQ(recorder().fire_squares.size(), c.scans);
    }
}

TEST(FireWorkStep, FightsTheFoundFireFromTheNearestWaterPoint) {
    Station s(TownKit::large());
    // `fire_radius_after` stays 0, so the first scan's find shrinks the radius to nothing. Layer 0
    // is still finished, but layer 1, which the station's radius of 8 would include, is not begun.
    recorder().fire_find = FireTarget{.kind = FireTarget::Kind::Cells, .stand_cell = s.kit.cell(17, 20),
                                      .aim_cell = s.kit.cell(16, 20)};
    ASSERT_EQ(step(s.kit, s.job, s.fighter), JobStepResult::Assigned);
    ASSERT_EQ(recorder().fire_orders.size(), 1u);
    const auto& order = recorder().fire_orders[0];
    EXPECT_EQ(order.stand, s.kit.centre_of(17, 20));
    EXPECT_EQ(order.target, s.kit.centre_of(16, 20));
    TownContext ctx = s.kit.context();
    EXPECT_EQ(order.water, site_point_pose(ctx, s.station, 1));  // the point nearer the stand
    EXPECT_EQ(std::get<job::FireWork>(s.job.kind).citizens, JobWorkerSet{s.fighter});
    // Radius lowered to 0 by the find: layer 0 only.
    EXPECT_EQ(recorder().fire_squares.size(), 2u);
}

TEST(FireWorkStep, RefusalsBeforeTheSearch) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::size_t fighters;
        FireTarget find;
        JobStepResult want;
    };
    // This target is only met once the scan has answered; the other two rows are refused on the
    // station's own state. A find whose flag is clear must not lead to an order.
    const FireTarget cold_building{.kind = FireTarget::Kind::Entity, .entity_flag = 0, .entity = 1};
    const Case cases[] = {
        {"not a fire station", 0, 0, {}, JobStepResult::Skip},
        {"all fighters out", 1, 2, {}, JobStepResult::Exhausted},
        {"a burning building whose flag is clear", 1, 0, cold_building, JobStepResult::Skip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s(TownKit::large());
        SiteTemplate& st = s.kit.town().site_templates[s.kit.town().sites.at(s.station).template_index];
        st.fire_fighting->flags = c.flags;
        // Two fighters against a maximum of 2 are refused at once. The limit is strict here, while
        // the tending of a field lets in one more.
        for (std::size_t i = 0; i < c.fighters; ++i) std::get<job::FireWork>(s.job.kind).citizens.insert(50 + i);
        recorder().fire_find = c.find;
        EXPECT_EQ(step(s.kit, s.job, s.fighter), c.want);
        EXPECT_TRUE(recorder().fire_orders.empty());
    }
}

}  // namespace
}  // namespace hm::game
