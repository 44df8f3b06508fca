// The production cycle and its output piles, the tracker and the history
// samples, and the check of packed task words, on a workshop town.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "production_town.hpp"

namespace hm::game {
namespace {

using test::Workshop;
using testkit::TownKit;
using test::draws_taken;
using test::run_kinds;

// The expected completion words are built as base | enough bit | point << 8 | worker slot. Point 1
// and slot 0 with enough stock give 0x10000 | 0x8000 | 0x100 = 0x18100, and the same start short
// of stock gives 0x10100.
constexpr std::int32_t kTaskBase = 0x10000;
// This bit sits directly above the point number, so a point index must stay below 128: 128 << 8 is
// 0x8000 and would read as enough stock.
constexpr std::int32_t kEnough = 0x8000;

TEST(ProduceCycle, StartsACycleByItsStock) {
    struct Case {
        const char* name;
        std::int32_t cycles;
        std::uint64_t recipe;
        std::int32_t cycles_after;
        std::int32_t produced_after;
        std::uint8_t point_after;
        std::vector<std::size_t> kinds;  // in the order they run
        // Empty means that no consume action may be queued at all, which is different from
        // consuming an empty list.
        std::optional<std::int64_t> consumed;  // material taken, when any
        std::uint64_t made = 0;                // template created
    };
    using namespace test;
    // A start with enough stock takes 2 from the stocked count (3 to 1, 2 to 0), while a count of
    // 1 is left alone. Being short does not refuse the start: the worker still walks and works,
    // but nothing is consumed or created. A recipe index past the list still deducts and creates,
    // with template 0 and no inputs.
    const Case cases[] = {
        {"enough stock", 3, 0, 1, 1, 1, {kTool, kMove, kWork, kTool, kConsume, kCreate, kComplete}, 0, 0},
        {"short of stock", 1, 0, 1, 0, 0, {kTool, kMove, kWork, kTool, kComplete}, std::nullopt, 0},
        {"recipe past the list", 2, 5, 0, 1, 1, {kTool, kMove, kWork, kTool, kCreate, kComplete}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workshop w;
        auto& produce = std::get<job::ConsumeProduce>(w.job.kind);
        produce.cycles = c.cycles;
        TownContext ctx = w.kit.context();
        const ProduceRequest r{.found = true, .point = 1, .cell = w.kit.cell(2, 5), .recipe = c.recipe, .slot = 0, .ready = 1};
        ASSERT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Assigned);
        EXPECT_EQ(produce.cycles, c.cycles_after);
        // These counts are read right after the start, with none of the queued actions carried
        // out, so the output is counted when the cycle begins and not when the goods appear.
        EXPECT_EQ(w.site().consume_produce->produced, c.produced_after);
        EXPECT_EQ(produce.points[1], c.point_after);
        // The worker slot is taken in all three cases, even when the start is short of stock. Only
        // the mark on the point tells the two kinds of start apart.
        EXPECT_EQ(produce.citizens[0], (WorkerSlot{true, w.worker}));
        EXPECT_EQ(w.kit.town().agents.citizen_records[w.worker].job, 7);
        EXPECT_EQ(run_kinds(w.kit, w.worker), c.kinds);
        const auto* done = test::find_action<action::CompleteTask>(w.kit, w.worker);
        ASSERT_NE(done, nullptr);
        // The completion word must carry the enough bit exactly when the point was marked, because
        // the word is what release_produce_cycle later goes by to decide whether stock is given
        // back.
        EXPECT_EQ(done->param, (1 << 8) | 0 | kTaskBase | (c.point_after == 1 ? kEnough : 0));
        // The condition cannot hide a missing action, since the comparison of the kinds above
        // already fixes whether a consume or create action is present. It only guards the pointer
        // for the cases without one.
        if (const auto* consume = test::find_action<action::ConsumeRawMaterial>(w.kit, w.worker)) {
            ASSERT_TRUE(c.consumed.has_value());
            EXPECT_EQ(consume->items, (std::vector<MaterialCount>{{static_cast<std::int64_t>(w.wood), 2}}));
            EXPECT_EQ(consume->inventory, static_cast<std::int64_t>(w.site().inventory));
        }
        if (const auto* create = test::find_action<action::CreateRawMaterial>(w.kit, w.worker)) {
            EXPECT_EQ(create->template_index, c.recipe == 0 ? w.plank : c.made);
            EXPECT_EQ(create->cell, w.kit.cell(2, 5));
            EXPECT_EQ(create->batch, 3);
            EXPECT_EQ(create->workplace, w.host);
        }
    }
}

TEST(ProduceCycle, WalksToTheWorkPointAndWorksTheRecipeTime) {
    Workshop w;
    w.kit.town().agents.citizen_records[w.worker].tool_uses = 4;
    TownContext ctx = w.kit.context();
    std::get<job::ConsumeProduce>(w.job.kind).cycles = 2;
    // The draws are compared as a difference, so whatever the setup of the town has drawn already
    // does not matter.
    const std::size_t before = draws_taken(w.kit);
    const ProduceRequest r{.found = true, .point = 0, .cell = 0, .recipe = 0, .slot = 0, .ready = 1};
    ASSERT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Assigned);
    // One draw: the walking speed.
    EXPECT_EQ(draws_taken(w.kit), before + 1);
    // The expected target comes from the same pose function that has its own test below. This test
    // therefore checks that the cycle uses the pose of the requested point, and not the geometry
    // itself.
    const PointPose pose = site_point_pose(ctx, w.host, 0);
    const auto* move = test::find_action<std::unique_ptr<action::MoveTo>>(w.kit, w.worker);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ((*move)->target, pose.position);
    EXPECT_EQ((*move)->walk_clip, 2);  // tool 1
    EXPECT_EQ((*move)->flags, 0xE1F);
    const auto* work = test::find_action<action::PerformWork>(w.kit, w.worker);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->duration, 5'000'000);
    EXPECT_EQ(work->clip, 10);
    EXPECT_FLOAT_EQ(work->facing, 90.0f);
}

