// The commute cycle inside the kit's town frame: the step at which it starts
// and reassigns with the frame's own step length, the places it hands out,
// and a town whose cycle's progress went through a save mid-cycle going on
// with the same draws as the town that went straight on.
#include <gtest/gtest.h>

#include <memory>

#include "commute_town.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using test::CommuteTown;
using testkit::FrameTables;

constexpr float kStep = 1.0f / 60.0f;  // 16,666 µs in the frame

// Citizens who neither starve, freeze nor fall ill while the frames run.
void livable(CommuteTown& t) {
    auto& rules = t.town().rules.floats;
    for (const RuleKey key : {RuleKey::MaxHunger, RuleKey::MaxCold, RuleKey::MaxHealth})
        rules[key] = 100.0f;
    rules[RuleKey::Hungry] = 60.0f;
}

// A finished smithy site (the frame drops the workplaces of entities without
// a site) of two positions, so that the town's activity map draws for it.
EntityId smithy_site(CommuteTown& t, std::int32_t x, std::int32_t y) {
    const std::uint64_t tmpl = t.kit.workplace("smithy", 1, 1, t.smith, 2);
    t.town().templates[t.town().site_templates[tmpl].entity_template].use_points = {{0.0f, 0.0f, 0.0f},
                                                                                   {0.5f, 0.0f, 0.0f}};
    const EntityId e = t.kit.place_site(tmpl, x, y);
    t.town().sites.at(e).machine.pending = -1;
    Workplace w;
    w.profession = t.smith;
    w.own_profession = t.smith;
    w.default_limit = 2;
    t.town().professions.workplaces[e] = w;
    t.town().professions.profession_workplaces[t.smith].push_back(e);
    return e;
}

// A 16 × 16 town cut by a wall at column 8: a smithy of two places on the
// left, held by a homeless smith and by one who lives across the wall; a
// laborer and a farmer live on the left, near it.
struct SmithyTown {
    CommuteTown t;
    EntityId smithy = 0, left = 0, right = 0;
    CitizenIndex homeless = 0, across = 0, laborer = 0, farmer = 0;

    SmithyTown() {
        t.kit.paint(8, 0, 8, 15, 12);
        livable(t);
        smithy = smithy_site(t, 2, 2);
        left = t.home(4, 4);
        right = t.home(12, 12);
        homeless = t.citizen(std::nullopt, smithy, t.smith);
        across = t.citizen(right, smithy, t.smith);
        laborer = t.citizen(left, std::nullopt, t.laborer);
        farmer = t.citizen(left, std::nullopt, t.farmer);
    }
};

