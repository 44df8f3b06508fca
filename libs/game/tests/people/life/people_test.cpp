// The citizens' life rules on small towns, with std::mt19937 predicting every
// random draw.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "hm/game/agents/commute/commute.hpp"
#include "hm/game/people/life/citizens.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/game/people/life/happiness.hpp"
#include "hm/game/people/life/health.hpp"
#include "hm/game/people/life/households.hpp"
#include "hm/game/people/life/life.hpp"
#include "hm/game/people/life/names.hpp"
#include "hm/game/people/life/services.hpp"
#include "hm/testkit/town_frame.hpp"
#include "people_fixture.hpp"

namespace hm::game::people_test {
namespace {


// Micros counts microseconds. The tests below also rely on the town's calendar, in which a month
// is 300 s and a year of twelve months is 3600 s, so a rule value of 1 month shows up as 300 *
// kSecond.
constexpr Micros kSecond = 1'000'000;

// The generator has drawn exactly `draws` values since it was seeded.
::testing::AssertionResult drew(const core::Mt19937& g, std::uint32_t seed, std::uint64_t draws) {
    // A fresh generator from the same seed is advanced by the expected number of draws and then
    // compared as a whole state. One draw too many fails just like one too few, so this also
    // catches a rule that draws without using the number.
    core::Mt19937 ref = core::rand_seed(seed);
    for (std::uint64_t i = 0; i < draws; ++i) (void)core::rand_next_u32(ref);
    if (ref == g) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "generator is not " << draws << " draws from its seed";
}

// --- Names -------------------------------------------------------------------

TEST(Names, StartWithoutTransitionGivesItsFourLettersCapitalised) {
    // The last list holds start indices into the transitions in key order, so {2, 0, 1} means
    // cora, abel, bran. The start draw picks a place in that list and not a transition directly,
    // which is why expected[] follows the list's order.
    const auto db = make_names({{"abel", 0, 0}, {"bran", 0, 0}, {"cora", 0, 0}}, {2, 0, 1});
    ASSERT_TRUE(db);
    for (std::uint32_t seed : {1u, 2u, 3u, 99u}) {
        core::Mt19937 g = core::rand_seed(seed);
        Oracle o(seed);
        const std::uint32_t s = o.below(3);
        const std::string expected[] = {"Cora", "Abel", "Bran"};
        // None of the three transitions has a follower, so the walk cannot add a letter and the
        // target length has no effect on the name. The target is drawn all the same, which the
        // count of two draws pins down.
        EXPECT_EQ(name_from_ngrams(*db, g, 3, 10), expected[s]);
        EXPECT_TRUE(drew(g, seed, 2));  // start and target
    }
}

TEST(Names, WalkWithoutAnEndKeepsAllItsLetters) {
    // 2 × 10 − 3 = 17 letters are added; no end was allowed on the way.
    const auto db = make_names({{"aaaa", 0, letter_bit('a')}}, {0});
    core::Mt19937 g = core::rand_seed(7);
    EXPECT_EQ(name_from_ngrams(*db, g, 3, 10), "A" + std::string(20, 'a'));
    // Each of the 17 added letters costs one draw even though 'a' is the only follower. With the
    // start and the target that makes 19 draws, and the four start letters plus 17 give the 21
    // letters checked above.
    EXPECT_TRUE(drew(g, 7, 2 + 17));
}

TEST(Names, WalkToTheLongestCutsBackToTheLastEnd) {
    // An end is allowed only after the start; the walk then runs on to 17
    // added letters and is cut back to the start.
    const auto db = make_names({{"aaaa", 0, letter_bit('a')},
                                {"abcd", 1, letter_bit('a')},
                                {"bcda", 0, letter_bit('a')},
                                {"cdaa", 0, letter_bit('a')},
                                {"daaa", 0, letter_bit('a')}},
                               {1});
    // Start index 1 is abcd in key order. The context then runs through bcda, cdaa and daaa to
    // aaaa, where it stays. Only abcd has its can_end byte set, so the cut goes all the way back
    // to the four start letters.
    core::Mt19937 g = core::rand_seed(13);
    EXPECT_EQ(name_from_ngrams(*db, g, 3, 10), "Abcd");
    // Cutting the name back returns no draws: the 17 letters that were thrown away have still
    // moved the generator on. Whatever is drawn after the name depends on this count.
    EXPECT_TRUE(drew(g, 13, 2 + 17));
}

TEST(Names, WalkPastTheLongestStopsWhereAnEndIsAllowed) {
    // "abab" may end; "baba" may not and the only way on leads back to it.
    const auto db = make_names({{"abab", 1, letter_bit('a')}, {"baba", 0, letter_bit('b')}}, {0});
    // After an even number of added letters the context is abab, after an odd number it is baba.
    // The tenth letter therefore meets both conditions at once, and the name has 4 + 10 = 14
    // letters. The end symbol is not among the followers, so it cannot stop the walk earlier.
    core::Mt19937 g = core::rand_seed(11);
    const std::string name = name_from_ngrams(*db, g, 3, 10);
    // Letters are added until 10 have been and the context "abab" may end.
    EXPECT_EQ(name, "Ababababababab");
}

TEST(Names, EndSymbolAndTargetStopTheWalk) {
    // From "abcd" the walk can only end: the name is the start itself.
    const auto ends = make_names({{"abcd", 1, kEndBit}}, {0});
    core::Mt19937 g = core::rand_seed(3);
    EXPECT_EQ(name_from_ngrams(*ends, g, 3, 10), "Abcd");
    // The third draw is the one that picks the end symbol. It is made although the end symbol is
    // the only follower, so a forced choice moves the generator like an open one.
    EXPECT_TRUE(drew(g, 3, 3));
}

TEST(Names, ListedWordsAreRefusedUntilTheLastAttempt) {
    // The listed word is written with its capital, as the finished name is, and the name is
    // compared in that form. About half the attempts start at abel and are refused, so each seed
    // must go on drawing until bran comes up.
    const auto db = make_names({{"abel", 0, 0}, {"bran", 0, 0}}, {0, 1}, {"Abel"});
    for (std::uint32_t seed = 1; seed < 20; ++seed) {
        core::Mt19937 g = core::rand_seed(seed);
        EXPECT_EQ(generate_name(*db, g, 3, 10), "Bran");
    }
    // Every name is listed: 50 attempts of two draws, and the last is kept.
    const auto all = make_names({{"abel", 0, 0}}, {0}, {"Abel"});
    core::Mt19937 g = core::rand_seed(5);
    EXPECT_EQ(generate_name(*all, g, 3, 10), "Abel");
    // 50 attempts with a start draw and a target draw each make 100. The limit on attempts is what
    // lets the call return at all here, since the table can give no other name than the listed
    // one.
    EXPECT_TRUE(drew(g, 5, 100));
}

TEST(Names, ADatabaseWithoutStartsGivesNoNameInsteadOfStopping) {
    const formats::NameDatabase empty;
    core::Mt19937 g = core::rand_seed(1);
    EXPECT_EQ(generate_name(empty, g, 3, 10), "");
    formats::NameDatabase dangling;
    // The start index 4 points past the end of an empty transition table. The walk has to check
    // the index before it reads the four letters, and an empty name is the answer that says there
    // was nothing to read.
    dangling.starts = {4};
    EXPECT_EQ(name_from_ngrams(dangling, g, 3, 10), "");
}

TEST(Names, SameSeedSameNames) {
    const auto db = small_name_table();
    ASSERT_TRUE(db);
    const auto names_of = [&](std::uint32_t seed) {
        // Each call seeds its own generator, so two lists can be equal only if the names depend on
        // nothing but the seed and the table. All 20 names of a list come from one running
        // generator, which also tests that the draws of one name leave the next one reproducible.
        core::Mt19937 g = core::rand_seed(seed);
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) out.push_back(generate_name(*db, g, kCitizenNameMin, kCitizenNameMax));
        return out;
    };
    const auto a = names_of(2024);
    EXPECT_EQ(a, names_of(2024));
    EXPECT_NE(a, names_of(2025));
    for (const auto& n : a) {
        EXPECT_GE(n.size(), 4u);
        // Four letters come from the start and the walk adds at most 17, the same bound that the
        // tests above reach with a longest length of 10. The lower bound of 4 holds because a
        // start is taken whole.
        EXPECT_LE(n.size(), 4u + 17u);
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(n[0]))) << n;
        EXPECT_NE(n, "Lala");
        EXPECT_NE(n, "Mama");
    }
}

// --- New citizens ------------------------------------------------------------

TEST(NewCitizens, NewbornFromTemplateDrawsNameThenTwoWordsThenLifespan) {
    // The template gives the lifespan base of 60, its spread of 10, and then the male and the
    // female name table. Each table holds one name without followers, so a name costs exactly two
    // draws and the oracle can step over it blindly.
    CitizenTemplate tmpl{60.0f, 10.0f, make_names({{"abel", 0, 0}}, {0}), make_names({{"cora", 0, 0}}, {0})};
    CitizenBase mother;
    mother.position = {1.5f, -2.0f, 3.0f};
    for (std::uint32_t seed : {1u, 42u, 77u}) {
        for (std::uint8_t sex : {0, 1}) {
            // Both sexes start again from the same seed, and the oracle makes the same five draws
            // for each. Sex chooses the name table but leaves the order and number of the later
            // draws unchanged.
            core::Mt19937 g = core::rand_seed(seed);
            Oracle o(seed);
            o.next();  // start of the name
            o.next();  // its target length
            const std::uint32_t u1 = o.next();
            const std::uint32_t u2 = o.next();
            const float t = o.tol();
            const CitizenBase b = new_citizen(g, tmpl, mother, sex);
            EXPECT_EQ(b.name, sex == 1 ? "Abel" : "Cora");
            // The two words are added as unsigned 32-bit numbers. A wrap in the sum does no harm,
            // because 8 divides 2^32 and the remainder stays the same, so the appearance is a
            // number from 0 to 7.
            EXPECT_EQ(b.appearance, static_cast<std::int32_t>((u1 + u2) % 8u));
            // tol() runs from 1 down to -1, so these settings give lifespans from 50 to 70. The
            // test compares for equality, which needs the same single-precision operations in the
            // same order as in the rule.
            EXPECT_EQ(b.lifespan, t * 10.0f + 60.0f);
            EXPECT_EQ(b.position, mother.position);
            EXPECT_EQ(b.sex, sex);
            EXPECT_EQ(b.age, 0.0f);
            EXPECT_TRUE(b.alive);
            EXPECT_FALSE(b.spouse || b.guardian);
        }
    }
    // With a spread of 0 the tolerance is multiplied away, and the lifespan must be the base
    // itself with no rounding left over.
    tmpl.lifespan_spread = 0;
    core::Mt19937 g = core::rand_seed(3);
    EXPECT_EQ(new_citizen(g, tmpl, mother, 0).lifespan, 60.0f);
}

