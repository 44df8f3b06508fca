// Immigration on a small test town: a wave walking in with every draw
// counted against std::mt19937, the countdown's month and time tests, the
// readiness test, the spawn cell search and the site actions.
#include <gtest/gtest.h>

#include <random>

#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/people/immigration/immigration.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Runs immigration on a small town whose hall carries the immigration settings and its own running
// state. The site actions draw a countdown, run it down within the wave months, send a wave and
// list the hall when people arrive. A wave picks a point near the border, decides its size from
// population and empty families, then places nomads that walk to the hall. Many checks replay the
// draws on a second generator with the same seed, so the order and number of draws are part of
// what is tested. Any draw added, dropped or moved shifts every later value.
struct ImmigrationTown {
    TownKit kit;
    std::uint64_t immigrant = 0;
    std::uint64_t hall_template = 0;
    std::uint64_t hall_site_template = 0;
    EntityId hall = 0;

    // The settings are taken by value because the immigrant template's id is known only once the
    // kit has added it. The site template must be complete before the hall is placed from it.
    explicit ImmigrationTown(std::int32_t width = 16, ImmigrationSettings s = {}) : kit(width) {
        EntityTemplate nomad;
        nomad.key = "nomad";
        nomad.has_model = true;
        nomad.character_values = {0.4f};
        immigrant = kit.add_template(nomad);
        hall_template = kit.building("hall", 2, 2);
        kit.town().templates[hall_template].arrival_points = {{0.5f, 0.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}};
        s.immigrant_template = immigrant;
        SiteTemplate st;
        st.entity_template = hall_template;
        st.machine_kinds = {MachineKind::Immigration};
        st.immigration = s;
        hall_site_template = kit.add_site_template(st);
        hall = kit.place_site(hall_site_template, 7, 7);
        town().sites.at(hall).immigration = ImmigrationPart{};
        // Both shared characters play a set, so nomads walk.
        town().characters.animation_sets["male"] = AnimationSet{.name = "male"};
        town().characters.animation_sets["female"] = AnimationSet{.name = "female"};
    }
    Town& town() { return kit.town(); }
    // Valid only while the hall's site holds an immigration part, which the constructor puts
    // there; reading an empty optional would be undefined.
    ImmigrationPart& part() { return *town().sites.at(hall).immigration; }
    // Puts the hall's machine straight into a state without running the steps that lead there.
    // Kind, state and position must agree, so the position is looked up from the two set before
    // it, and -1 leaves no change pending.
    void set_state(SiteState state) {
        StateMachine& m = town().sites.at(hall).machine;
        m.kinds = {MachineKind::Immigration};
        m.index = 0;
        m.state = state_id(state);
        m.state_index = machine_state_position(m.kinds[0], m.state);
        m.pending = -1;
    }
};

// Mirrors a whole-number draw from -a to a. For a = 1 the remainder is 0, 1 or 2; with 0 the
// unsigned subtraction wraps round and the cast turns it into -1.
std::int32_t tol(std::mt19937& g, std::int32_t a) {
    return static_cast<std::int32_t>(g() % (static_cast<std::uint32_t>(a) * 2u + 1u) - static_cast<std::uint32_t>(a));
}
// The result can reach 1 itself, since the largest draws round up to 2^32 when turned into a
// float.
float unit(std::mt19937& g) { return static_cast<float>(g()) * 0x1p-32f; }
// Runs downwards: a draw of 0 gives 1, and the largest draws give -1.
float unit_tol(std::mt19937& g) { return static_cast<float>(g()) * -0x1p-32f * 2.0f + 1.0f; }

