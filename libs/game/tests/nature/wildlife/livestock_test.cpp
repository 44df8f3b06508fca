// Livestock: the first animals of a new town, bought animals, owners and the
// produce of a pasture's animals.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Spawns sheep by both routes, moves them between owners and lets them produce, then reads the
// result from the town's character store. Farm builds the smallest town these calls need: a
// character tree, a sheep and a wool template, and one pasture. Its w() bundles the town,
// generator, heights and scheduler for the wildlife functions, which work on that shared state, so
// a value changed through store() is seen by the next call. An animal's owner is kept both in its
// record and in the owner's list, and the tests check the two together.
struct Farm {
    TownKit kit{32};
    core::Scheduler scheduler;
    std::uint64_t sheep = 0, wool = 0;
    // A bare key into pasture_livestock; the fixture places no entity for it.
    EntityId pasture = 900;
    Farm() {
        Town& town = kit.town();
        // Set up before the tests spawn animals, which are characters and carry a place in this
        // tree.
        town.characters.tree = new_character_tree();
        EntityTemplate s;
        s.key = "farm:sheep";
        s.bucket = 2;
        sheep = kit.add_template(s);
        EntityTemplate w;
        w.key = "farm:wool";
        wool = kit.add_template(w);
        town.characters.animal_parameters[sheep] =
            AnimalParameters{.home_size = 3, .area_per_animal = 4, .life = 10.0f, .maturity = 2.0f, .idle_time = 5.0f};
        town.characters.livestock_parameters[sheep] =
            LivestockParameters{.produce_template = wool, .produce_period = 1.0f};
        // The rect comes back as the area of an animal that this pasture takes over.
        town.characters.pasture_livestock[pasture] =
            PastureLivestock{.livestock_template = sheep, .rect = {4, 4, 6, 6}};
    }
    Wildlife w() { return town_wildlife(kit.town(), kit.rng(), kit.heights(), scheduler); }
    CharacterStore& store() { return kit.town().characters; }
};

TEST(Livestock, TheFirstAnimalsAreStraysUnderAYearOld) {
    Farm t;
    Wildlife w = t.w();
    // The position is the middle and 3 the largest offset from it, so x has to stay between -2 and
    // 4.
    spawn_livestock_animal(w, t.sheep, 4, {1.0f, 2.0f, 0.0f}, 3.0f);
    ASSERT_EQ(t.store().stray_livestock.size(), 4u);
    bool male = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const Animal& a = t.store().animals.at(t.store().stray_livestock[i]);
        EXPECT_EQ(a.owner.kind, LivestockOwnerKind::Stray);
        EXPECT_LE(a.age, 1.0f);
        EXPECT_NEAR(a.character.position.x, 1.0f, 3.0f);
        // The first animal's sex is drawn, so there is nothing to compare it with; from the second
        // on it must differ from the one before.
        if (i > 0) {
            EXPECT_NE(a.male, male) << "the sexes alternate";
        }
        male = a.male;
        // Animals spawned this way are in the scheduler at once, unlike the bought ones in the
        // next test.
        EXPECT_TRUE(core::scheduler_slot(t.scheduler, t.store().stray_livestock[i]) != nullptr);
    }
    // A count below 1 still draws the first sex.
    const core::Mt19937 before = t.kit.rng();
    spawn_livestock_animal(w, t.sheep, 0, {}, 1.0f);
    // The copy is moved on by exactly one draw, so a spawn that drew more, or nothing, would fail
    // the comparison.
    core::Mt19937 copy = before;
    (void)core::rand_next_u32(copy);
    EXPECT_EQ(t.kit.rng(), copy);
}

TEST(Livestock, BoughtAnimalsKeepToTheirAreaAndWaitForTheFrame) {
    Farm t;
    Wildlife w = t.w();
    // The two corners bound x and y. They differ in height on purpose: 1 and 0 show that z is
    // taken from the first corner.
    spawn_traded_livestock(w, t.sheep, 3, {-4.0f, -4.0f, 1.0f}, {4.0f, 4.0f, 0.0f}, {2, 3, 4, 5});
    ASSERT_EQ(t.store().stray_livestock.size(), 3u);
    for (const EntityId id : t.store().stray_livestock) {
        const Animal& a = t.store().animals.at(id);
        // Bought animals get the area passed in and no home square, so the flag must be clear.
        EXPECT_EQ(a.flags & kAnimalHasHome, 0u);
        EXPECT_EQ(a.area, (AnimalArea{2, 3, 4, 5}));
        // The limit is half of the animal's own life, where the first strays were held to one
        // year.
        EXPECT_LE(a.age, a.life * 0.5f);
        EXPECT_GE(a.character.position.x, -4.0f);
        EXPECT_LE(a.character.position.x, 4.0f);
        EXPECT_EQ(a.character.position.z, 1.0f);
        // No slot yet: spawning a bought animal doesn't put it in the scheduler.
        EXPECT_EQ(core::scheduler_slot(t.scheduler, id), nullptr);
    }
}

