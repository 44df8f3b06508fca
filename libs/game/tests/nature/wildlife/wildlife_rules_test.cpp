// The rules of animals, herds and populations on small kit maps, with
// std::mt19937 predicting the draws where they decide the result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

constexpr std::uint32_t kWildlifeSeed = 5489;  // the kit's seed

// std::mt19937 drawing as the town's generator does.
struct WildlifeOracle {
    std::mt19937 g;
    explicit WildlifeOracle(std::uint32_t seed = kWildlifeSeed) : g(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(g()); }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
    float unit() { return static_cast<float>(next()) * std::bit_cast<float>(0x2F800000u); }
    float unit_tol() {
        float t = static_cast<float>(next()) * std::bit_cast<float>(0xAF800000u);
        t = t + t;
        return t + 1.0f;
    }
};

::testing::AssertionResult wildlife_in_step(const core::Mt19937& g, WildlifeOracle o) {
    core::Mt19937 copy = g;
    for (int i = 0; i < 4; ++i)
        if (core::rand_next_u32(copy) != o.next()) return ::testing::AssertionFailure() << "the draws part";
    return ::testing::AssertionSuccess();
}

// A 32-wide flat map with an animal kind, a herd kind and a population kind.
struct Wild {
    TownKit kit{32};
    core::Scheduler scheduler;
    std::uint64_t animal = 0, herd = 0, population = 0;
    Wild() {
        Town& town = kit.town();
        town.characters.tree = new_character_tree();
        EntityTemplate a;
        a.key = "wild:deer";
        a.bucket = 2;
        animal = kit.add_template(a);
        EntityTemplate h;
        h.key = "wild:herd";
        h.bucket = 3;
        herd = kit.add_template(h);
        EntityTemplate p;
        p.key = "wild:population";
        p.bucket = 4;
        population = kit.add_template(p);
        town.characters.animal_parameters[animal] =
            AnimalParameters{.home_size = 3, .area_per_animal = 4, .life = 10.0f, .life_spread = 0.0f,
                             .maturity = 2.0f, .breed_interval = 1.0f, .idle_time = 5.0f, .turn_when_idle = true,
                             .radius = 0.4f};
        town.characters.herd_parameters[herd] =
            HerdParameters{.max_size = 6, .min_size = 3, .rest = 1.0f, .rest_spread = 0.5f, .roam_size = 6,
                           .regrow_period = 1.0f, .animal_template = animal};
        town.characters.population_parameters[population] =
            PopulationParameters{.has_herds = true, .herd_template = herd, .cell_size = 4, .herd_size = 16,
                                 .counted_types = 1u << 2, .blocking_types = 1u << 5, .capacity = 10,
                                 .regrowth = 3};
    }
    Wildlife w() { return town_wildlife(kit.town(), kit.rng(), kit.heights(), scheduler); }
    CharacterStore& store() { return kit.town().characters; }
    // A newborn placed at the world point (not scheduled).
    EntityId newborn(Vec3 at, bool male = false) {
        Wildlife v = w();
        const auto id = insert_animal(v, animal, AnimalTraits{.life = 10.0f}, at, 0.0f, male);
        EXPECT_TRUE(id.has_value());
        Animal& a = store().animals.at(*id);
        a.timer = 1;  // placing runs no decision
        place_animal(v, *id, false);
        return *id;
    }
};