TEST(ProduceCycle, WithoutToolUsesTheWorkTimeTakesTheTownFactor) {
    Workshop w;
    const float factor = 1.5f;
    // The thresholds are raw 32-bit words, so the factor is stored by its bit pattern. Assigning
    // 1.5f directly would convert it to the integer 1 and lose the factor.
    w.kit.town().thresholds[21] = std::bit_cast<std::uint32_t>(factor);
    w.kit.town().agents.citizen_records[w.worker].tool_uses = 0;
    TownContext ctx = w.kit.context();
    const ProduceRequest r{.found = true, .point = 0, .cell = 0, .recipe = 0, .slot = 0, .ready = 1};
    ASSERT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Assigned);
    // The recipe time of 5,000,000 is stretched by the factor: 5,000,000 * 1.5 = 7,500,000.
    EXPECT_EQ(test::find_action<action::PerformWork>(w.kit, w.worker)->duration, 7'500'000);
    // The town factor stays at 1.5 for the second start, so the return to 5,000,000 shows that the
    // remaining tool uses alone decide whether it applies.
    w.kit.town().agents.citizen_records[w.worker].tool_uses = 4;
    ASSERT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Assigned);
    EXPECT_EQ(test::find_action<action::PerformWork>(w.kit, w.worker)->duration, 5'000'000);
}

// A request has two separate ways to fail, inputs not ready and nothing found, and both return
// Exhausted. The workshop's Waiting flag follows the first one: it is set when the inputs are not
// ready and cleared by the next successful start.
TEST(ProduceCycle, InputsNotAtHandMarkTheWorkshopWaiting) {
    Workshop w;
    TownContext ctx = w.kit.context();
    Workplace& wp = w.kit.town().professions.workplaces.at(w.host);
    ProduceRequest r{.found = true, .point = 0, .cell = 0, .recipe = 0, .slot = 0, .ready = 0};
    EXPECT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Exhausted);
    EXPECT_EQ(wp.flags & bits_of(WorkplaceFlag::Waiting), bits_of(WorkplaceFlag::Waiting));
    // A refused start must leave the worker's action list empty; otherwise the worker would walk
    // off to a cycle that never began.
    EXPECT_TRUE(w.kit.town().agents.character_records[w.worker].actions.levels.empty());
    r.ready = 1;
    EXPECT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Assigned);
    EXPECT_EQ(wp.flags & bits_of(WorkplaceFlag::Waiting), 0u);
    // The inputs are still marked ready here, so the refusal comes from the missing find alone.
    r.found = false;
    EXPECT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Exhausted);
}

