// Material delivery: the materials test, the carrying order and its
// reservations, and the patience rule.
#include <gtest/gtest.h>

#include <bit>

#include "../../work/jobs/job_town.hpp"
#include "../piles/pile_town.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/testkit/town_kit.hpp"
#include "stack_steps.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Each inventory entry reads as material, count, reserved. What counts is the free amount, count
// less reserved, held against the need per stage times the number of stages. With 25 wood of which
// 6 are reserved, 19 are free against the 20 needed, so the site isn't ready although enough is
// lying there.
TEST(SiteMaterialsReady, EveryNeedFreeForAllStages) {
    struct Case {
        std::vector<InventoryItem> items;
        bool ready;
    };
    // Needs 10 wood and 4 stone per stage, two stages.
    const Case cases[] = {
        {{{0, 20, 0}, {1, 8, 0}}, true},
        {{{0, 20, 0}, {1, 7, 0}}, false},
        {{{0, 25, 6}, {1, 8, 0}}, false},  // 19 free
        {{{1, 8, 0}, {0, 30, 10}}, true},
        {{{0, 20, 0}}, false},
        {{}, false},
    };
    // A new town per row keeps the material ids stable: the first one registered gets 0 and the
    // second 1, and the literal ids in the table depend on that order.
    for (const Case& c : cases) {
        TownKit kit = TownKit::small();
        kit.add_material("wood");
        kit.add_material("stone");
        SiteTemplate st;
        st.entity_template = kit.building("hall", 2, 2);
        // Amount first, then material id: 10 of material 0 and 4 of material 1 for a single stage.
        st.material_needs = {{{10, 0}, {4, 1}}};
        const EntityId hall = kit.place_site(kit.add_site_template(st), 4, 4);
        // The stage count belongs to the placed site, not to its template, so it is set after
        // placing. Two stages turn the needs into 20 wood and 8 stone.
        kit.town().sites.at(hall).build_stages = 2;
        // The list is written directly so that a row can choose reserved counts and the order of
        // entries. The row with stone listed first shows that the order doesn't matter.
        kit.town().inventories[kit.town().sites.at(hall).inventory].items = c.items;
        TownContext ctx = kit.context();
        EXPECT_EQ(site_materials_ready(ctx, hall), c.ready);
    }
    // A template without material needs is ready with nothing stored, so such a site never waits
    // for a delivery.
    TownKit kit = TownKit::small();
    SiteTemplate st;
    st.entity_template = kit.building("shed", 1, 1);
    const EntityId shed = kit.place_site(kit.add_site_template(st), 2, 2);
    TownContext ctx = kit.context();
    EXPECT_TRUE(site_materials_ready(ctx, shed));
}

// A storehouse, a building site and one carrier between them. The initialisers run in declaration
// order and use the kit, so the kit must stay the first member. Wood must stay registered before
// stone, because the load table below writes them as 0 and 1.
struct DeliveryTown {
    TownKit kit = TownKit::small();
    std::uint64_t wood = kit.add_material("wood", 0x20, 3);
    std::uint64_t stone = kit.add_material("stone", 0x40, 1);
    EntityId store = kit.place_storage(2, 2, 2, 2);
    EntityId site = kit.place_site([&] {
        SiteTemplate st;
        st.entity_template = kit.building("hall", 2, 2);
        return kit.add_site_template(st);
    }(), 10, 10);
    // With 10 units of capacity and wood at 3 units apiece, the carrier can take three logs' worth
    // (9 units); a fourth would need 12.
    CitizenIndex carrier = kit.add_citizen(6, 6, {.capacity = 10});
    Inventory& source() { return kit.town().inventories[kit.town().sites.at(store).inventory]; }
    const ActionStack& stack() { return kit.town().agents.character_records[carrier].actions; }
    // The plain request that the tests start from and then alter: 2 wood from the storehouse to
    // the site. The two stands are cells beside the buildings, so the facings can be worked out
    // from stand and building position.
    DeliveryRequest request() {
        DeliveryRequest r;
        r.target = site;
        r.target_inventory = kit.town().sites.at(site).inventory;
        r.source_inventory = kit.town().sites.at(store).inventory;
        r.source = store;
        r.material = wood;
        r.target_stand = kit.centre_of(9, 10);
        r.source_stand = kit.centre_of(4, 2);
        r.count = 2;
        r.param = 7;
        return r;
    }
};

