// Blight on a test town: the infection checks in their months with their
// years drawn against a reference generator, kills, spreading to the same
// crop, healing, pastures, and the mended years of 0.
#include <gtest/gtest.h>

#include <random>

#include "hm/game/nature/blight/blight.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

// In microseconds, so a month is 300 s. context() turns months into seconds with the same 300, and
// the two must stay in step.
constexpr Micros kMonth = 300'000'000;

// All fields share one site template, so set_values changes the blight of every field in the town.
// Tests usually copy values, alter a few entries and hand the copy back before they place a field.
struct BlightTown {
    testkit::TownKit kit{24};
    std::uint64_t field_template = 0;
    std::uint64_t wheat = 0;
    std::uint64_t barley = 0;
    // Months count from 0, so 0 to 11 is the whole year and a test that sets no months is in
    // season. The periods and the duration are in months: a duration of 6.0 gives an infection of
    // 6 * kMonth.
    formats::DiseaseDescription values{.first_month = 0,
                                       .last_month = 11,
                                       .spread_years = 1.0f,      // normal years
                                       .spread_years_alt = 0.5f,  // repeat years
                                       .spread_interval = 1.0f,   // check period
                                       .second_interval = 1.0f,   // kill period
                                       .scatter_interval = 2.0f,  // spread period
                                       .onset_duration = 6.0f,    // duration
                                       .scatter_cells = 3};

    BlightTown() {
        wheat = crop("wheat");
        barley = crop("barley");
        SiteTemplate st;
        st.entity_template = kit.building("field", 3, 3);
        st.machine_kinds = {MachineKind::Workplace, MachineKind::Build};
        field_template = kit.add_site_template(std::move(st));
        // Has to come after add_site_template, because it writes into the template that
        // field_template names.
        set_values(values);
    }
    std::uint64_t crop(std::string_view key) {
        const std::uint64_t t = kit.natural(key);
        kit.town().templates[t].natural_values = formats::NaturalResourceDescription{};
        return t;
    }
    void set_values(const formats::DiseaseDescription& v) {
        values = v;
        kit.town().site_templates[field_template].disease = v;
    }
    // A field in service with a plant of the crop on each of its cells.
    EntityId field(std::int32_t x, std::int32_t y, std::optional<std::uint64_t> plants) {
        const EntityId f = kit.place_site(field_template, x, y);
        kit.put_in_state(f, 2);
        // blight() dereferences this state without a check, so it must be filled in before a test
        // asks for it.
        kit.town().sites.at(f).disease = BlightState{};
        if (plants)
            for (std::int32_t r = 0; r < 3; ++r)
                for (std::int32_t c = 0; c < 3; ++c) {
                    kit.place(*plants, x + c, y + r);
                    // The plant grows on the ground; the field stays the
                    // structure placed on the cell.
                    kit.town().town_map.occupancy[static_cast<std::size_t>(kit.cell(x + c, y + r))] = {1, f};
                }
        return f;
    }
    BlightState& blight(EntityId f) { return *kit.town().sites.at(f).disease; }
    TownContext context(float month = 3.5f) {
        TownContext ctx = kit.context();
        // The default of 3.5 gives 1050 s, the middle of month 3, well away from either edge of
        // the month.
        ctx.time_in_year = month * 300.0f;
        return ctx;
    }
    std::size_t living(EntityId f) {
        std::size_t n = 0;
        TownContext ctx = kit.context();
        // A killed plant can still be listed for its site while it is dying, so the length of the
        // list would count too many.
        for (const EntityId e : blight_site_entities(ctx, f)) n += kit.town().placed[e].dying == 0 ? 1 : 0;
        return n;
    }
};

// Has to match the game's own conversion bit for bit, as the test compares outcomes draw by draw.
// The range is 0 to 1 with 1 included: the cast rounds the largest draws, such as 4294967295, up
// to 2^32.
float reference_float(std::mt19937& mt) { return static_cast<float>(mt()) * 0x1p-32f; }

