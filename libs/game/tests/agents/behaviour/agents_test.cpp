// Goal choice, goal thinking, activities, agent commands and citizen ordering,
// on small towns of the test kit with recording stand-ins for the goal
// handlers and building rules that live elsewhere.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "hm/formats/names/name_database.hpp"
#include "hm/game/agents/behaviour/activities.hpp"
#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/agents/behaviour/decision.hpp"
#include "hm/game/agents/behaviour/ordering.hpp"
#include "hm/game/agents/behaviour/thinking.hpp"
#include "hm/game/layout/town/clear_actions.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

// The reference generator for counting draws.
struct Oracle {
    // The standard library's 32-bit Mersenne Twister, seeded as the game's own generator is. The
    // checks compare raw 32-bit outputs, so the two must agree bit for bit from the same seed.
    std::mt19937 g;
    explicit Oracle(std::uint32_t seed) : g(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(g()); }
    // The bit pattern 0x2F800000 is the float 2^-32, so a raw draw is scaled to the range from 0
    // to 1. A float holds 24 significant bits, so the largest draws round up to 2^32 and give
    // exactly 1.0. Tests compare results of this with plain equality, so the scaling has to match
    // the game's exactly.
    float unit() { return static_cast<float>(next()) * std::bit_cast<float>(0x2F800000u); }
    // The generator has made exactly `n` draws since seeding.
    static bool drew(core::Mt19937 g, std::uint32_t seed, std::uint32_t n) {
        // The oracle skips n outputs and then both generators make one more draw, which must
        // agree. One draw too many or too few shifts the sequence and shows up as a mismatch. The
        // generator comes in by value, so the extra draw here does not advance the caller's copy
        // and a test can go on using it.
        Oracle o(seed);
        o.g.discard(n);
        return core::rand_next_u32(g) == o.next();
    }
};

// Most needs have two steps here, such as hungry 50 and starving 80, and tests pick values clearly
// on one side: a hunger of 90 is past both, a happiness of 20 lies between 10 and 30, a happiness
// of 5 is under both. Changing a number here moves the expected goals in the tables below.
GoalThresholds thresholds() {
    GoalThresholds t;
    t.child_age = 16;
    t.health_low = 20;
    t.happiness_low = 30;
    t.happiness_very_low = 10;
    t.hungry = 50;
    t.starving = 80;
    t.cold = 50;
    t.freezing = 80;
    t.loiter_range = 20;
    return t;
}

// An adult with no needs: clothed, healthy, with tool uses, no home.
NeedsSnapshot content_adult() {
    // With thresholds() this snapshot yields just the two proposals (12, 0) and (9, 2), so
    // whatever else a test sees comes from the field it changed. Age 30 is above the child age of
    // 16, and the tool uses and clothing keep goals 8 and 3 out of the list.
    NeedsSnapshot n;
    n.health = 100;
    n.happiness = 100;
    n.age = 30;
    n.clothing = 1;
    n.tool_uses = 5;
    return n;
}

std::vector<std::uint32_t> goals_of(const GoalCandidates& c) {
    std::vector<std::uint32_t> out;
    for (const GoalCandidate& g : c.list) out.push_back(g.goal);
    return out;
}

// --- Goal choice ---

TEST(GoalChoice, TriesTheProposalsByPriorityWhateverTheShuffle) {
    // The handler refuses every goal, so the whole list is walked: 14 with priority 7, 0 with 6, 9
    // with 2 and 12 with 0. Several seeds show that the shuffle cannot override the priorities.
    // The generator must have advanced by four draws for the four proposals, since a different
    // count would shift every later random result in the town.
    NeedsSnapshot n = content_adult();
    n.hunger = 90;  // (14, 7) and (0, 6); (12, 0) and (9, 2) always
    for (const std::uint32_t seed : {1u, 5489u, 77u, 1234567u, 42u, 900u}) {
        SCOPED_TRACE(seed);
        core::Mt19937 rng = core::rand_seed(seed);
        CitizenAIComponent ai;
        std::vector<std::uint32_t> tried;
        decide_goal_with(ai, n, thresholds(), false, rng, [&](std::uint32_t g) {
            tried.push_back(g);
            return false;
        });
        // The tried order differs from the order in which the proposals are made, where 12 comes
        // before 9, so this also shows that the list is sorted by priority and not just walked.
        EXPECT_EQ(tried, (std::vector<std::uint32_t>{14, 0, 9, 12}));
        EXPECT_EQ(ai.current_goal, 12u);  // no success: unchanged
        EXPECT_TRUE(Oracle::drew(rng, seed, 4));
    }
}

