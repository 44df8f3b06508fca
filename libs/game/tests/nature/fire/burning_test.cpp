// Fire on a test town: ignition, the burning cells and the notice, spread
// attempts drawn against a reference generator, the fighters' doses, fires
// that start by themselves, the fire grid and its search, and the wells.
#include <gtest/gtest.h>

#include <random>

#include "../../layout/callbacks/building_fakes.hpp"
#include "hm/game/nature/fire/fire.hpp"

namespace hm::game {
namespace {

constexpr Micros kSecond = 1'000'000;

struct FireTown : test::BuildingTown {
    FireValues values{.burn_seconds = 0,
                      .burn_periods = 100,  // 30,000 s
                      .spread_period = 10,  // first attempt after 10 s, then every 3,000 s
                      .spread_chance = 1,
                      .margin = 1,
                      .steps = 4,
                      .ignition_years = 0,
                      .ignition_factor = 0};
    std::uint64_t house_template = 0;

    FireTown() {
        house_template = site_template({MachineKind::Workplace, MachineKind::Build, MachineKind::Destroy});
        st(house_template).demolition_tag = 0;
        set_values(values);
    }
    void set_values(const FireValues& v) {
        values = v;
        st(house_template).fire = fire_description(v);
    }
    // A built house in service, able to burn.
    EntityId house(std::int32_t x, std::int32_t y) {
        const EntityId e = kit.place_site(house_template, x, y);
        site(e).build_progress = 1;
        kit.town().placed[e].stage = 1;
        put_in_state(e, 2);
        site(e).fire = FireState{};
        return e;
    }
    FireState& fire(EntityId e) { return *site(e).fire; }
    std::uint8_t count_at(std::int32_t x, std::int32_t y) {
        const auto& c = kit.town().fire_fighting.burning_counts;
        const auto i = static_cast<std::size_t>(kit.cell(x, y));
        return i < c.size() ? c[i] : 0;
    }
};

TEST(Fire, IgnitionMarksTheCellsQueuesOneNoticeAndTheFireBurnsOut) {
    FireTown t;
    const EntityId a = t.house(4, 4);
    const EntityId b = t.house(6, 4);  // its margin meets a's
    TownContext ctx = t.kit.context();
    ASSERT_TRUE(ignite_site(ctx, t.jobs(), a));
    EXPECT_EQ(t.fire(a).burn_left, 30'000 * kSecond);
    EXPECT_EQ(t.fire(a).spread_timer, 10 * kSecond);
    EXPECT_EQ(t.kit.town().fire_fighting.fire_count, 1);
    // The 2 × 2 house widened by 1: columns and rows 3 to 6.
    EXPECT_EQ(t.count_at(3, 3), 1);
    EXPECT_EQ(t.count_at(6, 6), 1);
    EXPECT_EQ(t.count_at(7, 4), 0);
    ASSERT_TRUE(ignite_site(ctx, t.jobs(), b));
    EXPECT_EQ(t.count_at(5, 5), 2);
    EXPECT_EQ(t.count_at(7, 4), 1);
    // The first fire of the town is told, the second is not.
    EXPECT_EQ(t.kit.town().event_requests,
              (std::vector<EventRequest>{{.kind = kFireNotice, .severity = kFireNoticeValue, .entity = a}}));
    EXPECT_TRUE(site_on_fire(ctx, a));
    // Both are in the grid's fire slots.
    const auto& fires = t.kit.town().fire_fighting.fires;
    ASSERT_EQ(fires.size(), 2u);
    EXPECT_EQ(fires[0], (FireSlot{true, a}));

    // Left alone, a burns out at its burn time: its cells and slot go, the
    // building is a ruin.
    t.fire(a).spread_timer = 1'000'000 * kSecond;
    update_fire(ctx, t.jobs(), a, 30'000 * kSecond);
    EXPECT_EQ(t.fire(a).burn_left, 0);
    EXPECT_EQ(t.kit.town().fire_fighting.fire_count, 1);
    EXPECT_EQ(t.count_at(3, 3), 0);
    EXPECT_EQ(t.count_at(5, 5), 1);
    EXPECT_EQ(fires[0].in_use, false);
    EXPECT_EQ(t.site(a).machine.state, 7);
    // A ruin does not catch fire again.
    EXPECT_FALSE(ignite_site(ctx, t.jobs(), a));
}

TEST(Fire, SitesThatCannotBurn) {
    FireTown t;
    const EntityId collapsing = t.house(4, 4);
    t.put_in_state(collapsing, 6);
    const std::uint64_t plain = t.site_template({MachineKind::Workplace, MachineKind::Build, MachineKind::Destroy});
    const EntityId no_fire = t.kit.place_site(plain, 10, 10);
    TownContext ctx = t.kit.context();
    EXPECT_FALSE(ignite_site(ctx, t.jobs(), collapsing));
    EXPECT_FALSE(ignite_site(ctx, t.jobs(), no_fire));
    EXPECT_FALSE(ignite_site(ctx, t.jobs(), 999));
    EXPECT_EQ(t.kit.town().fire_fighting.fire_count, 0);
    EXPECT_TRUE(t.kit.town().event_requests.empty());
}

// The cell of one spread attempt of a house at (x, y) of size 2 × 2 on the
// 24-cell map, drawn from a reference generator.
std::pair<std::int32_t, std::int32_t> reference_attempt(std::mt19937& mt, std::int32_t x, std::int32_t y) {
    const std::int32_t c0 = std::max(x - 2, 0), c1 = std::min(23, x + 2 + 2 - 1);
    const std::int32_t r0 = y - 2, r1 = std::min(23, y + 2 + 2 - 1);
    const auto column = c0 + static_cast<std::int32_t>(mt() % static_cast<std::uint32_t>(c1 - c0 + 1));
    const auto row = r0 + static_cast<std::int32_t>(mt() % static_cast<std::uint32_t>(r1 - r0 + 1));
    return {column, row};
}

TEST(Fire, OneLongStepMakesSeveralSpreadAttemptsAndAnEmptyCellDrawsNoChance) {
    FireTown t;
    const EntityId a = t.house(10, 10);
    TownContext ctx = t.kit.context();
    ASSERT_TRUE(ignite_site(ctx, t.jobs(), a));
    // A seed whose three attempts all miss the house's own cells (a draw
    // there would find a building and draw its chance too).
    std::uint32_t seed = 1;
    for (;; ++seed) {
        std::mt19937 mt(seed);
        bool misses = true;
        for (int k = 0; k < 3; ++k) {
            const auto [x, y] = reference_attempt(mt, 10, 10);
            misses = misses && !(x >= 10 && x <= 11 && y >= 10 && y <= 11);
        }
        if (misses) break;
    }
    t.kit.rng() = core::rand_seed(seed);
    std::mt19937 mt(seed);
    // 10 s, then 6,500 s more: the timer is at -6,500 s and takes three
    // periods of 3,000 s to come above 0, one attempt each, none of which
    // meets a building.
    update_fire(ctx, t.jobs(), a, 6'510 * kSecond);
    EXPECT_EQ(t.fire(a).spread_timer, 2'500 * kSecond);
    for (int k = 0; k < 3; ++k) reference_attempt(mt, 10, 10);
    EXPECT_EQ(core::rand_next_u32(t.kit.rng()), mt());  // six draws, no more
}

TEST(Fire, ASpreadAttemptAtANeighbourDrawsItsChance) {
    struct Case {
        const char* name;
        bool halved;
        std::int32_t doses;  // since the last attempt; the neighbour's steps are 4, so 1 halves
        float chance;
    };
    const Case cases[] = {
        {"full chance", false, 0, 1.0f},
        {"damped by the weather", true, 0, 0.6f},
        {"damped by the fighters", false, 1, 0.6f},
        {"damped twice", true, 1, 0.9f},
        {"no chance", false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FireTown t;
        FireValues v = t.values;
        v.spread_chance = c.chance;
        t.set_values(v);
        const EntityId a = t.house(10, 10);
        const EntityId b = t.house(12, 10);
        TownContext ctx = t.kit.context();
        ctx.fire_halved = c.halved;
        ASSERT_TRUE(ignite_site(ctx, t.jobs(), a));
        t.fire(a).doses = c.doses;
        // A seed whose first attempt falls on the neighbour.
        std::uint32_t seed = 1;
        for (;; ++seed) {
            std::mt19937 mt(seed);
            const auto [x, y] = reference_attempt(mt, 10, 10);
            if (x >= 12 && x <= 13 && y >= 10 && y <= 11) break;
        }
        std::mt19937 mt(seed);
        reference_attempt(mt, 10, 10);
        const float draw = static_cast<float>(mt()) * 0x1p-32f;
        float chance = c.chance;
        if (c.halved) chance *= 0.5f;
        if (c.doses > 0) chance *= 0.5f;
        t.kit.rng() = core::rand_seed(seed);
        update_fire(ctx, t.jobs(), a, 10 * kSecond);
        EXPECT_EQ(t.fire(b).burn_left != 0, chance > draw);
        EXPECT_EQ(t.fire(a).doses_at_spread, c.doses);
        EXPECT_EQ(core::rand_next_u32(t.kit.rng()), mt());
    }
}

TEST(Fire, ASpreadPeriodOfZeroOrLessNeverSpreads) {
    for (const float period : {0.0f, -5.0f}) {
        FireTown t;
        FireValues v = t.values;
        v.spread_period = period;
        t.set_values(v);
        const EntityId a = t.house(10, 10);
        TownContext ctx = t.kit.context();
        ASSERT_TRUE(ignite_site(ctx, t.jobs(), a));
        const core::Mt19937 before = t.kit.rng();
        update_fire(ctx, t.jobs(), a, 100 * kSecond);
        EXPECT_EQ(t.kit.rng(), before);
        EXPECT_NE(t.fire(a).burn_left, 0);
    }
}

TEST(Fire, DosesPutTheFireOutAtTheLastStepAndALateDoseChangesNothing) {
    FireTown t;
    const EntityId a = t.house(4, 4);
    TownContext ctx = t.kit.context();
    ASSERT_TRUE(ignite_site(ctx, t.jobs(), a));
    // One dose takes 10 × 300 / 4 = 750 s off the burn time.
    extinguish_step(ctx, t.jobs(), a, true);
    EXPECT_EQ(t.fire(a).doses, 0);
    for (std::int32_t dose = 1; dose <= 3; ++dose) {
        extinguish_step(ctx, t.jobs(), a, false);
        EXPECT_EQ(t.fire(a).doses, dose);
        EXPECT_EQ(t.fire(a).burn_left, (30'000 - 750 * dose) * kSecond);
    }
    extinguish_step(ctx, t.jobs(), a, false);
    EXPECT_EQ(t.fire(a).burn_left, 0);
    EXPECT_EQ(t.kit.town().fire_fighting.fire_count, 0);
    EXPECT_EQ(t.count_at(4, 4), 0);
    EXPECT_EQ(t.site(a).machine.state, 7);
    // Another fighter's water arrives after the fire went out.
    const FireFighting grid = t.kit.town().fire_fighting;
    extinguish_step(ctx, t.jobs(), a, false);
    EXPECT_EQ(t.kit.town().fire_fighting, grid);
    EXPECT_EQ(t.fire(a).doses, 4);
}

TEST(Fire, ABuildingCatchesFireByItself) {
    struct Case {
        const char* name;
        float years, factor;
        std::uint32_t setting;
        bool draws;
    };
    // Mean time between fires: factor × years × 12 × 300 s = 3,600 s; a
    // check after 1,800 s fires when the draw is below 0.5.
    const Case cases[] = {
        {"a check", 1.0f, 1.0f, 0, true},
        {"fires stopped by the setting", 1.0f, 1.0f, kNoIgnitionBit, false},
        {"no factor", 1.0f, 0.0f, 0, false},
        {"years of 0", 0.0f, 1.0f, 0, false},
        {"negative years", -1.0f, 1.0f, 0, false},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
            FireTown t;
            FireValues v = t.values;
            v.ignition_years = c.years;
            v.ignition_factor = c.factor;
            t.set_values(v);
            const EntityId a = t.house(4, 4);
            TownContext ctx = t.kit.context();
            ctx.fire_setting = c.setting;
            t.kit.rng() = core::rand_seed(seed);
            std::mt19937 mt(seed);
            update_fire(ctx, t.jobs(), a, 1'800 * kSecond);
            const bool expected = c.draws && static_cast<float>(mt()) * 0x1p-32f < 0.5f;
            if (!c.draws) mt.seed(seed);
            EXPECT_EQ(t.fire(a).burn_left != 0, expected);
            EXPECT_EQ(t.fire(a).since_check, 0);
            EXPECT_EQ(core::rand_next_u32(t.kit.rng()), mt());
        }
    }
}

TEST(FireGrid, WaterPointsSquaresAndSlots) {
    // A 24-cell map: 3 × 3 squares; a lake cell at (9, 9) makes its eight
    // flat neighbours water points, each with the lake as its water.
    FireTown t;
    Town& town = t.kit.town();
    town.town_map.cell_types[static_cast<std::size_t>(t.kit.cell(9, 9))] = kKindShallow;
    town.town_map.cell_types[static_cast<std::size_t>(t.kit.cell(20, 20))] = kKindDeep;
    ensure_fire_grid(town);
    const FireFighting& g = town.fire_fighting;
    EXPECT_EQ(g.squares_per_row, 3);
    ASSERT_EQ(g.water_points.size(), 16u);
    EXPECT_EQ(g.water_points[0], std::pair(t.kit.cell(8, 8), t.kit.cell(9, 9)));
    // (8, 8) lies in square (1, 1); (10, 10) too; the points of the deep
    // cell in square (2, 2).
    EXPECT_EQ(g.squares[4].size(), 8u);
    EXPECT_EQ(g.squares[8].size(), 8u);
    FireFighting grid = g;
    fire_grid_add(grid, 40, 17, 3);
    fire_grid_add(grid, 41, 1, 1);
    EXPECT_EQ(grid.squares[2], std::vector<std::int32_t>{~0});
    fire_grid_remove(grid, 40, 17, 3);
    fire_grid_remove(grid, 40, 17, 3);  // nothing the second time
    EXPECT_TRUE(grid.squares[2].empty());
    fire_grid_add(grid, 42, 17, 3);  // the freed slot is reused
    EXPECT_EQ(grid.fires[0], (FireSlot{true, 42}));
    EXPECT_EQ(grid.fires.size(), 2u);
}

TEST(FireGrid, AMapNarrowerThanASquareKeepsItsPointsUnindexed) {
    testkit::TownKit kit{6};
    Town& town = kit.town();
    town.town_map.cell_types[static_cast<std::size_t>(kit.cell(3, 3))] = kKindShallow;
    ensure_fire_grid(town);
    EXPECT_EQ(town.fire_fighting.squares_per_row, 0);
    EXPECT_TRUE(town.fire_fighting.squares.empty());
    EXPECT_EQ(town.fire_fighting.water_points.size(), 8u);
    fire_grid_add(town.fire_fighting, 3, 1, 1);
    EXPECT_EQ(town.fire_fighting.fires.size(), 1u);
}

TEST(FireGrid, TheSearchFindsTheNearestBurningBuilding) {
    FireTown t;
    const EntityId near = t.house(12, 4);
    const EntityId far = t.house(12, 14);
    TownContext ctx = t.kit.context();
    ASSERT_TRUE(ignite_site(ctx, t.jobs(), far));
    ASSERT_TRUE(ignite_site(ctx, t.jobs(), near));
    // A fighter at (12, 9); both buildings' origin cells lie in square
    // column 1: rows 0 (near) and 1 (far).
    const std::int32_t from = t.kit.cell(12, 9);
    const auto search = [&](std::int32_t square, std::int32_t range) {
        std::int32_t best = range;
        FireTarget find;
        scan_fire_square(ctx, square, 0, 0, from, best, find);
        return std::pair(find, best);
    };
    const auto [f1, c1] = search(1, 1000);
    EXPECT_EQ(f1.kind, FireTarget::Kind::Entity);
    EXPECT_EQ(f1.entity, near);
    EXPECT_EQ(f1.entity_flag, 1);
    EXPECT_LT(c1, 1000);
    // A range at or below the cost finds nothing; so does a range of 0.
    EXPECT_EQ(search(1, c1).first.kind, FireTarget::Kind::None);
    EXPECT_EQ(search(1, 0).first.kind, FireTarget::Kind::None);
    // A square too far for the range is passed over; a range whose square
    // overflows 32 bits still reaches a square 10,000 squares away.
    std::int32_t best = 1000;
    FireTarget find;
    scan_fire_square(ctx, 1, 200, 0, from, best, find);
    EXPECT_EQ(find.kind, FireTarget::Kind::None);
    best = 100'000;
    scan_fire_square(ctx, 1, 10'000, 0, from, best, find);
    EXPECT_EQ(find.entity, near);
    // The near fire put out: its freed slot yields nothing.
    t.fire(near).burn_left = 1;
    update_fire(ctx, t.jobs(), near, 1);
    EXPECT_EQ(search(1, 1000).first.kind, FireTarget::Kind::None);
    EXPECT_EQ(search(4, 1000).first.entity, far);
}

TEST(FireGrid, WellsComeIntoServiceWithAFireFightingJob) {
    FireTown t;
    const std::uint64_t well_template = t.site_template({MachineKind::Workplace, MachineKind::Well}, 1, 1);
    const EntityId well = t.kit.place_site(well_template, 9, 17);
    TownContext ctx = t.kit.context();
    set_well_active(ctx, t.jobs(), well, true);
    const FireFighting& g = t.kit.town().fire_fighting;
    EXPECT_EQ(g.wells[2 * 3 + 1], std::vector<std::int32_t>{t.kit.cell(9, 17)});
    const Job* job = t.job_of(well);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(std::holds_alternative<job::FireWork>(job->kind));
    EXPECT_EQ(job->profession, t.laborer);
    // A fire puts the well's job first.
    const EntityId house = t.house(4, 4);
    ASSERT_TRUE(ignite_site(ctx, t.jobs(), house));
    EXPECT_EQ(t.jobs().priorities.begin()->second, t.site(well).job);
    set_well_active(ctx, t.jobs(), well, false);
    EXPECT_TRUE(g.wells[2 * 3 + 1].empty());
    EXPECT_EQ(t.job_of(well), nullptr);
}

}  // namespace
}  // namespace hm::game