// Each couple costs draws in a strict order: the man, the woman, the number of children, then the
// children. Within a settler the age comes first, then the place, the name, the looks and the
// lifespan. A change to this order gives a different town from the same seed.
TEST(NewCitizens, SettlersFormCouplesWithAlternatingChildren) {
    std::vector<CitizenBase> records;
    SettlerGroup group{records};
    group.names[0] = make_names({{"abel", 0, 0}}, {0});
    group.names[1] = make_names({{"cora", 0, 0}}, {0});
    group.youngest_adult_age = 20;
    group.age_span = 100;  // adults in [20, 50)
    group.lifespan_base = 70;
    group.adult_age = 16;
    group.education = 5;
    group.radius = 4;
    const std::uint32_t seed = 9;
    core::Mt19937 g = core::rand_seed(seed);
    // Each entry names whether the couple is educated and how many children it may have at most.
    // The middle entry with 0 children shows that the draw for the number of children is still
    // made.
    spread_citizens(group, g, {{true, 3}, {false, 0}, {true, 2}});

    // The oracle walks the same draws.
    Oracle o(seed);
    std::size_t i = 0;
    std::uint8_t child_slot = 1;
    const auto settler = [&](float age, std::uint8_t slot, bool educated) {
        // The caller has already drawn the age when this runs. The first tolerance then belongs to
        // y and the second to x, which is easy to swap by accident; both are scaled by the group's
        // radius of 4.
        const float d1 = o.tol();
        const float d2 = o.tol();
        // These four draws are the start and target of the name and the two words for the looks.
        // The tolerance after them is the lifespan's. None of their results is checked here, but
        // skipping one would shift all later settlers.
        o.next();
        o.next();
        o.next();
        o.next();
        o.tol();
        const CitizenBase& b = records.at(i++);
        EXPECT_EQ(b.age, age);
        // Slot 0 is the man, with sex 1 and the first name table, and slot 1 the woman, with sex 0
        // and the second table. The slot and the sex byte thus run in opposite directions.
        EXPECT_EQ(b.sex, 1 - slot);
        EXPECT_EQ(b.position.x, 4.0f * d2);
        EXPECT_EQ(b.position.y, 4.0f * d1);
        // Education needs both an educated couple and an age of at least 16. The adults start at
        // 20, so only the couple's flag decides for them, while children are drawn below the adult
        // age and get 0.
        EXPECT_EQ(b.education, educated && age >= 16 ? 5 : 0);
        EXPECT_EQ(b.name, slot == 0 ? "Abel" : "Cora");
    };
    for (const auto& [educated, most] : {std::pair{true, 3}, {false, 0}, {true, 2}}) {
        const std::size_t man = i;
        settler(o.unit() * 30.0f + 20.0f, 0, educated);
        settler(o.unit() * 30.0f + 20.0f, 1, educated);
        EXPECT_EQ(records[man].spouse, man + 1);
        EXPECT_EQ(records[man + 1].spouse, man);
        // A limit of 3 is drawn below 4 and gives 0 to 3 children. A limit of 0 is drawn below 1,
        // which can only give 0 but still uses up one number.
        const std::uint32_t k = o.below(static_cast<std::uint32_t>(most) + 1);
        for (std::uint32_t j = 0; j < k; ++j) {
            const std::size_t child = i;
            settler(o.unit() * 16.0f, child_slot, false);
            EXPECT_EQ(records[child].guardian, man + 1);
            // The slot flips after each child and is not reset for the next couple. The first
            // child of the whole group is a girl, and a couple whose predecessors had an odd
            // number of children begins with a boy.
            child_slot = static_cast<std::uint8_t>(1 - child_slot);
        }
    }
    // The walk must have used up all the records, so a settler made beyond the predicted ones
    // would be noticed.
    EXPECT_EQ(i, records.size());
}

// --- Life step ---------------------------------------------------------------

struct LifeCase {
    // The name labels a failing case. The fields that follow hold the state before one step, and
    // the expect fields and cause the state after it; an empty cause means that the citizen
    // survives.
    const char* name;
    float hunger = 0, cold = 0, age = 30;
    // False stands for a busy citizen. Hunger and cold still grow up to their limits but do not
    // kill it, which the busy case shows with a hunger of 10 and no death.
    bool available = true;
    bool warm = false;
    // This is the index of a profession, and 0 is a valid one. The optional is what tells an
    // accident in profession 0 apart from no accident.
    std::optional<std::uint64_t> accident{};
    float expect_hunger = 0, expect_cold = 0;
    std::optional<std::uint32_t> cause{};
};

TEST(LifeStep, HungerColdAndDeathsInTheirOrder) {
    // One second: hunger grows by 36 / 3600, cold (clothing 0) by 30 / 300.
    const LifeCase cases[] = {
        {.name = "grows", .hunger = 1, .cold = 1, .expect_hunger = 1.01f, .expect_cold = 1.1f},
        {.name = "warm town resets cold", .cold = 5, .warm = true, .expect_hunger = 0.01f, .expect_cold = 0},
        {.name = "starves at the limit", .hunger = 9.99f, .expect_hunger = 10, .expect_cold = 0.1f, .cause = 0},
        {.name = "busy citizen only capped", .hunger = 9.99f, .available = false, .expect_hunger = 10, .expect_cold = 0.1f},
        {.name = "freezes", .cold = 19.95f, .expect_hunger = 0.01f, .expect_cold = 20, .cause = 1},
        {.name = "starving before old age", .hunger = 9.99f, .age = 80, .expect_hunger = 10, .expect_cold = 0.1f, .cause = 0},
        {.name = "old age", .age = 80, .expect_hunger = 0.01f, .expect_cold = 0.1f, .cause = 2},
        {.name = "accident first", .hunger = 9.99f, .accident = 0, .expect_hunger = 10.0f, .expect_cold = 0.1f, .cause = 7},
    };
    // With the rates set below, hunger rises by 0.01 and cold by 0.1 in the step. A hunger of 9.99
    // just reaches the limit of 10, and a cold of 19.95 would reach 20.05 but is held at 20. Where
    // two causes apply, an accident is taken before hunger and hunger before old age.
    for (const LifeCase& k : cases) {
        SCOPED_TRACE(k.name);
        LifeTown t;
        t.set(RuleKey::HungerPerHour, 36);
        t.set(RuleKey::MaxHunger, 10);
        t.set(RuleKey::ColdPerMonth, 30);
        t.set(RuleKey::MaxCold, 20);
        t.set(RuleKey::WarmthLimit, 5);
        t.kit.add_profession("kit:miner");
        const CitizenIndex c = t.citizen(3, 3, k.age, 1);
        t.base(c).lifespan = 70;
        t.rec(c).hunger = k.hunger;
        t.rec(c).cold = k.cold;
        t.rec(c).accident = k.accident;
        auto ctx = t.kit.context({.temperature = k.warm ? 10.0f : 0.0f});
        LifeContext life = make_life_context(ctx, t.hooks);
        // The context works out the flag when it is made, so the case's value has to be put in
        // afterwards and before the step reads it.
        life.available[c] = k.available ? 1 : 0;
        update_citizen_life(life, c, kSecond);
        EXPECT_NEAR(t.rec(c).hunger, k.expect_hunger, 1e-5f);
        EXPECT_NEAR(t.rec(c).cold, k.expect_cold, 1e-5f);
        if (k.cause) {
            ASSERT_EQ(t.town().dead.size(), 1u);
            EXPECT_EQ(t.town().dead[0].cause, *k.cause);
            ASSERT_EQ(t.town().notices.citizens.size(), 1u);
            // A death notice uses the number of the cause as its kind. The same number is
            // therefore checked twice, once in the list of the dead and once in the notice for the
            // player.
            EXPECT_EQ(t.town().notices.citizens[0].kind, static_cast<std::int32_t>(*k.cause));
            EXPECT_EQ(t.town().notices.citizens[0].severity, 1);
            // An accident's notice carries the name of the profession, looked up by the index in
            // the citizen's record. The kit's miner is profession 0, which is the index that the
            // accident case sets.
            if (*k.cause == 7) {
                EXPECT_EQ(t.town().notices.citizens[0].key, "kit:miner");
            }
        } else {
            EXPECT_TRUE(t.town().dead.empty());
        }
    }
}

// Citizens of every age age at the same speed: after 600 s and after a year
// of visits every fourth step, the age is the exact elapsed time at the
// town's rate, within one single-precision step of the final value. (Adding
// each visit's share to a single-precision age made those of 32 to 64 age
// 7 % too fast and those of 16 to 32 1 % too slow.)
TEST(LifeStep, AgeingSpeedDoesNotDependOnAge) {
    constexpr float kRate = 1.0f / 3600.0f;  // a year an hour
    // A visit covers 66,664 µs, which adds about 0.0000185 years. That is only a few steps of a
    // single-precision number near 33, so rounding after each visit would add up; the age has to
    // be worked out from the total time lived.
    constexpr Micros kVisit = 4 * 16'666;    // every fourth step of 1/60 s
    for (const float start : {1.0f, 17.0f, 33.0f, 65.0f}) {
        for (const Micros span : {Micros{600'000'000}, kYearLength}) {
            CitizenBase b;
            b.age = start;
            Micros lived = 0;
            // The loop stops before a visit that would pass the span, so the time lived can be a
            // little shorter than the span. The exact age is therefore computed from lived.
            while (lived + kVisit <= span) {
                advance_age(b, kRate, kVisit);
                lived += kVisit;
            }
            const double exact = static_cast<double>(start) + static_cast<double>(kRate) * (lived / 1e6);
            const float want = static_cast<float>(exact);
            // This is the distance to the next single-precision number above the wanted age, about
            // 0.0000038 years for an age of 33. It grows with the age, so a fixed tolerance would
            // be too wide for the young or too tight for the old.
            const float step = std::nextafter(want, 1e9f) - want;
            EXPECT_LE(std::fabs(static_cast<double>(b.age) - exact), step) << start << " years, " << span << " us";
        }
    }
}

