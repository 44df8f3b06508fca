// Pastures: the moves between pastures of one kind, the kind and capacity,
// the produce laid out as piles, breeding up to capacity + 3 and the choice
// of the animal to slaughter.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Calls the pasture functions directly on small hand-made towns, without running frames, and reads
// the stores back afterwards. Farm supplies two kinds of livestock, a wool pile and a fence site,
// and Herding adds a herder, slaughter yields and a job to hand to the work step. Cases in a table
// get a fresh town, so nothing carries over between them. Where chance is involved, a second
// generator with the same state predicts the result, and comparing the generators afterwards also
// fixes how many draws were made.
struct Farm {
    TownKit kit{32};
    core::Scheduler scheduler;
    std::uint64_t sheep = 0, goat = 0, wool = 0, wool_pile = 0, fence = 0;
    Farm() {
        kit.hooks() = testkit::fake_rule_hooks();
        Town& town = kit.town();
        town.characters.tree = new_character_tree();
        EntityTemplate s;
        s.key = "farm:sheep";
        s.bucket = 2;
        sheep = kit.add_template(s);
        // The goat reuses the sheep's template with only the key changed, so both kinds share
        // bucket 2.
        s.key = "farm:goat";
        goat = kit.add_template(s);
        wool = kit.add_material("farm:wool", 0x20, 3);
        wool_pile = kit.building("farm:wool", 1, 1);
        // The pile template yields wool through this field; the equal key strings don't link them.
        town.templates[wool_pile].raw_material = wool;
        // Both kinds need 4 cells per animal, from which the capacities are worked out, and count
        // as adult past age 2, which the slaughter tests rely on.
        for (const std::uint64_t k : {sheep, goat})
            town.characters.animal_parameters[k] = AnimalParameters{
                .home_size = 3, .area_per_animal = 4, .life = 10.0f, .maturity = 2.0f, .idle_time = 5.0f};
        // The goat has livestock parameters but names no produce template or limit category.
        town.characters.livestock_parameters[goat] = LivestockParameters{};
        town.characters.livestock_parameters[sheep] =
            LivestockParameters{.produce_template = wool_pile, .produce_period = 1.0f, .limit_category = 7};
        // Category 7 is the wool's: stock 0 against a limit of 100, so produce may be laid until a
        // test fills it.
        town.production_limits[7] = {0, 100};
        SiteTemplate st;
        // For a fence at (4, 4) the points below count from (5, 5): (1, -1) gives (6, 4), (0, -2)
        // gives (5, 3) and (1, -2) gives (6, 3).
        st.entity_template = kit.building("farm:fence", 2, 2);
        // Three produce points beside the fence at (4, 4): cells (6, 4), (5, 3) and (6, 3).
        town.templates[st.entity_template].create_points = {{1, -1, 0}, {0, -2, 0}, {1, -2, 0}};
        st.machine_kinds = {MachineKind::Pasture};
        fence = kit.add_site_template(std::move(st));
    }
    // A pasture of the kind holding `n` animals, its capacity set directly.
    EntityId pasture(std::optional<std::uint64_t> kind, std::int32_t capacity, std::int32_t n) {
        // Every pasture made here has the same place and rectangle. Tests with several tell them
        // apart by id and by their order in the list, never by position.
        const EntityId e = kit.place_site(fence, 4, 4);
        auto& store = kit.town().characters;
        store.pasture_livestock[e] = PastureLivestock{.livestock_template = kind, .rect = {4, 4, 6, 6},
                                                      .capacity = capacity};
        // The order of this list decides which of two equally roomy pastures is filled first.
        store.pasture_list.push_back(e);
        Wildlife w = town_wildlife(kit.town(), kit.rng(), kit.heights(), scheduler);
        // New animals are added at the end of the stray list, so its old size marks where they
        // begin and earlier strays are left alone.
        const std::size_t before = store.stray_livestock.size();
        // A pasture without a kind would get sheep here.
        if (n > 0) spawn_livestock_animal(w, kind.value_or(sheep), n, kit.centre_of(7, 7), 1.0f);
        // The ids are copied out so that the loop below doesn't walk the stray list while its
        // animals change owner.
        const std::vector<EntityId> made(store.stray_livestock.begin() + static_cast<std::ptrdiff_t>(before),
                                         store.stray_livestock.end());
        // Setting the owner directly passes by the capacity, which lets a test start overfull,
        // such as 5 animals in a pasture for 2.
        for (const EntityId a : made) set_livestock_owner(w, a, LivestockOwnerKind::Pasture, e);
        return e;
    }
    std::size_t count(EntityId p) { return kit.town().characters.pasture_livestock.at(p).animals.size(); }
    // Throws for an id that has no livestock entry, so a test that erases the entry has to ask
    // contains first.
    PastureLivestock& stock(EntityId p) { return kit.town().characters.pasture_livestock.at(p); }
    std::int32_t cell(std::int32_t x, std::int32_t y) const { return kit.cell(x, y); }
};

