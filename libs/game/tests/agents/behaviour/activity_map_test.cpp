// The town's activity map: locations read from the town's records, the rule
// hooks' questions, and the loiter spot search with its regions, its cost cut
// and its draws counted against std::mt19937.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/production.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

constexpr std::uint32_t kSeed = 5489;

// The generator has made exactly `n` draws since seeding with `kSeed`.
bool drew(core::Mt19937 g, std::uint32_t n) {
    std::mt19937 o(kSeed);
    o.discard(n);
    return core::rand_next_u32(g) == static_cast<std::uint32_t>(o());
}

// A 64 × 64 town split by a river (west and east regions) with a tavern,
// a happiness place, whose template has one use point in front of its door.
struct LoiterTown {
    TownKit kit = TownKit::large();
    std::uint64_t tavern_site = 0;

    LoiterTown() {
        const std::uint64_t building = kit.building("tavern", 2, 2);
        kit.town().templates[building].use_points = {{0.0f, -2.0f, 0.0f}};
        kit.town().templates[building].use_point_values = {7};
        SiteTemplate st;
        st.entity_template = building;
        st.happiness = HappinessSettings{.kind = 1, .radius = 2, .mode = kHappinessWithoutGoods};
        tavern_site = kit.add_site_template(st);
    }
    EntityId tavern(std::int32_t x, std::int32_t y) {
        const EntityId e = kit.place_site(tavern_site, x, y);
        kit.town().happiness_places.push_back(e);
        return e;
    }
};

TEST(TownActivityLocation, ReadsUsePointsFootprintAndWanderRadius) {
    LoiterTown t;
    const EntityId tavern = t.tavern(10, 12);
    const EntityId plain = t.kit.place(t.kit.building("shed", 3, 1), 20, 20);
    const Town& town = t.kit.town();

    const ActivityLocation l = town_activity_location(town, tavern);
    const Vec3 at = town.placed[tavern].position;
    ASSERT_EQ(l.spots.size(), 1u);
    EXPECT_FLOAT_EQ(l.spots[0].x, at.x);
    EXPECT_FLOAT_EQ(l.spots[0].y, at.y - 2.0f);
    EXPECT_EQ(l.spots[0].value, 7);
    EXPECT_EQ(l.rect, (ActivityRect{10, 12, 2, 2}));
    EXPECT_TRUE(l.nearest_by_spots);
    EXPECT_EQ(l.wander_radius, 2);

    const ActivityLocation p = town_activity_location(town, plain);
    EXPECT_TRUE(p.spots.empty());
    EXPECT_EQ(p.rect, (ActivityRect{20, 20, 3, 1}));
    EXPECT_FALSE(p.nearest_by_spots);
    EXPECT_FALSE(p.wander_radius);

    // Gone or never placed: no place at all.
    t.kit.town().placed[plain].alive = 0;
    EXPECT_EQ(town_activity_location(town, plain), ActivityLocation{});
    EXPECT_EQ(town_activity_location(town, town.placed.size()), ActivityLocation{});
}

TEST(TownActivityLocation, SizesFromTheDataAreBoundByTheMap) {
    // A radius or a footprint of two billion cells would have the
    // destination search walk billions of rows.
    LoiterTown t;
    t.kit.town().site_templates[t.tavern_site].happiness->radius = 2'000'000'000;
    const EntityId tavern = t.tavern(10, 12);
    EXPECT_EQ(town_activity_location(t.kit.town(), tavern).wander_radius, 64);
    t.kit.town().site_templates[t.tavern_site].happiness->radius = -5;
    EXPECT_EQ(town_activity_location(t.kit.town(), tavern).wander_radius, 0);
    // A footprint from a save: the rectangle's rows and columns are walked.
    t.kit.town().placed[tavern].w = 2'000'000'000;
    t.kit.town().placed[tavern].h = 3;
    EXPECT_EQ(town_activity_location(t.kit.town(), tavern).rect, (ActivityRect{10, 12, 64, 3}));
    // Its centre would be off the map: no rectangle (and no cell from it).
    t.kit.town().placed[tavern].x = 40;
    EXPECT_FALSE(town_activity_location(t.kit.town(), tavern).rect);
    t.kit.town().placed[tavern].x = 10;
    t.kit.town().site_templates[t.tavern_site].happiness->radius = 2'000'000'000;
    TownContext ctx = t.kit.context();
    EXPECT_TRUE(find_loiter_spot(ctx, t.kit.cell(10, 10), std::nullopt, 1000));
}