// Each random value is drawn in its own statement, because the order in which C++ evaluates
// function arguments is not fixed and would make the replay unreliable.
TEST(Immigration, AWaveWalksInWithCountedDraws) {
    // Equal bounds make the factor 1 whatever is drawn, yet the draw still happens and has to be
    // replayed below.
    ImmigrationTown t(16, {.wave_low = 1.0f, .wave_high = 1.0f, .border_margin = 1});
    for (int i = 0; i < 3; ++i) t.kit.add_citizen(2 + i, 2);  // population 3
    const std::uint64_t house = t.kit.residence("house", 1, 1, 3);
    const EntityId home = t.kit.place_site(house, 1, 12);
    ResidenceRecord r = new_residence_record(*t.town().site_templates[house].residence, 0);
    r.families = {{0}, {}, {}};  // two free families
    t.town().building_records[home] = r;
    t.town().professions.residences.push_back(home);
    const std::size_t placed_before = t.town().placed.size();

    TownContext ctx = t.kit.context();
    run_immigration(ctx, t.hall, false);

    // 5489 is the default seed of std::mt19937, and the replay matches only if the kit's generator
    // starts from it too.
    std::mt19937 g(5489);
    // The side decides which coordinate is fixed: 0 and 1 fix x at 1 or 14, 2 and 3 fix z at 1 or
    // 14, with 14 = 16 - 1 - 1 from width and margin. The other coordinate is the draw u.
    const std::uint32_t side = g() % 4;
    const auto u = static_cast<std::int32_t>(g() % 16);
    const std::int32_t x0 = side == 0 ? 1 : side == 1 ? 14 : u;
    const std::int32_t z0 = side == 2 ? 1 : side == 3 ? 14 : u;
    const std::int32_t sx = std::clamp(x0 + tol(g, 1), 0, 15);
    const std::int32_t sz = std::clamp(z0 + tol(g, 1), 0, 15);
    (void)sx, (void)sz;  // the wave's spawn point lies on flat ground: the first try holds
    const float f = unit(g);
    // Two empty families allow up to twice their number, 4, so the extra is 0 to 3 and the wave
    // counts 3 to 6 people.
    const auto extra = static_cast<std::int32_t>(g() % 4);
    const std::int32_t size = std::max(static_cast<std::int32_t>(3.0f * ((1.0f - 1.0f) * f + 1.0f)) + extra, 2);

    const PlacedEntity hall = t.town().placed[t.hall];
    ASSERT_EQ(t.part().newcomers.size(), static_cast<std::size_t>(size));
    ASSERT_EQ(t.town().placed.size(), placed_before + static_cast<std::size_t>(size));
    // Each newcomer takes its draws in this order: cell x, cell z, arrival point, variant, yaw,
    // speed. One newcomer's draws are complete before the next begins.
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t cx = std::clamp(x0 + tol(g, 1), 0, 15);
        const std::int32_t cz = std::clamp(z0 + tol(g, 1), 0, 15);
        const std::uint32_t j = g() % 2;
        const std::uint64_t variant = g() % 2;
        const float yaw = unit_tol(g) * 180.0f;
        const float speed = 1.0f + 0.1f * unit_tol(g);

        const EntityId id = t.part().newcomers[static_cast<std::size_t>(i)];
        // Newcomers are appended to the placed list, so their ids follow on from its old size in
        // the order of the wave.
        EXPECT_EQ(id, placed_before + static_cast<std::size_t>(i));
        const PlacedEntity& p = t.town().placed[id];
        EXPECT_EQ(p.template_index, t.immigrant);
        EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(cx, cz)) << i;
        EXPECT_EQ(p.variant, variant) << i;
        EXPECT_EQ(p.yaw, yaw) << i;
        const NomadRecord& nomad = t.town().characters.nomads.at(id);
        EXPECT_EQ(nomad.town_hall, t.hall);
        EXPECT_EQ(nomad.state, 0);
        EXPECT_EQ(nomad.from, t.kit.centre_of(cx, cz)) << i;
        const Vec3 point = t.town().templates[t.hall_template].arrival_points[j];
        // The chosen arrival point is an offset from the hall's position; here its x and y are
        // added.
        EXPECT_EQ(nomad.to, (Vec3{hall.position.x + point.x, hall.position.y + point.y, hall.position.z})) << i;
        ASSERT_EQ(nomad.character.actions.levels.size(), 1u);
        // Getting the unique pointer throws if the first action is of another type, which fails
        // the test.
        const auto& walk = *std::get<std::unique_ptr<action::MoveTo>>(nomad.character.actions.levels[0][0].action);
        EXPECT_EQ(walk.target, nomad.to);
        EXPECT_EQ(walk.speed_factor, speed) << i;
        // The link must hold both ways: the nomad knows its slot, and the slot names the nomad's
        // kind and id.
        const auto& slot = t.town().characters.tree.slots.at(static_cast<std::size_t>(nomad.character.tree_slot));
        EXPECT_EQ(slot.kind, CharacterKind::Nomad);
        EXPECT_EQ(slot.id, id);
    }
    EXPECT_EQ(core::rand_next_u32(t.kit.rng()), g());  // nothing more was drawn
    EXPECT_TRUE(t.town().town_changed);

    // Code 81 (not forced) waits while any nomad of the wave is listed; code
    // 80 (forced) starts the list anew.
    SiteActionTable table;
    add_immigration_site_actions(table);
    // A copy, since the forced wave below replaces the list it is compared with.
    const std::vector<EntityId> listed = t.part().newcomers;
    EXPECT_TRUE(table.at(SiteAction::ImmigrationWave)(ctx, t.town().jobs, t.hall, 81));
    EXPECT_EQ(t.part().newcomers, listed);
    t.part().value_50 = 7;
    EXPECT_TRUE(table.at(SiteAction::ImmigrationForcedWave)(ctx, t.town().jobs, t.hall, 80));
    EXPECT_GE(t.part().newcomers.size(), 2u);
    // Ids grow with every placing, so a first id beyond the last old one shows that none of the
    // earlier nomads was kept in the list.
    EXPECT_GT(t.part().newcomers.front(), listed.back());
    EXPECT_EQ(t.part().value_50, 0u);
}