TEST(WildlifeRules, TimeConversionsTruncateAndSaturate) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Micros (*convert)(float);
        float value;
        Micros want;
    };
    const Case cases[] = {
        {"a month", &wildlife_months_to_micros, 1.0f, 300'000'000},
        {"a year", &wildlife_years_to_micros, 0.5f, 1'800'000'000},
        {"seconds truncate toward zero", &wildlife_seconds_to_micros, -1.5000004f, -1'500'000},
        {"NaN gives 0", &wildlife_months_to_micros, std::nanf(""), 0},
        {"beyond the range saturates", &wildlife_years_to_micros, inf, std::numeric_limits<Micros>::max()},
        {"and below it", &wildlife_years_to_micros, -inf, std::numeric_limits<Micros>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.convert(c.value), c.want) << c.name;
    EXPECT_EQ(wildlife_seconds(1'500'000), 1.5f);
}

TEST(WildlifeRules, NewbornsSizeModelAndOwner) {
    Wild t;
    t.kit.town().templates[t.animal].model =
        ModelPart{.variants = {{.models = {"a", "b"}}, {.models = {"c"}}}, .fixed_variant = 0, .fixed_model = 0};
    Wildlife w = t.w();
    const auto male = insert_animal(w, t.animal, AnimalTraits{.variant = 0, .model = 0, .life = 5.0f}, {}, 0, true);
    ASSERT_TRUE(male);
    EXPECT_EQ(t.store().animals.at(*male).model, 1u);  // a male shows model 1 of a two-model variant
    EXPECT_EQ(t.store().animals.at(*male).size, 0.33f);
    EXPECT_EQ(t.store().animals.at(*male).character.scale, 0.33f);
    EXPECT_EQ(t.store().animals.at(*male).owner.kind, LivestockOwnerKind::Wild);
    const auto one_model = insert_animal(w, t.animal, AnimalTraits{.variant = 1, .life = 5.0f}, {}, 0, true);
    EXPECT_EQ(t.store().animals.at(*one_model).model, 0u);
    // Livestock kinds start as strays; a kind without parameters makes none.
    t.store().livestock_parameters[t.animal] = {};
    const auto stray = insert_animal(w, t.animal, AnimalTraits{.life = 5.0f}, {}, 0, false);
    EXPECT_EQ(t.store().animals.at(*stray).owner.kind, LivestockOwnerKind::Stray);
    EXPECT_FALSE(insert_animal(w, t.herd, AnimalTraits{}, {}, 0, false).has_value());
    EXPECT_FALSE(roll_animal_traits(w, t.herd).has_value());
    EXPECT_TRUE(wildlife_in_step(t.kit.rng(), WildlifeOracle{}));  // no draw for a missing kind
}

TEST(WildlifeRules, PlacingGivesTheHomeSquareAndATreeSlot) {
    Wild t;
    const EntityId id = t.newborn({0.2f, -0.3f, 0.0f});
    const Animal& a = t.store().animals.at(id);
    EXPECT_EQ(id, t.kit.town().placed.size() - 1);
    EXPECT_EQ(a.home, 16 + 15 * 32);
    EXPECT_EQ(a.area, (AnimalArea{15, 14, 3, 3}));
    EXPECT_GE(a.character.tree_slot, 0);
    EXPECT_EQ(t.store().kinds.at(id).kind, WildlifeKind::Animal);
    // Near the map's far edge the square stops one short of the last column.
    EXPECT_EQ(home_square(32, 31 + 0 * 32, 3), (AnimalArea{30, 0, 1, 3}));
    EXPECT_EQ(home_square(32, 0, 4), (AnimalArea{0, 0, 4, 4}));
}

TEST(WildlifeRules, AnAnimalPastItsLifeDiesOnTheVisitAndDrawsNothing) {
    Wild t;
    const EntityId id = t.newborn({0, 0, 0});
    t.store().animals.at(id).life = 0.5f;
    Wildlife w = t.w();
    const core::Mt19937 before = t.kit.rng();
    update_animal(w, id, 3600LL * 1'000'000);  // a year
    EXPECT_TRUE(t.store().animals.at(id).removed);
    EXPECT_EQ(t.store().removed_animals, (std::vector<EntityId>{id}));
    EXPECT_EQ(t.kit.rng(), before);
}

TEST(WildlifeRules, AWalkDrawsItsCellJitterAndSpeed) {
    Wild t;
    const EntityId id = t.newborn({0.2f, -0.3f, 0.0f});
    Animal& a = t.store().animals.at(id);
    a.timer = 0;
    a.area = {2, 3, 5, 4};  // the animal stands outside: it always walks
    Wildlife w = t.w();
    update_animal(w, id, 0);

    WildlifeOracle o;
    const auto dy = static_cast<std::int32_t>(o.below(4));
    const auto dx = static_cast<std::int32_t>(o.below(5));
    const float jy = o.unit_tol();
    const float jx = o.unit_tol();
    const float s = o.unit_tol();
    const float px = static_cast<float>(2 + dx) - 15.5f + 0.4f * jx;
    const float py = static_cast<float>(3 + dy) - 15.5f + 0.4f * jy;
    // Without an animation group the action is dropped; with one it is the
    // walk.
    EXPECT_TRUE(a.character.actions.levels.empty());
    EXPECT_TRUE(wildlife_in_step(t.kit.rng(), o));

    t.kit.town().character_animation_groups[{t.animal, 0}] = std::make_shared<AnimationGroupData>();
    t.kit.rng() = core::rand_seed(kWildlifeSeed);
    update_animal(w, id, 0);
    ASSERT_EQ(a.character.actions.levels.size(), 1u);
    const auto& move = *std::get<std::unique_ptr<action::MoveTo>>(a.character.actions.levels[0][0].action);
    EXPECT_EQ(move.target.x, px);
    EXPECT_EQ(move.target.y, py);
    EXPECT_EQ(move.speed_factor, 1.0f + 0.1f * s);
    EXPECT_EQ(move.path_index, -1);
    EXPECT_EQ(a.timer, 0);
    EXPECT_TRUE(wildlife_in_step(t.kit.rng(), o));
}

TEST(WildlifeRules, AnAnimalInsideItsAreaIdlesThreeTimesInFour) {
    // Seeds chosen by the oracle: one whose first draw idles, one that walks.
    std::uint32_t idle_seed = 0, walk_seed = 0;
    for (std::uint32_t seed = 1; idle_seed == 0 || walk_seed == 0; ++seed) {
        (WildlifeOracle(seed).below(4) != 0 ? idle_seed : walk_seed) = seed;
    }
    for (const std::uint32_t seed : {idle_seed, walk_seed}) {
        Wild t;
        const EntityId id = t.newborn({0.2f, -0.3f, 0.0f});
        Animal& a = t.store().animals.at(id);
        a.timer = 0;
        t.kit.rng() = core::rand_seed(seed);
        Wildlife w = t.w();
        update_animal(w, id, 0);
        WildlifeOracle o(seed);
        const std::uint32_t d = o.below(4);
        if (d == 0) {
            EXPECT_EQ(seed, walk_seed);
            EXPECT_EQ(a.timer, 0);
            continue;
        }
        // Idle: the clip is the draw, the time 5 s scaled by a draw, and the
        // two turning draws give the facing.
        const float r = o.unit();
        float fx = o.unit_tol();
        float fy = o.unit_tol();
        const float l = std::sqrt(fx * fx + fy * fy);
        fx = fx / l;
        fy = fy / l;
        EXPECT_EQ(a.character.animations.layers.at(0).clip, d);
        EXPECT_EQ(a.timer, wildlife_seconds_to_micros(5.0f * r + 5.0f));
        EXPECT_FLOAT_EQ(a.character.direction.x, fy);
        EXPECT_FLOAT_EQ(a.character.direction.y, fx);
        EXPECT_TRUE(wildlife_in_step(t.kit.rng(), o));
    }
}

TEST(WildlifeRules, AfterElevenFailedTriesTheAnimalMovesHome) {
    Wild t;
    // Water everywhere but a ring of flat cells two cells from (16, 16).
    t.kit.paint(0, 0, 31, 31, 0);
    t.kit.paint(14, 14, 18, 18, 2);
    t.kit.paint(15, 15, 17, 17, 0);
    const EntityId id = t.newborn({0.2f, 0.2f, 0.0f});
    Animal& a = t.store().animals.at(id);
    ASSERT_EQ(a.home, 16 + 16 * 32);
    a.timer = 0;
    Wildlife w = t.w();
    update_animal(w, id, 0);
    // The home cell is water: it moves first, to the first free flat cell on
    // the ring, and the walk finds flat ground in the new square.
    EXPECT_EQ(a.home, 14 + 14 * 32);
    EXPECT_EQ(a.area, (AnimalArea{13, 13, 3, 3}));

    // With no flat cell at all the tries fail, the home stays where the
    // search gave up, and the animal idles on clip 1 to 3.
    Wild none;
    const EntityId lone = none.newborn({0.2f, 0.2f, 0.0f});
    none.kit.paint(0, 0, 31, 31, 0);
    Animal& b = none.store().animals.at(lone);
    b.timer = 0;
    Wildlife v = none.w();
    update_animal(v, lone, 0);
    EXPECT_TRUE(b.character.actions.levels.empty());
    EXPECT_GT(b.timer, 0);
    const std::uint64_t clip = b.character.animations.layers.at(0).clip;
    EXPECT_TRUE(clip >= 1 && clip <= 3) << clip;
    EXPECT_EQ(b.home, 16 + 16 * 32);
}

TEST(WildlifeRules, TheBreedingCountdown) {
    struct Case {
        const char* name;
        bool male;
        std::uint32_t flags;
        Micros breed;
        float age;
        Micros want_breed;
        bool ready;
    };
    const Micros year = 3'600'000'000;
    const Case cases[] = {
        {"a female never counts", false, kAnimalBreeding, 100, 5.0f, 100, false},
        {"nor a male before breeding is enabled", true, 0, 100, 5.0f, 100, false},
        {"counting down", true, kAnimalBreeding, 3'000'000, 5.0f, 1'000'000, false},
        {"reaching 0 makes it ready", true, kAnimalBreeding, 2'000'000, 5.0f, 0, true},
        {"an immature male does not start", true, kAnimalBreeding, 0, 1.0f, 0, false},
        {"a negative countdown stays", true, kAnimalBreeding, -5, 5.0f, -5, false},
    };
    for (const Case& c : cases) {
        Wild t;
        const EntityId id = t.newborn({0, 0, 0}, c.male);
        Animal& a = t.store().animals.at(id);
        a.flags |= c.flags;
        a.breed = c.breed;
        a.age = c.age;
        a.timer = year;  // no decision
        Wildlife w = t.w();
        update_animal(w, id, 2'000'000);
        EXPECT_EQ(a.breed, c.want_breed) << c.name;
        EXPECT_EQ((a.flags & kAnimalReadyToGiveBirth) != 0, c.ready) << c.name;
    }
    // A mature male starts a countdown of one to two breeding intervals.
    Wild t;
    const EntityId id = t.newborn({0, 0, 0}, true);
    Animal& a = t.store().animals.at(id);
    a.flags |= kAnimalBreeding;
    a.age = 3.0f;
    a.timer = year;
    Wildlife w = t.w();
    update_animal(w, id, 0);
    WildlifeOracle o;
    const float r = o.unit();
    EXPECT_EQ(a.breed, wildlife_years_to_micros(1.0f * r + 1.0f));
}

// A population over the Wild map, made by hand with the given capacities.
std::uint64_t hand_population(Wild& t, std::vector<std::int32_t> capacities, std::int32_t width) {
    Population p;
    for (const std::int32_t c : capacities) p.cells.push_back({c, c, c});
    p.entity = 0;
    p.template_index = t.population;
    p.width = width;
    p.herd_width = 1;
    return add_population(t.store(), std::move(p));
}

TEST(WildlifeRules, APopulationCyclesOncePerMonthOfClock) {
    struct Case {
        const char* name;
        Micros clock;
        Micros elapsed;
        Micros want_clock;
        std::int32_t cycles;
    };
    const Case cases[] = {
        {"exactly a month runs no cycle", 0, 300'000'000, 300'000'000, 0},
        {"one more microsecond runs one", 0, 300'000'001, 1, 1},
        {"a saved clock far in the past is bounded", 4'000'000'000'000'000'000, 0,
         4'000'000'000'000'000'000 % 300'000'000, static_cast<std::int32_t>(kMaxPopulationCycles)},
    };
    for (const Case& c : cases) {
        Wild t;
        t.store().population_parameters[t.population].resurvey = false;
        t.store().population_parameters[t.population].regrowth = 1;
        // One cell of 1 × 1, capacity 1000 and level 0: each cycle regrows 1.
        const std::uint64_t i = hand_population(t, {1000}, 1);
        t.store().populations[i].cells[0].level = 0;
        t.store().populations[i].clock = c.clock;
        t.store().kinds[77] = {WildlifeKind::Population, i};
        Wildlife w = t.w();
        update_wildlife_entity(w, 77, c.elapsed);
        EXPECT_EQ(t.store().populations[i].clock, c.want_clock) << c.name;
        EXPECT_EQ(t.store().populations[i].cells[0].level, c.cycles) << c.name;
    }
}

TEST(WildlifeRules, RegrowthAndSmoothing) {
    Wild t;
    t.store().population_parameters[t.population].resurvey = false;
    t.store().population_parameters[t.population].regrowth = 5;
    // A 3 × 3 grid: a rich centre, an uninhabitable corner.
    const std::uint64_t i = hand_population(t, {10, 10, 0, 10, 100, 10, 10, 10, 10}, 3);
    for (PopulationCell& c : t.store().populations[i].cells) c.level = 0;
    t.store().populations[i].cells[4].level = 99;
    t.store().kinds[77] = {WildlifeKind::Population, i};
    Wildlife w = t.w();
    update_wildlife_entity(w, 77, 300'000'001);
    const auto& cells = t.store().populations[i].cells;
    // Regrown: 5 everywhere habitable, 100 (not 104) at the centre. The
    // corner (capacity 0) only receives: the weighted mean of its habitable
    // neighbours.
    const auto mean = [](std::initializer_list<std::pair<std::int64_t, std::int64_t>> terms) {
        std::int64_t s = 0, wsum = 0;
        for (const auto& [wgt, level] : terms) {
            s += wgt * level;
            wsum += wgt;
        }
        return static_cast<std::int32_t>(s / wsum);
    };
    // Corner (2, 0): neighbours (0,0) w12, (1,0) w15, (0,1) w11, (1,1) w14,
    // (2,1) w15, (0,2) w8, (1,2) w11, (2,2) w12.
    EXPECT_EQ(cells[2].level, mean({{12, 5}, {15, 5}, {11, 5}, {14, 100}, {15, 5}, {8, 5}, {11, 5}, {12, 5}}));
    // Smoothing lifts a poor cell above its own capacity when its
    // neighbours are richer: (0, 0) of capacity 10 (the corner (2, 0) takes
    // no part).
    EXPECT_EQ(cells[0].level, mean({{16, 5}, {15, 5}, {15, 5}, {14, 100}, {11, 5}, {12, 5}, {11, 5}, {8, 5}}));
    EXPECT_GT(cells[0].level, cells[0].capacity);
    EXPECT_EQ(cells[0].level_copy, cells[0].level);
}

TEST(WildlifeRules, HerdAreaNearTheMapEdges) {
    struct Case {
        const char* name;
        std::int32_t target;
        AnimalArea want;
    };
    const Case cases[] = {
        {"inside", 16 + 16 * 32, {13, 13, 6, 6}},
        {"the first column and row never", 1 + 0 * 32, {1, 1, 6, 6}},
        {"up to column and row W - 3", 31 + 31 * 32, {28, 28, 2, 2}},
        {"no target: column -1, row 0", -1, {1, 1, 6, 6}},
    };
    for (const Case& c : cases) {
        Wild t;
        t.store().herds.push_back(Herd{.template_index = t.herd, .target = c.target});
        EXPECT_EQ(herd_area(t.store(), t.kit.town().town_map, 0), c.want) << c.name;
    }
}

// A herd of `animals` animals on a hand population with the capacities, due
// to regrow on its next visit.
struct HerdTown : Wild {
    std::uint64_t index = 0;
    EntityId entity = 999;
    HerdTown(std::vector<std::int32_t> capacities, std::int32_t animals) {
        store().population_parameters[population].cell_size = 16;
        hand_population(*this, std::move(capacities), 2);
        store().populations[0].herd_width = 1;
        store().herds.push_back(Herd{.entity = entity, .template_index = herd, .population = 0,
                                     .regrow = 300'000'000, .target = 8 + 8 * 32});
        store().kinds[entity] = {WildlifeKind::Herd, 0};
        for (std::int32_t i = 0; i < animals; ++i) {
            const EntityId id = newborn({-7.5f, -7.5f, 0.0f});
            store().animals.at(id).herd = 0;
            store().herds[0].animals.push_back(id);
        }
    }
};

TEST(WildlifeRules, AHerdGrowsTowardsItsTargetSize) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> capacities;  // 2 × 2 population cells, one region
        std::int32_t max_size;
        std::int32_t animals;
        std::size_t want;
    };
    const Case cases[] = {
        {"3 towards 10 grows to 6", {1, 1, 1, 1}, 10, 3, 6},
        {"an empty herd grows to 2", {1, 1, 1, 1}, 10, 0, 2},
        {"f = 0.25 with max 8 gives 4", {1, 0, 0, 0}, 8, 3, 4},
        {"no habitable cell: target size 0", {0, 0, 0, 0}, 8, 0, 0},
    };
    for (const Case& c : cases) {
        HerdTown t(c.capacities, c.animals);
        t.store().herd_parameters[t.herd].max_size = c.max_size;
        Wildlife w = t.w();
        update_wildlife_entity(w, t.entity, 1);
        EXPECT_EQ(t.store().herds[0].regrow, 1) << c.name;
        // The region with no habitable cell also lost its target.
        EXPECT_EQ(t.store().herds[0].animals.size() + t.store().removed_animals.size(),
                  c.want + (c.capacities == std::vector<std::int32_t>{0, 0, 0, 0} ? c.animals : 0))
            << c.name;
    }
}