TEST(GoalChoice, ProposalsFollowTheNeeds) {
    // Each case changes a content adult through adjust and gives the exact proposals as pairs of
    // goal and priority, in the order they are made. That order matters as well as the content,
    // because it is what the shuffle starts from. The shuffle field says whether the caller is to
    // mix the list at all.
    struct Case {
        const char* name;
        void (*adjust)(NeedsSnapshot&, CitizenAIComponent&);
        bool restricted;
        std::vector<GoalCandidate> want;
        bool shuffle;
    };
    // The pairs of neighbouring cases pin the limits as strict. A wait of 75'000'000 leaves goal
    // 12 at priority 0 and 75'000'010 raises it to 2; carrying for 300'000'000 gives goal 13
    // priority 1 and one unit more gives 3. In the restricted lists goal 2 with priority 7 stands
    // behind goal 1 with 6, so those lists are neither sorted nor shuffled.
    const Case cases[] = {
        {"sick with a doctor", [](NeedsSnapshot& n, CitizenAIComponent&) { n.in_care = n.has_doctor = true; n.hunger = 99; },
         false, {{5, 6}}, false},
        {"restricted keeps the urgent order",
         [](NeedsSnapshot& n, CitizenAIComponent&) { n.hunger = n.cold = 99; n.on_fire = true; n.clothing = 0; n.health = 1; },
         true, {{14, 7}, {15, 7}, {0, 6}, {1, 6}, {2, 7}, {3, 3}, {4, 3}}, false},
        {"restricted in care", [](NeedsSnapshot& n, CitizenAIComponent&) { n.in_care = true; n.on_fire = true; },
         true, {{5, 6}}, false},
        {"loiter at exactly 75 s", [](NeedsSnapshot& n, CitizenAIComponent& ai) { n.happiness = 5; ai.since_loiter = 75'000'000; },
         false, {{12, 0}, {9, 2}}, true},
        {"loiter unhappy past 75 s", [](NeedsSnapshot& n, CitizenAIComponent& ai) { n.happiness = 5; ai.since_loiter = 75'000'010; },
         false, {{12, 2}, {9, 2}}, true},
        {"loiter long idle", [](NeedsSnapshot&, CitizenAIComponent& ai) { ai.since_loiter = 1'800'000'070; },
         false, {{12, 2}, {9, 2}}, true},
        {"loiter discontent past 300 s", [](NeedsSnapshot& n, CitizenAIComponent& ai) { n.happiness = 20; ai.since_loiter = 300'000'020; },
         false, {{12, 2}, {9, 2}}, true},
        {"carrying 300 s", [](NeedsSnapshot& n, CitizenAIComponent& ai) { n.carried_weight = 1; ai.carrying_time = 300'000'000; },
         false, {{12, 0}, {9, 2}, {13, 1}}, true},
        {"carrying longer", [](NeedsSnapshot& n, CitizenAIComponent& ai) { n.carried_weight = 1; ai.carrying_time = 300'000'001; },
         false, {{12, 0}, {9, 2}, {13, 3}}, true},
        {"child without school", [](NeedsSnapshot& n, CitizenAIComponent&) { n.age = 8; },
         false, {{12, 0}, {11, 0}, {6, 4}, {7, 4}}, true},
        {"at school", [](NeedsSnapshot& n, CitizenAIComponent&) { n.age = 8; n.has_school = true; },
         false, {{12, 0}, {10, 2}}, true},
        {"home short of food and fuel, spouse fetches fuel",
         [](NeedsSnapshot& n, CitizenAIComponent&) { n.has_home = true; n.hunger = 90; n.spouse_supplying = true; n.spouse_supply = 2; n.tool_uses = 0; },
         false, {{14, 7}, {0, 6}, {12, 0}, {6, 6}, {8, 5}, {9, 2}}, true},
        {"in care without a doctor", [](NeedsSnapshot& n, CitizenAIComponent&) { n.in_care = true; n.has_home = true; n.tool_uses = 0; },
         false, {{5, 6}, {12, 0}, {6, 4}, {7, 4}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NeedsSnapshot n = content_adult();
        CitizenAIComponent ai;
        c.adjust(n, ai);
        // The proposals are asked for without a generator: candidate_goals is a plain function of
        // the needs, the limits and the clocks, and just reports that a shuffle is wanted. The
        // drawing happens later, in decide_goal_with.
        const GoalCandidates got = candidate_goals(n, thresholds(), ai, c.restricted);
        EXPECT_EQ(std::vector<GoalCandidate>(got.list.begin(), got.list.end()), c.want);
        EXPECT_EQ(got.shuffle, c.shuffle);
    }
}

TEST(GoalChoice, NotANumberProposesNothing) {
    // A comparison with NaN is false, so a need that is not a number counts as not pressing.
    // Health has to be tested as being below its limit for this to hold; the negated form, not at
    // or above the limit, would be true for NaN and propose a goal.
    NeedsSnapshot n = content_adult();
    n.hunger = NAN;
    n.health = NAN;
    EXPECT_EQ(goals_of(candidate_goals(n, thresholds(), {}, true)), std::vector<std::uint32_t>{});
}

TEST(GoalChoice, QueuedGoalComesFirstUnlessCooling) {
    // Two rounds with the same seed differ in the cooldown of the queued goal 4. While it cools,
    // the normal choice runs, 9 starts, and 4 keeps its place in the queue for a later decision.
    // Without a cooldown, 4 is tried before anything else is proposed, so its success empties the
    // queue and leaves the generator untouched.
    const NeedsSnapshot n = content_adult();
    {
        core::Mt19937 rng = core::rand_seed(3);
        CitizenAIComponent ai;
        ai.queued_goal = 4;
        ai.cooldowns[4] = 10;
        std::vector<std::uint32_t> tried;
        decide_goal_with(ai, n, thresholds(), false, rng, [&](std::uint32_t g) {
            tried.push_back(g);
            return g == 9;
        });
        EXPECT_EQ(ai.queued_goal, std::optional<std::uint32_t>{4});
        EXPECT_EQ(ai.current_goal, 9u);
        EXPECT_EQ(tried, std::vector<std::uint32_t>{9});  // 9 outranks 12
    }
    {
        core::Mt19937 rng = core::rand_seed(3);
        CitizenAIComponent ai;
        ai.queued_goal = 4;
        std::vector<std::uint32_t> tried;
        decide_goal_with(ai, n, thresholds(), false, rng, [&](std::uint32_t g) {
            tried.push_back(g);
            return true;
        });
        EXPECT_EQ(ai.queued_goal, std::nullopt);
        EXPECT_EQ(ai.current_goal, 4u);
        EXPECT_EQ(tried, std::vector<std::uint32_t>{4});
        EXPECT_TRUE(Oracle::drew(rng, 3, 0));
    }
}

TEST(GoalChoice, CoolingGoalsAreSkippedAndTheDoctorCaseDrawsNothing) {
    NeedsSnapshot n = content_adult();
    core::Mt19937 rng = core::rand_seed(11);
    CitizenAIComponent ai;
    // Any cooldown above zero is enough to hold a goal back, so 1 takes goal 9 out of the tries
    // and leaves 12 alone.
    ai.cooldowns[9] = 1;
    std::vector<std::uint32_t> tried;
    decide_goal_with(ai, n, thresholds(), false, rng, [&](std::uint32_t g) {
        tried.push_back(g);
        return false;
    });
    EXPECT_EQ(tried, std::vector<std::uint32_t>{12});

    // The same citizen is now in care and has a doctor, which leaves goal 5 as the single proposal
    // with no shuffle. A fresh generator is seeded so that the draws of the first decision do not
    // enter the count of zero.
    n.in_care = n.has_doctor = true;
    core::Mt19937 rng2 = core::rand_seed(11);
    decide_goal_with(ai, n, thresholds(), false, rng2, [](std::uint32_t) { return true; });
    EXPECT_EQ(ai.current_goal, 5u);
    EXPECT_TRUE(Oracle::drew(rng2, 11, 0));
}

// --- Citizen ordering ---

TEST(CitizenOrdering, UnguardedFirstThenBySexKeepingOrder) {
    // Entries are chosen so that each sorting rule decides something. Having a guardian outweighs
    // sex, so entry 0 goes last although its sex 0 would put it in front. Entries 2 and 4 compare
    // equal, as do 1 and 3, and must keep their relative order; an unstable sort could swap them
    // and so change the order in which citizens are handled.
    std::vector<CitizenBase> bases(5);
    bases[0].guardian = 3;  // a: guardian, sex 0
    bases[1].sex = 1;       // b
    bases[2].sex = 0;       // c
    bases[3].sex = 1;       // d, equal to b
    bases[4].sex = 0;       // e, equal to c
    std::vector<CitizenIndex> list{0, 1, 2, 3, 4};
    sort_citizens_by_guardian_and_sex(list, bases);
    EXPECT_EQ(list, (std::vector<CitizenIndex>{2, 4, 1, 3, 0}));
    // The list may hold a part of the citizens. Its elements are indices into bases, not positions
    // in the list, so the two containers need not have the same length.
    std::vector<CitizenIndex> three{0, 1, 2};
    sort_citizens_by_guardian_and_sex(three, bases);
    EXPECT_EQ(three, (std::vector<CitizenIndex>{2, 1, 0}));
}

// --- Thinking on a town ---

// Stand-ins that leave their trace in the citizen's record: each goal tried
// is appended to its food list.
bool record_fail(GoalHandlerContext& h) {
    // The goal number lands in the same list that holds the foods a citizen has eaten. Tests in
    // which a real meal takes place must therefore keep material numbers apart from goal numbers.
    h.ctx.town.agents.citizen_records[h.citizen].foods.push_back(h.goal);
    return false;
}
bool record_start(GoalHandlerContext& h) {
    h.ctx.town.agents.citizen_records[h.citizen].foods.push_back(h.goal);
    return true;
}
// The position and the buildings passed in are ignored: fire is near everybody or nobody,
// depending on one field of the town. A test sets that field to match the on_fire flag in its
// snapshot.
bool town_fire(const TownContext& ctx, std::optional<EntityId>, std::optional<EntityId>, Vec3) {
    return ctx.town.fire_setting != 0;
}
void record_reassign(TownContext& ctx, CitizenIndex c) { ctx.town.agents.citizen_records[c].foods.push_back(100); }
void record_visit(TownContext& ctx, CitizenIndex c, EntityId building) {
    ctx.town.agents.citizen_records[c].foods.push_back(200 + building);
}
// A spot with no building attached, held for 12 seconds. It differs from place_spot just in the
// missing entity, so that a difference between the two resulting plans can come from nothing else.
std::optional<LoiterSpot> open_ground_spot(TownContext&, std::int32_t, std::optional<EntityId>, std::uint32_t) {
    return LoiterSpot{std::nullopt, Vec3{1.5f, 2.5f, 0}, 12.0f};
}
std::optional<LoiterSpot> place_spot(TownContext&, std::int32_t, std::optional<EntityId>, std::uint32_t) {
    return LoiterSpot{EntityId{3}, Vec3{1.5f, 2.5f, 0}, 12.0f};
}
// The kit's activity map: an entity's footprint centre, Manhattan costs, the
// centre as the nearest spot.
std::int32_t centre_cell(TownContext& ctx, EntityId e) {
    // The halves are integer divisions, so a footprint of even size uses the cell just past its
    // middle. A 2 by 2 building at (10, 10) on a map 16 cells wide gives column 11 and row 11,
    // which is cell 11 + 11 * 16 = 187. An entity that is not placed makes at() throw.
    const PlacedEntity& p = ctx.town.placed.at(e);
    return (p.x + p.w / 2) + (p.y + p.h / 2) * static_cast<std::int32_t>(ctx.width);
}
std::int32_t manhattan(TownContext& ctx, std::int32_t a, std::int32_t b) {
    // A cell index is split back into column and row with the map width. On a width of 16, cell 68
    // is (4, 4) and cell 187 is (11, 11), so the cost is 7 + 7 = 14. Obstacles and roads play no
    // part, which keeps costs predictable.
    const auto w = static_cast<std::int32_t>(ctx.width);
    return std::abs(a % w - b % w) + std::abs(a / w - b / w);
}
ActivitySpot centre_spot(TownContext& ctx, EntityId e, std::int32_t cell) {
    // This one function serves both the nearest-spot and the random-spot hook. The random one
    // therefore makes no draw, and plans that ask for a random spot end at a known cell.
    const std::int32_t c = centre_cell(ctx, e);
    return ActivitySpot{true, manhattan(ctx, cell, c), cell_world_position(ctx, c), c};
}

// A town with one citizen and a goal table in which every goal is tried, recorded and refused. A
// test replaces just the entries it is about, runs a decision and reads trace(). Each test case
// builds a new one, because the trace, the actions and the generator all carry over between calls.
struct ThinkTown {
    testkit::TownKit kit{16, 5489};
    GoalTable table;
    CitizenIndex c = 0;

    // The town's rules hold thresholds() and its citizens share one
    // character, as a town whose goals run on its own values.
    void use_goal_thresholds() {
        Town& town = kit.town();
        const GoalThresholds th = thresholds();
        // The order of this array is the layout of the first eight threshold slots and must match
        // what goal_thresholds reads. The slots are 32-bit integers, so the floats go in as bit
        // patterns; converting the value instead would store 16 as the integer 16, which reads
        // back as a number close to zero.
        const float v[] = {th.child_age, th.health_low, th.happiness_low, th.happiness_very_low,
                           th.hungry,    th.starving,   th.cold,          th.freezing};
        for (std::size_t i = 0; i < 8; ++i) town.thresholds[i] = std::bit_cast<std::uint32_t>(v[i]);
        town.shared_characters = {SharedCharacter{"kit"}, SharedCharacter{"kit"}};
        town.characters.animation_sets["kit"] = AnimationSet{};
    }

    ThinkTown() {
        // Every slot is filled first, so a decision can walk through its whole list without
        // reaching an empty entry. Tests then overwrite single slots after construction.
        for (auto& slot : table.goals) slot = &record_fail;
        table.citizen_near_fire = &town_fire;
        table.reassign_school = &record_reassign;
        table.plan_building_visit = &record_visit;
        table.find_loiter_spot = &open_ground_spot;
        kit.hooks().activity_pick_cell = &centre_cell;
        kit.hooks().cell_travel_cost = &manhattan;
        kit.hooks().activity_nearest_spot = &centre_spot;
        kit.hooks().activity_random_spot = &centre_spot;
        // The citizen has to exist before the lines below, since rec() finds the record through c.
        // The values set there mirror content_adult(), so that the record and the snapshot
        // describe the same contented citizen.
        c = kit.add_citizen(4, 4);
        rec().health = 100;
        rec().clothing = 1;
        rec().tool_uses = 5;
    }
    Town& town() { return kit.town(); }
    CitizenRecord& rec() { return town().agents.citizen_records[c]; }
    std::vector<std::uint64_t>& trace() { return rec().foods; }
    CharacterRecord& character() { return town().agents.character_records[c]; }
};

TEST(Thinking, BusyCitizenGetsUrgentDecisionsButNoFullOne) {
    // Both rounds start from a hunger of 90, past the starving limit. A busy citizen stops after
    // the urgent goals 14 and 0; an idle one goes on to a full decision, so more tries follow.
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy);
        ThinkTown t;
        TownContext ctx = t.kit.context();
        GoalContext g{ctx, t.table, t.c, thresholds(), 0, 0};
        CitizenAIComponent ai;
        NeedsSnapshot n = content_adult();
        n.hunger = 90;
        update_citizen_ai(ai, 1000, n, thresholds(), ctx.rng, false, 0, busy, g);
        const std::vector<std::uint64_t> urgent{14, 0};
        if (busy) {
            EXPECT_EQ(t.trace(), urgent);
        } else {
            // This has to be an assertion that ends the test, because the next line builds a range
            // from the first two elements and would run past the end of a shorter trace.
            ASSERT_GT(t.trace().size(), 2u);
            EXPECT_EQ(std::vector<std::uint64_t>(t.trace().begin(), t.trace().begin() + 2), urgent);
        }
        // The handlers refused, so no urgent meal began. The flag follows a successful start, not
        // the attempt.
        EXPECT_FALSE(ai.urgent_eating);
    }
}

TEST(Thinking, UrgentAndFireRules) {
    struct Case {
        const char* name;
        std::uint32_t current;
        bool urgent_warming;
        float hunger;
        float cold;
        bool fire;
        std::vector<std::uint64_t> want;
        bool eating_after;
        bool warming_after;
    };
    // The flag after the update depends on both the need and the outcome. Cold at 90 with goal 12
    // running tries 15, which starts and sets the flag. With goal 14 running, the same cold tries
    // nothing, although urgent_eating itself is not set: the current goal is what counts. Once
    // cold falls to 10 the flag goes out without any goal being tried.
    const Case cases[] = {
        {"eating urgently is never switched to warming", 14, false, 90, 90, false, {}, false, false},
        {"cold alone warms urgently", 12, false, 10, 90, false, {15}, false, true},
        {"already warming", 15, true, 10, 90, false, {}, false, true},
        {"warmth back clears the flag", 15, true, 10, 10, false, {}, false, false},
        {"fire alone", 12, false, 10, 10, true, {2}, false, false},
        {"fire while fighting it", 2, false, 10, 10, true, {}, false, false},
        {"fire while warming urgently", 15, true, 10, 90, true, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThinkTown t;
        // Goals 14 and 15 have to succeed here, or the urgent flags would stay off whatever the
        // rules decide. Goal 2 keeps the refusing handler, so the fire cases show just that it was
        // tried.
        t.table.goals[14] = &record_start;
        t.table.goals[15] = &record_start;
        TownContext ctx = t.kit.context();
        t.town().fire_setting = c.fire ? 1 : 0;
        GoalContext g{ctx, t.table, t.c, thresholds(), 0, 0};
        CitizenAIComponent ai;
        ai.current_goal = c.current;
        ai.urgent_warming = c.urgent_warming;
        NeedsSnapshot n = content_adult();
        n.hunger = c.hunger;
        n.cold = c.cold;
        n.on_fire = c.fire;
        // The citizen is passed as busy, which keeps the full decision out of the trace. What is
        // left comes from the urgent and fire rules alone.
        update_citizen_ai(ai, 1000, n, thresholds(), ctx.rng, false, 0, true, g);
        EXPECT_EQ(t.trace(), c.want);
        EXPECT_EQ(ai.urgent_eating, c.eating_after);
        EXPECT_EQ(ai.urgent_warming, c.warming_after);
    }
}

TEST(Thinking, ClocksAndCooldownsAdvance) {
    ThinkTown t;
    TownContext ctx = t.kit.context();
    GoalContext g{ctx, t.table, t.c, thresholds(), 0, 0};
    CitizenAIComponent ai;
    // One cooldown is shorter than the 1000 units that pass and one is longer. The first stops at
    // 0 instead of going to -500, the second falls from 5000 to 4000.
    ai.cooldowns[3] = 500;
    ai.cooldowns[8] = 5000;
    ai.carrying_time = 7;
    NeedsSnapshot n = content_adult();
    update_citizen_ai(ai, 1000, n, thresholds(), ctx.rng, false, 0, true, g);
    EXPECT_EQ(ai.cooldowns[3], 0);
    EXPECT_EQ(ai.cooldowns[8], 4000);
    EXPECT_EQ(ai.since_loiter, 1000);
    // The time spent carrying is reset by an update in which nothing is carried, so the old 7 is
    // gone. After the weight is set, counting starts again from zero and reaches 1000.
    EXPECT_EQ(ai.carrying_time, 0);
    n.carried_weight = 2;
    update_citizen_ai(ai, 1000, n, thresholds(), ctx.rng, false, 0, true, g);
    EXPECT_EQ(ai.carrying_time, 1000);
}

TEST(Thinking, CarriedGoodsGoToStorageBeforeMedicineAndTheGoalWaitsQueued) {
    ThinkTown t;
    const std::uint64_t wood = t.kit.add_material("wood", 0x1);
    t.rec().carried = {{wood, 2, 0}};
    TownContext ctx = t.kit.context();
    GoalContext g{ctx, t.table, t.c, thresholds(), 0, 0};
    CitizenAIComponent ai;
    // think_goal reports a start although the handler of goal 4 did not run: the trip with the
    // carried wood took its place. Goal 4 is put in the queue, so the next decision comes back to
    // it before weighing any other need.
    EXPECT_TRUE(think_goal(g, ai, 4, ctx.rng));
    EXPECT_EQ(ai.queued_goal, std::optional<std::uint32_t>{4});
    EXPECT_TRUE(t.trace().empty());  // the medicine handler waits

    t.rec().carried.clear();
    NeedsSnapshot n = content_adult();
    // The hands are empty now, so the queued goal reaches its handler and is the first entry in
    // the trace. As the handler refuses, the goal keeps its place in the queue, and the decision
    // goes on without losing it.
    decide_goal(ai, n, thresholds(), false, ctx.rng, g);
    ASSERT_FALSE(t.trace().empty());
    EXPECT_EQ(t.trace().front(), 4u);
    EXPECT_EQ(ai.queued_goal, std::optional<std::uint32_t>{4});  // it failed: stays queued
}

TEST(Thinking, ToolAndClothingSearchesCoolDownEvenWhenNothingIsFound) {
    struct Case {
        std::uint32_t goal;
        std::int32_t tool_status;
        std::int32_t clothing_status;
        std::uint32_t status_bits;
    };
    // Nothing is in stock, so both searches fail, yet each starts a cooldown of 75 seconds under
    // its own goal number. Without it a citizen in a town without tools or clothes would repeat
    // the search at every decision.
    for (const Case c : {Case{8, 0, 4, 0x10}, Case{3, -1, 0, 0}}) {
        SCOPED_TRACE(c.goal);
        ThinkTown t;
        t.rec().tool_uses = 0;
        t.rec().clothing = 0;
        TownContext ctx = t.kit.context();
        CitizenAIComponent ai;
        GoalHandlerContext h{ctx, t.table, ai, t.c, thresholds(), 0, 0, c.goal, false, false};
        EXPECT_FALSE(think_fetch_or_loiter(h));
        EXPECT_EQ(ai.cooldowns[c.goal], 75'000'000);
        EXPECT_EQ(t.rec().tool_status, c.tool_status);
        EXPECT_EQ(t.rec().clothing_status, c.clothing_status);
        EXPECT_EQ(t.rec().status_bits, c.status_bits);
        EXPECT_EQ(t.rec().flags, 4u);
    }
}

TEST(Thinking, ToolFetchPlansWalkWorkTakeAndMessage) {
    ThinkTown t;
    const std::uint64_t axe = t.kit.add_material("axe", 0x200);
    // The uses come from the material, not from the citizen: this 30 is expected again in the
    // message that ends the plan. The citizen starts with none and must still have none until the
    // plan has been carried out.
    t.town().raw_materials[axe].tool_uses = 30;
    const EntityId store = t.kit.place_storage(10, 10, 2, 2);
    const std::uint64_t inv = t.town().sites.at(store).inventory;
    t.kit.stock(inv, axe, 3);
    t.rec().tool_uses = 0;
    t.rec().job = 12;
    TownContext ctx = t.kit.context();
    CitizenAIComponent ai;
    GoalHandlerContext h{ctx, t.table, ai, t.c, thresholds(), 0, 0, 8, false, false};
    ASSERT_TRUE(think_fetch_or_loiter(h));
    // The plan is a stack that is worked off from the back. Level 3 is the walk, then come one
    // second of work, the taking of the axe and, at the bottom, the message that delivers the 30
    // uses. The indices below run downwards for that reason.
    const ActionStack& s = t.character().actions;
    ASSERT_EQ(s.levels.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<action::MoveTo>>(s.levels[3][0].action));
    const auto& move = *std::get<std::unique_ptr<action::MoveTo>>(s.levels[3][0].action);
    EXPECT_EQ(move.flags, 0xE1F);
    EXPECT_EQ(move.walk_clip, 1);
    EXPECT_GE(move.speed_factor, 0.9f);
    EXPECT_LE(move.speed_factor, 1.1f);
    EXPECT_EQ(std::get<action::PerformWork>(s.levels[2][0].action).duration, 1'000'000);
    const auto& take = std::get<action::ConsumeRawMaterial>(s.levels[1][0].action);
    EXPECT_EQ(take.items, (std::vector<MaterialCount>{{static_cast<std::int64_t>(axe), 1}}));
    EXPECT_TRUE(take.reserved);
    const auto& msg = std::get<action::SendComponentMessage>(s.levels[0][0].action).message;
    EXPECT_EQ(msg.message, 1);
    EXPECT_EQ(msg.value_38, 30);
    // One of the three axes is reserved as soon as the plan is made, and the take action is marked
    // as reserved to match. Were the two to disagree, another citizen could plan for the same axe,
    // or the reservation would stay behind.
    EXPECT_EQ(t.town().inventories[inv].items[0].reserved, 1);
    EXPECT_EQ(t.rec().job, kNoJob);
    EXPECT_TRUE(has_flag(t.rec().health_events, HealthEvent::Active));
}

TEST(Thinking, LoiterResetsTheClockAndVisitsOnlyPlaces) {
    struct Case {
        std::optional<LoiterSpot> (*spot)(TownContext&, std::int32_t, std::optional<EntityId>, std::uint32_t);
        std::size_t levels;
    };
    // A spot on open ground gives two levels. A spot at a building gives four, the added two lying
    // below the animation, where the visit message for entity 3 is found on level 1.
    for (const Case c : {Case{&open_ground_spot, 2}, Case{&place_spot, 4}}) {
        ThinkTown t;
        t.table.find_loiter_spot = c.spot;
        TownContext ctx = t.kit.context();
        CitizenAIComponent ai;
        ai.since_loiter = 999;
        GoalHandlerContext h{ctx, t.table, ai, t.c, thresholds(), 0, 0, 12, false, false};
        ASSERT_TRUE(think_fetch_or_loiter(h));
        EXPECT_EQ(ai.since_loiter, 0);
        const ActionStack& s = t.character().actions;
        ASSERT_EQ(s.levels.size(), c.levels);
        // The animation lies directly under the top level in both plans: level 0 of two, level 2
        // of four. The spot's 12.0 seconds become 12'000'000, as action times are counted in
        // microseconds.
        EXPECT_EQ(std::get<action::PlayAnimation>(s.levels[c.levels - 2][0].action).duration, 12'000'000);
        if (c.levels == 4) {
            const auto& visit = std::get<action::SendComponentMessage>(s.levels[1][0].action).message;
            EXPECT_EQ(visit.entity, 3u);
            EXPECT_EQ(visit.component_type, 2);
        }
    }
}

TEST(Thinking, UnreachableSchoolIsReassignedWithoutAPlan) {
    ThinkTown t;
    // The real school handler replaces the recording one for this goal, so the only entry the
    // trace can receive is the 100 written by record_reassign. The goal must fail as well, so that
    // the decision can move on to another one.
    t.table.goals[10] = &think_school;
    const EntityId school = t.kit.place(t.kit.building("school", 2, 2), 10, 10);  // no spots
    t.rec().school = school;
    TownContext ctx = t.kit.context();
    GoalContext g{ctx, t.table, t.c, thresholds(), 0, 0};
    CitizenAIComponent ai;
    EXPECT_FALSE(think_goal(g, ai, 10, ctx.rng));
    EXPECT_EQ(t.trace(), std::vector<std::uint64_t>{100});
    EXPECT_TRUE(t.character().actions.levels.empty());
}

TEST(Activities, RecoveryGoesToTheDoctorButReportsNoStart) {
    ThinkTown t;
    const std::uint64_t tmpl = t.kit.building("doctor", 2, 2);
    t.town().templates[tmpl].use_points = {Vec3{0.5f, 0.5f, 0}, Vec3{-0.5f, -0.5f, 0}};
    const EntityId doctor = t.kit.place(tmpl, 10, 10);
    // The citizen is entered twice with another visitor in between. When the doctor is dropped
    // further down, both entries must go and visitor 7 must stay.
    t.town().attendances[doctor].visitors = {t.c, 7, t.c};
    t.rec().doctor = doctor;
    {
        TownContext ctx = t.kit.context();
        CitizenAIComponent ai;
        GoalHandlerContext h{ctx, t.table, ai, t.c, thresholds(), 0, 0, 5, false, false};
        // The result is false even though a plan of three levels now exists. A caller cannot take
        // false from this handler to mean that nothing was planned.
        EXPECT_FALSE(think_recover(h));
        ASSERT_EQ(t.character().actions.levels.size(), 3u);
        EXPECT_EQ(t.rec().doctor, std::optional<EntityId>{doctor});
    }
    // A doctor's place with no spots: the doctor is dropped and, without a
    // home, the citizen waits at the centre of the map.
    t.town().templates[tmpl].use_points.clear();
    TownContext ctx = t.kit.context();
    CitizenAIComponent ai;
    GoalHandlerContext h{ctx, t.table, ai, t.c, thresholds(), 0, 0, 5, false, false};
    EXPECT_FALSE(think_recover(h));
    EXPECT_EQ(t.rec().doctor, std::nullopt);
    EXPECT_EQ(t.town().attendances[doctor].visitors, std::vector<CitizenIndex>{7});
    const auto& move = *std::get<std::unique_ptr<action::MoveTo>>(t.character().actions.levels.back()[0].action);
    EXPECT_EQ(move.target, (Vec3{0, 0, 0}));
}

TEST(Activities, RecoveryAtHomeWithoutADoctor) {
    ThinkTown t;
    const EntityId home = t.kit.place(t.kit.building("house", 2, 2), 6, 6);
    t.rec().home = home;
    t.rec().in_care = true;
    TownContext ctx = t.kit.context();
    CitizenAIComponent ai;
    GoalHandlerContext h{ctx, t.table, ai, t.c, thresholds(), 0, 0, 5, false, false};
    EXPECT_TRUE(think_recover(h));
    EXPECT_EQ(t.trace(), std::vector<std::uint64_t>{200 + home});
    // An unreachable home: no plan, no visit.
    t.trace().clear();
    // Region 0 on every cell makes the home unreachable while the building itself stays in place.
    // The handler has to notice this before it writes the visit, which is why the trace must stay
    // empty.
    t.town().agents.regions.assign(t.town().agents.regions.size(), 0);
    EXPECT_FALSE(think_recover(h));
    EXPECT_TRUE(t.trace().empty());
}

TEST(Activities, NearestSpotTakesTheFirstOfEqualCosts) {
    ThinkTown t;
    const std::uint64_t tmpl = t.kit.building("well", 1, 1);
    // Two spots the same distance away, then a nearer one in another region.
    t.town().templates[tmpl].use_points = {Vec3{2, 0, 0}, Vec3{-2, 0, 0}};
    const EntityId well = t.kit.place(tmpl, 8, 8);
    TownContext ctx = t.kit.context();
    const std::int32_t from = t.kit.cell(8, 4);
    // The start cell is in the same column as the building and the two points lie two units to
    // either side, so their costs are equal. The first in the template's list has to win, which
    // means a later spot replaces the best one just when it is strictly cheaper. A building that
    // does not exist gives no spot instead of an error.
    const std::optional<Vec3> spot = nearest_reachable_spot(ctx, well, from);
    ASSERT_TRUE(spot.has_value());
    const Vec3 first = place_template_point(t.town().placed[well], t.town().templates[tmpl], Vec3{2, 0, 0});
    EXPECT_EQ(*spot, first);
    EXPECT_EQ(nearest_reachable_spot(ctx, 999, from), std::nullopt);
}

TEST(Thinking, AStarvingCitizenEatsAtHomeFirst) {
    struct Case {
        std::int32_t food;
        bool urgent_trip;
    };
    // Hunger starts at 80.5, half a unit past the starving limit of 80. One bread at home lowers
    // it by 1 to 79.5, which is no longer starving, so the urgent goal 14 is not the first entry.
    // With an empty stock hunger stays at 80.5 and the trip begins.
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(c.food);
        ThinkTown t;
        Town& town = t.town();
        t.use_goal_thresholds();
        // Past every goal number, so the meal does not read as a goal tried.
        for (int i = 0; i < 300; ++i) t.kit.add_material("filler" + std::to_string(i), 0x1);
        const std::uint64_t bread = t.kit.add_material("bread", 0x20);
        const EntityId home = t.kit.place(t.kit.building("house", 2, 2), 6, 6);
        // The home's stock is the last inventory in the list, and its index is taken as size() - 1
        // twice below. Nothing may be added to the list between these lines, or the residence
        // would point to the wrong one.
        town.inventories.push_back(Inventory{{}, 50, ~0u});
        if (c.food > 0) t.kit.stock(town.inventories.size() - 1, bread, c.food);
        ResidenceRecord residence;
        residence.families = {{t.c}};
        residence.inventory = town.inventories.size() - 1;
        town.building_records[home] = residence;
        t.rec().home = home;
        t.rec().hunger = 80.5f;
        TownContext ctx = t.kit.context();
        think_citizen(ctx, t.table, t.c, 1000);
        const auto& trace = t.trace();
        EXPECT_EQ(!trace.empty() && trace.front() == 14, c.urgent_trip);
        EXPECT_EQ(t.rec().hunger, c.food > 0 ? 79.5f : 80.5f);
        EXPECT_EQ(town.agents.ai_records[t.c].since_loiter, 1000);
    }
}

// Whether a family goes for fuel depends on the fuel in its stock (two units
// per occupied family here), not on whether the house is warm now: a warm
// house with an empty stock still sends it, a cold one with its stock full
// does not.
TEST(Thinking, StockingHomeFuelFollowsTheStockNotTheWarmth) {
    struct Case {
        const char* name;
        std::int32_t fuel;
        float warmth;
        bool burning;
        bool stocks_fuel;
    };
    const Case cases[] = {
        {"warm, nothing in stock", 0, 30, false, true},
        {"burning, one unit short", 1, 0, true, true},
        {"cold, enough in stock", 2, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThinkTown t;
        Town& town = t.town();
        t.use_goal_thresholds();
        town.rules.floats[RuleKey::FuelPerFamily] = 2;
        for (int i = 0; i < 300; ++i) t.kit.add_material("filler" + std::to_string(i), 0x1);
        const std::uint64_t wood = t.kit.add_material("firewood", 0x40);
        const EntityId home = t.kit.place(t.kit.building("house", 2, 2), 6, 6);
        town.inventories.push_back(Inventory{{}, 50, ~0u});
        if (c.fuel > 0) t.kit.stock(town.inventories.size() - 1, wood, c.fuel);
        ResidenceRecord residence;
        // The second family is empty on purpose. With two units per family, the one occupied
        // family needs 2, so a stock of 2 is enough. If the empty one counted too, 4 would be
        // needed and the last case would send the citizen out.
        residence.families = {{t.c}, {}};
        residence.inventory = town.inventories.size() - 1;
        residence.warmth_threshold = 10;
        // The fuel being burnt is kept apart from the stock in the inventory. The second case has
        // a fire going and one unit in stock and still wants more, so the burning fuel must not be
        // added to the stock.
        residence.fuel = c.burning ? 1'000'000 : 0;
        town.building_records[home] = residence;
        t.rec().home = home;
        TownContext ctx = t.kit.context({.temperature = c.warmth});
        think_citizen(ctx, t.table, t.c, 1000);
        const auto& tried = t.trace();
        // Goal 7 may be anywhere in the trace, since the other goals of a full decision are tried
        // and refused around it. The filler materials keep a material number from being taken for
        // this 7.
        EXPECT_EQ(std::find(tried.begin(), tried.end(), 7) != tried.end(), c.stocks_fuel);
    }
}

TEST(Thinking, WorkFireAndStorageGoalsStartWhenTheCitizenHasActions) {
    struct Case {
        std::uint32_t goal;
        bool carrying;
        bool started;
    };
    for (const Case c : {Case{2, false, false}, Case{9, false, false}, Case{13, false, false}, Case{13, true, true}}) {
        SCOPED_TRACE(c.goal);
        ThinkTown t;
        const JobStepTable steps = work_job_steps();
        t.table = agents_goal_table();
        t.table.job_steps = &steps;
        const std::uint64_t wood = t.kit.add_material("wood", 0x1);
        t.kit.place_storage(10, 10, 2, 2, 100, 0x1);
        if (c.carrying) t.rec().carried = {{wood, 2, 0}};
        TownContext ctx = t.kit.context();
        GoalContext g{ctx, t.table, t.c, thresholds(), 0, 0};
        CitizenAIComponent ai;
        EXPECT_EQ(think_goal(g, ai, c.goal, ctx.rng), c.started);
        EXPECT_EQ(!t.character().actions.levels.empty(), c.started);
    }
}

TEST(Thinking, MissingJobOfAReleasedClaimIsDropped) {
    ThinkTown t;
    TownContext ctx = t.kit.context();
    const JobRegistry before = t.town().jobs;
    // No job has the number 41. Releasing such a claim must leave the registry equal to its copy,
    // as a job may be gone by the time its claim comes back.
    release_job_claim_by_id(ctx, t.town().jobs, t.c, 41, 0);
    EXPECT_EQ(t.town().jobs, before);
}

// A claim on a natural resource names no job: released through the job
// registry it would be dropped and the resource stay claimed by nobody, so
// no clearing could ever take it. It goes back to the clearing rules, and a
// job claim beside it still reaches the registry.
TEST(Thinking, AReleasedResourceClaimGoesBackToTheClearingRules) {
    ThinkTown t;
    constexpr EntityId kTree = 77;
    t.town().clearing.entities.insert(kTree);
    ComponentMessage resource;
    resource.component_type = kClaimMessageResource;
    resource.entity_present = 1;
    resource.entity = kTree;
    ComponentMessage job_claim;
    // The second claim leaves its component type at the default, which makes it a claim on a job,
    // with the job's number in value_38. Job 41 does not exist, so the registry drops it, and the
    // list of released claims must still end up empty.
    job_claim.value_38 = 41;
    t.character().actions.released_claims = {resource, job_claim};
    TownContext ctx = t.kit.context();
    GoalContext g{ctx, t.table, t.c, thresholds(), 0, 0};
    CitizenAIComponent ai;
    (void)think_goal(g, ai, 0, ctx.rng);
    EXPECT_FALSE(t.town().clearing.entities.contains(kTree));
    EXPECT_TRUE(t.character().actions.released_claims.empty());
}

TEST(Thinking, ThresholdsReadTheirTypes) {
    // The slots share one 32-bit type but are read in different ways. Slot 0 holds the bits of a
    // float, slot 10 an unsigned number and slot 22 a signed one, where -3 is stored as
    // 0xFFFFFFFD. Reading a slot with the wrong type gives a huge or tiny number without any
    // error.
    Thresholds v{};
    v[0] = std::bit_cast<std::uint32_t>(16.5f);
    v[10] = 40;
    v[22] = static_cast<std::uint32_t>(-3);
    v[24] = 1;
    const GoalThresholds t = goal_thresholds(v);
    EXPECT_EQ(t.child_age, 16.5f);
    EXPECT_EQ(t.loiter_range, 40u);
    EXPECT_EQ(t.education_threshold, -3);
    EXPECT_EQ(t.no_profession, 1);
}

// --- Commands ---

CitizenBase numbered_citizen(TownContext& ctx, const CitizenBase& tmpl, std::uint8_t sex) {
    CitizenBase b = tmpl;
    b.sex = sex;
    // The name is the raw draw itself. This makes visible how many draws came before the factory
    // was called: a test compares the name with the oracle's draw at the expected position.
    b.name = std::to_string(core::rand_next_u32(ctx.rng));
    return b;
}
void record_hiring(TownContext& ctx, EntityId site, bool flag) {
    // The calls share one list, told apart by their range. Hiring at site 5 gives 51 with the flag
    // and 50 without; a production toggle gives 1005 and a clearing of visitors 2005. The order in
    // the list is the order of the calls.
    ctx.town.known.push_back(site * 10 + (flag ? 1 : 0));
}
void record_toggle(TownContext& ctx, EntityId site) { ctx.town.known.push_back(1000 + site); }
void record_clear(TownContext& ctx, EntityId site) { ctx.town.known.push_back(2000 + site); }

AgentCommandCalls command_calls() {
    AgentCommandCalls calls;
    calls.make_citizen = &numbered_citizen;
    calls.update_workplace_hiring = &record_hiring;
    calls.toggle_production = &record_toggle;
    calls.service_clear_visitors = &record_clear;
    return calls;
}

TEST(Commands, NewCitizenDrawsAgeAndOneMoreBeforeTheFactory) {
    for (const bool child : {false, true}) {
        SCOPED_TRACE(child);
        testkit::TownKit kit(16, 777);
        const CitizenIndex mother = kit.add_citizen(2, 2);
        kit.town().rules.floats[RuleKey::NewbornHealth] = 60.0f;
        TownContext ctx = kit.context();
        CitizenDefaults defaults;
        defaults.carry_limit = 9;
        defaults.description.values[0] = 0.4f;
        const CitizenIndex c = add_citizen(ctx, command_calls(), defaults, 20.0f, 40.0f, Vec3{1, 2, 3},
                                           child ? 0 : 1, child, mother);
        // The oracle repeats the draws in order: the first sets the age, the second is discarded
        // and the third becomes the name. The ages are compared exactly, so the formula has to be
        // written the same way. A child gets u * 20, an adult 20 + u * 20.
        Oracle o(777);
        const float u = o.unit();
        (void)o.next();
        const Town& town = kit.town();
        EXPECT_EQ(c, 1u);
        EXPECT_EQ(town.citizens[c].age, child ? u * 20.0f : 20.0f + u * (40.0f - 20.0f));
        EXPECT_EQ(town.citizens[c].name, std::to_string(o.next()));
        EXPECT_EQ(town.agents.character_records[c].normal_speed, child ? 0.66f : 1.0f);
        EXPECT_EQ(town.agents.character_records[c].radius, 0.4f);
        EXPECT_EQ(town.agents.character_records[c].tree_slot, -1);
        // The starting health comes from the newborn rule in both rounds, so a grown newcomer gets
        // 60 as well.
        EXPECT_EQ(town.agents.citizen_records[c].health, 60.0f);
        EXPECT_EQ(town.agents.citizen_records[c].capacity, 9);
        EXPECT_EQ(town.agents.ai_records[c], CitizenAIComponent{});
        EXPECT_EQ(town.agents.ai_records[c].current_goal, 12u);
        // The tie to the mother is kept on both sides: the child names her as guardian and she
        // lists the child. An adult gets neither, even though the call passes a mother in both
        // rounds.
        EXPECT_EQ(town.citizens[c].guardian, child ? std::optional<CitizenIndex>{mother} : std::nullopt);
        EXPECT_EQ(town.agents.citizen_records[mother].children.size(), child ? 1u : 0u);
        EXPECT_EQ(town.agents.order.back(), c);
    }
}

TEST(Commands, CropChoice) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> old_crop;
        std::optional<std::uint64_t> new_crop;
        std::uint8_t flag_after;
        std::vector<std::uint64_t> calls;
    };
    // The flag and the hiring call belong to the step from no crop to some crop. Going from crop 0
    // to crop 1, or from a crop to none, changes the stored crop and nothing else, so the call
    // list stays empty.
    const Case cases[] = {
        {"first crop flips the flag and hires", std::nullopt, 1, 1, {51}},
        {"another crop only replaces", 0, 1, 0, {}},
        {"no crop clears without the flag", 1, std::nullopt, 0, {}},
    };
    for (const bool orchard : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (orchard ? " (orchard)" : " (field)"));
            testkit::TownKit kit;
            // Two natural templates are added so that the numbers 0 and 1 both name something. A
            // crop number without a template is refused, and the cases would then test the refusal
            // instead.
            kit.natural("wheat");
            kit.natural("apple");
            Site site;
            if (orchard) {
                site.orchard = OrchardPart{};
                site.orchard->tree = c.old_crop;
            } else {
                site.crop_field = CropFieldPart{};
                site.crop_field->crop = c.old_crop;
            }
            kit.town().sites[5] = site;
            TownContext ctx = kit.context();
            if (orchard) {
                set_orchard_crop(ctx, command_calls(), 5, c.new_crop);
                EXPECT_EQ(kit.town().sites[5].orchard->tree, c.new_crop);
                EXPECT_EQ(kit.town().sites[5].orchard->flag_48, c.flag_after);
            } else {
                set_field_crop(ctx, command_calls(), 5, c.new_crop);
                EXPECT_EQ(kit.town().sites[5].crop_field->crop, c.new_crop);
                EXPECT_EQ(kit.town().sites[5].crop_field->flag_48, c.flag_after);
            }
            EXPECT_EQ(kit.town().known, c.calls);
        }
    }
}

