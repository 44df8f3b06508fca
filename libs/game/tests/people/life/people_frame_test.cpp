// The citizens' life rules inside real steps of the kit's town frame with the
// production tables: ageing, hunger and eating, a disease caught and then
// cured or fatal, a marriage and a birth whose child gets its character from
// the citizen pass and its name from the town's name tables, and an old man's
// death with the grave the lives pass fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/people/life/citizens.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/people/life/households.hpp"
#include "hm/game/people/life/names.hpp"
#include "hm/testkit/town_frame.hpp"
#include "people_fixture.hpp"

namespace hm::game::people_test {
namespace {

using testkit::FrameTables;

// The generator as the citizen factory found it at the latest birth.
core::Mt19937 g_at_birth{};

// The town's citizen factory, as the production tables fill the life rules'
// slot, noting the generator at the birth for the reference draws.
CitizenBase town_newborn(LifeContext& ctx, const CitizenBase& parent, std::uint8_t sex) {
    g_at_birth = ctx.rng();
    return make_town_citizen(ctx.town_ctx, parent, sex);
}

// The reference generator in the state of the town's generator.
Oracle oracle_at(const core::Mt19937& g) {
    Oracle o(0);
    std::stringstream state;
    for (const std::uint32_t w : g.mt) state << w << ' ';
    // The town's generator renews its words when its index is back at 0;
    // the reference one when its index has reached the end.
    state << (g.index == 0 ? core::kMtWords : g.index);
    state >> o.g;
    return o;
}

// A 32 × 32 town of the life tests with the laborers' trade, the walk clips,
// a citizen's bounds of hunger, cold and health at 100, a year per hour, and
// the town's name tables; newborns live 70 years.
struct LifeFrameTown {
    LifeTown t;
    FrameTables tables;