// The step kinds as run_order lists them. They are plain numbers that must agree with the order of
// the action variant; kind 0 is the walk that std::get<0> reads below.
constexpr std::uint8_t kMove = 0, kWork = 2, kPickup = 6, kTool = 7, kComplete = 8, kDrop = 16;

// Checks the full eleven-step order: walk to the source, work, pick up, walk to the target, work,
// drop off. The flags change three things: where the completion step stands, which clip the loaded
// walk uses, and how long the work takes.
TEST(OrderMaterialDelivery, StepsByFlags) {
    struct Case {
        std::uint8_t early;
        std::uint8_t tool;
        std::int32_t tool_uses;
        std::vector<std::uint8_t> kinds;
        std::int32_t target_clip;
        Micros work;  // with a work-time factor of 2
    };
    // Late completion stands at index 8, right after the drop-off, so the task counts as done once
    // the goods are delivered.
    const std::vector<std::uint8_t> late = {kMove, kWork, kPickup, kTool, kWork, kMove,
                                            kWork, kDrop, kComplete, kTool, kWork};
    // Early completion moves to index 2, ahead of the pick-up. Steps 2 to 7 of the late order each
    // slide back by one, and the last two keep their places.
    const std::vector<std::uint8_t> early = {kMove, kWork, kComplete, kPickup, kTool, kWork,
                                             kMove, kWork, kDrop, kTool, kWork};
    // A tool changes the target walk's clip from 4 to 5. Asking for a tool when the citizen has no
    // uses left doubles the work from 750,000 to 1,500,000; with 3 uses left it stays at 750,000.
    const Case cases[] = {
        {0, 0, 0, late, 4, 750'000},
        {1, 0, 0, early, 4, 750'000},
        {0, 1, 3, late, 5, 750'000},
        {0, 1, 0, late, 5, 1'500'000},
    };
    for (const Case& c : cases) {
        DeliveryTown t;
        // The thresholds are raw 32-bit words, so a float setting goes in by its bit pattern; a
        // numeric conversion would store the integer 2 and be read back as a tiny fraction.
        t.kit.town().thresholds[21] = std::bit_cast<std::uint32_t>(2.0f);
        t.kit.town().agents.citizen_records[t.carrier].tool_uses = c.tool_uses;
        t.kit.stock(t.kit.town().sites.at(t.store).inventory, t.wood, 5);
        TownContext ctx = t.kit.context();
        Job job;
        job.id = 12;
        DeliveryRequest r = t.request();
        r.complete_early = c.early;
        r.use_tool = c.tool;
        r.pickup_flag = 1;
        // A copy of the generator taken before the call predicts the draws. The order matters: the
        // factor for the walk to the target is drawn first, although that walk comes second.
        // Swapping the draws would change the random sequence and with it the speeds.
        core::Mt19937 ref = t.kit.rng();
        const float to_target = 1.0f + 0.1f * core::rand_float_tol(ref);
        const float to_source = 1.0f + 0.1f * core::rand_float_tol(ref);

        order_material_delivery(ctx, t.carrier, job, r);
        EXPECT_EQ(t.kit.rng(), ref);  // two draws
        const ActionStack& s = t.stack();
        ASSERT_EQ(run_order(s), c.kinds);
        const auto& from = *std::get<0>(step(s, 0));
        EXPECT_EQ(std::tuple(from.walk_clip, from.speed_factor, from.target, from.flags),
                  std::tuple(1, to_source, r.source_stand, 0xE1F));
        // Positions below are given for the late order; adding the shift finds the same step in
        // the early one. It applies to steps 2 to 7 only.
        const std::size_t shift = c.early;
        // Work at the source faces the storehouse and work at the target faces the site, each seen
        // from its own stand.
        const float h = order_facing(r.source_stand, entity_position(ctx, t.store));
        const float g = order_facing(r.target_stand, entity_position(ctx, t.site));
        const bool tool = c.tool != 0;
        EXPECT_EQ(std::get<action::PerformWork>(step(s, 1)), (action::PerformWork{h, 6, c.work, 0, tool}));
        EXPECT_EQ(std::get<action::PickupStoredRawMaterial>(step(s, 2 + shift)),
                  (action::PickupStoredRawMaterial{static_cast<std::int64_t>(r.source_inventory),
                                                   {{static_cast<std::int64_t>(t.wood), 2}}, true}));
        EXPECT_EQ(std::get<action::ShowTool>(step(s, 3 + shift)).tool, -2);
        EXPECT_EQ(std::get<action::PerformWork>(step(s, 4 + shift)), (action::PerformWork{h, 7, c.work, 0, tool}));
        const auto& to = *std::get<0>(step(s, 5 + shift));
        EXPECT_EQ(std::tuple(to.walk_clip, to.speed_factor, to.target), std::tuple(c.target_clip, to_target, r.target_stand));
        EXPECT_EQ(std::get<action::PerformWork>(step(s, 6 + shift)), (action::PerformWork{g, 6, c.work, 0, tool}));
        EXPECT_EQ(std::get<action::DropOffRawMaterial>(step(s, 7 + shift)),
                  (action::DropOffRawMaterial{static_cast<std::int64_t>(r.target_inventory),
                                              static_cast<std::int64_t>(t.wood), 2, true}));
        // The completion step carries the job's id, 12, and the request's param, 7, unchanged.
        const std::size_t complete_at = c.early != 0 ? 2 : 8;
        EXPECT_EQ(std::get<action::CompleteTask>(step(s, complete_at)), (action::CompleteTask{12, 7}));
        // No shift here: by step 10 the completion step has passed in both orders, so the
        // positions agree again.
        EXPECT_EQ(std::get<action::PerformWork>(step(s, 10)), (action::PerformWork{g, 7, c.work, 0, tool}));
    }
}

// Separates what the carrier is told to load from what is reserved in the source. A count of -1
// asks for as many as fit, limited by the free stock; a given count is loaded as asked, even if
// less is there, while the reservation is capped at the stored count.
TEST(OrderMaterialDelivery, LoadAndReservation) {
    struct Case {
        const char* name;
        std::vector<InventoryItem> source;
        std::vector<MaterialAmount> goods;
        std::int32_t count;
        std::vector<MaterialCount> load;
        std::vector<InventoryItem> after;
    };
    // Material 0 is wood (unit 3), 1 stone; the carrier takes 10 units.
    const Case cases[] = {
        {"as many as fit", {{0, 12, 5}}, {}, -1, {{0, 3}}, {{0, 12, 8}}},
        {"fewer free than fit", {{0, 12, 11}}, {}, -1, {{0, 1}}, {{0, 12, 12}}},
        {"not listed, as many", {{1, 4, 0}}, {}, -1, {{0, 0}}, {{1, 4, 0}}},
        {"not listed, five", {{1, 4, 0}}, {}, 5, {{0, 5}}, {{1, 4, 0}}},
        {"given count", {{0, 12, 5}}, {}, 4, {{0, 4}}, {{0, 12, 9}}},
        // The reservation stops at what is stored.
        {"more than stored", {{0, 3, 1}}, {}, 5, {{0, 5}}, {{0, 3, 3}}},
        {"goods", {{0, 6, 0}, {1, 2, 2}}, {{1, 1}, {0, 4}}, 0, {{1, 1}, {0, 4}}, {{0, 6, 4}, {1, 2, 2}}},
    };
    // In "fewer free than fit" three would fit, but 12 less 11 leaves 1. In "more than stored" the
    // load stays 5 while the reservation, 1 plus 5, stops at 3. In "goods" the list replaces
    // material and count: wood goes from 0 to 4 reserved, and stone stays at 2 because both are
    // already taken.
    for (const Case& c : cases) {
        DeliveryTown t;
        t.source().items = c.source;
        TownContext ctx = t.kit.context();
        Job job;
        DeliveryRequest r = t.request();
        r.count = c.count;
        r.goods = c.goods;
        order_material_delivery(ctx, t.carrier, job, r);
        // The request leaves completion late, so the pick-up is step 2 and the drop-off step 7.
        EXPECT_EQ(std::get<action::PickupStoredRawMaterial>(step(t.stack(), 2)).items, c.load) << c.name;
        EXPECT_EQ(t.source().items, c.after) << c.name;
        const auto& drop = std::get<action::DropOffRawMaterial>(step(t.stack(), 7));
        // A goods list makes the drop-off carry -1 for both material and count, in place of one
        // named material. Without a list the count is passed on as requested, so -1 also stands
        // there for "as many as fit".
        EXPECT_EQ(drop.material, c.goods.empty() ? 0 : -1) << c.name;
        EXPECT_EQ(drop.count, c.goods.empty() ? c.count : -1) << c.name;
    }
}

// The reservation doesn't depend on the steps being stored: a citizen that is not alive gets no
// actions, yet 2 of the 9 wood end up reserved.
TEST(OrderMaterialDelivery, CitizenWithoutCharacterStillReserves) {
    DeliveryTown t;
    t.source().items = {{t.wood, 9, 0}};
    t.kit.town().citizens[t.carrier].alive = false;
    TownContext ctx = t.kit.context();
    Job job;
    order_material_delivery(ctx, t.carrier, job, t.request());
    EXPECT_TRUE(t.stack().levels.empty());
    EXPECT_EQ(t.source().items, (std::vector<InventoryItem>{{t.wood, 9, 2}}));
}

// The gathering order is a delivery with fixed choices: completion after the drop-off and no tool.
// The caller names the site, and the order finds the site's inventory itself.
TEST(OrderGatherForSite, DeliversIntoTheSiteAfterUnloading) {
    DeliveryTown t;
    t.source().items = {{t.stone, 9, 0}};
    // With no tool uses left, an order that wanted a tool would show clip 5 and a longer work
    // time. Clip 4 and 750,000 below prove that none is asked for.
    t.kit.town().agents.citizen_records[t.carrier].tool_uses = 0;
    TownContext ctx = t.kit.context();
    Job job;
    job.id = 3;
    const std::uint64_t from = t.kit.town().sites.at(t.store).inventory;
    order_gather_for_site(ctx, t.carrier, job, t.site, t.kit.centre_of(9, 10), from, t.store, t.kit.centre_of(4, 2),
                          t.stone, 4, 9);
    const ActionStack& s = t.stack();
    EXPECT_EQ(std::get<action::CompleteTask>(step(s, 8)), (action::CompleteTask{3, 9}));
    EXPECT_EQ(std::get<0>(step(s, 5))->walk_clip, 4);
    EXPECT_EQ(std::get<action::PerformWork>(step(s, 1)).duration, 750'000);
    EXPECT_EQ(std::get<action::DropOffRawMaterial>(step(s, 7)).storage,
              static_cast<std::int64_t>(t.kit.town().sites.at(t.site).inventory));
    EXPECT_EQ(t.source().items, (std::vector<InventoryItem>{{t.stone, 9, 4}}));
}

// --- Patience. ---

struct PatienceTown {
    TownKit kit = TownKit::small();
    std::uint64_t laborer = kit.add_profession("p:laborer");
    // The worker must be something other than a laborer and must have a workplace, since either
    // exemption would make it accept any distance.
    std::uint64_t smith = kit.add_profession("p:smith");
    CitizenIndex worker = kit.add_citizen(1, 1, {.profession = smith});
    std::int32_t a = kit.cell(1, 1);
    std::int32_t b = kit.cell(12, 13);
    PatienceTown() {
        // A second citizen brings the population to two, which the far-count rows of the limit
        // test rely on.
        kit.add_citizen(1, 2);
        kit.town().agents.citizen_records[worker].workplace = 0;
    }
    // Sets the rule's five inputs: the smallest and largest distance limit, the months over which
    // the limit grows from one to the other, the distance that still counts as near, and the
    // temperature below which a walk beyond that is refused.
    void limits(std::int32_t lo, std::int32_t hi, std::int32_t months, std::int32_t near, float warmth) {
        auto& t = kit.town().thresholds;
        t[16] = static_cast<std::uint32_t>(lo);
        t[17] = static_cast<std::uint32_t>(hi);
        t[18] = static_cast<std::uint32_t>(months);
        t[19] = static_cast<std::uint32_t>(near);
        t[20] = std::bit_cast<std::uint32_t>(warmth);
    }
    // Measures the real cost between the two cells, so that limits can be set just around it and
    // the tests don't depend on the path costs themselves.
    std::int32_t cost() {
        TownContext ctx = kit.context();
        return travel_cost_between_cells(ctx, a, b).cost;
    }
};

// The limits of 0 would turn down a smith with a workplace. The first round makes the worker a
// laborer, the second takes its workplace away, so each exemption is shown alone.
TEST(JobAcceptsDistance, LaborersAndCitizensWithoutWorkplaceAlwaysPass) {
    for (int k = 0; k < 2; ++k) {
        PatienceTown t;
        t.limits(0, 0, 1, 0, 100.0f);
        auto& rec = t.kit.town().agents.citizen_records[t.worker];
        if (k == 0) rec.profession = t.laborer;
        else rec.workplace.reset();
        TownContext ctx = t.kit.context();
        Job job;
        job.patience = 5;
        job.patience_base = 10;
        EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, t.a, t.b, 30));
        // The waiting time is still booked for exempt citizens: 5 already waited plus 30 less 10
        // since the last ask gives 25. The far count stays untouched.
        EXPECT_EQ(job.patience, 25);
        EXPECT_EQ(job.far_count, 0);
    }
}

// The limit runs in a straight line from minimum to maximum over the period: c - 10 plus 20 times
// 200/300 gives about c + 3, enough for a walk of cost c. At 100 s it is only about c - 4, which
// is refused.
TEST(JobAcceptsDistance, LimitGrowsWithTheShareOfThePeriodWaited) {
    PatienceTown probe;
    const std::int32_t c = probe.cost();
    // Keeps the minimum, c - 10, above zero, so the rows test a real limit.
    ASSERT_GT(c, 10);
    struct Case {
        const char* name;
        Micros timer;       // after the clock's advance (base = clock)
        Micros clock;
        std::int32_t far;   // far count before
        float temperature;
        bool accepted;
        std::int32_t far_after;
        Micros timer_after;
    };
    // Three outcomes differ in what they leave behind. A refusal for distance raises the far
    // count, a refusal for cold does not, and the timer is stored after doubling and after being
    // capped at the period: 900 s becomes 300 s.
    constexpr Micros kSecond = 1'000'000;
    // Minimum c - 10, maximum c + 10, a period of one month (300 s), near
    // c - 1, warmth 5: a new job is too far, one that waited two thirds of
    // its period reaches c + 3.
    const Case cases[] = {
        {"new job", 0, 500 * kSecond, 0, 10.0f, false, 1, 0},
        {"waited 200 s", 200 * kSecond, 500 * kSecond, 0, 10.0f, true, 0, 200 * kSecond},
        // The job clock does not shrink the patience of an old town's job.
        {"old town", 200 * kSecond, 1'000'000 * kSecond, 0, 10.0f, true, 0, 200 * kSecond},
        {"clock 0", 0, 0, 0, 10.0f, false, 1, 0},
        {"past the period", 900 * kSecond, 500 * kSecond, 0, 10.0f, true, 0, 300 * kSecond},
        {"far and cold", 300 * kSecond, 500 * kSecond, 0, 1.0f, false, 0, 300 * kSecond},
        // Two citizens: a far count above 1 doubles the timer.
        {"doubled", 100 * kSecond, 500 * kSecond, 2, 10.0f, true, 2, 200 * kSecond},
        {"not doubled", 100 * kSecond, 500 * kSecond, 1, 10.0f, false, 2, 100 * kSecond},
    };
    // placeholder
    for (const Case& k : cases) {
        PatienceTown t;
        t.limits(c - 10, c + 10, 1, c - 1, 5.0f);
        TownContext ctx = t.kit.context({.temperature = k.temperature});
        Job job;
        // The base equals the clock passed in, so no time is added by the call and the row's timer
        // is used as written.
        job.patience = k.timer;
        job.patience_base = k.clock;
        job.far_count = k.far;
        EXPECT_EQ(job_accepts_distance(ctx, job, t.worker, t.a, t.b, k.clock), k.accepted) << k.name;
        EXPECT_EQ(job.far_count, k.far_after) << k.name;
        EXPECT_EQ(job.patience, k.timer_after) << k.name;
    }
}

// High limits and a warmth of -100 rule out refusal by distance or cold, so the missing path is
// the one reason left. It is booked like a distance refusal and raises the far count.
TEST(JobAcceptsDistance, UnreachableCellsAreAlwaysTooFar) {
    PatienceTown t;
    t.kit.paint(8, 0, 8, 15, 13);  // a wall no one walks through
    t.limits(1000, 1000, 1, 1000, -100.0f);
    TownContext ctx = t.kit.context({.temperature = 20.0f});
    // Confirms that the wall really cuts the two cells off; with a gap in it the refusal below
    // would prove nothing.
    ASSERT_TRUE(travel_cost_between_cells(ctx, t.a, t.b).unreachable);
    Job job;
    EXPECT_FALSE(job_accepts_distance(ctx, job, t.worker, t.a, t.b, 0));
    EXPECT_EQ(job.far_count, 1);
    // The same cells on the same side are near.
    EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, t.a, t.kit.cell(3, 3), 0));
}

