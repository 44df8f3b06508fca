// Activity locations: region tests, travel costs, spots and destinations.
#include <gtest/gtest.h>

#include "hm/game/agents/character/activity.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/testkit/town_kit.hpp"
#include "draws_between.hpp"

namespace hm::game {
namespace {

// An 8 × 8 map of flat ground in one region, with its overlays and
// locations kept by the fixture.
struct Area {
    static constexpr std::int32_t kWidth = 8;
    // 2 is the highest cell byte that the destination choice accepts. The 64 entries here and
    // below are 8 × 8 cells, row by row.
    std::vector<std::uint8_t> types = std::vector<std::uint8_t>(64, 2);
    std::vector<std::uint16_t> regions = std::vector<std::uint16_t>(64, 1);
    std::vector<LocationOverlay> first = std::vector<LocationOverlay>(64);
    std::vector<LocationOverlay> second = std::vector<LocationOverlay>(64);
    std::vector<ActivityLocation> locations{};
    std::vector<std::uint64_t> candidates{};
    // A fixed seed, so each new fixture starts with the same draws.
    core::Mt19937 rng = core::rand_seed(7);

    RegionMap map() const { return RegionMap{types, regions, kWidth, first, second, locations, candidates}; }
    static std::int32_t cell(std::int32_t x, std::int32_t y) { return x + y * kWidth; }
    // Puts the spot at the centre of its cell, so that converting it back to a cell gives the same
    // x and y.
    static ActivitySpotPoint spot_at(std::int32_t x, std::int32_t y, std::int32_t value) {
        const Vec3 c = cell_centre(kWidth, cell(x, y));
        return ActivitySpotPoint{c.x, c.y, value};
    }
};

// Cells 0 and 5 keep the fixture's region 1; cells 1 to 4 are changed to cover the other pairings.
TEST(Regions, ConnectionTable) {
    Area a;
    a.regions[1] = 2;
    // Two cells share region 0, so the table can show that equal ids do not connect when the id is
    // 0.
    a.regions[2] = 0;
    a.regions[3] = 0;
    a.types[4] = 7;
    a.regions[4] = 3;
    struct Case {
        std::int32_t x, y;
        bool connected, has_region;
    };
    // The flags are independent: cells 2 and 4 connect through the water, yet has_region is false
    // because cell 2 has region 0. The water pairing is tried in both orders.
    const Case cases[] = {
        {0, 5, true, true},    // one region
        {0, 1, false, true},   // two regions
        {2, 3, false, false},  // region 0 never connects by id
        {4, 1, true, true},    // water connects to everything
        {1, 4, true, true},
        {2, 4, true, false},
    };
    const RegionMap m = a.map();
    for (const Case& c : cases) {
        const RegionTest t = cells_in_same_region(m, c.x, c.y);
        EXPECT_EQ(t.connected, c.connected) << c.x << "," << c.y;
        EXPECT_EQ(t.has_region, c.has_region) << c.x << "," << c.y;
    }
}

TEST(Regions, UnreachableCostIsWidthPlusStraightDistance) {
    testkit::TownKit kit(16);
    // The strip fills column 8 from the top row to the bottom one, so no way around it is left
    // between columns 3 and 12.
    kit.paint(8, 0, 8, 15, kKindShallow);
    TownContext ctx = kit.context();
    Town& town = kit.town();
    const RegionMap m{town.town_map.cell_types, town.agents.regions, 16, {}, {}, {}, {},
                      &town.agents.sector_map};
    EXPECT_EQ(cell_travel_cost(m, kit.cell(3, 3), kit.cell(12, 3)), 16 + 9);
    // The distance is cut to a whole number: 9 across and 4 down give 9.8, which counts as 9, for
    // a total of 25.
    EXPECT_EQ(cell_travel_cost(m, kit.cell(3, 3), kit.cell(12, 7)), 16 + 9);  // sqrt(97) = 9.8
    // Both cells lie on the same side of the strip, and the cost stays below the width, the least
    // that an unreachable cell can cost.
    const std::int32_t near = cell_travel_cost(m, kit.cell(3, 3), kit.cell(5, 3));
    EXPECT_GE(near, 0);
    EXPECT_LT(near, 16);
    (void)ctx;
}

// The number of draws is checked as well as the cell, since a needless draw for a single spot
// would shift all later random choices.
TEST(ActivitySpots, PickingDrawsOnlyAmongSeveralSpots) {
    Area a;
    ActivityLocation three;
    three.spots = {Area::spot_at(1, 1, 10), Area::spot_at(2, 1, 11), Area::spot_at(3, 1, 12)};
    ActivityLocation one;
    one.spots = {Area::spot_at(5, 5, 20)};
    ActivityLocation rect;
    // The middle is the corner plus half the size in whole numbers: 2 + 3 / 2 = 3 and 2 + 2 / 2 =
    // 3, hence the cell (3, 3).
    rect.rect = ActivityRect{2, 2, 3, 2};
    ActivityLocation none;
    const RegionMap m = a.map();
    struct Case {
        const ActivityLocation* location;
        int draws;
        std::optional<std::int32_t> cell;  // none: one of the spots
    };
    const Case cases[] = {{&three, 1, std::nullopt}, {&one, 0, Area::cell(5, 5)}, {&rect, 0, Area::cell(3, 3)},
                          {&none, 0, -1}};
    for (const Case& c : cases) {
        // The generator carries on from case to case, so its state is copied before each pick to
        // count that pick's draws alone.
        const core::Mt19937 before = a.rng;
        const std::int32_t cell = activity_pick_cell(m, *c.location, a.rng);
        EXPECT_EQ(draws_between(before, a.rng), c.draws);
        if (c.cell) {
            EXPECT_EQ(cell, *c.cell);
        } else {
            EXPECT_TRUE(cell == Area::cell(1, 1) || cell == Area::cell(2, 1) || cell == Area::cell(3, 1));
        }
    }
    // No spots: no spot and no draw (rand_below(0)).
    const core::Mt19937 before = a.rng;
    EXPECT_FALSE(activity_random_spot(m, rect, Area::cell(0, 0), a.rng));
    EXPECT_EQ(draws_between(before, a.rng), 0);
    const auto s = activity_random_spot(m, one, Area::cell(5, 3), a.rng);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->value, 20);
    // The width of 8 plus the straight distance of 2 from (5, 3) to (5, 5).
    EXPECT_EQ(s->cost, 8 + 2);
}

TEST(ActivitySpots, NearestSpotBySpotsAndOnTheRing) {
    Area a;
    // At distance 1 this spot would win if its region were not cut off.
    a.regions[Area::cell(6, 6)] = 9;  // the nearest spot, but unreachable
    ActivityLocation spots;
    spots.nearest_by_spots = true;
    spots.spots = {Area::spot_at(0, 7, 1), Area::spot_at(6, 6, 2), Area::spot_at(4, 5, 3), Area::spot_at(4, 4, 4)};
    const RegionMap m = a.map();
    auto s = activity_nearest_spot(m, spots, Area::cell(6, 5));
    ASSERT_TRUE(s);
    // From (6, 5) the distances are 2 and 2.2, both cut to 2, so the costs tie and the spot listed
    // first is kept. Reordering the spots would change the answer.
    EXPECT_EQ(s->value, 3);  // (4,5) and (4,4) both beyond: the first smaller wins

    ActivityLocation ring;
    // The rectangle covers columns and rows 3 to 4, so the ring around it runs along 2 and 5.
    ring.rect = ActivityRect{3, 3, 2, 2};
    a.types[Area::cell(2, 2)] = 5;  // not a ring kind
    const RegionMap m2 = a.map();
    s = activity_nearest_spot(m2, ring, Area::cell(0, 0));
    ASSERT_TRUE(s);
    // For a ring the value is the cell index, here 3 + 2 × 8 = 19. The cells (3, 2) and (2, 3) are
    // equally far from the corner, and the one in the upper row comes first.
    EXPECT_EQ(s->value, Area::cell(3, 2));  // (2,2) is refused; (3,2) is the next at the smallest cost
    EXPECT_FALSE(activity_nearest_spot(m2, ActivityLocation{}, Area::cell(0, 0)));
}

TEST(ActivitySpots, StandingOnAWanderingLocationStaysThreeTimesInFour) {
    int stayed = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        Area a;
        a.rng = core::rand_seed(seed);
        ActivityLocation home;
        home.wander_radius = 2;
        home.spots = {Area::spot_at(4, 4, 0)};
        // The location is not listed as a candidate and has no rectangle, so neither later search
        // can find it. A walker that does not stay therefore ends up with no location at all,
        // which makes the presence flag equal to the prediction.
        a.locations = {home};
        a.first[Area::cell(4, 4)] = LocationOverlay{true, 0};
        // A copy foretells the first draw without using it up. This works because, with no home
        // given, nothing is drawn before the decision to stay.
        core::Mt19937 probe = a.rng;
        const bool stays = !(core::rand_float(probe) < 0.25f);
        const auto d = choose_activity_destination(a.map(), Area::cell(4, 4), std::nullopt, 100, a.rng,
                                                   [](std::int32_t, std::int32_t) { return 0; });
        ASSERT_TRUE(d);
        EXPECT_EQ(d->location_present, stays) << seed;
        // Within the margin of 2 (the location's own cell) or of 6 (no location).
        const std::int32_t margin = stays ? 2 : 6;
        const std::int32_t cell = world_to_cell(Area::kWidth, d->position.x, d->position.y);
        // The location has no rectangle, so the margin is measured from the walker's own cell, (4,
        // 4).
        EXPECT_LE(std::abs(cell % 8 - 4), margin);
        EXPECT_LE(std::abs(cell / 8 - 4), margin);
        EXPECT_GE(d->duration, 5.0f);
        EXPECT_LE(d->duration, 15.0f);
        stayed += stays;
    }
    // Three quarters of 400 seeds is 300; the bounds allow 40 either way.
    EXPECT_GT(stayed, 260);
    EXPECT_LT(stayed, 340);
}