    explicit LifeFrameTown(std::uint32_t seed) : t(seed) {
        t.kit.add_profession("lf:laborer");
        testkit::install_walk_animations(t.kit);
        t.set(RuleKey::AgePerSecond, 1.0f / 3600.0f);
        t.set(RuleKey::AdultAge, 16);
        for (const RuleKey key : {RuleKey::MaxHunger, RuleKey::MaxCold, RuleKey::MaxHealth}) t.set(key, 100);
        t.set(RuleKey::LifespanBase, 70);
        t.town().male_names = small_name_table();
        t.town().female_names = small_name_table();
        tables.calls.life.make_citizen = &town_newborn;
    }
    Town& town() { return t.town(); }
    void run(std::uint64_t n) { testkit::run_town_steps(t.kit, tables, n); }
};

// Runs single steps until the test holds or the steps run out.
template <class Test>
bool run_until(LifeFrameTown& f, std::uint64_t most, Test test) {
    for (std::uint64_t i = 0; i < most; ++i) {
        if (test()) return true;
        f.run(1);
    }
    return test();
}

// The fixture town's citizens age with every scheduled life step and grow
// hungry; the two that start hungry fetch bread from the storehouse and eat
// it, and the town's books count each unit eaten.
TEST(PeopleFrame, CitizensAgeGrowHungryAndEatFromTheStore) {
    testkit::TownKit kit = testkit::fixture_town(16);
    FrameTables tables;
    Town& town = kit.town();
    std::vector<float> ages;
    for (const CitizenBase& b : town.citizens) ages.push_back(b.age);
    const auto goods = testkit::goods_by_category(town);
    const auto books = testkit::goods_books(town);
    testkit::run_town_steps(kit, tables, 1200);
    // 20 s at a year an hour, whatever the age: the last visit may lie two
    // steps back, and each age is rounded to single precision.
    for (CitizenIndex c = 1; c < town.citizens.size(); ++c) {
        EXPECT_NEAR(town.citizens[c].age - ages[c], 20.0f / 3600.0f, 1.4e-5f) << c;
        const CitizenRecord& r = town.agents.citizen_records[c];
        if (c == 10 || c == 11) continue;
        // 5 an hour, for at most 20 s.
        EXPECT_GT(r.hunger, 0.0f) << c;
        EXPECT_LE(r.hunger, 5.0f * 20.0f / 3600.0f) << c;
    }
    // The builder at the end of his life has died of old age.
    EXPECT_FALSE(town.citizens[0].alive);
    // The hungry two ate the store's 100 loaves: one a unit of hunger, the
    // first all 70 of his, the second the 30 left.
    constexpr std::uint64_t kBread = 1;
    constexpr std::size_t kFood = 5;
    for (const CitizenIndex c : {10u, 11u}) {
        const CitizenRecord& r = town.agents.citizen_records[c];
        EXPECT_NE(r.flags & 0x10000u, 0u) << c;
        EXPECT_EQ(r.foods, std::vector<std::uint64_t>{kBread}) << c;
    }
    EXPECT_LT(town.agents.citizen_records[10].hunger, 0.03f);
    EXPECT_GT(town.agents.citizen_records[11].hunger, 40.0f);
    EXPECT_EQ(testkit::count_goods(town).count(kBread), 0u);
    EXPECT_EQ(testkit::goods_books(town).used.at(kFood) - books.used.at(kFood), 100);
    EXPECT_EQ(testkit::goods_by_category(town), testkit::booked_goods(goods, books, town));
}

// A citizen catches the town's only disease at its first chance and keeps it
// for a few seconds; then a disease of low lethality leaves it immune and one
// of lethality 1 kills it, and the lives pass takes it out of the town.
TEST(PeopleFrame, DiseaseIsCaughtThenCuredOrFatal) {
    for (const bool fatal : {false, true}) {
        LifeFrameTown f(31);
        Town& town = f.town();
        // Anyone can catch it at once: a rate of 1 over a vanishing time.
        for (const RuleKey key : {RuleKey::CatchHealthyRate, RuleKey::CatchFrailRate, RuleKey::CatchVisitorRate}) f.t.set(key, 1);
        for (const RuleKey key : {RuleKey::CatchHealthyTime, RuleKey::CatchFrailTime, RuleKey::CatchVisitorTime}) f.t.set(key, 1e-9f);
        f.t.set(RuleKey::DiseaseLength, 0.01f);  // 3 s
        f.t.set(RuleKey::Immunity, 12);
        // No spreading within a hundred months; weight 1; lethality.
        town.agents.diseases = {Disease{"pox", {"", ""}, {100, 0, 0, 1, fatal ? 1.0f : 1e9f}}};
        const CitizenIndex c = f.t.citizen(8, 8, 30, 1);
        f.t.rec(c).health = 100;
        ASSERT_TRUE(run_until(f, 60, [&] { return f.t.rec(c).disease.has_value(); }));
        EXPECT_TRUE(f.t.rec(c).in_care);
        ASSERT_FALSE(town.notices.citizens.empty());
        EXPECT_EQ(town.notices.citizens.back().kind, 11);
        EXPECT_EQ(town.notices.citizens.back().key, "pox");
        EXPECT_GT(f.t.rec(c).disease_left, 0);
        EXPECT_LE(f.t.rec(c).disease_left, months_to_micros(0.01f));
        ASSERT_TRUE(run_until(f, 600, [&] { return !f.t.rec(c).disease || !town.citizens[c].alive; }));
        if (!fatal) {
            EXPECT_TRUE(town.citizens[c].alive);
            EXPECT_FALSE(f.t.rec(c).in_care);
            EXPECT_EQ(f.t.rec(c).immunity_left, months_to_micros(12));
            EXPECT_EQ(town.notices.citizens.size(), 1u);
            continue;
        }
        // Dead of the disease, and gone from the town's citizen list.
        EXPECT_FALSE(town.citizens[c].alive);
        EXPECT_EQ(town.notices.citizens.back().kind, static_cast<std::int32_t>(DeathCause::Disease));
        EXPECT_EQ(town.notices.citizens.back().key, "pox");
        EXPECT_TRUE(town.agents.order.empty());
        EXPECT_TRUE(town.dead.empty());
    }
}

// Two homeless adults: the man's life step houses him and marries him to the
// woman, who moves in with him; she conceives, and two seconds later bears a
// child. The citizen pass gives the child its character and AI records; the
// town's name tables its name.
struct Wedding {
    LifeFrameTown f;
    CitizenIndex man = 0;
    CitizenIndex woman = 0;
    EntityId house = 0;