// An age set from outside (a loaded or newly made citizen) restarts the
// clock there; a zero step leaves the age as it is.
TEST(LifeStep, AnAgeSetFromOutsideRestartsTheClock) {
    CitizenBase b;
    b.age = 20.0f;
    // Two seconds at 0.5 years per second give 20 + 1 = 21. The origin stays at 20 and the time
    // lived is kept beside it, so the next call can compute the age anew instead of adding to a
    // rounded one.
    advance_age(b, 0.5f, 2'000'000);
    EXPECT_EQ(b.age, 21.0f);
    EXPECT_EQ(b.age_origin, 20.0f);
    EXPECT_EQ(b.age_lived, 2'000'000);
    b.age = 40.0f;
    // The age of 40 no longer matches what the origin and the time lived give, which is 21. Even a
    // step of 0 must notice this and take 40 as the new origin; otherwise the next step would
    // bring the old age back.
    advance_age(b, 0.5f, 0);
    EXPECT_EQ(b.age, 40.0f);
    EXPECT_EQ(b.age_origin, 40.0f);
    EXPECT_EQ(b.age_lived, 0);
    advance_age(b, 0.5f, 1'000'000);
    EXPECT_EQ(b.age, 40.5f);
}

TEST(LifeStep, ZeroStepStillDrawsTheContractionNumber) {
    LifeTown t(31);
    t.set(RuleKey::MaxHealth, 10);
    // The rates must not all be 0, because catch_check makes no draw when the combined rate is 0.
    // With them at 1 the single draw counted below has to come from the contraction check.
    t.set(RuleKey::CatchHealthyRate, 1);
    t.set(RuleKey::CatchFrailRate, 1);
    t.set(RuleKey::CatchVisitorRate, 1);
    t.set(RuleKey::CatchHealthyTime, 1);
    t.set(RuleKey::CatchFrailTime, 1);
    t.set(RuleKey::CatchVisitorTime, 1);
    t.set(RuleKey::MaxHunger, 100);
    t.set(RuleKey::MaxCold, 100);
    const CitizenIndex c = t.citizen(3, 3, 30, 1);
    t.base(c).lifespan = 90;
    t.rec(c).home = std::nullopt;
    t.rec(c).status_bits = 64;  // not a life bit: kept
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    // Nothing to find: no homes, services or professions.
    update_citizen_life(life, c, 0);
    EXPECT_TRUE(drew(t.kit.rng(), 31, 1));
    EXPECT_EQ(t.base(c).age, 30.0f);
    // Profession 0 is outside the empty profession list: no jobless icon.
    EXPECT_EQ(t.rec(c).status_bits, 64u | bits_of(CitizenStatus::Homeless));
}

TEST(LifeStep, DiseaseEndThenChurchThenHomeDrawInThatOrder) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        LifeTown t(seed);
        t.set(RuleKey::MaxHunger, 100);
        t.set(RuleKey::MaxCold, 100);
        t.set(RuleKey::Immunity, 1);
        t.town().agents.diseases = {Disease{"pox", {"", ""}, {1, 0, 0, 1, 2}}};
        // This home is what makes the later draws countable.
        const EntityId h = t.home(10, 10);
        // Two use points: every cell pick of the home draws once.
        t.town().templates[t.town().placed[h].template_index].use_points = {{}, {}};
        const EntityId church = t.service(ServiceSlot::Church, 20, 20);
        const CitizenIndex c = t.citizen(3, 3, 30, 1);
        t.base(c).lifespan = 90;
        t.rec(c).disease = 0;
        // One microsecond is left, so the disease ends within the one-second step and the draw on
        // life or death falls due. The spread timer of 100 s keeps the disease from trying a
        // neighbour in the same step.
        t.rec(c).disease_left = 1;
        t.rec(c).spread = 100 * kSecond;
        t.rec(c).hunger = 5;
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        set_home(life, c, true, h, 0);
        update_citizen_life(life, c, kSecond);

        Oracle o(seed);
        // Without a doctor the chance of death is 1 over the lethality, here 1/2, so a higher
        // lethality number means a milder disease. The comparison includes equality.
        const bool dies = o.unit() <= 0.5f;  // lethality 2, untreated
        if (dies) {
            EXPECT_EQ(t.town().dead, (std::vector<DeadCitizen>{{c, 3}}));
            // A citizen that dies of the disease does not go on to look for a church or a home.
            // The step ends after its first draw, and the missing priest and the count of one both
            // show it.
            EXPECT_FALSE(t.rec(c).priest);
            EXPECT_TRUE(drew(t.kit.rng(), seed, 1));
            continue;
        }
        EXPECT_TRUE(t.town().dead.empty());
        EXPECT_EQ(t.rec(c).priest, church);
        EXPECT_EQ(t.rec(c).home, h);
        EXPECT_EQ(t.rec(c).immunity_left, 300 * kSecond);
        // Recovery, the church's distance from home, the home's reach.
        EXPECT_TRUE(drew(t.kit.rng(), seed, 3));
        // Housed, fed, warm, well; its profession (the church's) hires by
        // free places, and it has no workplace.
        EXPECT_EQ(t.rec(c).status_bits, bits_of(CitizenStatus::Jobless));
    }
}

TEST(LifeStep, ComingOfAgeEnrolsAtASchoolOnce) {
    LifeTown t;
    // At a year per second the one-second step takes both citizens from 15.5 to 16.5, across the
    // adult age of 16. Enrolment belongs to this crossing.
    t.set(RuleKey::AgePerSecond, 1);
    t.set(RuleKey::AdultAge, 16);
    t.set(RuleKey::MaxHunger, 100);
    t.set(RuleKey::MaxCold, 100);
    const EntityId school = t.service(ServiceSlot::School, 10, 10);
    const CitizenIndex a = t.citizen(3, 3, 15.5f, 0);
    const CitizenIndex b = t.citizen(3, 3, 15.5f, 0);
    t.base(a).lifespan = t.base(b).lifespan = 90;
    t.rec(b).schooled = true;  // was offered a school before
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    // Everybody is marked busy, so the enrolment below is shown not to depend on an idle citizen.
    life.available.assign(life.available.size(), 0);
    update_citizen_life(life, a, kSecond);
    update_citizen_life(life, b, kSecond);
    EXPECT_EQ(t.rec(a).school, school);
    EXPECT_EQ(t.town().attendances[school].visitors, std::vector<CitizenIndex>{a});
    // The first citizen's enrolment is told as kind 10. The second was offered a school before and
    // is not enrolled again; the notice is kind 9, the same kind that the end of schooling writes.
    ASSERT_EQ(t.town().notices.citizens.size(), 2u);
    EXPECT_EQ(t.town().notices.citizens[0].kind, 10);
    EXPECT_EQ(t.town().notices.citizens[1].kind, 9);
}

TEST(LifeStep, EatingRecordsFoodGroupsAndStopsAtZeroHunger) {
    LifeTown t;
    // The bit 0x20 marks food and is bit 5, which is why the books below are read at index 5. The
    // low bits name the food groups, and the two foods differ there so that the eaten groups can
    // be told apart.
    const auto bread = t.kit.add_material("bread", 0x20 | 0x1);
    const auto fish = t.kit.add_material("fish", 0x20 | 0x4);
    const EntityId store = t.kit.place_storage(10, 10, 1, 1);
    const std::uint64_t inv = t.town().sites.at(store).inventory;
    t.kit.stock(inv, bread, 1);
    t.kit.stock(inv, fish, 3);
    const CitizenIndex c = t.citizen(3, 3, 30, 1);
    // Each unit takes away one point of hunger. From 1.5 the first leaves 0.5 and the second would
    // go below zero, so hunger stops at 0 after two units. Of the four units in stock two remain.
    t.rec(c).hunger = 1.5f;
    t.rec(c).health_events = bits_of(HealthEvent::FoodGroup1, HealthEvent::Treated);  // left from before the period's first food
    Oracle o(5489);
    const std::uint32_t first = o.below(2);
    eat_from_stock(t.rec(c), t.town().inventories[inv], t.town().raw_materials, t.kit.rng(),
                   t.town().statistics.by_category);
    EXPECT_EQ(t.rec(c).hunger, 0.0f);
    const std::uint64_t eaten = first == 0 ? bread : fish;
    EXPECT_EQ(t.rec(c).foods.front(), eaten);
    EXPECT_EQ(t.rec(c).flags, 65536u);
    // Bit 8 was clear: groups reset, then the eaten groups added.
    EXPECT_TRUE(has_flag(t.rec(c).health_events, HealthEvent::Ate));
    EXPECT_TRUE(has_flag(t.rec(c).health_events, HealthEvent::Treated));
    EXPECT_EQ(t.town().statistics.by_category[5], 2);
    std::int32_t left = 0;
    for (const auto& item : t.town().inventories[inv].items) left += item.count;
    EXPECT_EQ(left, 2);
}

TEST(LifeStep, BalancedHiringMovesWhenFreePlacesDifferByTwo) {
    struct Case {
        std::int32_t free_a, free_b;
        bool change;
    };
    // A difference of two free places is enough in either direction, 3 against 1 as much as 1
    // against 3, while 2 against 1 changes nothing. The margin keeps workers from moving to and
    // fro for a single place.
    for (const Case& k : {Case{3, 1, true}, Case{2, 1, false}, Case{1, 3, true}}) {
        LifeTown t;
        const std::uint64_t smith = t.kit.add_profession("kit:smith");
        const CitizenIndex c = t.citizen(3, 3, 30, 1);
        const EntityId a = t.kit.place(t.kit.building("forge", 2, 2), 10, 10);
        const EntityId b = t.kit.place(t.kit.building("forge", 2, 2), 20, 10);
        auto& reg = t.town().professions;
        // The citizen already fills one place here, so the limit is one above the free places
        // wanted. The other workplace has no workers, and its limit is the number of free places
        // itself.
        reg.workplaces[a] = Workplace{.profession = smith, .workers = {c}, .default_limit = k.free_a + 1};
        reg.workplaces[b] = Workplace{.profession = smith, .limit = k.free_b};
        reg.profession_workplaces[smith] = {a, b};
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        EXPECT_EQ(should_change_workplace(life, c, smith, a), k.change) << k.free_a << " and " << k.free_b;
    }
}

// The hiring rules stand in a table slot; a recording stand-in shows the
// life step's side of the hand-over.
std::vector<std::pair<std::optional<EntityId>, std::optional<EntityId>>> g_moves;
std::optional<EntityId> g_choice;