TEST(Blight, ChecksUseTheRepeatYearsWhereTheSameCropEndedBefore) {
    struct Case {
        const char* name;
        bool same_crop_ended;  // on one cell, else another crop ended on every cell
        float years;           // the years the chance takes
    };
    const Case cases[] = {{"the same crop ended there", true, 0.5f}, {"another crop ended there", false, 1.0f}};
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
            BlightTown t;
            const EntityId f = t.field(4, 4, t.wheat);
            t.blight(f).identity = {true, t.wheat};
            for (std::int32_t r = 4; r < 7; ++r)
                for (std::int32_t col = 4; col < 7; ++col)
                    t.kit.town().town_map.last_resource[static_cast<std::size_t>(t.kit.cell(col, r))] = {1, t.barley};
            // Cell (6, 6) is the last corner of the field at (4, 4). One cell out of nine is
            // enough for the repeat years to apply.
            if (c.same_crop_ended)
                t.kit.town().town_map.last_resource[static_cast<std::size_t>(t.kit.cell(6, 6))] = {1, t.wheat};
            // Seeded only after the town is built, so that draws made during the setup cannot put
            // the two generators out of step.
            t.kit.rng() = core::rand_seed(seed);
            std::mt19937 mt(seed);
            TownContext ctx = t.context();
            // Two and a half check periods: two checks.
            blight_pass(ctx, f, 5 * kMonth / 2);
            // The check period divided by the years in months: 1 / (0.5 * 12) is 1/6 for the
            // repeat years, and 1 / (1 * 12) is 1/12 for the normal ones.
            const float chance = 1.0f / (c.years * 12.0f / 1.0f);
            bool infected = false;
            // The draw stands to the left of || so that it happens even when the first check has
            // infected the site. Swapped, it would be skipped and the generators would part.
            for (int k = 0; k < 2; ++k) infected = chance > reference_float(mt) || infected;
            EXPECT_EQ(t.blight(f).infection > 0, infected);
            // Two periods are taken from two and a half, and the remaining half month carries over
            // to the next visit.
            EXPECT_EQ(t.blight(f).check_clock, kMonth / 2);
            EXPECT_EQ(t.kit.town().event_requests.empty(), !infected);
            // Equal next values show that the pass drew exactly twice, once per check.
            EXPECT_EQ(core::rand_next_u32(t.kit.rng()), mt());
        }
    }
}

TEST(Blight, ASiteThatGrewNothingYetAndHasANeverUsedCellTakesTheRepeatYears) {
    BlightTown t;
    formats::DiseaseDescription v = t.values;
    // The normal years would give a chance of 1 in 12000, so an infection after a single check
    // points to the repeat years.
    v.spread_years = 1000.0f;
    v.spread_years_alt = 1.0f / 12.0f;  // a chance of 1 per check
    t.set_values(v);
    const EntityId f = t.field(4, 4, t.wheat);
    TownContext ctx = t.context();
    blight_pass(ctx, f, kMonth + 1);
    // The full six months: the visit that infects the site takes nothing off the infection.
    EXPECT_EQ(t.blight(f).infection, 6 * kMonth);
}