    explicit Wedding(std::uint32_t seed) : f(seed) {
        f.t.set(RuleKey::MarriageAge, 18);
        f.t.set(RuleKey::AgeDifference, 10);
        f.t.set(RuleKey::FertileFrom, 18);
        f.t.set(RuleKey::FertileTo, 40);
        f.t.set(RuleKey::Pregnancy, 2);
        f.t.set(RuleKey::RestBase, 1000);
        f.t.set(RuleKey::RestRandom, 60);
        f.t.set(RuleKey::LifespanSpread, 10);
        f.t.set(RuleKey::NewbornHealth, 60);
        f.t.set(RuleKey::MaxHappiness, 80);
        house = f.t.home(20, 20);
        man = f.t.citizen(6, 8, 25, 1);
        woman = f.t.citizen(10, 8, 24, 0);
    }
    Town& town() { return f.town(); }
    bool born() { return town().citizens.size() > 2; }
};

TEST(PeopleFrame, MarriageThenABirthIntoTheFamily) {
    Wedding w(7);
    Town& town = w.town();
    ASSERT_TRUE(run_until(w.f, 600, [&] { return town.citizens[w.man].spouse.has_value(); }));
    EXPECT_EQ(town.citizens[w.woman].spouse, w.man);
    EXPECT_EQ(w.f.t.rec(w.man).home, w.house);
    EXPECT_EQ(w.f.t.rec(w.woman).home, w.house);
    EXPECT_EQ(w.f.t.rec(w.man).flags & (32u | 512u), 32u | 512u);
    EXPECT_EQ(town.building_records.at(w.house).families[0], (std::vector<CitizenIndex>{w.woman, w.man}));
    ASSERT_TRUE(run_until(w.f, 600, [&] { return w.f.t.rec(w.woman).reproduction > 0; }));
    const std::uint64_t conceived = w.f.tables.steps;
    ASSERT_TRUE(run_until(w.f, 600, [&] { return w.born(); }));
    // Two seconds of pregnancy, counted in the mother's scheduled steps.
    EXPECT_NEAR(static_cast<double>(w.f.tables.steps - conceived), 120.0, 2.0);

    const CitizenIndex child = 2;
    const CitizenBase& b = town.citizens[child];
    const CitizenRecord& r = w.f.t.rec(child);
    // The factory's draws on the town's generator, in order: the name (the
    // name walk's own draws), two words for the looks, the lifespan; then
    // the mother's rest.
    ASSERT_EQ(oracle_at(core::rand_seed(5)).next(), Oracle(5).next());
    core::Mt19937 g = g_at_birth;
    const auto& table = b.sex == 1 ? town.male_names : town.female_names;
    EXPECT_EQ(b.name, generate_name(*table, g, kCitizenNameMin, kCitizenNameMax));
    Oracle o = oracle_at(g);
    const std::uint32_t u1 = o.next();
    const std::uint32_t u2 = o.next();
    EXPECT_EQ(b.appearance, static_cast<std::int32_t>((u1 + u2) % 8u));
    EXPECT_EQ(b.lifespan, o.tol() * 10.0f + 70.0f);
    EXPECT_EQ(w.f.t.rec(w.woman).reproduction, -(o.unit() * 60.0f + 1000.0f));
    EXPECT_EQ(b.age, 0.0f);
    EXPECT_EQ(b.guardian, w.woman);
    EXPECT_FALSE(b.spouse);
    EXPECT_EQ(r.health, 60.0f);
    EXPECT_EQ(r.job, kNoJob);
    EXPECT_EQ(r.home, w.house);
    EXPECT_EQ(w.f.t.rec(w.woman).children, std::vector<CitizenIndex>{child});
    EXPECT_EQ(town.building_records.at(w.house).families[0], (std::vector<CitizenIndex>{w.woman, w.man, child}));
    EXPECT_NE(w.f.t.rec(w.woman).flags & 256u, 0u);
    EXPECT_NE(w.f.t.rec(w.man).flags & 256u, 0u);
    EXPECT_EQ(town.agents.order.back(), child);
    const auto birth = std::find_if(town.notices.citizens.begin(), town.notices.citizens.end(),
                                    [&](const CitizenNotice& n) { return n.kind == 8; });
    ASSERT_NE(birth, town.notices.citizens.end());
    EXPECT_EQ(birth->citizen, child);
    // Its character and AI records, from the citizen pass: at its mother's
    // place, a child's pace, in the character tree.
    ASSERT_EQ(town.agents.character_records.size(), 3u);
    ASSERT_EQ(town.agents.ai_records.size(), 3u);
    const CharacterRecord& ch = town.agents.character_records[child];
    EXPECT_EQ(ch.position, b.position);
    EXPECT_EQ(ch.normal_speed, 0.66f);
    EXPECT_GE(ch.tree_slot, 0);
    // It lives on in the town's steps, in its mother's home.
    w.f.run(120);
    EXPECT_TRUE(town.citizens[child].alive);
    EXPECT_GT(town.citizens[child].age, 0.0f);
    EXPECT_EQ(w.f.t.rec(child).home, w.house);
}

// With the default factory of the production tables (no name tables to draw
// from), the child takes its mother's name but is a newborn: no age, no
// husband, its mother as guardian; the marriage stays as it was.
TEST(PeopleFrame, WithoutNameTablesTheChildIsStillANewborn) {
    Wedding w(7);
    w.f.tables.calls.life.make_citizen = default_life_hooks().make_citizen;
    ASSERT_TRUE(run_until(w.f, 1200, [&] { return w.born(); }));
    const Town& town = w.town();
    const CitizenBase& b = town.citizens[2];
    EXPECT_EQ(b.name, town.citizens[w.woman].name);
    EXPECT_EQ(b.age, 0.0f);
    EXPECT_FALSE(b.spouse);
    EXPECT_EQ(b.guardian, w.woman);
    EXPECT_EQ(b.education, 0);
    EXPECT_TRUE(b.alive);
    EXPECT_EQ(town.citizens[w.man].spouse, w.woman);
    EXPECT_EQ(town.citizens[w.woman].spouse, w.man);
}

// The same seed names the same child; the name is made from the town's table
// and is none of its listed words.
TEST(PeopleFrame, NewbornNamesComeFromTheNameTablesAndTheSeed) {
    std::vector<std::string> names;
    for (const std::uint32_t seed : {7u, 7u, 8u, 9u}) {
        Wedding w(seed);
        ASSERT_TRUE(run_until(w.f, 2000, [&] { return w.born(); }));
        names.push_back(w.town().citizens[2].name);
    }
    EXPECT_EQ(names[0], names[1]);
    EXPECT_NE(names[0], names[2]);
    EXPECT_NE(names[2], names[3]);
    for (const std::string& n : names) {
        ASSERT_GE(n.size(), 4u) << n;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(n[0]))) << n;
        const std::string letters = "lmnraeio";
        EXPECT_NE(letters.find(static_cast<char>(std::tolower(static_cast<unsigned char>(n[0])))), std::string::npos) << n;
        EXPECT_EQ(n.find_first_not_of(letters, 1), std::string::npos) << n;
        EXPECT_NE(n, "Lala");
        EXPECT_NE(n, "Mama");
    }
}