TEST(WildlifeRules, ATargetWithNoHabitableCellEmptiesTheHerd) {
    HerdTown t({0, 0, 0, 0}, 3);
    const std::vector<EntityId> animals = t.store().herds[0].animals;
    Wildlife w = t.w();
    choose_herd_target(w, 0);
    EXPECT_EQ(t.store().herds[0].target, -1);
    EXPECT_TRUE(t.store().herds[0].animals.empty());
    EXPECT_EQ(t.store().removed_animals, animals);
}

TEST(WildlifeRules, TheHerdCycleRestsMovesAndRestsAgain) {
    HerdTown t({1, 1, 1, 1}, 2);
    t.store().herds[0].regrow = 0;
    t.store().herds[0].rest = 10;
    Wildlife w = t.w();
    // Resting with a valid target: the rest counts down.
    update_wildlife_entity(w, t.entity, 4);
    EXPECT_EQ(t.store().herds[0].rest, 6);
    EXPECT_FALSE(t.store().herds[0].moving);
    // The rest runs out: a new target, and the animals take the herd area.
    update_wildlife_entity(w, t.entity, 6);
    const Herd& h = t.store().herds[0];
    EXPECT_TRUE(h.moving);
    const AnimalArea area = herd_area(t.store(), t.kit.town().town_map, 0);
    for (const EntityId id : h.animals) EXPECT_EQ(t.store().animals.at(id).area, area);
    // Every animal inside its area: the herd rests again for rest + a share
    // of the spread.
    for (const EntityId id : h.animals) {
        Animal& a = t.store().animals.at(id);
        a.character.position = {static_cast<float>(area.x) - 15.5f, static_cast<float>(area.y) - 15.5f, 0.0f};
    }
    const core::Mt19937 before = t.kit.rng();
    update_wildlife_entity(w, t.entity, 1);
    core::Mt19937 copy = before;
    const float r = core::rand_float(copy);
    EXPECT_FALSE(h.moving);
    EXPECT_EQ(h.rest, wildlife_months_to_micros(1.0f + 0.5f * r));
}