// Each case: the source's animals, the other pastures (capacity, animals,
// same kind), the action, whether it is allowed and the counts afterwards.
struct Other {
    // The room is the capacity less the animals: {5, 1} can take 4 more.
    std::int32_t capacity;
    std::int32_t animals;
    // False makes it a goat pasture, whose room must not count for sheep.
    bool same_kind = true;
};
struct MoveCase {
    const char* name;
    std::int32_t animals;
    std::vector<Other> others;
    // 0 sends all animals away and 1 sends half, rounded down: of 11 animals 5 leave.
    std::int32_t action;
    bool allowed;
    std::size_t source_after;
    // In the same order as `others`.
    std::vector<std::size_t> others_after;
};

TEST(PastureActions, AllowedMovesAndWhereTheAnimalsGo) {
    // The seventh case traced: 6 animals meet rooms of 1, 4 and 1. The roomiest takes 4 and goes
    // from 1 to 5, then the first in the list takes one (2) and the last takes one (9). In the
    // fourth case the rooms of 2 and 1 add up to 3, too few for 4 animals, so nobody moves.
    const std::vector<MoveCase> cases{
        {"half of 11 leave: 6 stay", 11, {{16, 0}}, 1, true, 6, {5}},
        {"9 animals are too few to halve", 9, {{16, 0}}, 1, false, 9, {0}},
        {"halving needs room for 5", 12, {{4, 0}}, 1, false, 12, {0}},
        {"all leave only with room for all", 4, {{3, 1}, {2, 1}}, 0, false, 4, {1, 1}},
        {"another kind's room does not count", 3, {{2, 0}, {9, 0, false}}, 0, false, 3, {0, 0}},
        {"equal room: the first in the list first", 3, {{2, 0}, {2, 0}}, 0, true, 0, {2, 1}},
        {"the roomiest first, then list order", 6, {{2, 1}, {5, 1}, {9, 8}}, 0, true, 0, {2, 5, 9}},
        {"an empty pasture moves nothing", 0, {{9, 0}}, 0, false, 0, {0}},
    };
    for (const MoveCase& c : cases) {
        Farm t;
        const EntityId a = t.pasture(t.sheep, 16, c.animals);
        std::vector<EntityId> others;
        // The source was listed first, and the others follow in case order, which the tie cases
        // depend on.
        for (const Other& o : c.others) others.push_back(t.pasture(o.same_kind ? t.sheep : t.goat, o.capacity, o.animals));
        TownContext ctx = t.kit.context();
        // Only the lowest bit says whether the action is allowed; the rest of the result is not
        // looked at here.
        EXPECT_EQ((pasture_action_allowed(ctx, a, c.action) & 1) != 0, c.allowed) << c.name;
        // Run for refused actions too: the counts must then stay as they were, so the action has
        // to check for itself.
        pasture_action(ctx, t.kit.town().jobs, a, c.action);
        EXPECT_EQ(t.count(a), c.source_after) << c.name;
        for (std::size_t i = 0; i < others.size(); ++i) EXPECT_EQ(t.count(others[i]), c.others_after[i]) << c.name;
        // Ownership is kept twice, in the pasture's list and on the animal. Both must name the
        // same pasture after a move.
        for (const EntityId o : others)
            for (const EntityId id : t.stock(o).animals)
                EXPECT_EQ(t.kit.town().characters.animals.at(id).owner.pasture, o) << c.name;
    }
}