// An old married man dies of old age in a life step: the cemetery's free
// grave is requested with the tombstone's time, his widow grieves, and the
// same step's lives pass lays the stone and unties him from home and wife.
TEST(PeopleFrame, OldAgeDeathRequestsAGraveThatTheLivesPassFills) {
    LifeFrameTown f(11);
    Town& town = f.town();
    town.site_templates[f.t.cemetery_template].tombstone =
        TombstoneSettings{f.t.kit.building("stone", 1, 1), 10, 0};
    const std::vector<std::int32_t> graves = {f.t.kit.cell(25, 4), f.t.kit.cell(26, 4)};
    const EntityId cemetery = f.t.cemetery(24, 2, graves);
    const EntityId house = f.t.home(20, 20);
    const CitizenIndex old = f.t.citizen(8, 8, 69.999f, 1);
    const CitizenIndex wife = f.t.citizen(9, 8, 60, 0);
    f.t.base(old).lifespan = 70;
    f.t.base(old).spouse = wife;
    f.t.base(wife).spouse = old;
    {
        TownContext ctx = f.t.kit.context();
        LifeContext life = make_life_context(ctx, f.t.hooks);
        set_home(life, old, true, house, 0);
        set_home(life, wife, true, house, 0);
    }
    const std::size_t placed = town.placed.size();
    ASSERT_TRUE(run_until(f, 600, [&] { return !town.citizens[old].alive; }));
    // The stone stands on one of the graves, with its time of 10 months.
    ASSERT_EQ(town.placed.size(), placed + 1);
    const EntityId stone = placed;
    const std::int32_t cell = f.t.kit.cell(town.placed[stone].x, town.placed[stone].y);
    EXPECT_TRUE(cell == graves[0] || cell == graves[1]) << cell;
    EXPECT_EQ(town.cemetery_timers, (std::map<EntityId, Micros>{{stone, months_to_micros(10)}}));
    EXPECT_TRUE(town.burials.empty());
    (void)cemetery;
    // Old age, grieved with a grave; he is out of his home, his marriage and
    // the town's list.
    ASSERT_FALSE(town.notices.citizens.empty());
    EXPECT_EQ(town.notices.citizens.front().kind, static_cast<std::int32_t>(DeathCause::OldAge));
    EXPECT_EQ(town.notices.citizens.front().citizen, old);
    EXPECT_NE(f.t.rec(wife).flags & 64u, 0u);
    EXPECT_FALSE(f.t.base(wife).spouse);
    EXPECT_FALSE(f.t.rec(old).home);
    EXPECT_EQ(town.building_records.at(house).families[0], std::vector<CitizenIndex>{wife});
    EXPECT_EQ(town.agents.order, std::vector<CitizenIndex>{wife});
    EXPECT_TRUE(town.dead.empty());
}

}  // namespace
}  // namespace hm::game::people_test