TEST(LifeStep, WorkIsChosenThroughTheHiringSlot) {
    LifeTown t;
    t.set(RuleKey::AdultAge, 16);
    t.set(RuleKey::MaxHunger, 100);
    t.set(RuleKey::MaxCold, 100);
    const CitizenIndex c = t.citizen(3, 3, 30, 1);
    t.base(c).lifespan = 90;
    t.hooks.choose_workplace = [](LifeContext&, CitizenIndex, std::uint64_t) { return g_choice; };
    t.hooks.workplace_remove_worker = [](LifeContext&, CitizenIndex, std::optional<EntityId> from,
                                         std::optional<EntityId> to) { g_moves.emplace_back(from, to); };
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    g_moves.clear();
    // No building has to exist under 42. The life step takes the hook's answer as it is, stores it
    // as the workplace and reports the move from none to 42.
    g_choice = 42;
    update_citizen_life(life, c, 0);
    EXPECT_EQ(t.rec(c).workplace, 42u);
    g_choice = std::nullopt;
    // No workplaces listed for its profession: no reason to change.
    update_citizen_life(life, c, 0);
    EXPECT_EQ(t.rec(c).workplace, 42u);
    t.rec(c).workplace.reset();
    // Without a workplace the citizen asks again, and the empty answer leaves it without one. An
    // empty choice must not be reported as a move, so the list still holds only the first.
    update_citizen_life(life, c, 0);
    EXPECT_EQ(g_moves, (std::vector<std::pair<std::optional<EntityId>, std::optional<EntityId>>>{{std::nullopt, 42}}));
}

// --- Health and disease -------------------------------------------------------

TEST(Disease, DeathChanceOfAPatient) {
    struct Case {
        float divisor;
        float lethality;
        bool treated;
        float threshold;
    };
    const Case cases[] = {
        {2, 4, true, 1.0f / 8}, {2, 4, false, 1.0f / 4}, {0, 4, true, 1.0f / 4},  // a doctor without a divisor
        {1, 1, true, 1.0f},     {4, 2, true, 1.0f / 8},
    };
    // The threshold is 1 over lethality times divisor for a treated patient, and 1 over lethality
    // for an untreated one. Lethality 4 with divisor 2 gives 1/8 against 1/4. A divisor of 0
    // counts as 1, which avoids dividing by zero.
    for (const Case& k : cases) {
        EXPECT_EQ(disease_death_threshold(k.lethality, k.treated, k.divisor), k.threshold);
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            LifeTown t(seed);
            t.set(RuleKey::TreatedDeathDivisor, k.divisor);
            t.set(RuleKey::Immunity, 12);
            t.town().agents.diseases = {Disease{"pox", {"", ""}, {10, 0, 0, 1, k.lethality}}};
            const EntityId doctor = t.service(ServiceSlot::Doctor, 10, 10);
            const CitizenIndex c = t.citizen(3, 3, 30, 1);
            t.rec(c).disease = 0;
            t.rec(c).in_care = true;
            t.rec(c).disease_left = 1;
            t.rec(c).spread = 10 * kSecond;
            if (k.treated) {
                t.rec(c).doctor = doctor;
                // The patient stands in the list twice, around another visitor. Leaving the doctor
                // has to remove both entries and keep visitor 5 in place.
                t.town().attendances[doctor].visitors = {c, 5, c};
            }
            auto ctx = t.kit.context();
            LifeContext life = make_life_context(ctx, t.hooks);
            disease_step(life, c, kSecond);
            Oracle o(seed);
            const bool dies = o.unit() <= k.threshold;
            EXPECT_EQ(!t.town().dead.empty(), dies) << "seed " << seed;
            // A dead citizen keeps the disease in the record, and only a cured one loses it. Both
            // give up the doctor, and only the cured one gets the immunity of 12 months, which is
            // 3600 s.
            EXPECT_EQ(t.rec(c).disease.has_value(), dies);
            EXPECT_FALSE(t.rec(c).doctor);
            EXPECT_EQ(t.town().attendances[doctor].visitors, k.treated ? std::vector<CitizenIndex>{5}
                                                                         : std::vector<CitizenIndex>{});
            EXPECT_EQ(t.rec(c).immunity_left, dies ? 0 : 3'600'000'000);
            if (dies) {
                EXPECT_EQ(t.town().notices.citizens.back().key, "pox");
            }
            EXPECT_TRUE(drew(t.kit.rng(), seed, 1));
        }
    }
}

TEST(Disease, CatchingFollowsTheClockAgainstOneDraw) {
    // Full health, no visitors: chance e / (rate × time × 3600).
    struct Case {
        float health, risk, rate, time;
        Micros clock;
        int draws;
    };
    const Case cases[] = {
        {10, 0, 1, 1, 900 * kSecond, 1},   // e / T = 0.25
        {10, 0, 1, 1, 3600 * kSecond, 1},  // certain
        {0, 0, 1, 1, 1800 * kSecond, 1},   // frail terms (2 and 2): 1800 / 14400
        {10, 0, 0, 1, 3600 * kSecond, 0},  // k = 0: no draw, clock reset
        {10, 0, 1, 0, 3600 * kSecond, 1},  // m = 0: never, though drawn
        {10, 1, 1, 1, 1800 * kSecond, 1},  // visitors' terms (3 and 3): 1800 / 32400
    };
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        for (const Case& k : cases) {
            RuleTables rules;
            rules.floats = {{RuleKey::MaxHealth, 10},     {RuleKey::CatchHealthyRate, k.rate}, {RuleKey::CatchHealthyTime, k.time},
                            {RuleKey::CatchFrailRate, 2}, {RuleKey::CatchFrailTime, 2},        {RuleKey::CatchVisitorRate, 3},
                            {RuleKey::CatchVisitorTime, 3}};
            // For the case without a draw all three rates are cleared, and for the case of zero
            // time all three times. Neither poor health nor visitors can then bring in a value
            // from another term.
            if (k.rate == 0) rules.floats[RuleKey::CatchFrailRate] = 0, rules.floats[RuleKey::CatchVisitorRate] = 0;
            if (k.time == 0) rules.floats[RuleKey::CatchFrailTime] = 0, rules.floats[RuleKey::CatchVisitorTime] = 0;
            core::Mt19937 g = core::rand_seed(seed);
            Micros immunity = 5 * kSecond;
            Micros clock = k.clock;
            // The chance is taken from the clock as passed in, without the step of 2 s, and the
            // clock is back at 0 afterwards whatever the result. The immunity is only counted down
            // here, from 5 s to 3 s; the expected result does not depend on what is left of it.
            const bool caught = catch_check(rules, k.health, immunity, clock, k.risk, 2 * kSecond, g);
            EXPECT_EQ(immunity, 3 * kSecond);
            EXPECT_EQ(clock, 0);
            EXPECT_TRUE(drew(g, seed, static_cast<std::uint64_t>(k.draws)));
            // With a time of 0 the quotient below would be a division by zero and look like a
            // certain catch. The rule is the opposite, no catch, so these cases end before the
            // formula.
            if (k.draws == 0 || k.time == 0) {
                EXPECT_FALSE(caught);
                continue;
            }
            // The missing share of health, 0 when full and 1 when gone, leads from the healthy
            // terms to the frail ones, and the risk then leads on to the visitors' terms. For
            // health 0, rate and time both become 2, so the divisor is 2 × 2 × 3600 = 14400 s and
            // 1800 s give a chance of 1/8.
            const float u = 1.0f - k.health / 10.0f;
            const float a = (2.0f - k.rate) * u + k.rate;
            const float kk = (3.0f - a) * k.risk + a;
            const float b = (2.0f - k.time) * u + k.time;
            const float m = (3.0f - b) * k.risk + b;
            const float tt = kk * (m * 12.0f * 300.0f);
            const auto e = static_cast<float>(static_cast<double>(k.clock) * 0.000001);
            Oracle o(seed);
            EXPECT_EQ(caught, e / tt > o.unit()) << "seed " << seed;
        }
    }
}

TEST(Disease, NewDiseaseIsPickedByWeightOnlyWhileNobodyIsSick) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        LifeTown t(seed);
        t.set(RuleKey::MaxHealth, 10);
        t.set(RuleKey::CatchHealthyRate, 1);
        t.set(RuleKey::CatchHealthyTime, 1);
        t.set(RuleKey::DiseaseLength, 1);
        // This is the spread of the disease's length, not of contagion. With a length of 1 month
        // and a tolerance from -1 to 1, a disease lasts between 0.5 and 1.5 months, or 150 to 450
        // s.
        t.set(RuleKey::DiseaseSpread, 0.5f);
        t.town().agents.diseases = {Disease{"cold", {"", ""}, {1, 0, 0, 1, 1}},
                                    Disease{"flu", {"a flu", ""}, {2, 0, 0, 3, 1}}};
        const CitizenIndex c = t.citizen(3, 3, 30, 1);
        t.rec(c).health = 10;
        t.rec(c).disease_clock = 3600 * kSecond;  // certain
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        disease_step(life, c, 0);
        Oracle o(seed);
        o.next();  // contraction
        // The weights 1 and 3 add up to 4, and the draw is scaled to that sum. Below 1 it picks
        // the first disease, otherwise the second, so one case in four is a cold.
        const float x = o.unit() * 4.0f;
        const std::uint64_t picked = x < 1.0f ? 0 : 1;
        const float r = o.tol();
        ASSERT_EQ(t.rec(c).disease, picked);
        EXPECT_TRUE(t.rec(c).in_care);
        EXPECT_EQ(t.rec(c).disease_left, months_to_micros(r * 0.5f + 1.0f));
        // The time until the first attempt to spread comes from the picked disease itself, 1 or 2
        // months, and takes no draw.
        EXPECT_EQ(t.rec(c).spread, months_to_micros(picked == 0 ? 1.0f : 2.0f));
        ASSERT_EQ(t.town().notices.citizens.size(), 1u);
        EXPECT_EQ(t.town().notices.citizens[0].kind, 11);
        EXPECT_EQ(t.town().notices.citizens[0].severity, 3);
        EXPECT_EQ(t.town().notices.citizens[0].table, picked == 1 ? std::optional<std::string>("a flu") : std::nullopt);

        // A second healthy citizen catches nothing while the first is sick.
        const CitizenIndex d = t.citizen(20, 20, 30, 0);
        t.rec(d).health = 10;
        t.rec(d).disease_clock = 3600 * kSecond;
        // The contexts hold a flag per citizen, and the first one was made when there was only one
        // citizen. Adding another calls for a new context before that citizen's step.
        auto ctx2 = t.kit.context();
        LifeContext life2 = make_life_context(ctx2, t.hooks);
        disease_step(life2, d, 0);
        EXPECT_FALSE(t.rec(d).disease);
    }
}