TEST(PastureActions, AMissingPastureAllowsNothing) {
    Farm t;
    TownContext ctx = t.kit.context();
    // No pasture has id 77. The whole result must be 0, not just its lowest bit.
    for (std::int32_t k = 0; k < 3; ++k) EXPECT_EQ(pasture_action_allowed(ctx, 77, k), 0) << k;
}

TEST(PastureKind, TheFirstKindSetsTheCapacityAndSwitchesTheWorkOn) {
    Farm t;
    const EntityId p = t.pasture(std::nullopt, 0, 0);
    // Switched off beforehand, so that the job found below shows the work was started by the
    // choice of kind.
    t.kit.town().professions.workplaces[p] = Workplace{.enabled = false};
    TownContext ctx = t.kit.context();
    EXPECT_EQ(pasture_action_allowed(ctx, p, 2), 0);
    pasture_pending_change(ctx, t.kit.town().jobs, p, t.sheep);
    EXPECT_EQ(t.stock(p).livestock_template, t.sheep);
    EXPECT_EQ(t.stock(p).capacity, 9);  // 6 × 6 ÷ 4
    const Site& site = t.kit.town().sites.at(p);
    ASSERT_TRUE(t.kit.town().jobs.works.contains(site.job));
    const Job& job = t.kit.town().jobs.works.at(site.job);
    EXPECT_TRUE(std::holds_alternative<job::PastureWork>(job.kind));
    // 4 + 6 ÷ 2 = 7 on both axes.
    EXPECT_EQ(job.cell, t.cell(7, 7));  // the rectangle's centre
}

TEST(PastureKind, SetCropOnAPastureWithAnimalsChangesNothing) {
    Farm t;
    // The capacity 5 differs from the 9 that the area would give, so a mere recalculation would be
    // noticed as well as a changed kind.
    const EntityId p = t.pasture(t.sheep, 5, 2);
    TownContext ctx = t.kit.context();
    pasture_pending_change(ctx, t.kit.town().jobs, p, t.goat);
    EXPECT_EQ(t.stock(p).livestock_template, t.sheep);
    EXPECT_EQ(t.stock(p).capacity, 5);
}

// The produce update: the unit is 3, the points are (6, 4), (5, 3), (6, 3).
struct ProduceCase {
    const char* name;
    // Units are taken off only while more than one unit is left. 7 becomes 4 and then 1, which
    // makes two piles, while exactly 3 stays untouched.
    std::int32_t produce;
    bool at_limit;
    std::vector<std::pair<std::int32_t, std::int32_t>> taken;  // points held by something else
    std::int32_t produce_after;
    std::vector<std::pair<std::int32_t, std::int32_t>> piles;  // where piles are laid, in order
};

