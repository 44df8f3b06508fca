// Trade boats on a 24-cell coast: the sea is rows 18 to 23, the post stands
// on land with its "boat" point 14 cells out over the water.
#include <gtest/gtest.h>

#include "hm/game/model/town_map.hpp"
#include "trade_fixture.hpp"

namespace hm::game {
namespace {

using test::TradeTown;

// World coordinates have their origin at the map's centre, so a cell is the position plus 12. The
// river points at y 9 therefore lie in row 21, inside the sea. Those at x -10 and 10 fall in
// columns 2 and 22, while those at -20 and 20 lie off the map, where boats appear and leave.
struct Coast : TradeTown {
    Coast() {
        kit.paint(0, 18, 23, 23, kKindShallow);
        // The path data must be rebuilt after painting, or the search would still see the ground
        // as it was before.
        kit.refresh_paths();
        EntityTemplate& own = kit.town().templates[kit.town().placed[post].template_index];
        own.named_points = {{"boat", {0.0f, 14.0f, 0.0f}, 0}};
        // A boat sets out only if its template is registered here; a later test clears this map to
        // show it.
        kit.town().boat_characters[st().trade->boat_template] = formats::CharacterDescription{};
        kit.town().river_points = {{-20, 9}, {-10, 9}, {10, 9}, {20, 9}};
    }
    // Repeats the offset of the "boat" named point by hand, so the two values of 14 must change
    // together.
    Vec3 dock() {
        const PlacedEntity& p = kit.town().placed[post];
        return {p.position.x, p.position.y + 14.0f, p.position.z};
    }
    // Plans with the town's shared path finder instead of a copy, which lets a test check that its
    // settings come back unchanged.
    BoatRoute plan(float yaw) {
        Town& town = kit.town();
        return plan_boat_route(kit.width(), kit.heights(), town.town_map.floors, town.agents.path_finder,
                               town.river_points, dock(), yaw);
    }
    // A boat of the post's at `at`, in the given state.
    EntityId boat_at(Vec3 at, BoatState state, std::vector<Vec3> route = {}) {
        // An entity's id is its index in placed, so the size has to be read before the push.
        const EntityId id = kit.town().placed.size();
        PlacedEntity p;
        p.alive = 1;
        p.position = at;
        kit.town().placed.push_back(p);
        TradeBoat b;
        b.post = post;
        b.character.position = at;
        b.dock = dock();
        // An angle unlike any travel heading used here, so a test can tell whether the boat took
        // its heading from the dock or from its direction.
        b.dock_yaw = 30.0f;
        b.state = state;
        b.route = std::move(route);
        // With no route the boat's target is the spot it already stands on.
        b.target = b.route.empty() ? at : b.route.front();
        kit.town().characters.boats.emplace(id, std::move(b));
        // Boat and post refer to each other, through b.post and the post's merchant, and both
        // links are needed for the boat to report back.
        trade().merchant = id;
        return id;
    }
    TradeBoat& boat(EntityId id) { return kit.town().characters.boats.at(id); }
};

TEST(TradeBoats, TheRouteCrossesTheWaterToTheDockAndOut) {
    Coast t;
    const path::PathSearch& search = t.kit.town().agents.path_finder;
    const auto costs = search.kind_costs;
    const auto mask = search.kind_mask;
    const BoatRoute r = t.plan(0.0f);
    // The two points off the map plus at least two over water; this also guards the front and back
    // reads below.
    ASSERT_GE(r.route.size(), 4u);
    EXPECT_EQ(r.route.front(), (Vec3{-20.0f, 9.0f, 0.0f}));
    EXPECT_EQ(r.route.back(), (Vec3{20.0f, 9.0f, 0.0f}));
    // Every point between runs over water, and the dock's cell is on the way.
    const auto& map = t.kit.town().town_map;
    const Vec3 d = t.dock();
    // Cells are numbered row by row, 24 to a row: the point (-10, 9) is column 2, row 21, so cell
    // 21 * 24 + 2 = 506.
    const std::int32_t dock_cell = static_cast<std::int32_t>(d.x + 12.0f) + static_cast<std::int32_t>(d.y + 12.0f) * 24;
    bool docks = false;
    // The first and last points are skipped because they lie off the map: x -20 would give column
    // -8 and an index outside the point's own row.
    for (std::size_t i = 1; i + 1 < r.route.size(); ++i) {
        const std::int32_t column = static_cast<std::int32_t>(r.route[i].x + 12.0f);
        const std::int32_t row = static_cast<std::int32_t>(r.route[i].y + 12.0f);
        // The low five bits of a cell type hold its kind, so the mask drops the other bits before
        // comparing.
        EXPECT_EQ(map.cell_types[static_cast<std::size_t>(column + row * 24)] & 31, kKindShallow) << i;
        docks = docks || column + row * 24 == dock_cell;
    }
    EXPECT_TRUE(docks);
    // The searcher the citizens share keeps its settings.
    EXPECT_EQ(search.kind_mask, mask);
    EXPECT_EQ(search.kind_costs, costs);
}

TEST(TradeBoats, WithoutAWaterPathOnlyThePointsOutsideRemain) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> points;
        bool water;
        std::vector<Vec3> route;
    };
    // With the sea painted over, the route is just the entry point and has no way out. With no
    // inner points the search falls back to the centre, and both outer points survive. In all
    // three cases the docking yaw stays at the 10 degrees passed in.
    const Case cases[] = {
        {"no water", {{-20, 9}, {-10, 9}, {10, 9}, {20, 9}}, false, {{-20.0f, 9.0f, 0.0f}}},
        {"no point inside: from and to the centre, which is land",
         {{-20, 9}, {20, 9}},
         true,
         {{-20.0f, 9.0f, 0.0f}, {20.0f, 9.0f, 0.0f}}},
        {"no points at all", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Coast t;
        if (!c.water) {
            t.kit.paint(0, 18, 23, 23, kKindFlat);
            t.kit.refresh_paths();
        }
        t.kit.town().river_points = c.points;
        EXPECT_EQ(t.plan(10.0f).route, c.route);
        EXPECT_NEAR(t.plan(10.0f).docking_yaw, 10.0f, 1e-4f);
    }
}

TEST(TradeBoats, TheDockingYawTurnsToMeetTheWayIn) {
    // The boat comes in heading east and north (rows fall towards the dock).
    struct Case {
        float yaw;
        float docking;
    };
    // The result is either the given yaw or half a turn from it, so the boat lies along the same
    // line in both cases: 0 becomes 180 and 90 becomes -90, while 180 and -90 already suit the way
    // in.
    const Case cases[] = {{0.0f, 180.0f}, {180.0f, 180.0f}, {90.0f, -90.0f}, {-90.0f, -90.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        Coast t;
        EXPECT_NEAR(t.plan(c.yaw).docking_yaw, c.docking, 1e-3f);
    }
}

TEST(TradeBoats, WayPointsNearerThanSixArePassed) {
    struct Case {
        const char* name;
        float height;
        std::vector<Vec3> route;
        bool steers;
        std::int32_t index;
    };
    // Seen from the origin, the point at 3 is under the limit of 6 and is skipped, and the one at
    // 7 becomes the target, index 2. Height counts in the distance: at 5 up it is the root of 9 +
    // 25, about 5.8, still passed; at 6 up it is about 6.7, so index 1 is kept.
    const std::vector<Vec3> line = {{0, 0, 0}, {3, 0, 0}, {7, 0, 0}};
    const Case cases[] = {
        {"the point 3 away is passed", 0.0f, line, true, 2},
        {"5 up, 3 away: still nearer than 6", 5.0f, line, true, 2},
        {"6 up, 3 away: far enough", 6.0f, line, true, 1},
        {"nothing after the target", 0.0f, {{0, 0, 0}, {1, 0, 0}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeBoat b;
        b.character.position = {0.0f, 0.0f, c.height};
        b.route = c.route;
        b.target = {0.0f, 0.0f, c.height};
        EXPECT_EQ(steer_boat(b), c.steers);
        // When no point is left, steering returns false and leaves the index where it was.
        EXPECT_EQ(b.index, c.index);
        if (!c.steers) continue;
        EXPECT_EQ(b.target, (Vec3{b.route[static_cast<std::size_t>(c.index)].x, 0.0f, 0.0f}));
        // The direction is level even when the boat is 5 or 6 above the target, so height affects
        // the distance but not the course. Due east corresponds to a heading of -90.
        EXPECT_EQ(b.character.direction, (Vec3{1.0f, 0.0f, 0.0f}));
        EXPECT_FLOAT_EQ(b.character.target_heading, -90.0f);
    }
}

TEST(TradeBoats, ADockingBoatSlowsDownAndMoors) {
    struct Case {
        float distance;
        float speed;
        BoatState state;
    };
    // The speed is the distance over 8, held between 0.33 and 1: 4 / 8 = 0.5 and 2.64 / 8 = 0.33,
    // while 2 / 8 = 0.25 is raised to 0.33 so the boat still arrives. At 0.1 it counts as moored
    // and the speed is 1 again.
    const Case cases[] = {{10.0f, 1.0f, BoatState::Docking}, {8.0f, 1.0f, BoatState::Docking},
                          {4.0f, 0.5f, BoatState::Docking},  {2.64f, 0.33f, BoatState::Docking},
                          {2.0f, 0.33f, BoatState::Docking}, {0.1f, 1.0f, BoatState::Docked}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Coast t;
        t.kit.put_in_state(t.post, 18);
        const Vec3 d = t.dock();
        // Placed due west of the dock, so the expected direction is east at any distance.
        const EntityId id = t.boat_at({d.x - c.distance, d.y, d.z}, BoatState::Docking);
        TownContext ctx = t.kit.context();
        update_boats(ctx);
        TradeBoat& b = t.boat(id);
        EXPECT_EQ(b.state, c.state);
        EXPECT_NEAR(b.character.speed, c.speed, 1e-6f);
        EXPECT_EQ(b.character.direction, (Vec3{1.0f, 0.0f, 0.0f}));
        // The boat already turns to the dock's yaw while it approaches, not to the -90 of its
        // eastward course.
        EXPECT_EQ(b.character.target_heading, 30.0f);
        EXPECT_TRUE(b.docking);
        // Mooring tells the post, which takes the merchant in.
        EXPECT_EQ(t.site().machine.pending, c.state == BoatState::Docked ? 19 : -1);
    }
}

TEST(TradeBoats, ABoatWhoseRouteEndsBeforeTheDockIsRemovedAndThePostTold) {
    Coast t;
    t.kit.put_in_state(t.post, 18);
    // A one-point route is what planning yields when there is no water path. Nothing follows index
    // 0, so the boat cannot steer on and has not reached the dock.
    const EntityId id = t.boat_at({-20.0f, 9.0f, 0.0f}, BoatState::SailingIn, {{-20.0f, 9.0f, 0.0f}});
    TownContext ctx = t.kit.context();
    update_boats(ctx);
    EXPECT_FALSE(t.kit.town().characters.boats.contains(id));
    // The slot stays in placed and is only marked dead, since erasing it would shift the ids of
    // the entities behind it.
    EXPECT_EQ(t.kit.town().placed[id].alive, 0);
    // The post must drop its merchant as well, or it would keep the id of a boat that is gone.
    EXPECT_FALSE(t.trade().merchant);
    EXPECT_EQ(t.site().machine.pending, 2);
}

TEST(TradeBoats, ALeavingBoatHeadsForItsTargetAndSailsOut) {
    Coast t;
    const Vec3 d = t.dock();
    // Both points lie east of the dock, so the direction is the same whether or not the near one,
    // 2 away, is passed.
    const EntityId id = t.boat_at(d, BoatState::Leaving, {{d.x + 2.0f, d.y, 0.0f}, {d.x + 20.0f, d.y, 0.0f}});
    TownContext ctx = t.kit.context();
    update_boats(ctx);
    EXPECT_EQ(t.boat(id).state, BoatState::SailingOut);
    EXPECT_EQ(t.boat(id).character.direction, (Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(t.boat(id).docking);
}

TEST(TradeBoats, TheWaitOverABoatSetsOut) {
    struct Case {
        const char* name;
        bool point;
        bool registered;
        bool boat;
    };
    const Case cases[] = {
        {"a boat sets out", true, true, true},
        {"no boat point", false, true, false},
        {"the boat kind is not registered", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Coast t;
        if (!c.point) t.kit.town().templates[t.kit.town().placed[t.post].template_index].named_points.clear();
        if (!c.registered) t.kit.town().boat_characters.clear();
        t.kit.put_in_state(t.post, 2);
        t.trade().visit_time = 100;
        TownContext ctx = t.kit.context();
        // The wait runs down across calls: 100 - 40 = 60 posts nothing, and the second call takes
        // the remaining 60 and posts the event.
        depart_merchant(ctx, t.post, 40);
        EXPECT_EQ(t.trade().visit_time, 60);
        EXPECT_EQ(t.site().machine.pending, -1);
        depart_merchant(ctx, t.post, 60);
        // The post waits for its boat either way.
        EXPECT_EQ(t.site().machine.pending, 18);
        EXPECT_EQ(t.kit.town().characters.boats.size(), c.boat ? 1u : 0u);
        EXPECT_EQ(t.trade().merchant.has_value(), c.boat);
        // Without a boat the map is empty, so begin() below must not be dereferenced.
        if (!c.boat) continue;
        const auto& [id, b] = *t.kit.town().characters.boats.begin();
        EXPECT_EQ(*t.trade().merchant, id);
        EXPECT_EQ(b.post, t.post);
        EXPECT_EQ(b.state, BoatState::SailingIn);
        EXPECT_EQ(b.character.position, (Vec3{-20.0f, 9.0f, 0.0f}));
        // The boat starts on route point 0, so it already steers for point 1.
        EXPECT_EQ(b.index, 1);
        EXPECT_EQ(b.target.z, 0.0f);
        EXPECT_GE(b.character.tree_slot, 0);
        EXPECT_EQ(t.kit.town().placed[id].template_index, t.st().trade->boat_template);
        EXPECT_EQ(t.kit.town().placed[id].alive, 1);
        EXPECT_TRUE(t.kit.town().town_changed);
    }
}

}  // namespace
}  // namespace hm::game