TEST(Commands, ControlMessagesByComponent) {
    struct Case {
        const char* name;
        const char* component;
        std::uint8_t plant;
        bool cut;
        std::int32_t message;
        std::vector<std::uint64_t> calls;
        std::uint8_t plant_after;
        bool cut_after;
    };
    // Message 1 flips the forester's planting and message 2 its cutting. Production is toggled
    // when the first of the two goes on, giving 1005, but not when cutting is added to planting
    // that already runs. A planting value of 2 marks a site without a forester, which ignores the
    // message. For the attendance case, hiring is updated before the visitors are cleared.
    const Case cases[] = {
        {"unknown component", "WindmillComponent", 0, false, 1, {}, 0, false},
        {"forester planting on", "ForesterComponent", 0, false, 1, {1005}, 1, false},
        {"forester second switch under the first", "ForesterComponent", 1, false, 2, {}, 1, true},
        {"forester second switch alone", "ForesterComponent", 0, false, 2, {1005}, 0, true},
        {"forester other message", "ForesterComponent", 0, false, 3, {}, 0, false},
        {"no forester record", "ForesterComponent", 2, false, 1, {}, 2, false},
        {"production", "MarketComponent", 0, false, 0, {1005}, 0, false},
        {"attendance of an enabled workplace", "AttendanceComponent", 0, false, 0, {50, 2005}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TownKit kit;
        Site site;
        site.forester_plant = c.plant;
        site.forester_cut = c.cut;
        kit.town().sites[5] = site;
        kit.town().professions.workplaces[5] = Workplace{};
        TownContext ctx = kit.context();
        apply_control_message(ctx, command_calls(), 5, component_type_id(c.component), c.message);
        EXPECT_EQ(kit.town().known, c.calls);
        EXPECT_EQ(kit.town().sites[5].forester_plant, c.plant_after);
        EXPECT_EQ(kit.town().sites[5].forester_cut, c.cut_after);
    }
}

TEST(Commands, TradeSettings) {
    auto post = [] {
        TradeState t;
        // The state has two orders and two merchants, so index 2 is the first one out of range for
        // either. Good 3 appears twice in the first merchant's list so that switching it off must
        // remove both copies and leave just 4.
        t.orders = {{1, 0, 5}, {2, 1, 6}};
        t.merchants = {{"a", {3, 4, 3}, 0}, {"b", {}, 0}};
        t.current_merchant = 0;
        return t;
    };
    struct Case {
        const char* name;
        TradeSetting setting;
        void (*expect)(TradeState&);
    };
    const Case cases[] = {
        {"keep", trade_setting::Keep{1, 40}, [](TradeState& t) { t.requests[1] = 40; }},
        {"swap", trade_setting::Swap{0, 1}, [](TradeState& t) { std::swap(t.orders[0], t.orders[1]); }},
        {"swap out of range", trade_setting::Swap{0, 2}, [](TradeState&) {}},
        {"automatic", trade_setting::Automatic{1, 9}, [](TradeState& t) { t.orders[1].amount = 9; }},
        {"automatic out of range", trade_setting::Automatic{5, 9}, [](TradeState&) {}},
        {"mode", trade_setting::Mode{2}, [](TradeState& t) { t.mode = 2; }},
        {"order state", trade_setting::OrderState{7}, [](TradeState& t) { t.merchants[0].mode = 7; }},
        {"order on, already there", trade_setting::Order{4, true}, [](TradeState&) {}},
        {"order on", trade_setting::Order{9, true}, [](TradeState& t) { t.merchants[0].goods.push_back(9); }},
        {"order off removes every copy", trade_setting::Order{3, false}, [](TradeState& t) { t.merchants[0].goods = {4}; }},
        {"held", trade_setting::Held{true}, [](TradeState& t) { t.held = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TownKit kit;
        kit.add_material("wood");
        kit.add_material("stone");
        kit.town().sites[5].trade = post();
        TownContext ctx = kit.context();
        apply_trade_setting(ctx, 5, c.setting);
        // The expected state is a fresh copy with the one wanted change applied, and the whole
        // states are compared. A setting that also touched some other field would fail here, and
        // the out-of-range cases demand a state that is entirely unchanged.
        TradeState want = post();
        c.expect(want);
        EXPECT_EQ(*kit.town().sites[5].trade, want);
    }
    // Without a current merchant the merchant settings do nothing.
    testkit::TownKit kit;
    TradeState none = post();
    none.current_merchant = 2;
    kit.town().sites[5].trade = none;
    TownContext ctx = kit.context();
    apply_trade_setting(ctx, 5, trade_setting::OrderState{1});
    apply_trade_setting(ctx, 5, trade_setting::Order{9, true});
    EXPECT_EQ(*kit.town().sites[5].trade, none);
}

TEST(Commands, CommandsNamingNothingAreRefusedAndLogged) {
    testkit::TownKit kit;
    kit.add_material("wood");
    kit.add_profession("kit:laborer");
    kit.natural("tree");
    // The number of cells is the first index past the map, so the case using it catches a check
    // that allows one cell too many.
    const auto cells = static_cast<std::int32_t>(kit.town().town_map.cell_types.size());
    // A road planned on cell 3, one built on cell 4 (road ground), water on 5.
    TownMap& map = kit.town().town_map;
    map.road_types[3] = 1;
    map.cell_types[4] = 0;
    map.cell_types[5] = 8;
    map.occupancy[7].set = 1;  // a building stands on cell 7
    struct Case {
        const char* name;
        Command command;
        bool refused;
    };
    // The kit holds one material, one profession and one natural template, so 0 is a known number
    // and larger ones name nothing. Some commands pass without their target existing: demolishing
    // building 12345 is accepted, as is an order for a good without a material. Roads are refused
    // on water and under a building but accepted over a built road.
    const Case cases[] = {
        {"road cell past the map", command::PlanRoad{cells, 1, 1, std::nullopt}, true},
        {"negative road cell", command::ClearRoad{-1, 0}, true},
        {"road marker template", command::ClearRoad{3, 99}, true},
        {"road marker of a known template", command::ClearRoad{3, 0}, false},
        {"a built road", command::ClearRoad{4, 0}, false},
        {"no road on flat ground", command::ClearRoad{6, 0}, true},
        {"no road on water", command::ClearRoad{5, 0}, true},
        {"road material", command::PlanRoad{3, 1, 1, 7}, true},
        {"road on the map", command::PlanRoad{3, 1, 1, 0}, false},
        {"road over a built road", command::PlanRoad{4, 1, 1, std::nullopt}, false},
        {"road over water", command::PlanRoad{5, 1, 1, std::nullopt}, true},
        {"road under a building", command::PlanRoad{7, 1, 1, std::nullopt}, true},
        {"upgrade template", command::Upgrade{0, 99}, true},
        {"upgrade to a known template", command::Upgrade{0, 0}, false},
        {"profession count", command::SetCount{4, 1}, true},
        {"crop template", command::SetCrop{0, 12}, true},
        {"exchange material", command::Exchange{0, {{0, 1}}, {{8, 1}}}, true},
        {"trade material", command::Trade{0, trade_setting::Keep{5, 1}}, true},
        {"trade order of a good", command::Trade{0, trade_setting::Order{5, true}}, false},
        {"missing building", command::Demolish{12345}, false},
        {"rebuild", command::StateMessage{0, 0}, false},
        {"destroy", command::StateMessage{0, 1}, false},
        {"a nomad's arrival", command::StateMessage{0, 6}, true},
        {"allow nomads", command::StateMessage{0, 7}, false},
        {"deny nomads", command::StateMessage{0, 8}, false},
        {"dismiss a trader", command::StateMessage{0, 10}, false},
        {"state message 2", command::StateMessage{0, 2}, true},
        {"state message 9", command::StateMessage{0, 9}, true},
        {"negative state message", command::StateMessage{0, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture is created anew for each case, so a refusal logged earlier cannot satisfy
        // the search, nor break the demand that an accepted command logs nothing.
        testkit::LogCapture log(kAgentsLogTarget);
        const auto r = check_town_command(kit.town(), c.command);
        EXPECT_EQ(!r.has_value(), c.refused);
        if (c.refused) {
            EXPECT_NE(log.text().find("command refused"), std::string::npos);
        } else {
            EXPECT_TRUE(log.text().empty());
        }
    }
}

TEST(Commands, RefusedSettingsLeaveTheTownUnchanged) {
    testkit::TownKit kit;
    kit.add_material("wood");
    kit.natural("wheat");
    kit.town().sites[5].trade = TradeState{};
    kit.town().sites[6].crop_field = CropFieldPart{};
    const std::map<EntityId, Site> sites = kit.town().sites;
    const std::vector<std::uint64_t> known = kit.town().known;
    TownContext ctx = kit.context();
    const core::Mt19937 rng = ctx.rng;
    testkit::LogCapture log(kAgentsLogTarget);
    // Both numbers go beyond 32 bits. Cut down to 32 bits, 2^40 would become 0, which is the
    // number of the wheat template, and the crop would be accepted. The check has to be made on
    // the full 64-bit value.
    apply_trade_setting(ctx, 5, trade_setting::Keep{~std::uint64_t{0}, 1});
    set_field_crop(ctx, command_calls(), 6, std::uint64_t{1} << 40);
    EXPECT_EQ(kit.town().sites, sites);
    EXPECT_EQ(kit.town().known, known);  // no hiring call
    EXPECT_EQ(ctx.rng, rng);
    const std::string text = log.text();
    EXPECT_NE(text.find("raw material"), std::string::npos);
    EXPECT_NE(text.find("crop template"), std::string::npos);
}

TEST(Commands, TownFactoryWithoutNameTablesCopiesTheFirstCitizenAsANewOne) {
    testkit::TownKit kit(16, 777);
    const CitizenIndex first = kit.add_citizen(2, 2, {.age = 40.0f, .sex = 0});
    const CitizenIndex spouse = kit.add_citizen(2, 2, {.age = 40.0f, .sex = 1});
    Town& town = kit.town();
    town.citizens[first].spouse = spouse;
    town.citizens[first].guardian = spouse;
    town.citizens[first].school_copy = 3;
    town.citizens[first].education = 9;
    town.citizens[first].educated = true;
    TownContext ctx = kit.context();
    // The generator is copied beforehand because this path must draw nothing. Copying the first
    // citizen keeps the name and lifespan, while the ties to spouse, guardian and school and the
    // education are cleared, or the newcomer would share another citizen's family. The sex comes
    // from the argument.
    const core::Mt19937 before = ctx.rng;
    const CitizenBase b = make_town_citizen(ctx, town.citizens[first], 1);
    EXPECT_EQ(b.sex, 1);
    EXPECT_EQ(b.name, town.citizens[first].name);
    EXPECT_EQ(b.lifespan, town.citizens[first].lifespan);
    EXPECT_FALSE(b.spouse);
    EXPECT_FALSE(b.guardian);
    EXPECT_FALSE(b.school_copy);
    EXPECT_EQ(b.education, 0);
    EXPECT_FALSE(b.educated);
    EXPECT_EQ(ctx.rng, before);
}

TEST(Commands, TownFactoryWithNameTablesMakesANewCitizenFromTheLifespanValues) {
    testkit::TownKit kit(16, 777);
    const CitizenIndex first = kit.add_citizen(2, 2, {.age = 40.0f, .sex = 0});
    Town& town = kit.town();
    town.citizens[first].spouse = first;
    town.male_names = std::make_shared<formats::NameDatabase>();
    town.female_names = std::make_shared<formats::NameDatabase>();
    // A spread of 0: every new citizen lives exactly the base.
    town.rules.floats[RuleKey::LifespanBase] = 61.0f;
    // The spread of zero fixes the lifespan at 61 whatever is drawn, but the draw for it still
    // takes place and counts among the three checked below. Skipping it for a zero spread would
    // shift all later random results.
    town.rules.floats[RuleKey::LifespanSpread] = 0.0f;
    TownContext ctx = kit.context();
    const CitizenBase b = make_town_citizen(ctx, town.citizens[first], 1);
    EXPECT_EQ(b.lifespan, 61.0f);
    EXPECT_EQ(b.sex, 1);
    EXPECT_EQ(b.age, 0.0f);
    EXPECT_FALSE(b.spouse);
    // Two raw draws for the appearance and one for the lifespan; an empty
    // name table draws nothing.
    EXPECT_TRUE(Oracle::drew(ctx.rng, 777, 3));
}

TEST(Commands, ControlMessageWhoseRuleIsMissingIsRefused) {
    // The trading post's control and the pasture's rules are not built: a
    // player's, peer's or recording's message for them is logged and
    // changes nothing instead of stopping the game.
    for (const char* component : {"TradeComponent", "PastureComponent", "OrchardComponent"}) {
        SCOPED_TRACE(component);
        testkit::TownKit kit;
        kit.town().sites[5] = Site{};
        const std::map<EntityId, Site> sites = kit.town().sites;
        TownContext ctx = kit.context();
        testkit::LogCapture log(kAgentsLogTarget);
        AgentCommandCalls calls = command_calls();
        // The callback is cleared explicitly, so the refusal does not depend on what
        // command_calls() leaves in that field. The site must stay equal to its copy and no
        // recorded call may appear.
        calls.site_event_callback = nullptr;
        apply_control_message(ctx, calls, 5, component_type_id(component), 1);
        EXPECT_EQ(kit.town().sites, sites);
        EXPECT_TRUE(kit.town().known.empty());
        EXPECT_NE(log.text().find("command refused"), std::string::npos);
    }
}

}  // namespace
}  // namespace hm::game