TEST(PastureUpdate, ProduceIsLaidAsPilesOnFreePointCells) {
    // Reaching the limit or having no free cell doesn't save the produce: 10 still falls to 1 in
    // both cases, without a pile. Taken points are skipped and the next free one is used.
    const std::vector<ProduceCase> cases{
        {"one unit stays", 3, false, {}, 3, {}},
        {"two units and a rest", 7, false, {}, 1, {{6, 4}, {5, 3}}},
        {"at the limit units are thrown away", 10, true, {}, 1, {}},
        {"a held cell keeps its occupant", 7, false, {{6, 4}}, 1, {{5, 3}, {6, 3}}},
        {"no free cell: the units are lost", 10, false, {{6, 4}, {5, 3}, {6, 3}}, 1, {}},
    };
    for (const ProduceCase& c : cases) {
        Farm t;
        const EntityId p = t.pasture(t.sheep, 9, 0);
        t.stock(p).produce = c.produce;
        if (c.at_limit) t.kit.town().production_limits[7] = {100, 100};
        auto& ground = t.kit.town().town_map.ground_cells;
        // The pasture's own id marks the held cells; the check further down finds it again if no
        // pile has overwritten it.
        for (const auto& [x, y] : c.taken) ground[static_cast<std::size_t>(t.cell(x, y))] = {1, p};
        // Both generators get the same seed, so the standard one foretells the draws of the kit's.
        t.kit.rng() = core::rand_seed(5489);
        std::mt19937 expected(5489);
        // Entities are appended, so new piles begin at this index, and the index is also the
        // pile's id in the pile store.
        const std::size_t placed = t.kit.town().placed.size();
        TownContext ctx = t.kit.context();
        pasture_update(ctx, t.kit.town().jobs, p);
        EXPECT_EQ(t.stock(p).produce, c.produce_after) << c.name;
        // Asserted because the loop below indexes by the expected number of piles.
        ASSERT_EQ(t.kit.town().placed.size(), placed + c.piles.size()) << c.name;
        for (std::size_t i = 0; i < c.piles.size(); ++i) {
            const PlacedEntity& pile = t.kit.town().placed[placed + i];
            EXPECT_EQ(pile.x, c.piles[i].first) << c.name;
            EXPECT_EQ(pile.y, c.piles[i].second) << c.name;
            // One draw per pile: a quarter turn of −2 .. 2, kept in 0 .. 359.
            const auto r = static_cast<std::int32_t>(expected() % 5) - 2;
            // Draws with remainder 0 and 4 both end at 180: -180 + 360 = 180 and 180 + 360 = 540,
            // which wraps to 180. Remainder 1 gives -90 and so 270.
            EXPECT_EQ(pile.yaw, static_cast<float>((r * 90 + 360) % 360)) << c.name;
            EXPECT_EQ(t.kit.town().piles.at(placed + i).count, 3) << c.name;
        }
        for (const auto& [x, y] : c.taken) EXPECT_EQ(ground[static_cast<std::size_t>(t.cell(x, y))].entity, p) << c.name;
        // No other draw was made.
        core::Mt19937 after = core::rand_seed(5489);
        // For a case without piles the state must equal the fresh seed, so discarding produce may
        // not draw either.
        for (std::size_t i = 0; i < c.piles.size(); ++i) (void)core::rand_next_u32(after);
        EXPECT_EQ(t.kit.rng(), after) << c.name;
        // The whole rectangle remembers the kind.
        EXPECT_EQ(t.kit.town().town_map.last_resource[static_cast<std::size_t>(t.cell(9, 9))], (CellEntity{1, t.sheep}));
    }
}

TEST(PastureUpdate, StraysOfTheKindFillThePastureUpToItsCapacity) {
    Farm t;
    Wildlife w = town_wildlife(t.kit.town(), t.kit.rng(), t.kit.heights(), t.scheduler);
    // The goats come first and hold places 0 and 1 of the stray list, so the sheep start at place
    // 2.
    spawn_livestock_animal(w, t.goat, 2, t.kit.centre_of(20, 20), 1.0f);
    spawn_livestock_animal(w, t.sheep, 5, t.kit.centre_of(20, 20), 1.0f);
    const EntityId p = t.pasture(t.sheep, 3, 0);
    // A copy, since the update below takes animals out of the real list.
    const std::vector<EntityId> strays = t.kit.town().characters.stray_livestock;
    EXPECT_EQ(matching_strays(t.kit.town().characters, t.stock(p)),
              (std::vector<EntityId>(strays.begin() + 2, strays.end())));
    TownContext ctx = t.kit.context();
    pasture_update(ctx, t.kit.town().jobs, p);
    // Of five sheep the first three in list order fill the capacity of 3; two goats and two sheep
    // stay behind, the 4 counted next.
    EXPECT_EQ(t.stock(p).animals, (std::vector<EntityId>(strays.begin() + 2, strays.begin() + 5)));
    EXPECT_EQ(t.kit.town().characters.stray_livestock.size(), 4u);
    for (const EntityId id : t.stock(p).animals) EXPECT_EQ(t.kit.town().characters.animals.at(id).area, t.stock(p).rect);
}