// With the recipe chosen at random, the cycle takes the inputs of the very
// recipe whose output it makes, and draws only the walking speed: a second
// choice could take one recipe's inputs for another recipe's goods.
TEST(ProduceCycle, RandomRecipeTakesTheInputsOfTheRecipeItMakes) {
    for (const std::uint64_t recipe : {0u, 1u}) {
        // With equal weights, a second hidden choice would match the requested recipe only about
        // half the time. Eight seeds for each of the two recipes make it very unlikely that such a
        // choice would go unnoticed.
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            Workshop w;
            w.kit.rng() = core::rand_seed(seed);
            w.site().consume_produce->selector = 0xFF;  // -1: by weight
            w.site().consume_produce->weights = {1.0f, 1.0f};
            // Two is just enough for one start. With less, no consume or create action would be
            // queued and the pointer check below would fail.
            std::get<job::ConsumeProduce>(w.job.kind).cycles = 2;
            TownContext ctx = w.kit.context();
            const ProduceRequest r{.found = true, .point = 0, .cell = 0, .recipe = recipe, .slot = 0, .ready = 1};
            ASSERT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Assigned);
            const auto* create = test::find_action<action::CreateRawMaterial>(w.kit, w.worker);
            const auto* consume = test::find_action<action::ConsumeRawMaterial>(w.kit, w.worker);
            ASSERT_TRUE(create && consume);
            EXPECT_EQ(create->template_index, recipe == 0 ? w.plank : w.brick);
            const std::uint64_t input = recipe == 0 ? w.wood : w.stone;
            EXPECT_EQ(consume->items.front().first, static_cast<std::int64_t>(input));
        }
    }
}

// A worker who gives up keeps the inputs in stock: they are taken only at
// the end of the work, and the stocked count that the start deducted comes
// back when the started cycle's claim is released.
TEST(ProduceCycle, AnAbandonedCycleLosesNoStock) {
    Workshop w;
    auto& produce = std::get<job::ConsumeProduce>(w.job.kind);
    produce.cycles = 2;
    TownContext ctx = w.kit.context();
    const ProduceRequest r{.found = true, .point = 1, .cell = 0, .recipe = 0, .slot = 1, .ready = 1};
    ASSERT_EQ(run_produce_cycle(ctx, w.job, w.worker, r), JobStepResult::Assigned);
    const std::vector<std::size_t> kinds = run_kinds(w.kit, w.worker);
    // A kind that is absent yields the size of the list, which is larger than any real position. A
    // missing consume action would thus pass the first comparison below, but not the second, as no
    // position can equal the size plus one.
    const auto at = [&](std::size_t kind) { return std::find(kinds.begin(), kinds.end(), kind) - kinds.begin(); };
    EXPECT_GT(at(test::kConsume), at(test::kWork));
    // Consuming comes directly before creating, so no other action lies between the loss of the
    // inputs and the appearance of the goods where the worker could be interrupted.
    EXPECT_EQ(at(test::kConsume) + 1, at(test::kCreate));
    EXPECT_EQ(produce.cycles, 0);
    // The word is taken from the queued action rather than built by hand, so the start and the
    // release are checked to agree on its layout.
    const std::int32_t param = test::find_action<action::CompleteTask>(w.kit, w.worker)->param;
    release_produce_cycle(ctx, w.job, param);
    EXPECT_EQ(produce.cycles, 2);
    // A cycle started short of stock deducted nothing and gives nothing back.
    release_produce_cycle(ctx, w.job, (1 << 8) | 1 | kTaskBase);
    EXPECT_EQ(produce.cycles, 2);
}