TEST(ActivitySpots, LocationChoiceAndNoWalkableCell) {
    Area a;
    ActivityLocation far;
    far.wander_radius = 1;
    far.rect = ActivityRect{6, 6, 1, 1};
    ActivityLocation no_wander;
    no_wander.rect = ActivityRect{1, 1, 1, 1};
    ActivityLocation near;
    near.wander_radius = 1;
    near.rect = ActivityRect{2, 2, 1, 1};
    a.locations = {far, no_wander, near};
    a.candidates = {0, 1, 2};
    // Steps across plus steps down. From (0, 0) the costs are 12 for far, 2 for no_wander and 4
    // for near. A limit of 3 admits costs below 6, which leaves out far, while no_wander fails for
    // want of a radius.
    const CellCostFn cost = [](std::int32_t from, std::int32_t to) {
        return std::abs(from % 8 - to % 8) + std::abs(from / 8 - to / 8);
    };
    // Only the near one is cheap enough, reachable and wanders.
    const auto chosen = choose_activity_location(a.map(), Area::cell(0, 0), 3, a.rng, cost);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, 2u);
    // A limit of 1 admits only costs below 2, so the cost of 4 is now too high.
    EXPECT_FALSE(choose_activity_location(a.map(), Area::cell(0, 0), 1, a.rng, cost));

    // Every cell byte above 2: no destination.
    Area blocked;
    // The regions stay connected, so the cell bytes alone rule out every cell.
    std::fill(blocked.types.begin(), blocked.types.end(), 3);
    EXPECT_FALSE(choose_activity_destination(blocked.map(), Area::cell(3, 3), std::nullopt, 5, blocked.rng, cost));
}

TEST(ActivitySpots, CitizenReachesALocationInItsRegion) {
    Area a;
    ActivityLocation l;
    l.spots = {Area::spot_at(7, 7, 0)};
    a.locations = {l};
    EXPECT_TRUE(citizen_can_reach_location(a.map(), Area::cell(0, 0), 0, a.rng));
    // Only the spot's own cell changes region, which is enough to cut the location off. The map is
    // built again for the next call, so it sees the change.
    a.regions[Area::cell(7, 7)] = 4;
    EXPECT_FALSE(citizen_can_reach_location(a.map(), Area::cell(0, 0), 0, a.rng));
}

}  // namespace
}  // namespace hm::game