// Start and goal are the same cell, so the answers stay positive and the test is about the
// bookkeeping alone.
TEST(JobAcceptsDistance, PatienceCountsTheWaitSinceTheLastAskOnce) {
    PatienceTown t;
    t.limits(4, 20, 1, 1000, 0.0f);
    TownContext ctx = t.kit.context();
    Job job;
    // Asked at 10 s and again at 12 s: the job waited 12 s, not 22 s.
    EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, t.a, t.a, 10'000'000));
    EXPECT_EQ(job.patience, 10'000'000);
    // The base moves to the time of the ask. The next call therefore adds 12 less 10, or 2 s; with
    // the base left at 0 it would add the first 10 s again.
    EXPECT_EQ(job.patience_base, 10'000'000);
    EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, t.a, t.a, 12'000'000));
    EXPECT_EQ(job.patience, 12'000'000);
    EXPECT_EQ(job.patience_base, 12'000'000);
}

// Thirty asks, 10 s apart, cover one full period of 300 s, so the limit climbs from near 4 towards
// 20. Refusals raise the far count, so the doubling can join in, and both jobs must go through it
// in step.
TEST(JobAcceptsDistance, TheSameWaitGivesTheSameAnswersOnAYoungAndAnOldClock) {
    PatienceTown t;
    t.limits(4, 20, 1, 1000, 0.0f);
    TownContext ctx = t.kit.context();
    const std::int32_t mid = t.kit.cell(12, 1);
    Job young;
    Job old;
    // The two jobs differ in their base alone. Since the base is subtracted from the clock, the
    // size of the clock must drop out of the result.
    old.patience_base = 1'000'000'000'000;
    std::vector<bool> answers;
    for (Micros s = 1; s <= 30; ++s) {
        const bool a = job_accepts_distance(ctx, young, t.worker, mid, t.a, s * 10'000'000);
        const bool b = job_accepts_distance(ctx, old, t.worker, mid, t.a, 1'000'000'000'000 + s * 10'000'000);
        EXPECT_EQ(a, b) << s;
        answers.push_back(a);
    }
    // Refused while new, taken once it has waited long enough.
    EXPECT_FALSE(answers.front());
    EXPECT_TRUE(answers.back());
}