// Every animal is ready to give birth; the pasture stops at its limit.
TEST(PastureBreeding, BirthsStopAtCapacityPlusThree) {
    struct Case {
        const char* name;
        bool has_kind_area;
        std::int32_t capacity;
        std::int32_t animals;
        std::size_t after;
    };
    // The limits are 4 + 3 = 7, then 3 whatever the capacity says when the kind has no area, then
    // 2 + 3 = 5, which is already reached. That allows 3, 1 and 0 births.
    for (const Case& c : {Case{"capacity + 3", true, 4, 4, 7}, Case{"3 without an area", false, 9, 2, 3},
                          Case{"already full", true, 2, 5, 5}}) {
        Farm t;
        if (!c.has_kind_area) t.kit.town().characters.animal_parameters[t.sheep].area_per_animal = 0;
        const EntityId p = t.pasture(t.sheep, c.capacity, c.animals);
        // All are marked, so in the first and last case there are more mothers than places.
        for (const EntityId id : t.stock(p).animals) t.kit.town().characters.animals.at(id).flags |= kAnimalReadyToGiveBirth;
        Wildlife w = town_wildlife(t.kit.town(), t.kit.rng(), t.kit.heights(), t.scheduler);
        const std::vector<EntityId> born = breed_pasture_livestock(w, p);
        EXPECT_EQ(t.count(p), c.after) << c.name;
        EXPECT_EQ(born.size(), c.after - static_cast<std::size_t>(c.animals)) << c.name;
        for (const EntityId id : t.stock(p).animals) {
            const Animal& a = t.kit.town().characters.animals.at(id);
            // The mark is cleared even on mothers who found no room; they don't keep the birth for
            // later.
            EXPECT_EQ(a.flags & kAnimalReadyToGiveBirth, 0u) << c.name;
            EXPECT_EQ(a.owner.pasture, p) << c.name;
        }
        for (const EntityId id : born) EXPECT_EQ(t.kit.town().characters.animals.at(id).age, 0.0f) << c.name;
    }
}

TEST(PastureBreeding, TendingMarksOneAnimalWithOneDraw) {
    Farm t;
    const EntityId p = t.pasture(t.sheep, 9, 5);
    const core::Mt19937 before = t.kit.rng();
    // The copy is advanced by one draw, which both predicts the chosen animal and gives the state
    // that the real generator must have afterwards.
    core::Mt19937 copy = before;
    const std::uint32_t pick = core::rand_next_u32(copy) % 5;
    Wildlife w = town_wildlife(t.kit.town(), t.kit.rng(), t.kit.heights(), t.scheduler);
    mark_pasture_breeder(w, p);
    EXPECT_EQ(t.kit.rng(), copy);
    for (std::size_t i = 0; i < 5; ++i) {
        const Animal& a = t.kit.town().characters.animals.at(t.stock(p).animals[i]);
        EXPECT_EQ((a.flags & kAnimalBreeding) != 0, i == pick) << i;
    }
}

TEST(PastureSlaughter, TheOldestAdultThatIsNotStopped) {
    Farm t;
    const EntityId p = t.pasture(t.sheep, 9, 4);
    auto& animals = t.kit.town().characters.animals;
    const std::vector<EntityId> ids = t.stock(p).animals;
    // Ages are given by place in the list, so `v` needs an entry for each of the four animals.
    const auto ages = [&](std::vector<float> v) {
        for (std::size_t i = 0; i < ids.size(); ++i) animals.at(ids[i]).age = v[i];
    };
    ages({1.0f, 1.5f, 1.9f, 0.5f});  // none past maturity 2
    EXPECT_EQ(pasture_pick_slaughter(t.kit.town().characters, p), std::nullopt);
    // Only a strictly older animal replaces the choice, so of two aged 5 the earlier in the list
    // wins.
    ages({3.0f, 5.0f, 5.0f, 4.0f});  // the first of two equals
    EXPECT_EQ(pasture_pick_slaughter(t.kit.town().characters, p), ids[1]);
    // A stopped animal is already being waited for by a herder, so the pick passes to the other
    // one aged 5.
    animals.at(ids[1]).flags |= kAnimalStopped;
    EXPECT_EQ(pasture_pick_slaughter(t.kit.town().characters, p), ids[2]);
    EXPECT_EQ(pasture_pick_slaughter(t.kit.town().characters, 77), std::nullopt);
}

TEST(PastureService, CodeFortyEightListsThePastureAndFillsIt) {
    Farm t;
    SiteActionTable table = site_action_table();
    add_pasture_site_actions(table);
    // The hooks keep a pointer to this local table, so it has to outlive the action run below.
    t.kit.hooks().site_actions = &table;
    Wildlife w = town_wildlife(t.kit.town(), t.kit.rng(), t.kit.heights(), t.scheduler);
    spawn_livestock_animal(w, t.sheep, 2, t.kit.centre_of(20, 20), 1.0f);
    // Built by hand because the `pasture` helper would enter the site in the list itself, which is
    // what code 48 has to do here.
    const EntityId p = t.kit.place_site(t.fence, 4, 4);
    t.kit.town().characters.pasture_livestock[p] =
        PastureLivestock{.livestock_template = t.sheep, .rect = {4, 4, 6, 6}, .capacity = 9};
    TownContext ctx = t.kit.context();
    run_site_action(ctx, t.kit.town().jobs, p, 48);
    EXPECT_EQ(t.kit.town().characters.pasture_list, std::vector<EntityId>{p});
    EXPECT_EQ(t.count(p), 2u);
}