// A wave factor far beyond any town's size brings no more newcomers than the
// town has people plus twice its empty families (never fewer than two).
TEST(Immigration, AHugeWaveFactorIsBoundByWhatTheTownCanTake) {
    struct Case {
        std::int32_t population;
        bool free_families;
        float factor;
        std::size_t wave;
    };
    // 3 people and two empty families give a bound of 3 + 4 = 7. In the second row 3 * 3e38
    // exceeds the float range and becomes infinity. Converting such values to a 32-bit integer is
    // undefined, so the bound has to apply before the conversion. In the last row the bound of 1
    // gives way to the minimum of 2.
    const Case cases[] = {
        {3, true, 1e30f, 3 + 2 * 2},
        {3, false, 3e38f, 3},
        {0, false, 1e30f, 2},
        {1, false, 1e30f, 2},
    };
    for (const Case& k : cases) {
        ImmigrationTown t(16, {.wave_low = k.factor, .wave_high = k.factor, .border_margin = 1});
        for (std::int32_t i = 0; i < k.population; ++i) t.kit.add_citizen(2 + i, 2);
        if (k.free_families) {
            const std::uint64_t house = t.kit.residence("house", 1, 1, 3);
            const EntityId home = t.kit.place_site(house, 1, 12);
            ResidenceRecord r = new_residence_record(*t.town().site_templates[house].residence, 0);
            r.families = {{0}, {}, {}};
            t.town().building_records[home] = r;
            t.town().professions.residences.push_back(home);
        }
        TownContext ctx = t.kit.context();
        run_immigration(ctx, t.hall, false);
        EXPECT_EQ(t.part().newcomers.size(), k.wave) << "population " << k.population;
    }
}

// With nobody in town the size works out as 0 and is raised to 2. With no arrival points a
// remainder by their number would divide by zero, so the nomads head for the hall's own position.
TEST(Immigration, AnEmptyTownStillSendsTwoToTheHallWithoutArrivalPoints) {
    ImmigrationTown t(16, {.wave_low = 1.0f, .wave_high = 1.0f, .border_margin = 2});
    t.town().templates[t.hall_template].arrival_points.clear();
    TownContext ctx = t.kit.context();
    run_immigration(ctx, t.hall, false);
    ASSERT_EQ(t.part().newcomers.size(), 2u);
    for (const EntityId id : t.part().newcomers)
        EXPECT_EQ(t.town().characters.nomads.at(id).to, t.town().placed[t.hall].position);
}

TEST(Immigration, NoSpawnCellNoWave) {
    ImmigrationTown t(16, {.wave_low = 1.0f, .wave_high = 1.0f, .border_margin = 1});
    t.kit.paint(0, 0, 15, 15, kKindShallow);  // water everywhere: no cell of the spawn kinds
    TownContext ctx = t.kit.context();
    // The search gives up after a fixed number of tries and reports it through the found flag, so
    // a map without suitable ground cannot hang the game.
    const SpawnCell none = find_spawn_cell(ctx, 1, 0, 0, 0);
    EXPECT_FALSE(none.found);
    run_immigration(ctx, t.hall, false);
    EXPECT_TRUE(t.part().newcomers.empty());
    // 50 tries of two draws, then 10 spawn points of two draws and 50 tries each.
    std::mt19937 g(5489);
    // Two draws pick each spawn point and a hundred go into its tries, so 100 + 10 * 102 = 1120 in
    // all. No draw for the wave's size follows a failed search.
    g.discard(100 + 10 * (2 + 100));
    EXPECT_EQ(core::rand_next_u32(t.kit.rng()), g());
}

TEST(Immigration, SpawnCellsMustReachTheTarget) {
    TownKit kit = TownKit::large();  // a river parts the west from the east
    TownContext ctx = kit.context();
    const std::int32_t west = kit.cell(10, 10);
    const std::int32_t east = kit.cell(40, 10);
    const std::int32_t river = kit.cell(30, 10);
    std::mt19937 g(5489);
    // This must be the first search on the fresh kit, as the replay starts at the first number.
    // The arguments are the reach, the centre x and z, and the target cell.
    const SpawnCell near = find_spawn_cell(ctx, 3, 10, 10, west);
    EXPECT_TRUE(near.found);
    const std::int32_t dx = tol(g, 3);
    const std::int32_t dz = tol(g, 3);
    EXPECT_EQ(near.cell, kit.cell(10 + dx, 10 + dz));
    // The ground round (10, 10) is the same as before, so the failure comes from the target across
    // the river.
    EXPECT_FALSE(find_spawn_cell(ctx, 3, 10, 10, east).found);
    EXPECT_TRUE(find_spawn_cell(ctx, 3, 10, 10, river).found);  // water has no region: always connected
}