TEST(WildlifeRules, SetupMakesThePopulationItsHerdsAndTheirAnimals) {
    Wild t;
    // Water in the lower half: those cells count for nothing.
    t.kit.paint(0, 16, 31, 31, 0);
    Wildlife w = t.w();
    setup_herds(w, t.population);
    const CharacterStore& s = t.store();
    ASSERT_EQ(s.populations.size(), 1u);
    const Population& p = s.populations[0];
    EXPECT_EQ(p.width, 8);
    EXPECT_EQ(p.herd_width, 2);
    EXPECT_EQ(p.cells[0].capacity, 10);
    EXPECT_EQ(p.cells[63].capacity, 0);
    ASSERT_EQ(s.herds.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Herd& h = s.herds[i];
        EXPECT_EQ(s.kinds.at(h.entity), (WildlifeEntry{WildlifeKind::Herd, i}));
        if (i < 2) {
            EXPECT_GE(h.animals.size(), 3u);
            EXPECT_LE(h.animals.size(), 5u);
            EXPECT_GE(h.target, 0);
            EXPECT_GT(h.rest, 0);
        } else {
            // A region of water has no target; its first animals are made
            // all the same and leave at its first new target.
            EXPECT_EQ(h.target, -1);
        }
        for (const EntityId id : h.animals) {
            const Animal& a = s.animals.at(id);
            EXPECT_EQ(a.herd, i);
            EXPECT_LE(a.age, 10.0f);
            EXPECT_TRUE(core::scheduler_slot(t.scheduler, id) != nullptr);
        }
    }
    EXPECT_TRUE(core::scheduler_slot(t.scheduler, p.entity) != nullptr);
}