// --- The herder's work. ---

// The herder's actions in the order they run (the top level runs first).
std::vector<const CharacterAction*> running_order(const CharacterRecord& character) {
    std::vector<const CharacterAction*> out;
    // Levels are walked from the last to the first, but the entries inside a level go forwards.
    // The pointers refer to the character's own record and hold only as long as its actions aren't
    // changed.
    for (auto level = character.actions.levels.rbegin(); level != character.actions.levels.rend(); ++level)
        for (const ActionEntry& entry : *level) out.push_back(&entry.action);
    return out;
}

// A pasture of sheep with its PastureWork job and a herder at (12, 12); the
// kind's slaughter yields are two templates.
struct Herding : Farm {
    EntityId p = 0;
    CitizenIndex herder = 0;
    Job job;
    std::uint64_t meat = 0, hide = 0;
    Herding(std::int32_t capacity, std::int32_t animals) {
        p = pasture(sheep, capacity, animals);
        // Two herders are allowed; the case with three workers goes past this.
        kit.town().professions.workplaces[p] = Workplace{.limit = 2};
        // Category 5 applies when the site template names none, so it must be open for the
        // ordinary cases to reach any work.
        kit.town().production_limits[5] = {0, 100};
        meat = kit.building("farm:meat", 1, 1);
        hide = kit.building("farm:hide", 1, 1);
        // The order counts: the slaughter lays the yields from the last to the first, hide before
        // meat.
        kit.town().characters.animal_parameters[sheep].templates = {meat, hide};
        herder = kit.add_citizen(12, 12);
        TownContext ctx = kit.context();
        job = workplace_job(ctx, p, job::PastureWork{});
        // The tests hand this job to the work step themselves; 40 is the id they then look for on
        // the herder's record and in the finishing action.
        job.id = 40;
    }
    const CharacterRecord& character() { return kit.town().agents.character_records[herder]; }
    const JobWorkerSet& workers() const { return std::get<job::PastureWork>(job.kind).citizens; }
};

TEST(PastureWork, TendsACellDrawnRowFirstAndJoinsTheWorkers) {
    Herding t(9, 5);
    TownContext ctx = t.kit.context();
    std::mt19937 oracle(5489);
    // Seeded only after the farm is built, so draws made while spawning the animals can't shift
    // the prediction.
    t.kit.rng() = core::rand_seed(5489);
    // The row is drawn before the column. Exchanging these two draws would mirror the expected
    // cell.
    const std::uint32_t dy = oracle() % 6;
    const std::uint32_t dx = oracle() % 6;
    const std::int32_t target = t.cell(4 + static_cast<std::int32_t>(dx), 4 + static_cast<std::int32_t>(dy));
    ASSERT_EQ(pasture_work_step(ctx, t.job, t.herder), JobStepResult::Assigned);
    // The herder walks to a reachable cell from which the target can be worked, looked up from his
    // own cell (12, 12).
    const std::optional<std::int32_t> stand = nearest_work_cell(ctx, target, t.cell(12, 12), kWalkMask);
    ASSERT_TRUE(stand);
    const auto steps = running_order(t.character());
    ASSERT_FALSE(steps.empty());
    bool walked = false, sent = false;
    for (const CharacterAction* a : steps) {
        // Other moves may be in the list; one that ends at the work cell is enough.
        if (const auto* move = std::get_if<std::unique_ptr<action::MoveTo>>(a))
            walked = walked || (*move)->target == cell_world_position(ctx, *stand);
        if (const auto* send = std::get_if<action::SendComponentMessage>(a)) {
            // Messages to other component types are passed over, so only the one for the pasture
            // is checked.
            if (send->message.component_type != 15) continue;
            sent = true;
            EXPECT_EQ(send->message.entity, t.p);
            EXPECT_EQ(send->message.message, 0);
        }
    }
    EXPECT_TRUE(walked);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(t.workers().contains(t.herder));
    EXPECT_EQ(t.kit.town().agents.citizen_records[t.herder].job, t.job.id);
}