// A month lasts 300 units of the year's time: 400 falls in month 1, 700 in month 2, and 3600 gives
// 12, which wraps to 0.
TEST(Immigration, CountdownByMonthAndTime) {
    struct Case {
        const char* name;
        float time_in_year;
        Micros left;
        std::int32_t minimum_population;
        std::int8_t pending;
    };
    // Wave months 0 .. 1; the countdown runs down by 10 µs.
    const Case cases[] = {
        {"time out in month 1: a wave", 400.0f, 10, 0, 16},
        {"exactly 0 left goes on", 0.0f, 10, 0, 16},
        {"1 µs left holds", 0.0f, 11, 0, -1},
        {"month 12 counts as month 0", 3600.0f, 10, 0, 16},
        {"month 2 is past the wave months", 700.0f, 10, 0, -1},
        {"time out, too few people: back to idle", 0.0f, 10, 1, 2},
    };
    for (const Case& c : cases) {
        ImmigrationTown t(16, {.first_month = 0, .last_month = 1, .minimum_population = c.minimum_population});
        // The tick changes the machine's pending state, so the machine has to stand in the
        // counting state first.
        t.set_state(SiteState::ImmigrationCounting);
        t.part().time_48 = c.left;
        TownContext ctx = t.kit.context({.time_in_year = c.time_in_year});
        ctx.elapsed = 10;
        SiteActionTable table;
        add_immigration_site_actions(table);
        EXPECT_TRUE(table.at(SiteAction::ImmigrationTick)(ctx, t.town().jobs, t.hall, 79)) << c.name;
        // The time runs down in every case, also outside the wave months and when too few people
        // live there; only the pending change differs.
        EXPECT_EQ(t.part().time_48, c.left - 10) << c.name;
        EXPECT_EQ(t.town().sites.at(t.hall).machine.pending, c.pending) << c.name;
    }
}

// Population and buildings must both pass. A required building counts only while its entity is
// alive and its site's flag byte is 0.
TEST(Immigration, ReadyWithPopulationAndEveryRequiredBuilding) {
    struct Case {
        const char* name;
        std::int32_t minimum_population;
        bool well_standing;
        std::uint8_t well_flag;
        bool ready;
    };
    const Case cases[] = {
        {"all there", 1, true, 0, true},
        {"too few people", 2, true, 0, false},
        {"the well is gone", 1, false, 0, false},
        {"the well's site carries the flag byte", 1, true, 1, false},
    };
    for (const Case& c : cases) {
        ImmigrationTown t;
        const std::uint64_t well = t.kit.building("well", 1, 1);
        SiteTemplate ws;
        ws.entity_template = well;
        const EntityId w = t.kit.place_site(t.kit.add_site_template(ws), 2, 2);
        t.town().placed[w].alive = c.well_standing ? 1 : 0;
        t.town().sites.at(w).flag_byte = c.well_flag;
        // A reference into the stored template, so changes made after the hall was placed still
        // reach the test.
        auto& s = *t.town().site_templates[t.hall_site_template].immigration;
        s.required_templates = {t.hall_template, well};
        s.minimum_population = c.minimum_population;
        // The only citizen: a minimum of 1 is just met, and 2 is missed.
        t.kit.add_citizen(1, 1);
        TownContext ctx = t.kit.context();
        EXPECT_EQ(can_immigrate(ctx, t.hall), c.ready) << c.name;
        BuildingRules rules;
        add_immigration_building_rules(rules);
        // The rule installed in the table has to give the same answer as the direct call.
        EXPECT_EQ(rules.immigration_ready(ctx, t.hall), c.ready) << c.name;
    }
}

TEST(Immigration, TimerDrawAndArrivalList) {
    ImmigrationTown t(16, {.interval_base = 2.0f, .interval_spread = 1.0f});
    TownContext ctx = t.kit.context();
    SiteActionTable table;
    add_immigration_site_actions(table);
    EXPECT_FALSE(table.at(SiteAction::ImmigrationResetTimer)(ctx, t.town().jobs, t.hall, 78));
    std::mt19937 g(5489);
    // The draw gives 2 to 3 months, thus 600 to 900 seconds, stored as 600 to 900 million
    // microseconds. The check is exact, so it repeats the float product before widening to double;
    // another order could round differently.
    const float months = 2.0f + 1.0f * unit(g);
    EXPECT_EQ(t.part().time_48, static_cast<Micros>(static_cast<double>(months * 300.0f) / 0.000001));

    EXPECT_TRUE(table.at(SiteAction::ImmigrationArrived)(ctx, t.town().jobs, t.hall, 82));
    EXPECT_EQ(t.town().immigration_sites, std::vector<EntityId>{t.hall});
}

}  // namespace
}  // namespace hm::game