TEST(WildlifeRules, HerdSizesOfEqualOrCrossedBoundsTakeNoDraw) {
    for (const std::int32_t max : {3, 1}) {
        Wild t;
        t.store().herd_parameters[t.herd].max_size = max;
        t.store().herd_parameters[t.herd].min_size = 3;
        t.store().population_parameters[t.population].herd_size = 32;  // one herd
        Wildlife w = t.w();
        setup_herds(w, t.population);
        ASSERT_EQ(t.store().herds.size(), 1u);
        EXPECT_EQ(t.store().herds[0].animals.size(), 3u) << max;
        // The first draw picks the target among the 64 habitable cells: no
        // count was drawn before it.
        WildlifeOracle o;
        const auto k = static_cast<std::int32_t>(o.below(64));
        EXPECT_EQ(t.store().herds[0].target, 4 * (k % 8) + 2 + 32 * (4 * (k / 8) + 2)) << max;
    }
}

TEST(WildlifeRules, StoppingAnAnimalDropsWhatItQueuedAndOneVisitLeavesItStanding) {
    Wild t;
    const EntityId still = t.newborn({3.0f, 3.0f, 0.0f});
    const EntityId busy = t.newborn({6.0f, 6.0f, 0.0f});
    Animal& s = t.store().animals.at(still);
    s.character.animations.layers = {AnimationLayer{.clip = 3}};
    Animal& b = t.store().animals.at(busy);
    b.character.actions.levels.push_back({});
    b.character.actions.levels.back().push_back(ActionEntry{action::PlayAnimation{.clip = 2}, true});
    b.character.animations.layers = {AnimationLayer{.clip = 2}};
    b.timer = 0;  // due, so that the visit decides
    Wildlife w = t.w();
    stop_animal(w, still);
    stop_animal(w, busy);
    stop_animal(w, 12345);  // no animal: nothing
    // Without actions only the flag is set: no visit runs.
    EXPECT_NE(s.flags & kAnimalStopped, 0u);
    ASSERT_EQ(s.character.animations.layers.size(), 1u);
    EXPECT_EQ(s.character.animations.layers[0].clip, 3u);
    // With actions they are dropped and the visit of step 0 stands it still.
    EXPECT_NE(b.flags & kAnimalStopped, 0u);
    EXPECT_TRUE(b.character.actions.levels.empty());
    ASSERT_EQ(b.character.animations.layers.size(), 1u);
    EXPECT_EQ(b.character.animations.layers[0].clip, 1u);
    EXPECT_FALSE(t.store().animals.contains(12345));
}