TEST(PastureWork, PilesOnThePointsAreCarriedAwayFirstThenHeTendsAtOnce) {
    Herding t(9, 5);
    TownContext ctx = t.kit.context();
    // (5, 3) is one of the fence's produce points, which is why this pile holds up the tending.
    const EntityId pile = create_pile(ctx, t.wool_pile, 5, 3, 3, 0.0f, 0, 0);
    // The herder doesn't carry the pile himself: its pickup job 42 is queued to run before his
    // own.
    t.kit.town().piles.at(pile).pickup_job = 42;
    const core::Mt19937 before = t.kit.rng();
    EXPECT_EQ(pasture_work_step(ctx, t.job, t.herder), JobStepResult::RunPendingFirst);
    EXPECT_EQ(ctx.rerun_jobs, std::vector<JobId>{42});
    EXPECT_TRUE(ctx.rerun_pending);
    // The flag is kept in the context, so both calls must share `ctx`. It lets the second call go
    // past the pile instead of asking for the pickup again without end.
    EXPECT_TRUE(ctx.pasture_reentry);
    // Nothing was drawn or queued for the herder on the first call, so giving way has no side
    // effect on him.
    EXPECT_EQ(t.kit.rng(), before);
    EXPECT_TRUE(t.character().actions.levels.empty());
    // The pile still lies there when the herder comes back: he tends anyway.
    EXPECT_EQ(pasture_work_step(ctx, t.job, t.herder), JobStepResult::Assigned);
    EXPECT_FALSE(ctx.pasture_reentry);
    EXPECT_TRUE(t.workers().contains(t.herder));
}