TEST(JobAcceptsDistance, SameAnswersAfterTheClockIsCarriedThroughASave) {
    // The registry's clock must travel with the save beside the jobs'
    // patience bases: the distance limit reads it.
    PatienceTown t;
    t.limits(4, 20, 1, 1000, 0.0f);
    TownContext ctx = t.kit.context();
    const std::int32_t mid = t.kit.cell(12, 1);
    Job straight;
    std::vector<bool> a;
    // One job is asked forty times without a break, as the reference for the run that is split
    // after twenty.
    for (Micros s = 1; s <= 40; ++s) a.push_back(job_accepts_distance(ctx, straight, t.worker, mid, t.a, s * 10'000'000));
    Job first;
    for (Micros s = 1; s <= 20; ++s) job_accepts_distance(ctx, first, t.worker, mid, t.a, s * 10'000'000);
    Job loaded = first;
    loaded.pass_mark = 0;  // not saved
    // The first twenty answers are copied from the reference, so the comparison of the lists
    // really tests asks 21 to 40, made with the copied job.
    std::vector<bool> b(a.begin(), a.begin() + 20);
    for (Micros s = 21; s <= 40; ++s) b.push_back(job_accepts_distance(ctx, loaded, t.worker, mid, t.a, s * 10'000'000));
    EXPECT_EQ(a, b);
    // Equal answers could hide a drift in the stored state, so the whole job is compared too,
    // including its patience, base and far count.
    EXPECT_EQ(straight, loaded);
}