TEST(CommuteFrame, TheCycleStartsAfterThreeHundredSecondsOfFramesAndHandsOutThePlacesCheapestFirst) {
    SmithyTown s;
    FrameTables tables;
    const CommuteState& state = s.t.town().commute;
    testkit::run_town_steps(s.t.kit, tables, 17'999);
    ASSERT_EQ(state.next, -1);

    // The frame's step is 16,666 µs: the timer reaches 300 s after frame
    // 18,001, which collects the two region pairs (the smithy's region with
    // each side's homes); the next frame computes both and reassigns.
    struct Row {
        std::uint64_t frame;
        std::int32_t next;
        std::size_t pending;
        Micros timer;
    };
    const Row rows[] = {
        {18'000, -1, 0, 299'988'000},
        {18'001, 1, 2, 300'004'666},
        {18'002, -1, 0, 21'332},
        {18'003, -1, 0, 37'998},
    };
    for (const Row& r : rows) {
        testkit::run_town_frame(s.t.kit, tables, kStep);
        EXPECT_EQ(tables.steps, r.frame);
        EXPECT_EQ(state.next, r.next) << "frame " << r.frame;
        EXPECT_EQ(state.pending.size(), r.pending) << "frame " << r.frame;
        EXPECT_EQ(state.timer, r.timer) << "frame " << r.frame;
    }
    EXPECT_EQ(state.costs.size(), 2u);

    // The reassignment: the two living beside the smithy take its places;
    // the homeless one and the one from across the wall (whose home the
    // household rules gave up meanwhile: it does not reach the smithy), both
    // unreachable, take the professions left over, smallest first, in
    // citizen order.
    struct Place {
        CitizenIndex citizen;
        std::optional<EntityId> workplace;
        std::uint64_t profession;
    };
    const Place table[] = {
        {s.homeless, std::nullopt, s.t.laborer},
        {s.across, std::nullopt, s.t.farmer},
        {s.laborer, s.smithy, s.t.smith},
        {s.farmer, s.smithy, s.t.smith},
    };
    for (const Place& p : table) {
        const CitizenRecord& r = s.t.town().agents.citizen_records[p.citizen];
        EXPECT_EQ(r.workplace, p.workplace) << "citizen " << p.citizen;
        EXPECT_EQ(r.profession, p.profession) << "citizen " << p.citizen;
    }
    EXPECT_EQ(s.t.town().professions.workplaces.at(s.smithy).workers,
              (std::vector<CitizenIndex>{s.laborer, s.farmer}));
}

// Five regions, a home and a smithy in each: fifteen region pairs, priced
// seven a frame.
CommuteTown five_region_town() {
    CommuteTown t(16);
    for (const std::int32_t x : {3, 6, 9, 12}) t.kit.paint(x, 0, x, 15, 12);
    livable(t);
    for (const std::int32_t x : {1, 4, 7, 10, 14}) {
        const EntityId h = t.home(x, 2);
        const EntityId w = smithy_site(t, x, 10);
        t.citizen(h, w, t.smith);
        t.citizen(h, std::nullopt, t.farmer);
    }
    t.town().commute.timer = kCommutePeriod - 1;
    return t;
}

// What a save keeps of the cycle: the timer goes with the saved town
// (`town.commute_time`), the rest with the application's own record.
CommuteState saved_and_loaded(const CommuteState& state, const Town& town, bool with_progress) {
    CommuteState loaded;
    loaded.timer = state.timer;
    if (with_progress) {
        const auto restored =
            restore_commute_progress(loaded, save_commute_progress(state), town.town_map.cell_count());
        EXPECT_TRUE(restored.has_value());
    }
    return loaded;
}

TEST(CommuteFrame, ATownSavedMidCycleGoesOnWithTheDrawsOfTheTownThatWentOn) {
    // Three copies of one town run to the middle of the pricing: the first
    // goes straight on, the second through a save of its records with the
    // cycle's progress, the third through a save of the timer alone.
    CommuteTown straight = five_region_town(), loaded = five_region_town(), timer_only = five_region_town();
    FrameTables ta, tb, tc;
    for (auto [kit, tables] : {std::pair{&straight.kit, &ta}, {&loaded.kit, &tb}, {&timer_only.kit, &tc}})
        testkit::run_town_steps(*kit, *tables, 2);
    ASSERT_EQ(straight.town().commute.next, 7);  // collected, then seven priced
    ASSERT_EQ(testkit::town_digest(loaded.town(), loaded.kit.rng()),
              testkit::town_digest(straight.town(), straight.kit.rng()));

    loaded.town().commute = saved_and_loaded(loaded.town().commute, loaded.town(), true);
    timer_only.town().commute = saved_and_loaded(timer_only.town().commute, timer_only.town(), false);
    EXPECT_EQ(loaded.town().commute, straight.town().commute);

    std::shared_ptr<core::DrawTrace> traces[3];
    CommuteTown* towns[3] = {&straight, &loaded, &timer_only};
    for (int k = 0; k < 3; ++k) {
        traces[k] = std::make_shared<core::DrawTrace>();
        towns[k]->kit.rng().trace.attach(traces[k]);
    }
    // Two more frames finish the pricing and reassign; a few more follow.
    testkit::run_town_steps(straight.kit, ta, 6);
    testkit::run_town_steps(loaded.kit, tb, 6);
    testkit::run_town_steps(timer_only.kit, tc, 6);

    EXPECT_EQ(loaded.town().commute, straight.town().commute);
    EXPECT_TRUE(straight.town().commute.pending.empty());
    EXPECT_EQ(testkit::first_draw_difference(*traces[0], *traces[1]), std::nullopt);
    EXPECT_EQ(testkit::town_digest(loaded.town(), loaded.kit.rng()),
              testkit::town_digest(straight.town(), straight.kit.rng()));
    EXPECT_EQ(loaded.town().agents.citizen_records, straight.town().agents.citizen_records);
    // With the timer alone the loaded town collects the pairs again, drawing
    // for each home and smithy: it parts from the town that went on.
    EXPECT_TRUE(testkit::first_draw_difference(*traces[0], *traces[2]).has_value());
    EXPECT_NE(testkit::town_digest(timer_only.town(), timer_only.kit.rng()),
              testkit::town_digest(straight.town(), straight.kit.rng()));
}

}  // namespace
}  // namespace hm::game