TEST(ChooseRecipe, SelectorOrWeightedDraw) {
    struct Case {
        const char* name;
        bool part;
        std::uint8_t selector;
        std::vector<float> weights;
        std::int32_t want;
        // The number of draws is part of the contract: one draw more or less would shift all later
        // results of the town's random stream.
        std::size_t draws;
    };
    // The selector byte is read as signed. Zero or more is returned unchanged without a look at
    // the weights, 0xFF (-1) asks for a weighted draw, and 0xFE (-2) falls back to recipe 0
    // without drawing. Empty weights still cost one draw before the answer 0.
    const Case cases[] = {
        {"no production part", false, 0, {}, 0, 0},
        {"selector kept even past the recipes", true, 2, {}, 2, 0},
        {"below -1", true, 0xFE, {1.0f}, 0, 0},
        {"weights with a zero first", true, 0xFF, {0.0f, 1.0f}, 1, 1},
        {"no weights", true, 0xFF, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workshop w;
        if (c.part) {
            w.site().consume_produce->selector = c.selector;
            w.site().consume_produce->weights = c.weights;
        } else {
            w.site().consume_produce.reset();
        }
        const std::size_t before = draws_taken(w.kit);
        EXPECT_EQ(choose_recipe(w.kit.rng(), w.kit.town().sites, w.host), c.want);
        EXPECT_EQ(draws_taken(w.kit), before + c.draws);
    }
}

TEST(ProduceSequence, SplitsTheOutputIntoCarryingLoads) {
    struct Case {
        const char* name;
        bool educated;
        float factor;
        std::int32_t capacity;
        std::int32_t unit;
        std::vector<std::int32_t> piles;
    };
    // A load is the capacity divided by the unit size, rounded down but at least 1: 3 / 1 = 3, 5 /
    // 2 = 2, and 1 / 4 = 0 becomes 1. The batch of 7 is scaled first, and 7 * 0.5 = 3.5 counts as
    // 4, giving 3 and 1. A factor that is not a number must produce no piles instead of an
    // arbitrary count.
    const Case cases[] = {
        {"7 in loads of 3", false, 1.0f, 3, 1, {3, 3, 1}},
        {"educated, half factor", true, 0.5f, 3, 1, {3, 1}},
        {"unit size 2", false, 1.0f, 5, 2, {2, 2, 2, 1}},
        {"capacity below a unit", false, 1.0f, 1, 4, {1, 1, 1, 1, 1, 1, 1}},
        {"not a number", false, std::numeric_limits<float>::quiet_NaN(), 3, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workshop w;
        w.kit.town().raw_materials[w.plank_material].unit_size = c.unit;
        w.kit.town().agents.citizen_records[w.worker].capacity = c.capacity;
        w.kit.town().trackers[w.host] = TrackerEntry{.year = 1};
        TownContext ctx = w.kit.context();
        const std::int32_t cell = w.kit.cell(2, 10);
        run_produce_sequence(ctx, w.kit.town().jobs, w.worker, w.plank, cell, c.educated, c.factor, w.host);
        std::vector<std::int32_t> counts;
        std::int32_t total = 0;
        // The counts are compared in order, so the test relies on the piles being iterated in the
        // order they were made, with the smaller remainder last.
        for (const auto& [id, pile] : w.kit.town().piles) {
            counts.push_back(pile.count);
            total += pile.count;
            EXPECT_GE(pile.pickup_job, 1);  // pick-up jobs are queued
        }
        EXPECT_EQ(counts, c.piles);
        // Without a pile the output cell stays unoccupied and there is no total to look up, so
        // these two checks are left out. The town counter below is still checked, against a total
        // of 0.
        if (!c.piles.empty()) {
            // The first pile lies on the output cell itself, the others on
            // the ring around it, rows then columns ascending.
            EXPECT_EQ(w.kit.town().town_map.ground_cells[static_cast<std::size_t>(cell)].set, 1u);
            EXPECT_EQ(w.kit.town().trackers[w.host].this_year,
                      (std::vector<std::pair<std::uint64_t, std::int32_t>>{{w.plank_material, total}}));
        }
        // The town's category counter must grow by the units laid down, whether or not they were
        // split into several piles.
        EXPECT_EQ(w.kit.town().production_counters.category_production[5], total);
    }
}

TEST(ProduceSequence, SecondPileGoesToTheFirstFreeCellOfTheRing) {
    Workshop w;
    TownContext ctx = w.kit.context();
    const std::int32_t cell = w.kit.cell(2, 10);
    run_produce_sequence(ctx, w.kit.town().jobs, w.worker, w.plank, cell, false, 1.0f, std::nullopt);
    std::vector<std::pair<std::int32_t, std::int32_t>> at;
    for (const auto& [id, pile] : w.kit.town().piles) {
        const PlacedEntity& p = w.kit.town().placed[id];
        at.emplace_back(p.x, p.y);
    }
    // The ring around (2, 10) starts with row 9, read as x = 1, 2, 3. The second and third loads
    // therefore land on (1, 9) and (2, 9), and the row of the output cell itself is not reached.
    EXPECT_EQ(at, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 10}, {1, 9}, {2, 9}}));
}