TEST(Livestock, OwnersChange) {
    Farm t;
    Wildlife w = t.w();
    spawn_livestock_animal(w, t.sheep, 2, {}, 1.0f);
    const EntityId a = t.store().stray_livestock[0];
    const EntityId b = t.store().stray_livestock[1];
    // Moves the id from one list to the other, takes over the pasture's rect as area and clears
    // the home flag.
    set_livestock_owner(w, a, LivestockOwnerKind::Pasture, t.pasture);
    EXPECT_EQ(t.store().stray_livestock, (std::vector<EntityId>{b}));
    EXPECT_EQ(t.store().pasture_livestock.at(t.pasture).animals, (std::vector<EntityId>{a}));
    EXPECT_EQ(t.store().animals.at(a).area, (AnimalArea{4, 4, 6, 6}));
    EXPECT_EQ(t.store().animals.at(a).flags & kAnimalHasHome, 0u);
    // The same pasture again changes nothing and draws nothing.
    const core::Mt19937 before = t.kit.rng();
    set_livestock_owner(w, a, LivestockOwnerKind::Pasture, t.pasture);
    // An equal generator shows that the call returned without a draw, and the size check that the
    // animal wasn't listed twice.
    EXPECT_EQ(t.kit.rng(), before);
    EXPECT_EQ(t.store().pasture_livestock.at(t.pasture).animals.size(), 1u);
    // Back to the strays: a home square at its cell.
    set_livestock_owner(w, a, LivestockOwnerKind::Stray, 0);
    // The returning animal goes to the end of the list, so the order is now b, a.
    EXPECT_EQ(t.store().stray_livestock, (std::vector<EntityId>{b, a}));
    EXPECT_TRUE(t.store().pasture_livestock.at(t.pasture).animals.empty());
    EXPECT_NE(t.store().animals.at(a).flags & kAnimalHasHome, 0u);
    // A wild animal is never touched.
    t.store().animals.at(b).owner = {LivestockOwnerKind::Wild, 0};
    set_livestock_owner(w, b, LivestockOwnerKind::Pasture, t.pasture);
    EXPECT_EQ(t.store().animals.at(b).owner.kind, LivestockOwnerKind::Wild);
}

TEST(Livestock, ProduceOfAPasturesAnimals) {
    struct Case {
        const char* name;
        float period;  // months
        Micros timer;
        Micros elapsed;
        std::int32_t produce;
        Micros left;
    };
    // One month is 300,000,000 microseconds, and a period counts only once the timer is above it.
    // 900,000,001 therefore yields 3 and leaves 1, while exactly 300,000,000 yields nothing and
    // stays. The last case's produce and left values aren't compared.
    const Case cases[] = {
        {"a timer equal to the period yields nothing", 1.0f, 0, 300'000'000, 0, 300'000'000},
        {"one more microsecond yields one", 1.0f, 1, 300'000'000, 1, 1},
        {"several periods at once", 1.0f, 0, 900'000'001, 3, 1},
        {"no period lets the timer grow", 0.0f, 5, 10, 0, 15},
        {"a period of a few microseconds counts by division and saturates", 1e-8f, 0, 1'000'000'000'000, 0, 0},
    };
    for (const Case& c : cases) {
        Farm t;
        t.store().livestock_parameters[t.sheep].produce_period = c.period;
        Wildlife w = t.w();
        spawn_livestock_animal(w, t.sheep, 1, {}, 1.0f);
        const EntityId a = t.store().stray_livestock[0];
        set_livestock_owner(w, a, LivestockOwnerKind::Pasture, t.pasture);
        // Set after the spawn and the change of owner, so that nothing those calls do to the timer
        // affects the case.
        t.store().animals.at(a).livestock_timer = c.timer;
        livestock_produce_step(w, a, c.elapsed);
        const Micros period = wildlife_months_to_micros(c.period);
        // 1e-8 months is about 3 microseconds, and its exact value depends on float rounding. The
        // remainder is therefore checked as a range above 0 and up to the period, which fits the
        // rule that a timer equal to the period is kept.
        if (c.period > 0.0f && period < 100) {
            ASSERT_GT(period, 0) << c.name;
            // Some 10^12 / 3 yields don't fit a 32-bit signed count, so the produce stops at its
            // largest value.
            EXPECT_EQ(t.store().pasture_livestock.at(t.pasture).produce, 2147483647) << c.name;
            EXPECT_GT(t.store().animals.at(a).livestock_timer, 0) << c.name;
            EXPECT_LE(t.store().animals.at(a).livestock_timer, period) << c.name;
            continue;
        }
        EXPECT_EQ(t.store().pasture_livestock.at(t.pasture).produce, c.produce) << c.name;
        EXPECT_EQ(t.store().animals.at(a).livestock_timer, c.left) << c.name;
    }
}

}  // namespace
}  // namespace hm::game