TEST(Disease, SpreadTriesOnlyTheFirstHealthyNeighbour) {
    for (bool immune : {false, true}) {
        LifeTown t(8);
        t.set(RuleKey::DiseaseLength, 1);
        t.town().agents.diseases = {Disease{"pox", {"", ""}, {1, 1, 3, 1, 1}}};
        const CitizenIndex sick = t.citizen(5, 5, 30, 1);
        const CitizenIndex also_sick = t.citizen(5, 6, 30, 1);
        const CitizenIndex first = t.citizen(6, 5, 30, 0);
        const CitizenIndex second = t.citizen(4, 5, 30, 0);
        const CitizenIndex far = t.citizen(20, 20, 30, 0);
        t.rec(sick).disease = 0;
        t.rec(sick).disease_left = 100 * kSecond;
        // The spread timer runs out within the step, while the disease itself has 100 s left and
        // cannot end in it. The draws counted below are thus all from spreading.
        t.rec(sick).spread = 1;
        t.rec(also_sick).disease = 0;
        // One microsecond of immunity is enough to refuse the disease. The immune neighbour still
        // uses up the attempt: the second neighbour is not tried in its place, and no length is
        // drawn.
        if (immune) t.rec(first).immunity_left = 1;
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        disease_step(life, sick, kSecond);
        EXPECT_EQ(t.rec(first).disease.has_value(), !immune);
        EXPECT_FALSE(t.rec(second).disease);
        EXPECT_FALSE(t.rec(far).disease);
        EXPECT_EQ(t.rec(sick).spread, months_to_micros(1));
        // Spread chance (always), then the victim's length when infected.
        EXPECT_TRUE(drew(t.kit.rng(), 8, immune ? 1 : 2));
    }
}

// The neighbours come in the character tree's order, not in citizen order:
// the tree reaches the (+x, +y) side of the map's centre before the (-x, +y)
// side, so of two neighbours as near the later citizen, standing there, is
// the one taken. A neighbour exactly at the spread radius is outside it.
TEST(Disease, SpreadFollowsTheCharacterTreesOrderAndRadius) {
    struct Case {
        const char* name;
        std::int32_t first_x, second_x;  // the neighbours' cells, both in one row
        std::int32_t row;
        bool first_caught, second_caught;
    };
    const Case cases[] = {
        {"the tree's first of two", 15, 17, 16, false, true},
        {"exactly at the radius", 19, 30, 17, false, false},
    };
    // The disease has a radius of 3 cells. In the first case both neighbours are one cell to the
    // side and one row down from the sick citizen, equally far, so only the order can decide. In
    // the second the neighbour is 3 cells away, 19 against 16, and the other far beyond the
    // radius.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LifeTown t(8);
        t.set(RuleKey::DiseaseLength, 1);
        t.town().agents.diseases = {Disease{"pox", {"", ""}, {1, 1, 3, 1, 1}}};
        const CitizenIndex sick = t.citizen(16, 17, 30, 1);
        const CitizenIndex first = t.citizen(k.first_x, k.row, 30, 0);
        const CitizenIndex second = t.citizen(k.second_x, k.row, 30, 0);
        t.rec(sick).disease = 0;
        t.rec(sick).disease_left = 100 * kSecond;
        t.rec(sick).spread = 1;
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, default_life_hooks());
        disease_step(life, sick, kSecond);
        EXPECT_EQ(t.rec(first).disease.has_value(), k.first_caught);
        EXPECT_EQ(t.rec(second).disease.has_value(), k.second_caught);
    }
}

TEST(Health, PeriodsFollowDietWorkHungerAndCold) {
    struct Case {
        std::uint32_t events;
        bool child;
        float expected;
    };
    // Hunger and cold cost 1 each and an idle adult loses 0.25. After a meal one missing food
    // group costs a third and three missing groups cost 1. The gain of 0.5 needs all three groups,
    // treatment and work together; without the work only the idle loss is left, which gives 4.75.
    const Case cases[] = {
        {8 | 16 | 32 | 64 | 512 | 4, false, 5.5f},   // varied diet and work
        {8 | 16 | 32 | 64 | 512, false, 4.75f},      // varied but idle
        {8 | 16 | 32 | 4, false, 5.0f - 1.0f / 3},   // two groups
        {8 | 16 | 32, false, 5.0f - 1.0f / 3 - 0.25f},
        {8 | 16 | 32 | 64 | 4, false, 5.0f},         // three groups, no treatment: neither
        {4, false, 5.0f},                            // ate nothing: no diet loss
        {1 | 2 | 4, false, 3.0f},                    // hungry and cold
        {0, true, 5.0f},                             // an idle child loses nothing
        {8, false, 3.75f},                           // ate, no group, idle
    };
    for (const Case& k : cases) {
        LifeTown t;
        t.set(RuleKey::HealthPeriod, 1);
        t.set(RuleKey::MaxHealth, 10);
        t.set(RuleKey::AdultAge, 16);
        const CitizenIndex c = t.citizen(3, 3, k.child ? 8.0f : 30.0f, 1);
        t.rec(c).health = 5;
        t.rec(c).health_events = k.events;
        // One period of a month fits into the timer, and the microsecond beyond it must be left
        // over for the next period. The events are cleared with the period, so they count only
        // once.
        t.rec(c).health_timer = 300 * kSecond + 1;
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        health_periods(life, c);
        EXPECT_FLOAT_EQ(t.rec(c).health, k.expected) << "events " << k.events;
        EXPECT_EQ(t.rec(c).health_events, 0u);
        EXPECT_EQ(t.rec(c).health_timer, 1);
    }
}

// --- Households, marriage and birth -------------------------------------------

// Both ways into a home put the family in the one citizen order, whose key
// ORs the sex byte into the guardian bit: a saved sex byte of 16 with a
// guardian keys as 4096, ahead of an unguarded 17 (4352).
TEST(Households, EveryMoveIntoAHomeSortsTheFamilyByTheCitizenOrder) {
    for (const bool commute : {false, true}) {
        SCOPED_TRACE(commute ? "commute" : "set_home");
        LifeTown t;
        const EntityId h = t.home(2, 2, true);
        const CitizenIndex adult = t.citizen(3, 3, 30, 17);
        const CitizenIndex child = t.citizen(3, 3, 5, 16);
        // The guardian is written directly and the adult's list of children stays empty. The child
        // therefore does not follow the adult into the home, and both ways of moving have to place
        // it themselves.
        t.base(child).guardian = adult;
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        // The adult moves in first and the child second, yet the child is expected in front.
        // Keeping the order of arrival would fail, so each way in has to sort the family after
        // adding a member.
        for (const CitizenIndex c : {adult, child}) {
            if (commute) {
                move_citizen_to_residence(t.town(), c, h);
            } else {
                set_home(life, c, true, h, 0);
            }
        }
        EXPECT_EQ(t.town().building_records[h].families[0], (std::vector<CitizenIndex>{child, adult}));
    }
}