TEST(WildlifeRules, HuntingStopsALoneAnimalAndTakesAHerdAnimalOut) {
    HerdTown t({1, 1, 1, 1}, 2);
    t.kit.town().character_animation_groups[{t.animal, 0}] = std::make_shared<AnimationGroupData>();
    const EntityId in_herd = t.store().herds[0].animals[0];
    const EntityId lone = t.newborn({3.0f, 3.0f, 0.0f});
    Animal& l = t.store().animals.at(lone);
    l.character.actions.levels.push_back({});
    l.character.actions.levels.back().push_back(ActionEntry{action::PlayAnimation{.clip = 2}, true});
    Wildlife w = t.w();
    mark_animal_hunted(w, lone);
    mark_animal_hunted(w, in_herd);
    mark_animal_hunted(w, 12345);  // no animal: nothing
    EXPECT_EQ(l.flags & (kAnimalHunted | kAnimalStopped), kAnimalHunted | kAnimalStopped);
    EXPECT_TRUE(l.character.actions.levels.empty());
    const Animal& h = t.store().animals.at(in_herd);
    EXPECT_EQ(h.flags & (kAnimalHunted | kAnimalStopped), kAnimalHunted);
    EXPECT_FALSE(h.herd.has_value());
    EXPECT_EQ(t.store().herds[0].animals.size(), 1u);
}

}  // namespace
}  // namespace hm::game