// The production calls see a location by entity id: the tavern's use point
// as its one spot; a house without use points has a location but no spots of
// its own; an id past the placed list has none.
TEST(TownActivityProductionCalls, SpotsAndLocationsByEntity) {
    LoiterTown t;
    const EntityId tavern = t.tavern(10, 12);
    const EntityId house = t.kit.place(t.kit.building("house", 2, 2), 20, 20);
    TownContext ctx = t.kit.context();
    ProductionCalls calls;
    add_agents_production_calls(calls);
    const Vec3 door = ctx.town.placed[tavern].position;
    EXPECT_EQ(calls.location_spots(ctx, tavern), (std::optional<std::vector<Vec3>>{{{door.x, door.y - 2.0f, 0.0f}}}));
    EXPECT_EQ(calls.location_spots(ctx, house), (std::optional<std::vector<Vec3>>{std::vector<Vec3>{}}));
    EXPECT_EQ(calls.location_spots(ctx, 999), std::nullopt);
    EXPECT_TRUE(calls.has_activity_location(ctx, tavern));
    EXPECT_FALSE(calls.has_activity_location(ctx, house));
    EXPECT_FALSE(calls.has_activity_location(ctx, 999));
}

TEST(TownActivityHooks, CellsCostsAndSpotsFromTheTown) {
    LoiterTown t;
    const EntityId tavern = t.tavern(10, 12);
    const EntityId across = t.tavern(40, 12);
    TownContext ctx = t.kit.context();
    RuleHooks hooks;
    add_agents_activity_map(hooks);

    // One use point: its cell, no draw.
    const Vec3 door = ctx.town.placed[tavern].position;
    const std::int32_t door_cell = world_to_cell_index(64, door.x, door.y - 2.0f);
    EXPECT_EQ(hooks.activity_pick_cell(ctx, tavern), door_cell);
    EXPECT_EQ(hooks.activity_pick_cell(ctx, 999), -1);
    EXPECT_TRUE(drew(ctx.rng, 0));

    const std::int32_t from = t.kit.cell(4, 4);
    const ActivitySpot near = hooks.activity_nearest_spot(ctx, tavern, from);
    EXPECT_TRUE(near.found);
    EXPECT_EQ(near.cell, door_cell);
    EXPECT_EQ(near.cost, hooks.cell_travel_cost(ctx, from, door_cell));
    // Across the river nothing is reachable.
    EXPECT_FALSE(hooks.activity_nearest_spot(ctx, across, from).found);

    // The random spot draws once among one spot.
    const ActivitySpot random = hooks.activity_random_spot(ctx, tavern, from);
    EXPECT_TRUE(random.found);
    EXPECT_EQ(random.cell, door_cell);
    EXPECT_TRUE(drew(ctx.rng, 1));
    // Without spots it takes nothing from the generator.
    const EntityId shed = t.kit.place(t.kit.building("shed", 1, 1), 6, 6);
    TownContext again = t.kit.context();
    EXPECT_FALSE(hooks.activity_random_spot(again, shed, from).found);
    EXPECT_TRUE(drew(again.rng, 1));

    // The ring round a footprint without use points.
    const ActivitySpot ring = hooks.activity_nearest_spot(again, shed, from);
    EXPECT_TRUE(ring.found);
    EXPECT_EQ(ring.cell, t.kit.cell(5, 5));
}

// The hook's pick turns only the drawn spot into place: the same cells and
// the same draws as a pick over the whole location, for entities with many,
// one and no use points, turned ones, a gone one, one whose footprint lies
// off the map and an id past the list.
TEST(TownActivityHooks, PickCellEqualsThePickOverTheWholeLocation) {
    LoiterTown t;
    Town& town = t.kit.town();
    const std::uint64_t hall = t.kit.building("hall", 3, 2);
    town.templates[hall].use_points = {{0.0f, -2.0f, 0.0f}, {2.5f, 0.5f, 0.0f}, {-1.0f, 2.0f, 0.0f}};
    const std::uint64_t shed = t.kit.building("shed", 2, 1);
    struct Case {
        const char* what;
        EntityId entity;
    };
    const EntityId turned = t.kit.place(hall, 30, 30);
    town.placed[turned].yaw = 137.0f;
    const EntityId gone = t.kit.place(hall, 20, 40);
    town.placed[gone].alive = 0;
    const EntityId off_map = t.kit.place(shed, 8, 50);
    town.placed[off_map].x = 70;
    const std::vector<Case> cases = {
        {"three use points", t.kit.place(hall, 12, 30)},
        {"three use points, turned", turned},
        {"one use point", t.tavern(10, 12)},
        {"footprint only", t.kit.place(shed, 44, 20)},
        {"gone", gone},
        {"footprint off the map", off_map},
        {"past the list", EntityId{100000}},
    };
    RuleHooks hooks;
    add_agents_activity_map(hooks);
    TownContext ctx = t.kit.context();
    TownRegionView view;
    make_town_region_view(ctx, view);
    for (const Case& c : cases) {
        core::Mt19937 expected_rng = ctx.rng;
        for (int draw = 0; draw < 8; ++draw) {
            const std::int32_t expected =
                activity_pick_cell(view.map, town_activity_location(town, c.entity), expected_rng);
            EXPECT_EQ(hooks.activity_pick_cell(ctx, c.entity), expected) << c.what << ", pick " << draw;
            ASSERT_EQ(ctx.rng, expected_rng) << c.what << ", pick " << draw;
        }
    }
}