TEST(Households, FamilyOrderAndChildrenFollowTheirParent) {
    LifeTown t;
    const EntityId h = t.home(2, 2, true);
    const CitizenIndex mum = t.citizen(3, 3, 30, 0);
    const CitizenIndex dad = t.citizen(3, 3, 30, 1);
    const CitizenIndex son = t.citizen(3, 3, 5, 1);
    const CitizenIndex girl = t.citizen(3, 3, 3, 0);
    const CitizenIndex grandchild = t.citizen(3, 3, 1, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    adopt(life, mum, son);
    adopt(life, mum, girl);
    adopt(life, son, grandchild);
    set_home(life, dad, true, h, 1);
    // Moving the mother takes her children along, and the son's child through him. The family then
    // reads women before men among those without a guardian, followed by the guarded girl and the
    // guarded boys, where the lower index goes first.
    set_home(life, mum, true, h, 1);
    EXPECT_EQ(t.town().building_records[h].families[1], (std::vector<CitizenIndex>{mum, dad, girl, son, grandchild}));
    for (CitizenIndex c : {son, girl, grandchild}) EXPECT_EQ(t.rec(c).home_slot, 1);
    // A move within the same house still changes the family slot. The mother's descendants go with
    // her to slot 2, while the father is not her dependant and stays in slot 1.
    set_home(life, mum, true, h, 2);
    EXPECT_EQ(t.town().building_records[h].families[1], std::vector<CitizenIndex>{dad});
    EXPECT_EQ(t.town().building_records[h].families[2], (std::vector<CitizenIndex>{mum, girl, son, grandchild}));
    t.town().building_records[h].request_bits = 64 | 128 | 1;
    leave_guardian(life, girl, false, 0);
    EXPECT_FALSE(t.rec(girl).home);
    EXPECT_FALSE(t.base(girl).guardian);
    // The son and the grandchild leave with the mother, so after these two calls the house is
    // empty. The requests 64 and 128 are dropped with the last member, while the unrelated bit 1
    // has to survive.
    set_home(life, dad, false, 0, -1);
    set_home(life, mum, false, 0, -1);
    EXPECT_EQ(t.town().building_records[h].request_bits, 1u);
}

TEST(Households, MovingFollowsSavedRelationsThatLoopOrRepeat) {
    // Relations as a damaged save may hold them: a child listed twice, and a
    // grandchild that names its own grandmother as a child.
    LifeTown t;
    const EntityId h = t.home(2, 2, true);
    const CitizenIndex gran = t.citizen(3, 3, 60, 0);
    const CitizenIndex mum = t.citizen(3, 3, 30, 0);
    const CitizenIndex kid = t.citizen(3, 3, 5, 1);
    t.rec(gran).children = {mum, mum};
    t.rec(mum).children = {kid};
    t.rec(kid).children = {gran, kid};
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    // The children lead from the grandmother to the mother, the child and back to the grandmother.
    // The move must visit each person once, or it would not end and would list members twice. The
    // family is sorted before the comparison because only its members matter here.
    set_home(life, gran, true, h, 1);
    std::vector<CitizenIndex> family = t.town().building_records[h].families[1];
    std::sort(family.begin(), family.end());
    EXPECT_EQ(family, (std::vector<CitizenIndex>{gran, mum, kid}));
    for (CitizenIndex c : {gran, mum, kid}) EXPECT_EQ(t.rec(c).home, h);
    // Following the loop, the mother's child brings the grandmother along as well. Starting from
    // any of the three therefore moves all of them, and the old slot must be left empty.
    set_home(life, mum, true, h, 2);
    EXPECT_TRUE(t.town().building_records[h].families[1].empty());
    for (CitizenIndex c : {gran, mum, kid}) EXPECT_EQ(t.rec(c).home_slot, 2);
    set_home(life, kid, false, 0, -1);
    for (CitizenIndex c : {gran, mum, kid}) EXPECT_FALSE(t.rec(c).home);
    EXPECT_TRUE(t.town().building_records[h].families[2].empty());
}

TEST(Households, HomeSearchPrefersSingleFamilyHouses) {
    LifeTown t;
    t.set(RuleKey::AdultAge, 16);
    const EntityId block = t.home(2, 2, true);
    const EntityId cottage = t.home(10, 10);
    const CitizenIndex c = t.citizen(3, 3, 20, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    // The block is first in the list and also nearer to the citizen, but the house for one family
    // is chosen. Neither the list order nor the distance may outweigh that preference.
    EXPECT_EQ(find_home(life, c, true), (HomeChoice{cottage, 0}));
    // Not homeless: only houses of at most one family are searched.
    t.town().building_records[cottage].families[0] = {7};
    EXPECT_EQ(find_home(life, c, true), (HomeChoice{block, 0}));
    set_home(life, c, true, block, 0);
    EXPECT_EQ(find_home(life, c, false), std::nullopt);
    // A housed citizen does not move while another adult is homeless.
    const EntityId second = t.home(20, 20);
    const CitizenIndex homeless = t.citizen(4, 4, 30, 0);
    EXPECT_EQ(find_home(life, c, false), std::nullopt);
    set_home(life, homeless, true, block, 1);
    // Once the other adult is housed, in a second slot of the block, nobody is homeless any more.
    // Only then may the citizen move from the block to the free house for one family.
    EXPECT_EQ(find_home(life, c, false), (HomeChoice{second, 0}));
}

TEST(Households, HomelessAdultMovesInAndMarries) {
    LifeTown t(17);
    t.set(RuleKey::AdultAge, 16);
    t.set(RuleKey::MarriageAge, 18);
    t.set(RuleKey::AgeDifference, 10);
    t.set(RuleKey::MaxHunger, 100);
    t.set(RuleKey::MaxCold, 100);
    const EntityId h = t.home(10, 10);
    const CitizenIndex man = t.citizen(3, 3, 25, 1);
    const CitizenIndex young = t.citizen(3, 3, 18, 0);  // not above the marriage age
    const CitizenIndex older = t.citizen(3, 3, 40, 0);  // too far apart
    const CitizenIndex bride = t.citizen(3, 3, 24, 0);
    const CitizenIndex mother = t.citizen(3, 3, 50, 0);
    // The others are there to be turned down. At 18 the first woman is not above the marriage age,
    // and at 40 the second is 15 years from the man's 25, where only 10 are allowed. The bride at
    // 24 comes after them in the list.
    for (CitizenIndex c : {man, young, older, bride, mother}) t.base(c).lifespan = 90;
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    adopt(life, mother, bride);
    // A step of no length is enough for the home and the marriage. The bride leaves her mother's
    // guardianship and moves in with him, all inside the man's step and without one of her own.
    update_citizen_life(life, man, 0);
    EXPECT_EQ(t.rec(man).home, h);
    EXPECT_EQ(t.base(man).spouse, bride);
    EXPECT_EQ(t.base(bride).spouse, man);
    EXPECT_FALSE(t.base(bride).guardian);
    EXPECT_EQ(t.rec(bride).home, h);
    EXPECT_EQ(t.rec(man).flags & (32u | 512u), 32u | 512u);
    EXPECT_EQ(t.rec(bride).flags & 512u, 512u);
    EXPECT_EQ(t.town().building_records[h].families[0], (std::vector<CitizenIndex>{bride, man}));
    EXPECT_FALSE(t.base(young).spouse || t.base(older).spouse);
}

TEST(Households, PregnancyLostAndConceivedAgainInOneStep) {
    LifeTown t;
    t.set(RuleKey::AdultAge, 16);
    t.set(RuleKey::FertileFrom, 18);
    t.set(RuleKey::FertileTo, 40);
    t.set(RuleKey::Pregnancy, 100);
    t.set(RuleKey::Hungry, 4);
    t.set(RuleKey::MaxHunger, 10);
    t.set(RuleKey::MaxCold, 100);
    const EntityId h = t.home(10, 10, false, 3);
    const CitizenIndex wife = t.citizen(3, 3, 25, 0);
    const CitizenIndex man = t.citizen(3, 3, 25, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    t.base(wife).spouse = man;
    t.base(man).spouse = wife;
    set_home(life, wife, true, h, 0);
    set_home(life, man, true, h, 0);
    // A positive value is the time left of a pregnancy, 0 means ready to conceive, and a negative
    // value is the rest after a birth.
    t.rec(wife).reproduction = 50;
    t.rec(wife).hunger = 8;  // above the midpoint 7
    pregnancy_step(life, wife, 1.0f);
    // The hunger limit for losing the child lies midway between 4 and 10. At 8 the pregnancy is
    // lost and a new one begins in the same step, so the value is the full 100 and not the 49 that
    // a mere countdown would leave.
    EXPECT_EQ(t.rec(wife).reproduction, 100.0f);
    // A full family (the limit of 3 members) does not conceive.
    t.rec(wife).reproduction = 0;
    t.town().building_records[h].families[0].push_back(9);
    pregnancy_step(life, wife, 1.0f);
    EXPECT_EQ(t.rec(wife).reproduction, 0.0f);
    // Without its residence record, she does.
    t.town().building_records.erase(h);
    // The family limit is kept in the residence record. With the record gone there is no limit to
    // compare with, and the home in her own record does not stop her.
    pregnancy_step(life, wife, 1.0f);
    EXPECT_EQ(t.rec(wife).reproduction, 100.0f);
}

TEST(Households, BirthOrDeathInChildbirth) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        LifeTown t(seed);
        t.set(RuleKey::AdultAge, 16);
        t.set(RuleKey::MaxHealth, 10);
        t.set(RuleKey::BirthDeathHealthy, 0.1f);
        t.set(RuleKey::BirthDeathFrail, 0.5f);
        t.set(RuleKey::AgeDifference, 20);
        t.set(RuleKey::NewbornHealth, 7);
        t.set(RuleKey::MaxHappiness, 9);
        t.set(RuleKey::RestBase, 30);
        t.set(RuleKey::RestRandom, 60);
        CitizenTemplate tmpl{65, 5, make_names({{"abel", 0, 0}}, {0}), make_names({{"cora", 0, 0}}, {0})};
        const EntityId h = t.home(10, 10);
        const CitizenIndex wife = t.citizen(3, 3, 25, 0);
        const CitizenIndex man = t.citizen(3, 3, 25, 1);
        const CitizenIndex lad = t.citizen(3, 3, 12, 1);  // one unmarried young male of two
        const CitizenIndex lass = t.citizen(3, 3, 12, 0);
        (void)lad;
        (void)lass;
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        life.citizen_template = &tmpl;
        t.base(wife).spouse = man;
        t.base(man).spouse = wife;
        set_home(life, wife, true, h, 0);
        t.rec(wife).health = 5;
        // Half a second is left and the step lasts one, so the birth falls due in this step. The
        // draw on the mother's death comes first, and a child is made only if she survives it.
        t.rec(wife).reproduction = 0.5f;
        pregnancy_step(life, wife, 1.0f);

        Oracle o(seed);
        // The risk runs from 0.5 without health to 0.1 at full health. Her 5 of 10 puts it in the
        // middle, at 0.3, so both outcomes come up among the 40 seeds.
        const float q = 5.0f / 10.0f * (0.1f - 0.5f) + 0.5f;
        if (q > o.unit()) {
            ASSERT_EQ(t.town().dead.size(), 1u);
            EXPECT_EQ(t.town().dead[0].cause, 6u);
            EXPECT_EQ(t.town().citizens.size(), 4u);
            continue;
        }
        // Two young unmarried citizens, one male: a boy when r ≥ 1/2.
        const std::uint8_t sex = o.unit() >= 0.5f ? 1 : 0;
        o.next();  // name start
        o.next();  // name target
        const std::uint32_t u1 = o.next();
        const std::uint32_t u2 = o.next();
        const float life_t = o.tol();
        // The mother's rest is drawn last, after the child's name, looks and lifespan. It is 30
        // plus up to 60 and is stored as a negative number.
        const float rest = o.unit();
        ASSERT_EQ(t.town().citizens.size(), 5u);
        const CitizenIndex baby = 4;
        EXPECT_EQ(t.base(baby).sex, sex);
        EXPECT_EQ(t.base(baby).appearance, static_cast<std::int32_t>((u1 + u2) % 8u));
        EXPECT_EQ(t.base(baby).lifespan, life_t * 5.0f + 65.0f);
        EXPECT_EQ(t.base(baby).guardian, wife);
        EXPECT_EQ(t.rec(baby).home, h);
        EXPECT_EQ(t.rec(baby).health, 7.0f);
        EXPECT_EQ(t.rec(baby).happiness, 9.0f);
        EXPECT_EQ(t.rec(baby).job, kNoJob);
        EXPECT_EQ(t.rec(wife).reproduction, -(rest * 60.0f + 30.0f));
        EXPECT_EQ(t.rec(wife).flags & 256u, 256u);
        EXPECT_EQ(t.rec(man).flags & 256u, 256u);
        EXPECT_EQ(t.town().agents.order.back(), baby);
        EXPECT_EQ(life.newborns, std::vector<CitizenIndex>{baby});
        EXPECT_EQ(t.town().notices.citizens.back().kind, 8);
        // Only the wife was given the home, so the family is she and the child. The husband is
        // still told of the birth through his flag, which follows the marriage and not the house.
        EXPECT_EQ(t.town().building_records[h].families[0], (std::vector<CitizenIndex>{wife, baby}));
    }
}

TEST(Households, SexOfAChildWithoutYoungCitizensIsACoinToss) {
    const CitizenTemplate tmpl{70, 0, nullptr, nullptr};
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        for (const bool with_template : {true, false}) {
            LifeTown t(seed);
            t.set(RuleKey::AgeDifference, 5);
            const CitizenIndex wife = t.citizen(3, 3, 25, 0);
            auto ctx = t.kit.context();
            LifeContext life = make_life_context(ctx, t.hooks);
            if (with_template) life.citizen_template = &tmpl;
            // Any spouse at all takes her out of the count of unmarried young citizens; the index
            // 0 is her own. With nobody left to count there is no share of males to compare with,
            // and the sex comes from one draw below 2 instead.
            t.base(wife).spouse = 0;  // married: not counted
            give_birth(life, wife);
            Oracle o(seed);
            const std::uint8_t sex = o.below(2) == 1 ? 1 : 0;
            EXPECT_EQ(t.base(1).sex, sex);
            EXPECT_EQ(t.base(1).age, 0.0f);
            if (!with_template) {
                // Without a citizen template the factory draws nothing: the
                // child is its mother's copy, unmarried and newborn.
                EXPECT_EQ(t.base(1).name, t.base(wife).name);
                EXPECT_FALSE(t.base(1).spouse);
                // The single draw is the one for the sex. Names, looks and lifespan would add more
                // if the factory drew them.
                EXPECT_TRUE(drew(t.kit.rng(), seed, 1));
            }
        }
    }
}