// Every order builder first cancels the citizen's current order: a claim on
// the job the new order serves goes back at once, every other claim is
// queued for the pass (released as cancelled); the storage order serves no
// job and queues them all. The draws are the walks' speed factors.
TEST(DeliveryOrderBuilders, ClaimsReleasedAndDrawsPerOrder) {
    // Delivery, Gather and Clearing are handed the job they serve; Storage gets just the citizen,
    // so it has no job on which to release a claim at once.
    enum class Builder { Delivery, Gather, Clearing, Storage };
    struct Case {
        const char* name;
        Builder builder;
        bool own_released;  // the served job's claim went back at once
        std::vector<JobChange> queued;
        int draws;
    };
    constexpr JobId kOwn = 5, kOther = 11;
    // The old order: a claim on another job under one on the served job
    // (queued claims keep that order, the lower level first); a delivery's
    // claim names 2 units of requirement 0 in transit.
    constexpr std::int32_t kOwnParam = 2 << 8;
    // A queued change starts with citizen, job and the claim's param. The param of the served
    // job's claim is 2 << 8, or 512: the amount above the low byte, the requirement's index 0 in
    // it. The two deliveries walk twice and draw twice; the other two orders walk once.
    const Case cases[] = {
        {"delivery", Builder::Delivery, true, {{0, kOther, 4, 0}}, 2},
        {"gather for site", Builder::Gather, true, {{0, kOther, 4, 0}}, 2},
        {"clearing", Builder::Clearing, true, {{0, kOther, 4, 0}}, 1},
        {"storage, one place", Builder::Storage, false, {{0, kOther, 4, 0}, {0, kOwn, kOwnParam, 0}}, 1},
    };
    for (const Case& c : cases) {
        DeliveryTown t;
        // The table writes the citizen in its queued changes as a literal 0.
        ASSERT_EQ(t.carrier, 0u);
        test::install_activity_map(t.kit);
        const std::uint64_t tree = t.kit.natural("tree");
        t.kit.town().templates[tree].clearing = ClearingDescription{.work_time = 1.0f, .tool = 2};
        const EntityId oak = t.kit.place(tree, 12, 4);
        t.source().items = {{t.wood, 9, 0}};
        // The storage order takes no goods as arguments, so the citizen must already be carrying
        // something to put away.
        t.kit.town().agents.citizen_records[t.carrier].carried = {{t.stone, 2, 0}};
        test::give_order(t.kit, t.carrier, test::task(kOther, 4), test::task(kOwn, kOwnParam));
        TownContext ctx = t.kit.context();
        Job job;
        job.id = kOwn;
        // The job has to list the carrier beforehand, or its release could not be seen. Clearing
        // keeps pairs of entity and citizen; the gathering job keeps 3 units in transit for
        // requirement 0 and a list of carriers.
        if (c.builder == Builder::Clearing)
            job.kind = job::ClearArea{.assigned = {{oak, t.carrier}}};
        else
            job.kind = job::GatherRawMaterials{{0}, {3}, {t.carrier}};
        const Job before = job;
        // The reference generator is advanced by the row's number of draws. Equal states
        // afterwards mean that the builder drew exactly that often.
        core::Mt19937 ref = t.kit.rng();
        for (int i = 0; i < c.draws; ++i) core::rand_float_tol(ref);

        switch (c.builder) {
        case Builder::Delivery: order_material_delivery(ctx, t.carrier, job, t.request()); break;
        case Builder::Gather:
            order_gather_for_site(ctx, t.carrier, job, t.site, t.kit.centre_of(9, 10),
                                  t.kit.town().sites.at(t.store).inventory, t.store, t.kit.centre_of(4, 2), t.wood,
                                  2, 0);
            break;
        case Builder::Clearing: order_clearing(ctx, t.carrier, job, oak, t.kit.centre_of(11, 4), 0); break;
        case Builder::Storage: order_to_storage(ctx, t.carrier); break;
        }
        EXPECT_EQ(t.kit.rng(), ref) << c.name;
        EXPECT_EQ(ctx.job_changes, c.queued) << c.name;
        // The storage order leaves the served job as it was; its claim waits in the queue with the
        // other one.
        if (!c.own_released) {
            EXPECT_EQ(job, before) << c.name;
        } else if (c.builder == Builder::Clearing) {
            // The assignment is gone even though the new order clears the same tree: the builder
            // releases the old claim and does not enter the citizen again.
            EXPECT_TRUE(std::get<job::ClearArea>(job.kind).assigned.empty()) << c.name;
        } else {
            // The 2 units in transit are taken off and the carrier is free.
            EXPECT_EQ(std::get<job::GatherRawMaterials>(job.kind),
                      (job::GatherRawMaterials{{0}, {1}, {}})) << c.name;
        }
        // Cancelling must not leave the citizen idle: the new order's steps stand in place of the
        // old ones.
        EXPECT_FALSE(t.stack().levels.empty()) << c.name;
    }
}

}  // namespace
}  // namespace hm::game
