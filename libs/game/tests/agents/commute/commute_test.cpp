// The commute cycle: costs through the cache of region pairs, the hand-out of
// places cheapest first with the leftovers given professions, families
// moving to cheaper empty homes with the goods that fit, dependants moving
// along, and the cycle's progress carried across a save.
#include <gtest/gtest.h>

#include "commute_town.hpp"
#include "hm/core/random.hpp"

namespace hm::game {
namespace {

using test::CommuteTown;

// Runs one whole cycle from a timer of 0: collection, then steps of 0 µs
// until the last pair is computed and the places are handed out.
void run_cycle(CommuteTown& t, CommuteState& state) {
    TownContext ctx = t.kit.context();
    const std::vector<std::uint8_t> adult = t.adults();
    assign_jobs_by_commute(ctx, state, adult, kCommutePeriod);
    ASSERT_GE(state.next, 0) << "no pair collected";
    for (int k = 0; k < 100 && state.next >= 0; ++k) assign_jobs_by_commute(ctx, state, adult, 0);
    ASSERT_TRUE(state.pending.empty());
}

TEST(Commute, StraightDistanceInWholeCells) {
    struct Case {
        std::int32_t a, b, width, d;
    };
    for (const Case c : {Case{0, 17, 16, 1}, Case{0, 255, 16, 21}, Case{5, 5, 16, 0}, Case{3, 0, 16, 3},
                         Case{16 * 4, 0, 16, 4}}) {
        EXPECT_EQ(straight_cell_distance(c.a, c.b, c.width), c.d) << c.a << " " << c.b;
    }
}

TEST(Commute, ARegionPairIsComputedOnItsFirstQueryAndServedFromTheCacheAfterwards) {
    CommuteTown t;
    t.kit.paint(8, 0, 8, 15, 12);  // a wall that belongs to no region
    TownContext ctx = t.kit.context();
    CommuteState state;
    const std::int32_t a = t.kit.cell(1, 1), b = t.kit.cell(6, 14), c = t.kit.cell(2, 2), far = t.kit.cell(12, 3);

    const std::int32_t first = commute_cost(ctx, state, a, b);
    EXPECT_GT(first, 1);
    ASSERT_EQ(state.costs.size(), 1u);
    const std::int32_t r = ctx.town.agents.regions[static_cast<std::size_t>(a)];
    EXPECT_EQ(state.costs.at({r, r}), first);
    // Any two cells of the pair of regions now cost the stored value.
    EXPECT_EQ(commute_cost(ctx, state, c, c), first);
    state.costs[{r, r}] = -5;  // a stored failure reads as unreachable
    EXPECT_EQ(commute_cost(ctx, state, a, c), kCommuteUnreachable);

    EXPECT_EQ(commute_cost(ctx, state, -1, b), kCommuteUnreachable);   // no home
    EXPECT_EQ(commute_cost(ctx, state, a, far), kCommuteUnreachable);  // across the wall
    EXPECT_EQ(commute_cost(ctx, state, a, -1), kCommuteUnreachable);   // a workplace without a cell
    EXPECT_EQ(state.costs.size(), 1u);
}

TEST(Commute, PlacesGoCheapestFirstAndTheRestTakeProfessionsFromTheCounts) {
    // One smith workshop of 3 places, five adults: the homeless and the one
    // living across the wall cost 16777216; the three others share the
    // region pair's cost, so citizen order breaks the tie.
    CommuteTown t;
    t.kit.paint(8, 0, 8, 15, 12);
    const EntityId shop = t.workplace(2, 2, t.smith);
    const EntityId near_a = t.home(4, 4), near_b = t.home(5, 12), across = t.home(12, 12);
    const CitizenIndex c0 = t.citizen(std::nullopt, shop, t.smith);
    const CitizenIndex c1 = t.citizen(across, shop, t.smith);
    const CitizenIndex c2 = t.citizen(near_a, shop, t.smith);
    const CitizenIndex c3 = t.citizen(near_b, std::nullopt, t.farmer);
    const CitizenIndex c4 = t.citizen(near_a, std::nullopt, t.laborer);
    const CitizenIndex child = t.citizen(near_b, std::nullopt, t.laborer, 8.0f);

    CommuteState state;
    run_cycle(t, state);

    struct Expect {
        CitizenIndex c;
        std::optional<EntityId> workplace;
        std::uint64_t profession;
    };
    // Counts before: laborer 1, smith 3, farmer 1. Three smiths are placed;
    // the leftovers c0 and c1 take laborer, then farmer.
    const Expect expected[] = {{c0, std::nullopt, t.laborer}, {c1, std::nullopt, t.farmer}, {c2, shop, t.smith},
                               {c3, shop, t.smith},           {c4, shop, t.smith},          {child, std::nullopt, t.laborer}};
    for (const Expect& e : expected) {
        const CitizenRecord& r = t.town().agents.citizen_records[e.c];
        EXPECT_EQ(r.workplace, e.workplace) << "citizen " << e.c;
        EXPECT_EQ(r.profession, e.profession) << "citizen " << e.c;
    }
    EXPECT_EQ(t.town().professions.workplaces.at(shop).workers, (std::vector<CitizenIndex>{c2, c3, c4}));
    // Nobody moved: the homes have no empty residence to go to.
    EXPECT_EQ(t.town().agents.citizen_records[c1].home, std::optional<EntityId>(across));
}

TEST(Commute, AFamilyMovesToAStrictlyCheaperEmptyHomeWithTheGoodsThatFitAndAreFree) {
    CommuteTown t(32);
    const std::uint64_t food = t.kit.add_material("food", 0x20, 1);
    const std::uint64_t stone = t.kit.add_material("stone", 0x100, 1);
    const std::uint64_t log = t.kit.add_material("log", 0x20, 10);
    const EntityId shop = t.workplace(2, 2, t.smith);
    const EntityId old_home = t.home(28, 28);
    const EntityId shared = t.home(27, 3, 2);      // two families: neither offered nor moved from
    const EntityId far_empty = t.home(29, 29);     // empty, not cheaper
    const EntityId near_empty = t.home(3, 3, 1, 20, 0x20);
    const CitizenIndex worker = t.citizen(old_home, shop, t.smith);
    const CitizenIndex kid = t.citizen(std::nullopt, std::nullopt, t.laborer, 6.0f);
    t.town().agents.citizen_records[worker].children = {kid};
    t.town().citizens[kid].guardian = worker;
    t.town().agents.citizen_records[kid].home = old_home;
    t.town().agents.citizen_records[kid].home_slot = 0;
    t.town().building_records.at(old_home).families[0].push_back(kid);
    t.town().building_records.at(old_home).request_bits = 64 | 128 | 1;
    const CitizenIndex lodger = t.citizen(shared, shop, t.smith);

    const std::uint64_t inv = t.town().building_records.at(old_home).inventory;
    t.town().inventories[inv].items = {{food, 5, 2}, {stone, 3, 0}, {log, 4, 0}, {food + 100, 0, 0}};
    t.town().raw_materials.resize(food + 101, RawMaterial{"empty", 0x20, 1});

    CommuteState state;
    run_cycle(t, state);

    const auto& rec = t.town().building_records;
    EXPECT_EQ(t.town().agents.citizen_records[worker].home, std::optional<EntityId>(near_empty));
    EXPECT_EQ(t.town().agents.citizen_records[kid].home, std::optional<EntityId>(near_empty));
    EXPECT_EQ(rec.at(near_empty).families[0], (std::vector<CitizenIndex>{worker, kid}));
    EXPECT_TRUE(rec.at(old_home).families[0].empty());
    EXPECT_EQ(rec.at(old_home).request_bits, 1u);  // the delivery requests of an empty home are dropped
    EXPECT_TRUE(rec.at(far_empty).families[0].empty());
    EXPECT_EQ(t.town().agents.citizen_records[lodger].home, std::optional<EntityId>(shared));

    // Food: the free 3 move; stone is not accepted; 40 units of logs do not
    // fit in 20; the empty entry moves as an entry of 0 and leaves.
    const std::vector<InventoryItem> stayed = {{food, 2, 2}, {stone, 3, 0}, {log, 4, 0}};
    const std::vector<InventoryItem> moved = {{food, 3, 0}, {food + 100, 0, 0}};
    EXPECT_EQ(t.town().inventories[inv].items, stayed);
    EXPECT_EQ(t.town().inventories[rec.at(near_empty).inventory].items, moved);
}

TEST(Commute, MovingACitizenTakesItsDependantsAlongAndSortsTheFamily) {
    CommuteTown t;
    const EntityId from = t.home(1, 1), to = t.home(5, 5);
    const CitizenIndex son = t.citizen(from, std::nullopt, t.laborer, 5.0f, 1);
    const CitizenIndex father = t.citizen(from, std::nullopt, t.laborer, 30.0f, 1);
    const CitizenIndex mother = t.citizen(to, std::nullopt, t.laborer, 30.0f, 0);
    const CitizenIndex daughter = t.citizen(from, std::nullopt, t.laborer, 4.0f, 0);
    Town& town = t.town();
    town.citizens[son].guardian = father;
    town.citizens[daughter].guardian = father;
    town.agents.citizen_records[father].children = {son, daughter, son};
    town.agents.citizen_records[son].children = {father};  // a loop from a save

    move_citizen_to_residence(town, father, to);
    EXPECT_EQ(town.building_records.at(to).families[0], (std::vector<CitizenIndex>{mother, father, daughter, son}));
    EXPECT_TRUE(town.building_records.at(from).families[0].empty());
    for (const CitizenIndex c : {son, father, daughter}) {
        EXPECT_EQ(town.agents.citizen_records[c].home, std::optional<EntityId>(to));
        EXPECT_EQ(town.agents.citizen_records[c].home_slot, 0);
    }
}

// A town with five regions (walls at columns 3, 6, 9 and 12), a home and a
// smithy in each: 15 region pairs to compute.
CommuteTown five_regions() {
    CommuteTown t(16, true);
    for (const std::int32_t x : {3, 6, 9, 12}) t.kit.paint(x, 0, x, 15, 12);
    for (const std::int32_t x : {1, 4, 7, 10, 14}) {
        const EntityId h = t.home(x, 2);
        const EntityId w = t.workplace(x, 10, t.smith);
        t.citizen(h, w, t.smith);
        t.citizen(h, std::nullopt, t.farmer);
    }
    return t;
}

TEST(Commute, TheCycleComputesSevenPairsAStepAndReassignsAtTheLast) {
    CommuteTown t = five_regions();
    TownContext ctx = t.kit.context();
    const std::vector<std::uint8_t> adult = t.adults();
    CommuteState state;
    state.timer = kCommutePeriod - 10;
    struct Row {
        Micros dt;
        std::int32_t next;
        std::size_t pending;
        Micros timer;
    };
    const Row rows[] = {
        {5, -1, 0, kCommutePeriod - 5},    // not yet due
        {5, 14, 15, kCommutePeriod},       // collected
        {1, 7, 15, kCommutePeriod + 1},    // 7 computed
        {1, 0, 15, kCommutePeriod + 2},    // 7 more
        {1, -1, 0, 3},                     // the last one, then the reassignment
        {1, -1, 0, 4},
    };
    for (const Row& r : rows) {
        assign_jobs_by_commute(ctx, state, adult, r.dt);
        EXPECT_EQ(state.next, r.next) << r.timer;
        EXPECT_EQ(state.pending.size(), r.pending) << r.timer;
        EXPECT_EQ(state.timer, r.timer);
    }
    EXPECT_EQ(state.costs.size(), 15u);
}

// The flags of the town's own rule, counted: the on-demand cycle fills them
// only in the step whose round ends.
int g_adult_fills = 0;
void adult_flags(const Town& town, std::vector<std::uint8_t>& adult) {
    adult.clear();
    const float age = town.rules.floats.at(RuleKey::AdultAge);
    for (std::size_t k = 0; k < town.citizens.size() && k < town.agents.citizen_records.size(); ++k) {
        const CitizenBase& b = town.citizens[k];
        adult.push_back(b.alive && b.age >= age && !town.agents.citizen_records[k].school ? 1 : 0);
    }
}
void counted_adult_flags(const Town& town, std::vector<std::uint8_t>& adult) {
    ++g_adult_fills;
    adult_flags(town, adult);
}

TEST(Commute, FlagsFilledOnDemandGiveTheCycleOfFlagsFilledEveryStep) {
    // Children who come of age, die or go to school between the steps of a
    // round: the flags of the last step's start decide in both runs.
    const auto town = [] {
        CommuteTown t = five_regions();
        for (const std::int32_t x : {1, 7, 14}) {
            const EntityId h = t.town().professions.residences.at(static_cast<std::size_t>(x % 5));
            t.citizen(h, std::nullopt, t.laborer, 10.0f);
        }
        return t;
    };
    CommuteTown eager = town();
    CommuteTown lazy = town();
    CommuteState se, sl;
    se.timer = sl.timer = kCommutePeriod - 10;
    const Micros steps[] = {5, 5, 1, 1, 1, 1};
    const int fills_after[] = {0, 0, 0, 0, 1, 1};
    g_adult_fills = 0;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        for (CommuteTown* t : {&eager, &lazy}) {
            // Between the steps the town changes: one child grows up, one
            // dies, one goes to school.
            auto& citizens = t->town().citizens;
            if (k == 3) citizens[10].age = 20.0f;
            if (k == 3) citizens[11].alive = false;
            if (k == 4) {
                citizens[12].age = 17.0f;
                t->town().agents.citizen_records[12].school = EntityId{1};
            }
        }
        {
            TownContext ctx = eager.kit.context();
            std::vector<std::uint8_t> adult;
            adult_flags(eager.town(), adult);
            assign_jobs_by_commute(ctx, se, adult, steps[k]);
        }
        {
            TownContext ctx = lazy.kit.context();
            assign_jobs_by_commute(ctx, sl, steps[k], &counted_adult_flags);
        }
        EXPECT_EQ(g_adult_fills, fills_after[k]) << "step " << k;
        ASSERT_EQ(sl, se) << "step " << k;
        ASSERT_EQ(lazy.town().agents.citizen_records.size(), eager.town().agents.citizen_records.size());
        for (std::size_t c = 0; c < eager.town().agents.citizen_records.size(); ++c) {
            const CitizenRecord& a = eager.town().agents.citizen_records[c];
            const CitizenRecord& b = lazy.town().agents.citizen_records[c];
            EXPECT_EQ(b.workplace, a.workplace) << "step " << k << ", citizen " << c;
            EXPECT_EQ(b.home, a.home) << "step " << k << ", citizen " << c;
            EXPECT_EQ(b.profession, a.profession) << "step " << k << ", citizen " << c;
        }
    }
    EXPECT_TRUE(sl.pending.empty());
}

TEST(Commute, ProgressCarriedInTheSaveKeepsALoadedTownWithTheOneThatWentOn) {
    // Straight on.
    CommuteTown a = five_regions();
    CommuteState sa;
    std::vector<std::uint8_t> adult = a.adults();
    {
        TownContext ctx = a.kit.context();
        assign_jobs_by_commute(ctx, sa, adult, kCommutePeriod);
        assign_jobs_by_commute(ctx, sa, adult, 1);
        ASSERT_EQ(sa.next, 7);
    }
    const std::vector<std::uint8_t> saved = save_commute_progress(sa);
    const Micros saved_timer = sa.timer;

    // A town loaded from that point: the timer from the saved town, the rest
    // from the application's record, on a generator in the same state.
    const auto continue_run = [&](CommuteTown& t, CommuteState& s) {
        TownContext ctx = t.kit.context();
        for (int k = 0; k < 4; ++k) assign_jobs_by_commute(ctx, s, adult, 1);
    };
    CommuteTown b = five_regions();
    b.kit.rng() = a.kit.rng();
    CommuteState sb;
    sb.timer = saved_timer;
    ASSERT_TRUE(restore_commute_progress(sb, saved, b.town().town_map.cell_count()).has_value());
    EXPECT_EQ(sb, sa);

    CommuteTown c = five_regions();  // the timer alone: collects again and draws more
    c.kit.rng() = a.kit.rng();
    CommuteState sc;
    sc.timer = saved_timer;

    continue_run(a, sa);
    continue_run(b, sb);
    continue_run(c, sc);
    EXPECT_EQ(sb, sa);
    EXPECT_EQ(b.town().agents.citizen_records, a.town().agents.citizen_records);
    EXPECT_EQ(b.town().professions, a.town().professions);
    const std::uint32_t next_draw = core::rand_next_u32(a.kit.rng());
    EXPECT_EQ(core::rand_next_u32(b.kit.rng()), next_draw);
    // Collecting again drew once per workplace and home more than the town
    // that went on: from here the two towns part.
    EXPECT_NE(core::rand_next_u32(c.kit.rng()), next_draw);
}

TEST(Commute, RestoringRefusesProgressThatDoesNotFitAndLeavesTheStateAlone) {
    CommuteState good;
    good.next = 1;
    good.pending = {{20, 3}, {17, 1}};
    good.costs = {{{2, 1}, 14}, {{1, -1}, 0}};
    const std::vector<std::uint8_t> bytes = save_commute_progress(good);
    CommuteState back;
    ASSERT_TRUE(restore_commute_progress(back, bytes, 256).has_value());
    EXPECT_EQ(back, good);

    const auto with_next = [&](std::int32_t next) {
        std::vector<std::uint8_t> b = bytes;
        for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(next) >> (8 * k));
        return b;
    };
    std::vector<std::uint8_t> huge_count = bytes;
    huge_count[4] = 0xFF;
    huge_count[7] = 0x7F;
    std::vector<std::uint8_t> trailing = bytes;
    trailing.push_back(0);
    const std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> bad = {
        {std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), 256},  // cut short
        {huge_count, 256},                                                  // more pairs than bytes
        {with_next(2), 256},                                                // next past the pairs
        {with_next(-2), 256},
        {bytes, 20},                                                        // a cell off the map
        {trailing, 256},
    };
    for (const auto& [b, cells] : bad) {
        CommuteState s;
        s.timer = 99;
        EXPECT_FALSE(restore_commute_progress(s, b, cells).has_value());
        EXPECT_EQ(s, CommuteState{.timer = 99});
    }
}

TEST(Commute, WithoutAnActivityMapTheCyclePicksTheFirstPositionAfterOneDraw) {
    CommuteTown t;
    t.kit.hooks().activity_pick_cell = nullptr;
    Town& town = t.town();
    town.templates[t.shop].use_points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
    const EntityId shop = t.workplace(6, 6, t.smith);
    const EntityId house = t.home(2, 2);
    TownContext ctx = t.kit.context();
    core::Mt19937 copy = ctx.rng;
    EXPECT_EQ(commute_activity_pick_cell(ctx, shop), t.kit.cell(6, 6));
    (void)core::rand_below(copy, 3);
    EXPECT_EQ(core::rand_next_u32(ctx.rng), core::rand_next_u32(copy));
    const core::Mt19937 before = ctx.rng;
    EXPECT_EQ(commute_activity_pick_cell(ctx, house), t.kit.cell(2, 2));  // one position or none: no draw
    EXPECT_EQ(residence_cells(ctx), (std::vector<std::int32_t>{t.kit.cell(2, 2)}));
    core::Mt19937 same = before;
    EXPECT_EQ(core::rand_next_u32(ctx.rng), core::rand_next_u32(same));
}

}  // namespace
}  // namespace hm::game