TEST(ProduceSequence, UnitsWithoutACellAreLostButCounted) {
    Workshop w;
    // No flat ground anywhere: only the output cell itself can be used.
    w.kit.paint(0, 0, 15, 15, kKindLow);
    TownContext ctx = w.kit.context();
    w.kit.town().trackers[w.host] = TrackerEntry{.year = 1};
    run_produce_sequence(ctx, w.kit.town().jobs, w.worker, w.plank, w.kit.cell(2, 10), false, 1.0f, w.host);
    ASSERT_EQ(w.kit.town().piles.size(), 1u);
    // The output cell accepts the first load of 3 although its ground is not flat; only the search
    // for further cells asks for flat ground.
    EXPECT_EQ(w.kit.town().piles.begin()->second.count, 3);
    // The tracker entry agrees with the one pile of 3 and not with the full batch of 7.
    EXPECT_EQ(w.kit.town().trackers[w.host].this_year.front().second, 3);
}

TEST(ProduceSequence, AutomaticPickupRecordsTheProducer) {
    Workshop w;
    // The mere presence of a pickup part on the site, with default contents, is enough for the
    // pile to name the producing building as its owner.
    w.site().pickup = PickupPart{};
    TownContext ctx = w.kit.context();
    run_produce_sequence(ctx, w.kit.town().jobs, w.worker, w.brick, w.kit.cell(2, 10), false, 1.0f, w.host);
    ASSERT_EQ(w.kit.town().piles.size(), 1u);
    EXPECT_EQ(w.kit.town().piles.begin()->second.owner, w.host);
}

TEST(SpawnProducedPiles, DropsOnTheNearestFlatFreeCell) {
    Workshop w;
    w.kit.paint(8, 8, 8, 8, kKindLow);  // the citizen's own cell is not flat ground
    TownContext ctx = w.kit.context();
    // Unlike the production sequence, this call does not split by carrying capacity: all 5 units
    // land in a single pile. Cell (8, 8) is ruled out by the paint above, so the search takes the
    // first cell of the ring, (7, 7).
    spawn_produced_piles(ctx, w.worker, w.plank_material, 5);
    ASSERT_EQ(w.kit.town().piles.size(), 1u);
    const auto& [id, pile] = *w.kit.town().piles.begin();
    EXPECT_EQ(pile.count, 5);
    EXPECT_EQ(w.kit.town().placed[id].x, 7);
    EXPECT_EQ(w.kit.town().placed[id].y, 7);
    EXPECT_EQ(w.kit.town().new_piles.size(), 1u);
    // A material no template makes is dropped nowhere.
    spawn_produced_piles(ctx, w.worker, w.wood, 5);
    EXPECT_EQ(w.kit.town().piles.size(), 1u);
}

TEST(SitePointPose, TurnsTheTemplatePointWithTheBuilding) {
    Workshop w;
    TownContext ctx = w.kit.context();
    const PlacedEntity& p = w.kit.town().placed[w.host];
    const PointPose first = site_point_pose(ctx, w.host, 0);
    EXPECT_FLOAT_EQ(first.position.x, p.position.x);
    EXPECT_FLOAT_EQ(first.position.y, p.position.y - 1.5f);
    EXPECT_NEAR(first.facing, 90.0f, 1e-4f);
    EXPECT_NEAR(site_point_pose(ctx, w.host, 1).facing, 0.0f, 1e-4f);  // no facing listed
    // A quarter turn carries the offset (0, -1.5) to (1.5, 0) and adds 90 to the facing, so 90
    // becomes 180. The building's own position does not move, which is why p.position still serves
    // as the origin below.
    w.kit.town().placed[w.host].yaw = 90.0f;
    const PointPose turned = site_point_pose(ctx, w.host, 0);
    EXPECT_NEAR(turned.position.x, p.position.x + 1.5f, 1e-4f);
    EXPECT_NEAR(turned.position.y, p.position.y, 1e-4f);
    // The absolute value is compared because 180 and -180 are the same direction, and rounding may
    // give either sign.
    EXPECT_NEAR(std::abs(turned.facing), 180.0f, 1e-3f);
    // Past the last point: the building's own position and yaw.
    EXPECT_EQ(site_point_pose(ctx, w.host, 2), (PointPose{p.position, 90.0f}));
    EXPECT_EQ(site_work_point_count(ctx, w.host), 2u);
}