TEST(Households, FuelBurnsOneUnitWhenCold) {
    std::vector<RawMaterial> materials = {{"wood", 0x40, 1, 0}, {"bread", 0x20, 1, 0}};
    std::vector<Inventory> inventories(1);
    // An item holds its material, its count and how much of that is reserved. Both units of bread
    // are reserved, and the single unit of wood is free.
    inventories[0].items = {{1, 2, 2}, {0, 1, 0}};
    ResidenceRecord r;
    r.families = {{1}, {}};
    r.warmth_threshold = 5;
    r.burn_time = 20;
    r.fuel = 10;
    r.request_bits = 64 | 128;
    std::array<std::int32_t, kMaterialCategories> counters{};
    // The 10 µs of fuel left are used up by the step of 11 µs, and at 0 degrees the house is below
    // its threshold of 5. One unit of wood is burned, and the fuel is set to the full 20 s; the
    // microsecond overshot is not taken off.
    burn_fuel(r, inventories, materials, 0.0f, 11, counters);
    EXPECT_EQ(r.fuel, 20'000'000);
    EXPECT_EQ(r.request_bits, 64u);  // all the food is reserved
    EXPECT_EQ(inventories[0].items, (std::vector<InventoryItem>{{1, 2, 2}}));
    EXPECT_EQ(counters, (std::array<std::int32_t, kMaterialCategories>{}));  // 0x40 alone has no category
    burn_fuel(r, inventories, materials, 0.0f, 1, counters);
    EXPECT_EQ(r.fuel, 19'999'999);  // still burning
    RuleTables rules;
    rules.floats[RuleKey::FuelPerFamily] = 1;
    // The heat still burning does not count as stock. One family lives here and needs one unit,
    // the wood is gone, and bread is no fuel, so the answer changes only when wood is added again.
    EXPECT_FALSE(home_has_enough_fuel(r, inventories, materials, rules));
    inventories[0].items.push_back({0, 1, 0});
    EXPECT_TRUE(home_has_enough_fuel(r, inventories, materials, rules));
}

// --- Death -------------------------------------------------------------------

TEST(Death, GraveAndTombstoneTimeFromTheDraws) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        LifeTown t(seed);
        // The tombstone stands for 10 months plus a drawn part of 6, so between 10 and 16 months.
        t.town().site_templates[t.cemetery_template].tombstone = TombstoneSettings{0, 10, 6};
        const std::vector<std::int32_t> graves = {t.kit.cell(21, 21), t.kit.cell(22, 21), t.kit.cell(23, 21)};
        const EntityId far = t.cemetery(26, 26, graves);
        const EntityId near = t.cemetery(20, 20, graves);
        const EntityId full = t.cemetery(2, 8, {});
        (void)far;
        (void)full;
        // The middle grave of the near cemetery is already taken by a waiting burial. A search
        // that starts there has to go on to the next grave.
        t.town().burials.push_back({near, graves[1], 5});
        const CitizenIndex c = t.citizen(3, 3, 70, 1);
        const CitizenIndex wife = t.citizen(3, 3, 70, 0);
        const CitizenIndex son = t.citizen(3, 3, 40, 1);
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        t.base(c).spouse = wife;
        t.base(wife).spouse = c;
        t.rec(wife).children = {son};
        die(life, c, DeathCause::OldAge);

        // Far, then near (cheaper), each drawing its grave search; the empty
        // cemetery draws nothing; then the chosen one again and the time.
        Oracle o(seed);
        // A search draws a starting grave among the three. The choice is made by cost alone, and
        // the grave found while comparing is not kept: the chosen cemetery is searched afresh, so
        // only the third draw decides the place. The fourth is the tombstone's time.
        o.below(3);
        o.below(3);
        const std::uint32_t start = o.below(3);
        const float extra = o.unit();
        std::uint32_t slot = start;
        // From the taken grave the search goes on to the next one in a circle. A start of 1
        // therefore ends at 2, while starts of 0 and 2 are used as they are.
        if (graves[slot] == graves[1]) slot = (slot + 1) % 3;
        ASSERT_EQ(t.town().burials.size(), 2u);
        EXPECT_EQ(t.town().burials[1].cemetery, near);
        EXPECT_EQ(t.town().burials[1].cell, graves[slot]);
        EXPECT_EQ(t.town().burials[1].time, months_to_micros(10.0f + 6.0f * extra));
        EXPECT_EQ(t.rec(wife).flags, 64u);
        EXPECT_EQ(t.rec(son).flags, 64u);
        EXPECT_EQ(t.town().dead, (std::vector<DeadCitizen>{{c, 2}}));
        EXPECT_TRUE(drew(t.kit.rng(), seed, 4));
        // Dying twice records nothing more.
        die(life, c, DeathCause::Removal);
        EXPECT_EQ(t.town().dead.size(), 1u);
        EXPECT_EQ(t.town().notices.citizens.size(), 1u);
    }
}