// One loiter search from the west bank at (10, 10) with the tavern at `x`,
// the range given, and optionally a home.
struct LoiterCase {
    const char* name;
    std::int32_t tavern_x;  // -1: no tavern
    std::uint32_t range;
    bool with_home;
    bool finds_tavern;
    std::uint32_t draws;
};

class LoiterSearch : public testing::TestWithParam<LoiterCase> {};

TEST_P(LoiterSearch, PicksByRegionAndCost) {
    const LoiterCase& c = GetParam();
    LoiterTown t;
    std::optional<EntityId> tavern;
    if (c.tavern_x >= 0) tavern = t.tavern(c.tavern_x, 40);
    std::optional<EntityId> home;
    if (c.with_home) {
        // A home by the tavern with two doors: its cell is picked with a draw.
        const std::uint64_t house = t.kit.building("house", 2, 2);
        t.kit.town().templates[house].use_points = {{0.0f, 2.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
        home = t.kit.place(house, c.tavern_x, 44);
    }
    TownContext ctx = t.kit.context();
    const std::int32_t from = t.kit.cell(10, 10);
    const std::optional<LoiterSpot> spot = find_loiter_spot(ctx, from, home, c.range);
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->entity, c.finds_tavern ? tavern : std::nullopt);
    EXPECT_TRUE(drew(ctx.rng, c.draws)) << c.name;
    EXPECT_GE(spot->duration, 5.0f);
    EXPECT_LE(spot->duration, 15.0f);
    // The spot is on the citizen's bank, next to the tavern when it is the
    // tavern's (its rectangle widened by its radius of 2, plus the jitter).
    const std::int32_t cell = world_to_cell_index(64, spot->point.x, spot->point.y);
    EXPECT_LT(cell % 64, 30);
    if (c.finds_tavern) {
        EXPECT_GE(cell % 64, c.tavern_x - 3);
        EXPECT_LE(cell % 64, c.tavern_x + 4);
        EXPECT_GE(cell / 64, 37);
        EXPECT_LE(cell / 64, 44);
    } else {
        // The citizen's own cell widened by 6 cells.
        EXPECT_LE(std::abs(cell % 64 - 10), 7);
        EXPECT_LE(std::abs(cell / 64 - 10), 7);
    }
}

// Draws: the stay-here float, one pick among the qualifying places (none
// when none qualifies), the cell, three jitters; a home with two doors adds
// its pick first.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoiterSearch,
    testing::Values(LoiterCase{"tavern within twice the range", 12, 1000, false, true, 6},
                    LoiterCase{"tavern at twice the range or more", 12, 5, false, false, 5},
                    LoiterCase{"tavern across the river", 40, 1000, false, false, 5},
                    LoiterCase{"no tavern", -1, 1000, false, false, 5},
                    LoiterCase{"tavern near the home only", 12, 5, true, true, 7}),
    [](const testing::TestParamInfo<LoiterCase>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(LoiterSearchDraws, OwnCellAreaPickMatchesTheReference) {
    // Nothing near: the area is the citizen's cell widened by 6, 13 × 13
    // free cells of one region in row order; the second draw picks one.
    LoiterTown t;
    TownContext ctx = t.kit.context();
    const std::optional<LoiterSpot> spot = find_loiter_spot(ctx, t.kit.cell(10, 10), std::nullopt, 50);
    ASSERT_TRUE(spot);
    std::mt19937 o(kSeed);
    o.discard(1);
    const std::uint32_t k = static_cast<std::uint32_t>(o()) % 169u;
    const std::int32_t x = 4 + static_cast<std::int32_t>(k % 13);
    const std::int32_t y = 4 + static_cast<std::int32_t>(k / 13);
    const Vec3 centre = cell_world_position(ctx, t.kit.cell(x, y));
    EXPECT_LE(std::fabs(spot->point.x - centre.x), 0.33f);
    EXPECT_LE(std::fabs(spot->point.y - centre.y), 0.33f);
}

}  // namespace
}  // namespace hm::game