TEST(NewConsumeProduceJob, SlotsPerPointAndTheCentreCell) {
    Workshop w;
    const auto& produce = std::get<job::ConsumeProduce>(w.job.kind);
    // There is one worker slot and one point mark for each of the building's two work points, and
    // the marks begin at 0, meaning not in use.
    EXPECT_EQ(produce.citizens.size(), 2u);
    EXPECT_EQ(produce.points, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(w.job.cell, w.kit.cell(5, 5));
    EXPECT_EQ(w.job.entity, w.host);
    TownContext ctx = w.kit.context();
    // The builder does not pick an id itself: the job it returns carries -1.
    EXPECT_EQ(new_consume_produce_job(ctx, w.host).id, -1);
}

TEST(PrepareOutputCells, OutputCellsBecomeFreeFlatGround) {
    Workshop w;
    const std::int32_t c = w.kit.cell(5, 3);  // output slot 0
    w.kit.paint(5, 3, 5, 3, kKindDeep);
    TownContext ctx = w.kit.context();
    // The cell starts out both deep and occupied, so the call has to mend two things: the kind of
    // ground and the record of what lies on it.
    w.kit.town().town_map.ground_cells[static_cast<std::size_t>(c)] = {1, 99};
    const std::size_t changed = w.kit.town().town_map.changed_cells.size();
    prepare_output_cells(ctx, w.host);
    EXPECT_EQ(w.kit.town().town_map.cell_types[static_cast<std::size_t>(c)], kKindFlat);
    EXPECT_EQ(w.kit.town().town_map.ground_cells[static_cast<std::size_t>(c)].set, 0u);
    // The cell is reported as changed exactly once, although both its type and its occupant were
    // altered.
    ASSERT_EQ(w.kit.town().town_map.changed_cells.size(), changed + 1);
    EXPECT_EQ(w.kit.town().town_map.changed_cells.back(), c);
}

// The production switch: a workshop that made its target stays idle.
TEST(ToggleProduction, SwitchesBetweenWorkingAndIdle) {
    struct Case {
        const char* name;
        bool part;
        std::uint8_t done;
        std::int8_t from;
        std::int8_t to;
    };
    // State 13 is working and 14 is idle. The done mark only blocks the way back to work; a site
    // without the recipe part has no such mark, so nothing holds it idle.
    const Case cases[] = {
        {"working workshop idles", true, 0, 13, 14},
        {"idle workshop works", true, 0, 14, 13},
        {"a workshop that made its target stays idle", true, 1, 14, 14},
        {"a producer without a recipe part works again", false, 0, 14, 13},
    };
    SiteActionTable none;
    // Each action code gets a handler that succeeds and does nothing, so whichever actions the
    // state change triggers, the test sees only the change of state.
    for (std::size_t c = 0; c < kSiteActionCodes; ++c)
        none.set(static_cast<SiteAction>(c), [](TownContext&, JobRegistry&, EntityId, std::uint8_t) { return true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workshop w;
        // The hooks keep a plain pointer to the table, so the table is declared outside the loop
        // and outlives every workshop that uses it.
        w.kit.hooks().site_actions = &none;
        if (c.part) w.site().consume_produce->done = c.done;
        else w.site().consume_produce.reset();
        // The state and its position in the list of the machine kind are stored separately and
        // must agree, so the position is looked up from the state instead of being written by
        // hand.
        w.site().machine = StateMachine{.kinds = {MachineKind::Production},
                                        .index = 0,
                                        .state = c.from,
                                        .state_index = machine_state_position(MachineKind::Production, c.from)};
        TownContext ctx = w.kit.context();
        toggle_production(ctx, w.kit.town().jobs, w.host);
        EXPECT_EQ(w.site().machine.state, c.to);
    }
}

// --- Tracker. ---

using YearList = std::vector<std::pair<std::uint64_t, std::int32_t>>;

TEST(TrackProduction, YearRollsOverAtTheFirstProductionOfANewYear) {
    struct Step {
        std::int32_t calendar_year;
        std::uint64_t material;
        std::int32_t amount;
        YearList this_year;
        YearList last_year;
        std::int32_t year;
    };
    // The steps build on each other through a single tracker entry, so their order matters.
    // Amounts of the same material are summed (5 + 4 = 9), and new materials are appended in the
    // order they are first produced.
    const Step steps[] = {
        {1, 2, 5, {{2, 5}}, {}, 1},
        {1, 2, 4, {{2, 9}}, {}, 1},
        {2, 3, 1, {{3, 1}}, {{2, 9}}, 2},          // the first product of year 2 rolls over
        {2, 2, 6, {{3, 1}, {2, 6}}, {{2, 9}}, 2},  // a second one in that year does not
        {5, 2, 1, {{2, 1}}, {{3, 1}, {2, 6}}, 5},  // years skipped: last year is the last productive one
    };
    Workshop w;
    w.kit.town().trackers[w.host] = TrackerEntry{.year = 1};
    TownContext ctx = w.kit.context();
    for (const Step& s : steps) {
        w.kit.town().calendar_year = s.calendar_year;
        // The rollover happens inside this call and not when the calendar changes, so until
        // something is produced in a new year the entry still shows the old one.
        track_production(ctx, w.host, true, s.material, s.amount);
        const TrackerEntry& e = w.kit.town().trackers[w.host];
        EXPECT_EQ(e.this_year, s.this_year);
        EXPECT_EQ(e.last_year, s.last_year);
        EXPECT_EQ(e.year, s.year);
    }
}

TEST(TrackProduction, TownCountersCountWithoutATrackerEntry) {
    Workshop w;
    const std::uint64_t plain = w.kit.add_material("plain", 0);
    TownContext ctx = w.kit.context();
    track_production(ctx, w.host, true, w.stone, 4);          // no tracker entry
    track_production(ctx, std::nullopt, true, w.wood, 3);     // no building
    track_production(ctx, w.host, true, plain, 8);            // a material without a category
    // This is a reference to the live counters, so the last check of the test sees the production
    // added after it was taken.
    const auto& made = w.kit.town().production_counters.category_production;
    EXPECT_EQ(made[5], 3);
    EXPECT_EQ(made[0], 4);
    // The sum over all categories is 4 + 3 = 7, which proves that the 8 units without a category
    // were not booked under some other one.
    EXPECT_EQ(std::accumulate(made.begin(), made.end(), 0), 7);
    w.kit.town().trackers[w.host] = TrackerEntry{.year = 1};
    track_production(ctx, w.host, false, w.wood, 1);  // not tracked: the town counts, the entry not
    EXPECT_TRUE(w.kit.town().trackers[w.host].this_year.empty());
    EXPECT_EQ(made[5], 4);
}

TEST(UpdateTracker, AppendsOneSampleAndStartsTheCountersAfresh) {
    const TrackerSample adult{.health = 50, .happiness = 30, .adult = true, .educated = true, .clothed = true};
    const TrackerSample worker{.health = 100, .happiness = 60, .adult = true};
    const TrackerSample student{.health = 75, .happiness = 0, .adult = true, .enrolled = true};
    const TrackerSample child{.health = 25, .happiness = 90};
    // The smallest integer stands for a value that could not be computed, which keeps it distinct
    // from a real 0.
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        std::vector<TrackerSample> samples;
        std::array<std::int32_t, 8> want;  // series 0 .. 7
    };
    // Series 0 to 3 count everyone, adults not enrolled, students and children. Mean health of the
    // mixed group is 250 / 4 = 62.5, and against a scale of 200 that is 31.25 percent, stored as
    // 31; happiness gives 45 / 200 = 22.5, stored as 22. Series 5 is educated per non-enrolled
    // adult, 1 / 2 = 50, and has no value when there are none. Series 7 is clothed per person, 1 /
    // 4 = 25. Without samples all eight are plain zeros.
    const Case cases[] = {
        {"mixed", {adult, worker, student, child}, {4, 2, 1, 1, 31, 50, 22, 25}},
        {"no samples", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"children and students only", {child, student}, {2, 0, 1, 1, 25, kNone, 22, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TownHistory history;
        ProductionCounters counters;
        counters.category_usage[3] = 11;
        counters.category_production[20] = 12;
        std::array<std::int32_t, kMaterialCategories> stock{};
        stock[0] = 13;
        update_tracker(history, c.samples, 200.0f, 200.0f, stock, counters);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(history.series[i], std::vector<std::int32_t>{c.want[i]}) << i;
        EXPECT_EQ(history.series[8], std::vector<std::int32_t>{13});
        // From series 8 on, each material category owns three neighbouring series: stock at 8 +
        // 3c, usage at 9 + 3c and production at 10 + 3c. Usage of category 3 is thus series 18.
        EXPECT_EQ(history.series[9 + 3 * 3], std::vector<std::int32_t>{11});
        EXPECT_EQ(history.series[10 + 3 * 20], std::vector<std::int32_t>{12});
        // This is the same series as 10 + 3 * 20, written as a number so that a change of the
        // layout is noticed.
        EXPECT_EQ(history.series[70], std::vector<std::int32_t>{12});
        // The counters hold only what happened since the last sample. If they were not cleared,
        // the next sample would count the same goods again.
        EXPECT_EQ(counters, ProductionCounters{});
    }
}

TEST(UpdateTracker, AZeroScaleStoresNoValue) {
    TownHistory history;
    ProductionCounters counters;
    const TrackerSample s{.health = 10, .happiness = 0, .adult = true};
    update_tracker(history, std::span(&s, 1), 0.0f, 0.0f, {}, counters);
    // A division by a zero scale gives infinity or not a number, and converting either to an
    // integer is undefined in C++, so both must be caught before the conversion.
    EXPECT_EQ(history.series[4].back(), std::numeric_limits<std::int32_t>::min());  // 10 / 0
    EXPECT_EQ(history.series[6].back(), std::numeric_limits<std::int32_t>::min());  // 0 / 0
}

TEST(TrackerDue, EverySeventyFiveSeconds) {
    TownHistory history;
    EXPECT_TRUE(tracker_due(history, 16'667));  // a fresh countdown is due at once
    // The countdown restarts at the full period, and the time by which the step overshot is not
    // carried over.
    EXPECT_EQ(history.timer, kTrackerPeriod);
    // This step leaves 1 on the countdown, and the next step of 1 brings it to exactly 0, which
    // already counts as due.
    EXPECT_FALSE(tracker_due(history, kTrackerPeriod - 1));
    EXPECT_TRUE(tracker_due(history, 1));
}

// --- Packed task words. ---

TEST(CheckPackedSlots, RefusesTemplatesThePackedWordsWouldCut) {
    struct Case {
        const char* name;
        bool fishing;
        bool workshop;
        std::size_t use_points;
        std::size_t create_points;
        std::size_t requirements;
        std::optional<PackedSlotError> want;
    };
    // The limits follow from the room for an index in the packed words: 16 points fit in 4 bits,
    // 128 in 7 bits and 256 requirements in 8 bits. Each limit is tried at its last good value and
    // one above. The point limits depend on the part that packs them, so a plain building may have
    // 300.
    const Case cases[] = {
        {"dock of 16 points", true, false, 16, 16, 0, std::nullopt},
        {"dock of 17 places", true, false, 17, 1, 0, PackedSlotError::FishingPoints},
        {"dock of 17 points", true, false, 1, 17, 0, PackedSlotError::FishingPoints},
        {"workshop of 128", false, true, 128, 128, 0, std::nullopt},
        {"workshop of 129 work points", false, true, 129, 1, 0, PackedSlotError::WorkshopPoints},
        {"workshop of 129 output slots", false, true, 1, 129, 0, PackedSlotError::WorkshopPoints},
        {"plain building with many points", false, false, 300, 300, 0, std::nullopt},
        {"256 requirements", false, false, 0, 0, 256, std::nullopt},
        {"257 requirements", false, false, 0, 0, 257, PackedSlotError::Requirements},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TownKit kit = TownKit::small();
        const std::uint64_t st = kit.workplace("b", 1, 1, 0);
        SiteTemplate& t = kit.town().site_templates[st];
        t.has_fishing = c.fishing;
        if (c.workshop) t.consume_produce = ConsumeProduceDescription{};
        // Only the second list of needs is filled while the first stays empty, so the requirement
        // limit must be applied to that list too.
        t.material_needs = {{}, std::vector<MaterialNeed>(c.requirements, {1, 0})};
        EntityTemplate& e = kit.town().templates[t.entity_template];
        e.use_points.resize(c.use_points);
        e.create_points.resize(c.create_points);
        const auto r = check_packed_slots(kit.town(), st);
        if (c.want) {
            // This check ends the test before error() is read from a result that holds none.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.want);
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
}

}  // namespace
}  // namespace hm::game