TEST(PastureWork, NoWork) {
    struct Case {
        const char* name;
        std::function<void(Herding&)> setup;
        JobStepResult result;
        // Whether the workplace is expected to be marked as stopped, which happens for a reached
        // production limit but not for the other reasons.
        bool limit_flag;
    };
    const auto limit = [](std::int32_t category) {
        // The category is captured by value because the returned function runs long after `limit`
        // has ended.
        return [category](Herding& t) { t.kit.town().production_limits[static_cast<std::size_t>(category)] = {5, 5}; };
    };
    const std::vector<Case> cases{
        {"more herders than the workplace allows",
         [](Herding& t) { std::get<job::PastureWork>(t.job.kind).citizens = {100, 101, 102}; },
         JobStepResult::Exhausted, false},
        {"a template without category: category 5 at its limit", limit(5), JobStepResult::Exhausted, true},
        {"the template's category at its limit",
         [](Herding& t) {
             t.kit.town().site_templates[t.fence].pasture = 7;
             t.kit.town().production_limits[7] = {100, 100};
         },
         JobStepResult::Exhausted, true},
        {"a category above 20 is read as 20",
         [](Herding& t) {
             t.kit.town().site_templates[t.fence].pasture = 99;
             // Only entry 20 is at its limit, so the result shows that 99 was brought down to it.
             t.kit.town().production_limits[20] = {1, 0};
         },
         JobStepResult::Exhausted, true},
        {"a pasture missing from the store",
         [](Herding& t) { t.kit.town().characters.pasture_livestock.erase(t.p); }, JobStepResult::Skip, false},
        {"over capacity without an adult",
         [](Herding& t) { t.stock(t.p).capacity = 2; }, JobStepResult::Exhausted, false},
        {"over capacity, the oldest adult cannot be reached",
         [](Herding& t) {
             // With 5 animals for 2 places the herder has to slaughter instead of tending.
             t.stock(t.p).capacity = 2;
             t.kit.town().characters.animals.at(t.stock(t.p).animals[1]).age = 5.0f;
             // Column 11 is painted over all 32 rows, between the herder at column 12 and the
             // pasture, which ends at column 9.
             t.kit.paint(11, 0, 11, 31, 12);
         },
         JobStepResult::Exhausted, false},
        {"tending: the pasture cannot be reached", [](Herding& t) { t.kit.paint(11, 0, 11, 31, 12); },
         JobStepResult::Skip, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Herding t(9, 5);
        // Age 1 is below the maturity of 2, so no animal can be slaughtered unless the case's
        // setup, run afterwards, makes one older.
        for (const EntityId id : t.stock(t.p).animals) t.kit.town().characters.animals.at(id).age = 1.0f;
        c.setup(t);
        TownContext ctx = t.kit.context();
        EXPECT_EQ(pasture_work_step(ctx, t.job, t.herder), c.result);
        EXPECT_EQ((t.kit.town().professions.workplaces.at(t.p).flags & bits_of(WorkplaceFlag::Stopped)) != 0, c.limit_flag);
        EXPECT_TRUE(t.character().actions.levels.empty());
        EXPECT_FALSE(t.workers().contains(t.herder));
        // One case has erased the pasture, hence the empty list. For the others no animal may stay
        // stopped after a failed attempt, since later picks would pass it over.
        for (const EntityId id : t.kit.town().characters.pasture_livestock.contains(t.p) ? t.stock(t.p).animals
                                                                                          : std::vector<EntityId>{})
            EXPECT_EQ(t.kit.town().characters.animals.at(id).flags & kAnimalStopped, 0u);
    }
}

TEST(PastureWork, OverCapacityTheOldestAdultIsSlaughtered) {
    Herding t(3, 5);
    auto& animals = t.kit.town().characters.animals;
    const std::vector<EntityId> ids = t.stock(t.p).animals;
    // Two animals share the highest age of 6: the second in the list is taken now and the fifth is
    // left for the next herder.
    const float ages[] = {3.0f, 6.0f, 1.0f, 4.0f, 6.0f};
    for (std::size_t i = 0; i < ids.size(); ++i) animals.at(ids[i]).age = ages[i];
    const EntityId chosen = ids[1];
    TownContext ctx = t.kit.context();
    // Read before the step, as the yields are to lie where the animal stood when it was chosen.
    const Vec3 at = animals.at(chosen).character.position;
    const std::int32_t cell = world_to_cell_index(ctx.width, at.x, at.y);
    ASSERT_EQ(pasture_work_step(ctx, t.job, t.herder), JobStepResult::Assigned);

    const auto steps = running_order(t.character());
    // One walk, the work, the animal's removal, two yields and the completion. The removal comes
    // before the yields are laid.
    ASSERT_EQ(steps.size(), 6u);
    const auto& walk = std::get<std::unique_ptr<action::MoveTo>>(*steps[0]);
    EXPECT_EQ(walk->walk_clip, 1);
    EXPECT_EQ(walk->flags, 0xE1F);
    const auto& work = std::get<action::PerformWork>(*steps[1]);
    EXPECT_EQ(work.clip, 11);
    EXPECT_TRUE(work.use_tool);
    EXPECT_EQ(std::get<action::RemoveAnimal>(*steps[2]).entity, chosen);
    // The yields, the kind's last one first, laid at the animal's cell.
    const auto& first = std::get<action::CreateRawMaterial>(*steps[3]);
    const auto& second = std::get<action::CreateRawMaterial>(*steps[4]);
    EXPECT_EQ(first.template_index, t.hide);
    EXPECT_EQ(second.template_index, t.meat);
    EXPECT_EQ(first.cell, cell);
    EXPECT_EQ(first.factor, 1.0f);
    const auto& done = std::get<action::CompleteTask>(*steps[5]);
    EXPECT_EQ(done.job, t.job.id);
    // The completed task carries the animal's id.
    EXPECT_EQ(done.param, static_cast<std::int32_t>(chosen));

    // The animal waits for him; the next herder takes the next oldest.
    EXPECT_NE(animals.at(chosen).flags & kAnimalStopped, 0u);
    EXPECT_EQ(pasture_pick_slaughter(t.kit.town().characters, t.p), ids[4]);
    // Unlike a tending herder, a slaughtering one isn't counted among the job's workers, though
    // his record still names the job.
    EXPECT_FALSE(t.workers().contains(t.herder));
    EXPECT_EQ(t.kit.town().agents.citizen_records[t.herder].job, t.job.id);
}

}  // namespace
}  // namespace hm::game