TEST(Death, EqualCostsGoToTheEarlierCemetery) {
    LifeTown t(21);
    // Both on the citizen's own cell: cost 0 each.
    const EntityId first = t.cemetery(2, 2, {t.kit.cell(27, 27)});
    const EntityId second = t.cemetery(2, 2, {t.kit.cell(28, 28)});
    (void)second;
    const CitizenIndex c = t.citizen(3, 3, 70, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    die(life, c, DeathCause::Freezing);
    ASSERT_EQ(t.town().burials.size(), 1u);
    EXPECT_EQ(t.town().burials[0], (Burial{first, t.kit.cell(27, 27), 0}));
    // The first's grave search and the chosen one's again; the second is
    // not cheaper and is never searched; no tombstone time.
    EXPECT_TRUE(drew(t.kit.rng(), 21, 2));
}

TEST(Death, WithoutAGraveRelativesGrieveByCause) {
    // The flag given to the relatives depends on the cause when there is no grave: 2 after old age
    // and 128 after starvation. With a grave the test above sees 64 instead.
    for (const auto& [cause, flag] : {std::pair{DeathCause::OldAge, 2u}, {DeathCause::Starvation, 128u}}) {
        LifeTown t;
        // Across the river: unreachable.
        t.kit.paint(15, 0, 16, 31, kKindHigh);
        t.cemetery(25, 25, {t.kit.cell(26, 26)});
        const CitizenIndex c = t.citizen(3, 3, 70, 1);
        const CitizenIndex mother = t.citizen(3, 3, 90, 0);
        auto ctx = t.kit.context();
        LifeContext life = make_life_context(ctx, t.hooks);
        t.base(c).guardian = mother;
        die(life, c, cause);
        EXPECT_TRUE(t.town().burials.empty());
        EXPECT_EQ(t.rec(mother).flags, flag);
    }
}

TEST(Death, WidowKeepsTheChildrenAndOrphansGoWithASingleParent) {
    LifeTown t;
    t.set(RuleKey::AdultAge, 16);
    const EntityId h = t.home(10, 10);
    const EntityId h2 = t.home(20, 20);
    const EntityId school = t.service(ServiceSlot::School, 2, 20);
    const CitizenIndex dad = t.citizen(3, 3, 40, 1);
    const CitizenIndex mum = t.citizen(3, 3, 40, 0);
    const CitizenIndex kid = t.citizen(3, 3, 8, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    t.base(dad).spouse = mum;
    t.base(mum).spouse = dad;
    set_home(life, dad, true, h, 0);
    set_home(life, mum, true, h2, 0);
    adopt(life, dad, kid);
    ASSERT_TRUE(find_service(life, dad, ServiceSlot::School));
    // The test enters the death itself and then calls citizen_death, the later stage that unties
    // the dead from home, family and services. die() is left out, so no grave or mourning comes
    // into it.
    t.town().dead.push_back({dad, 2});
    citizen_death(life, dad);
    // The child was adopted by the father only. On his death it passes to his widow, enters her
    // list of children and moves to her home, which here is another house than his.
    EXPECT_EQ(t.base(kid).guardian, mum);
    EXPECT_EQ(t.rec(mum).children, std::vector<CitizenIndex>{kid});
    EXPECT_EQ(t.rec(kid).home, h2);
    EXPECT_FALSE(t.base(mum).spouse);
    EXPECT_FALSE(t.rec(dad).home);
    EXPECT_TRUE(t.town().attendances[school].visitors.empty());
    EXPECT_EQ(t.town().agents.order, (std::vector<CitizenIndex>{mum, kid}));

    // The widow dies too: the child at adult age or below dies with her, an
    // older one is left on its own.
    const CitizenIndex grown = t.citizen(3, 3, 17, 0);
    adopt(life, mum, grown);
    t.town().dead.push_back({mum, 2});
    citizen_death(life, mum);
    EXPECT_EQ(t.town().dead.back().citizen, kid);
    EXPECT_EQ(t.town().dead.back().cause, 4u);
    EXPECT_FALSE(t.base(grown).guardian);
    EXPECT_FALSE(t.rec(grown).home);
}

// --- Services and happiness ----------------------------------------------------

TEST(ServiceChoice, CheapestFittingBuildingWithRoomAndStaff) {
    LifeTown t;
    const EntityId h = t.home(2, 2);
    const EntityId full = t.service(ServiceSlot::Church, 4, 4, 1);
    const EntityId unstaffed = t.service(ServiceSlot::Church, 6, 2);
    const EntityId far = t.service(ServiceSlot::Church, 28, 28);
    const EntityId near = t.service(ServiceSlot::Church, 8, 8);
    // The two nearest churches are ruled out by other means than distance: one has its only place
    // taken, and the other has room but no worker. The suitable near one was added after the far
    // one, so taking the first in the list would fail.
    t.town().attendances[full].visitors = {7};
    t.town().professions.workplaces[unstaffed].workers.clear();
    const CitizenIndex c = t.citizen(3, 3, 30, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    set_home(life, c, true, h, 0);
    EXPECT_TRUE(find_service(life, c, ServiceSlot::Church));
    EXPECT_EQ(t.rec(c).priest, near);
    EXPECT_EQ(t.town().attendances[near].visitors, std::vector<CitizenIndex>{c});
    (void)far;
    EXPECT_FALSE(find_service(life, c, ServiceSlot::Doctor));  // no doctor profession
    EXPECT_FALSE(release_service(life, c, ServiceSlot::Church, false));
    EXPECT_TRUE(t.town().attendances[near].visitors.empty());
}

TEST(ServiceChoice, AHomelessCitizenTakesTheFirstFittingBuilding) {
    LifeTown t;
    t.service(ServiceSlot::Doctor, 28, 28);
    const EntityId other_profession = t.service(ServiceSlot::Church, 4, 4);
    t.service(ServiceSlot::Doctor, 4, 6);
    (void)other_profession;
    // The citizen has no home from which to measure the way. The first doctor listed is taken
    // although the other one is much nearer to where the citizen stands, and the church is passed
    // over for its profession.
    const CitizenIndex c = t.citizen(3, 3, 30, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    ASSERT_TRUE(find_service(life, c, ServiceSlot::Doctor));
    EXPECT_EQ(t.rec(c).doctor, t.town().attendance_buildings[0]);
}

TEST(ServiceChoice, SchoolEndsByLessonsOrByTime) {
    LifeTown t;
    t.set_i(RuleKey::LessonsNeeded, 3);
    t.set(RuleKey::LongestSchooling, 1);
    const EntityId school = t.service(ServiceSlot::School, 8, 8);
    const CitizenIndex c = t.citizen(3, 3, 12, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    ASSERT_TRUE(find_service(life, c, ServiceSlot::School));
    school_lesson(life, c);
    EXPECT_EQ(t.rec(c).school, school);
    // Two lessons of the three needed have been given by now, so the count does not end the
    // schooling. The time does, since 3601 s is past the longest schooling of 1. The pupil leaves
    // with the full education of 3 all the same.
    t.rec(c).school_time = 3601 * kSecond;
    school_lesson(life, c);
    EXPECT_FALSE(t.rec(c).school);
    EXPECT_EQ(t.base(c).education, 3);
    EXPECT_TRUE(t.base(c).educated);
    EXPECT_EQ(t.rec(c).flags, 1024u);
    EXPECT_EQ(t.town().notices.citizens.back().kind, 9);
}

TEST(Happiness, StepPushesThenMovesTowardTheTarget) {
    RuleTables rules;
    // A step first applies the push of the flags and then moves by 0.5 toward the target. A score
    // point is worth 2 with this maximum, so the score of 7.5 in the fourth case means a target of
    // 15, and 9 becomes 9.5.
    rules.floats[RuleKey::MaxHappiness] = 16;
    rules.ints = {{RuleKey::FoodVarietyLow, 1}, {RuleKey::FoodVarietyHigh, 3}, {RuleKey::WorkLimit, 5}};
    struct Case {
        std::uint32_t flags;
        float h;
        std::int32_t work, foods, quality;
        bool home, church;
        float expected;
    };
    const Case cases[] = {
        {0, 5, 0, 0, 0, false, false, 5.5f},            // target 3 × 2 = 6
        {2, 10, 0, 0, 0, false, false, 2.5f},           // −8, then toward 6
        {1 | 4 | 32, 0.2f, 0, 0, 0, false, false, 0},   // target 0
        {131072 | 65536, 9, 2, 3, 2, true, true, 9.5f}, // 3 + 0.5 + 1 + 2 + 1 = 7.5 → 15
        {65536, 6, 0, 1, 0, false, false, 5.5f},        // −1: target 4
        {256 | 262144, 15.8f, 0, 0, 0, false, false, 15.5f},
    };
    for (const Case& k : cases)
        EXPECT_EQ(happiness_step(rules, k.flags, k.h, k.work, k.foods, k.home, k.quality, k.church), k.expected)
            << "flags " << k.flags;
    // Without a maximum the range shrinks to 0, so even the push of flag 256 from a happiness of 5
    // ends there.
    rules.floats.erase(RuleKey::MaxHappiness);
    EXPECT_EQ(happiness_step(rules, 256, 5, 0, 0, false, 0, false), 0.0f);
}

TEST(Happiness, EveryDuePeriodRunsAndDrawsForTheHome) {
    LifeTown t;
    t.set(RuleKey::HappinessPeriod, 1);
    t.set(RuleKey::MaxHappiness, 16);
    // A home of several families, with a use point list that makes the
    // cell pick draw.
    const EntityId h = t.home(10, 10, true);
    t.town().templates[t.town().placed[h].template_index].use_points = {{}, {}};
    t.town().town_map.area_counters[static_cast<std::size_t>(t.kit.cell(11, 11))] = {1, 1, 1, 1, 1, 0};
    const CitizenIndex c = t.citizen(3, 3, 30, 1);
    auto ctx = t.kit.context();
    LifeContext life = make_life_context(ctx, t.hooks);
    set_home(life, c, true, h, 0);
    // Five of the counters are set, and a block counts a quarter, so 5 / 4 gives 1 in whole
    // numbers. The call itself picks a cell and draws once, which has to be included in the count
    // at the end.
    EXPECT_EQ(home_quality(life, h), 1);  // five kinds, a quarter for a block
    t.rec(c).happiness = 0;
    // Two periods of 300 s are due, and 5 µs remain. Each moves the happiness by 0.5, from 0 to 1.
    // Each also asks for the home's quality again, so with the direct call above there are three
    // draws.
    t.rec(c).happiness_timer = 600 * kSecond + 5;
    happiness_periods(life, c);
    EXPECT_EQ(t.rec(c).happiness, 1.0f);
    EXPECT_EQ(t.rec(c).happiness_timer, 5);
    EXPECT_TRUE(drew(t.kit.rng(), 5489, 3));
}

}  // namespace
}  // namespace hm::game::people_test

namespace hm::game::people_test {
namespace {

// A life step on the one-citizen context against the same step on the
// context that flags every citizen: the same deaths (of hunger and cold only
// when idle), homes, notices and draws. Half the citizens are busy, some at
// the hunger or cold limit, some past their lifespan.
TEST(LifeStep, OneCitizenContextStepsLikeTheWholeTownContext) {
    // The two runs build the same town and differ only in how the context of each step is made.
    // The one-citizen context spares the work of flagging the whole town, and it may be used only
    // as long as the results are identical.
    const auto run = [](bool single) {
        LifeTown t(31);
        t.set(RuleKey::AgePerSecond, 0.5f);
        t.set(RuleKey::AdultAge, 16);
        t.set(RuleKey::MaxHunger, 100);
        t.set(RuleKey::MaxCold, 100);
        t.set(RuleKey::HungerPerHour, 3600);
        t.set(RuleKey::WarmthLimit, 10);
        t.set(RuleKey::ColdPerMonth, 300);
        t.set(RuleKey::Pregnancy, 50);
        for (std::int32_t i = 0; i < 3; ++i) t.home(4 + 4 * i, 20, true);
        // The starting values come from a generator of their own. Both runs thus get the same
        // citizens, and the town's generator is moved only by the rules under test.
        core::Mt19937 setup = core::rand_seed(8);
        for (std::int32_t i = 0; i < 48; ++i) {
            const CitizenIndex c = t.citizen(3 + i % 12, 3 + i / 12, 10.0f + static_cast<float>(core::rand_below(setup, 60)),
                                             static_cast<std::uint8_t>(i % 2));
            t.base(c).lifespan = 40.0f + static_cast<float>(core::rand_below(setup, 40));
            t.rec(c).hunger = static_cast<float>(core::rand_below(setup, 101));
            t.rec(c).cold = static_cast<float>(core::rand_below(setup, 101));
            t.rec(c).reproduction = static_cast<float>(core::rand_below(setup, 100));
            // An action level makes a citizen busy, so the odd ones are spared from hunger and
            // cold at their limits. Without busy citizens a context that flagged everybody as idle
            // would pass.
            if (i % 2 == 1 && c < t.town().agents.character_records.size())
                t.town().agents.character_records[c].actions.levels.emplace_back();
        }
        auto ctx = t.kit.context();
        for (int round = 0; round < 6; ++round) {
            // The size is read again in each turn because a birth adds a citizen to the list, and
            // the newborn gets its step in the same round.
            for (CitizenIndex c = 0; c < t.town().citizens.size(); ++c) {
                if (!t.town().citizens[c].alive) continue;
                // A new context for each citizen makes the flags reflect what earlier steps of the
                // round have changed. Both runs do this, so the age of a context cannot be the
                // cause of a difference.
                LifeContext life = single ? make_citizen_life_context(ctx, t.hooks, c) : make_life_context(ctx, t.hooks);
                // Four seconds add 2 years of age and 4 points each of hunger and, in a cold town,
                // of cold. Over six rounds hunger can rise by 24, which takes many idle citizens
                // to the limit of 100 at different times.
                update_citizen_life(life, c, 4 * kSecond);
            }
        }
        // The digest covers the town and its generator, so a single extra draw shows up even if
        // nobody's state differs. The three counts add little to the comparison but make a failure
        // easier to read.
        return std::tuple{testkit::town_digest(t.town(), t.kit.rng()), t.town().citizens.size(), t.town().dead.size(),
                          t.town().notices.citizens.size()};
    };
    const auto whole = run(false);
    const auto one = run(true);
    EXPECT_EQ(one, whole);
    // The rounds saw deaths of hunger and cold, so the flags were asked for.
    EXPECT_GT(std::get<2>(whole), 3u);
}

}  // namespace
}  // namespace hm::game::people_test