TEST(Blight, NoCheckOutsideItsMonthsOrWithNewBlightStopped) {
    struct Case {
        const char* name;
        float month;
        std::uint32_t setting;
    };
    // Month 1.5 lies in month 1, before 2, and 9.5 in month 9, after 8. The last case is in
    // season, so only the setting can stop the check.
    const Case cases[] = {{"before the first month", 1.5f, 0},
                          {"after the last month", 9.5f, 0},
                          {"new blight stopped", 4.5f, kNoBlightBit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlightTown t;
        formats::DiseaseDescription v = t.values;
        v.first_month = 2;
        v.last_month = 8;
        t.set_values(v);
        const EntityId f = t.field(4, 4, t.wheat);
        TownContext ctx = t.context(c.month);
        ctx.fire_setting = c.setting;
        const core::Mt19937 before = t.kit.rng();
        blight_pass(ctx, f, 10 * kMonth);
        // The clock stands still as well. Ten months out of season must not pile up into ten
        // checks once the season opens.
        EXPECT_EQ(t.blight(f).check_clock, 0);
        EXPECT_EQ(t.kit.rng(), before);
    }
}

TEST(Blight, YearsOfZeroOrLessNeverInfect) {
    // Put into the chance formula, 0 years would divide by zero and make infection certain. Such
    // years must mean no infection, and no draw either.
    for (const float years : {0.0f, -1.0f}) {
        BlightTown t;
        formats::DiseaseDescription v = t.values;
        v.spread_years = years;
        v.spread_years_alt = years;
        t.set_values(v);
        const EntityId f = t.field(4, 4, t.wheat);
        TownContext ctx = t.context();
        const core::Mt19937 before = t.kit.rng();
        blight_pass(ctx, f, 10 * kMonth + 1);
        EXPECT_EQ(t.blight(f).infection, 0);
        EXPECT_EQ(t.kit.rng(), before);
    }
}

TEST(Blight, AnInfectionKillsAPlantPerKillPeriod) {
    BlightTown t;
    formats::DiseaseDescription v = t.values;
    // A spread period of 1000 months never comes due here, which leaves the kills as the only
    // thing under test.
    v.scatter_interval = 1000.0f;
    t.set_values(v);
    const EntityId f = t.field(4, 4, t.wheat);
    TownContext ctx = t.context();
    infect_site(ctx, f);
    ASSERT_EQ(t.blight(f).infection, 6 * kMonth);
    ASSERT_EQ(t.kit.town().event_requests,
              (std::vector<EventRequest>{{.kind = kBlightNotice, .severity = kBlightNoticeValue, .entity = f}}));
    // Three kill periods and a half: three kill attempts. A plant that is
    // dying already can be drawn again, so two or three die.
    blight_pass(ctx, f, 7 * kMonth / 2);
    EXPECT_GE(t.living(f), 6u);
    EXPECT_LE(t.living(f), 7u);
    // Three periods of the 3.5 months are used up and half a month stays on the clock. The
    // infection falls by the whole time, from 6 months to 2.5.
    EXPECT_EQ(t.blight(f).kill_clock, kMonth / 2);
    EXPECT_EQ(t.blight(f).infection, 5 * kMonth / 2);
    for (const EntityId e : blight_site_entities(ctx, f)) {
        const PlacedEntity& p = t.kit.town().placed[e];
        if (p.dying == 0) continue;
        EXPECT_EQ(p.growth_value, 0.0f);
        // at() throws for a missing entry, so a killed plant has to keep its mark with the value 0
        // rather than lose it.
        EXPECT_EQ(t.kit.town().natural_marks.at(e), 0);
        EXPECT_TRUE(t.kit.town().animating.contains(e));
    }
}

TEST(Blight, ItSpreadsToTheSameCropOnlyAndNeverToItself) {
    BlightTown t;
    formats::DiseaseDescription v = t.values;
    v.second_interval = 0.0f;  // nothing dies: the field never runs bare
    v.scatter_cells = 2;
    t.set_values(v);
    // Spreading reaches 2 cells from the centre (5, 5): the wheat field at
    // (7, 4) and the barley field at (4, 7) lie within reach.
    const EntityId f = t.field(4, 4, t.wheat);
    const EntityId wheat_next = t.field(7, 4, t.wheat);
    const EntityId barley_next = t.field(4, 7, t.barley);
    TownContext ctx = t.context();
    ctx.fire_setting = kNoBlightBit;  // no infection of their own
    int attempts = 0;
    // Where an attempt lands is random, so the test repeats until the wheat is hit. The limit of
    // 400 makes a failure end instead of looping forever.
    for (; attempts < 400 && t.blight(wheat_next).infection == 0; ++attempts) {
        // Each pass takes a little over two months off the infection, so without this refill it
        // would run out after three passes.
        t.blight(f).infection = 6 * kMonth;
        blight_pass(ctx, f, 2 * kMonth + 1);
        EXPECT_EQ(t.blight(barley_next).infection, 0);
    }
    EXPECT_GT(t.blight(wheat_next).infection, 0);
    // The first field's infection was written directly, not through infect_site, so the only
    // notice is the neighbour's.
    EXPECT_EQ(t.kit.town().event_requests.size(), 1u);
    EXPECT_EQ(t.kit.town().event_requests[0].entity, wheat_next);
}

TEST(Blight, FiftyFailedDrawsEndAKillAttemptAndAZeroKillPeriodKillsNothing) {
    {
        BlightTown t;
        const EntityId f = t.field(4, 4, t.wheat);
        TownContext ctx = t.context();
        infect_site(ctx, f);
        // Every plant is being cleared: no draw finds one.
        for (const EntityId e : blight_site_entities(ctx, f)) t.kit.town().clearing.entities.insert(e);
        core::Mt19937 expected = t.kit.rng();
        // Replays the failed draws with the same bound of nine plants. One month is too short for
        // the two-month spread period, so nothing else draws.
        for (int k = 0; k < kKillDraws; ++k) core::rand_below(expected, 9);
        blight_pass(ctx, f, kMonth + 1);
        EXPECT_EQ(t.living(f), 9u);
        EXPECT_EQ(t.blight(f).kill_clock, 1);
        EXPECT_EQ(t.kit.rng(), expected);
    }
    {
        BlightTown t;
        formats::DiseaseDescription v = t.values;
        // A period of 0 switches kills off; it does not mean a kill at every visit.
        v.second_interval = 0.0f;
        t.set_values(v);
        const EntityId f = t.field(4, 4, t.wheat);
        TownContext ctx = t.context();
        infect_site(ctx, f);
        const core::Mt19937 before = t.kit.rng();
        blight_pass(ctx, f, 5 * kMonth / 2);
        EXPECT_EQ(t.living(f), 9u);
        // Spreading still ran: one attempt, two draws.
        core::Mt19937 expected = before;
        // The bound 3 is scatter_cells. Two check periods have passed as well, yet no draw is
        // expected for them: a site that is already infected makes no checks.
        core::rand_tol(expected, 3);
        core::rand_tol(expected, 3);
        EXPECT_EQ(t.kit.rng(), expected);
    }
}

TEST(Blight, AnInfectionAtExactlyZeroHealsOnlyOnTheNextVisitWithoutANewIdentity) {
    BlightTown t;
    formats::DiseaseDescription v = t.values;
    // Kills and spreading lie far beyond the six months, so only the end of the infection is at
    // work.
    v.second_interval = 100.0f;
    v.scatter_interval = 100.0f;
    t.set_values(v);
    const EntityId f = t.field(4, 4, t.wheat);
    TownContext ctx = t.context();
    infect_site(ctx, f);
    blight_pass(ctx, f, 6 * kMonth);
    EXPECT_EQ(t.blight(f).infection, 0);
    EXPECT_EQ(t.blight(f).kill_clock, 6 * kMonth);  // not healed: the clocks ran on
    // Stops new checks, so that the next visit cannot infect the field again and hide the result.
    ctx.fire_setting = kNoBlightBit;
    blight_pass(ctx, f, kMonth);
    // The identity is written only when the infection runs below 0. Here it stopped at exactly 0,
    // so the field keeps an empty identity and its old clock.
    EXPECT_EQ(t.blight(f).identity, CropIdentity{});
    EXPECT_EQ(t.blight(f).kill_clock, 6 * kMonth);
    // Running past 0 heals, with the crop it grows as its identity.
    ctx.fire_setting = 0;
    infect_site(ctx, f);
    // One microsecond more than the six months takes the infection past 0.
    blight_pass(ctx, f, 6 * kMonth + 1);
    EXPECT_EQ(t.blight(f).infection, 0);
    EXPECT_EQ(t.blight(f).kill_clock, 0);
    EXPECT_EQ(t.blight(f).identity, (CropIdentity{true, t.wheat}));
}

TEST(Blight, ABareSiteIsNotInfectedAndAPastureLosesAnimals) {
    BlightTown t;
    const EntityId bare = t.field(4, 4, std::nullopt);
    TownContext ctx = t.context();
    infect_site(ctx, bare);
    EXPECT_EQ(t.blight(bare).infection, 0);
    EXPECT_TRUE(t.kit.town().event_requests.empty());

    const EntityId pen = t.field(12, 12, std::nullopt);
    // Makes the blight treat the site as a pasture, whose living things are its herd and not
    // plants on its cells.
    t.blight(pen).livestock = 1;
    const std::uint64_t sheep = t.kit.natural("sheep");
    PastureLivestock herd;
    herd.livestock_template = sheep;
    CharacterStore& store = t.kit.town().characters;
    for (std::int32_t k = 0; k < 2; ++k) {
        const EntityId a = t.kit.place(sheep, 12 + k, 12);
        Animal animal;
        // Ownership is recorded twice, in the animal and in the pasture's herd, and the two have
        // to agree.
        animal.owner = {LivestockOwnerKind::Pasture, pen};
        store.animals[a] = std::move(animal);
        herd.animals.push_back(a);
    }
    // The store receives a copy, so the herd must be complete by now.
    store.pasture_livestock[pen] = herd;
    EXPECT_EQ(site_crop_identity(ctx, pen), (CropIdentity{true, sheep}));
    infect_site(ctx, pen);
    ASSERT_GT(t.blight(pen).infection, 0);
    blight_pass(ctx, pen, kMonth + 1);
    // One kill period takes one animal, which leaves the herd and is entered among the removed.
    EXPECT_EQ(store.removed_animals.size(), 1u);
    EXPECT_EQ(store.pasture_livestock.at(pen).animals.size(), 1u);
}

}  // namespace
}  // namespace hm::game
