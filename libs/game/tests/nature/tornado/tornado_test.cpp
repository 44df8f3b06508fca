// Tornadoes on a test town: the drawn path against a reference generator,
// growth and fading, steering to the path's end, the damage tick's draws and
// hit point, the square clipped to the map, and what a hit does to
// citizens, natural entities, buildings and animals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>

#include "../../layout/callbacks/building_fakes.hpp"
#include "hm/core/crt.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/nature/tornado/tornado.hpp"

namespace hm::game {
namespace {

// Runs the tornado code on a small town and compares exact floats, draw counts and call lists.
// TornadoReference replays a seed on std::mt19937, so the tests can work out by themselves what
// new_tornado and displace_midpoints drew. TornadoTown supplies the templates and puts a tornado
// into the town as a placed entity plus a record under the same id; update_tornadoes then steps
// that record. Hits reach the town through a table of function pointers, and Calls stands in for
// it to log which entities were ended or removed. Those logs are shared by the tests, and asking
// for a new table clears them.
struct TornadoReference {
    std::mt19937 mt;
    explicit TornadoReference(std::uint32_t seed) : mt(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(mt()); }
    // The bit pattern is 2^-32, so a draw of 0x80000000 gives 0.5. Converting to float rounds the
    // largest draws up to 2^32, so the result can be exactly 1.
    float unit() { return static_cast<float>(next()) * std::bit_cast<float>(0x2F800000u); }
    float tol() {
        float t = static_cast<float>(next()) * std::bit_cast<float>(0xAF800000u);
        t = t + t;
        return t + 1.0f;
    }
};

// What the hits asked of the rules built apart, in order.
struct Calls {
    // The lists are static because end and remove are handed over as plain function addresses,
    // with no object to carry a log.
    static inline std::vector<EntityId> ended;
    static inline std::vector<EntityId> removed;
    static void end(TownContext& ctx, EntityId e) {
        ended.push_back(e);
        // The real ending still runs after the log entry, so tests can also check the tree's
        // state. remove below only logs, which leaves the animal's record in place.
        tornado_end_natural(ctx, e);
    }
    static void remove(TownContext&, JobRegistry&, EntityId e) { removed.push_back(e); }
    // Clears both logs before it returns the pointers. A test that calls this in each step sees
    // the last step's hits alone; one that wants a running total must take the table once and keep
    // it.
    static TornadoHitCalls table() {
        ended.clear();
        removed.clear();
        return {.end_natural = &end, .remove_animal = &remove};
    }
};

struct TornadoTown : test::BuildingTown {
    // Times are in microseconds: a damage tick each 0.1 s and 2 s to full strength, which gives a
    // growth rate of 0.5 a second. Both radii start at 0, and tests raise them where they need to.
    TornadoPart part{.damage_period = 100'000, .duration = 2'000'000, .speed = 4.0f, .min_path_length = 0,
                     .destroy_radius = 0, .scatter_radius = 0};
    std::uint64_t tornado_template = 0;
    std::uint64_t tree = 0;

    TornadoTown() {
        EntityTemplate t;
        t.key = "tornado";
        // The template gets its own copy of part. Later changes must go through description(),
        // since a change to part no longer reaches the tornado.
        t.tornado_part = part;
        tornado_template = kit.add_template(std::move(t));
        tree = kit.natural("tree");
        EntityTemplate& n = kit.town().templates[tree];
        // With these values, the falling death and the clips below, the tree is one that a hit can
        // end.
        n.natural_values = formats::NaturalResourceDescription{};
        n.growth_values = formats::GrowthDescription{};
        n.nature.seeding = SeedingParams{};
        n.nature.seeding->fall_on_death = true;
        // One variant with three clips. A felled tree is later expected on clip 2, the last index
        // here.
        n.nature.variant_clips = {std::vector<AnimationClipData>(3)};
    }
    // Reads the optional in the live template, so changes made before update_tornadoes apply to
    // tornadoes already placed.
    TornadoPart& description() { return *kit.town().templates[tornado_template].tornado_part; }
    // A tornado entity and its record at the centre of cell (x, y), heading
    // along the given path (point 0 is its start).
    EntityId add_tornado(std::int32_t x, std::int32_t y, const std::vector<Vec3>& path = {}) {
        PlacedEntity p;
        p.template_index = tornado_template;
        p.x = x;
        p.y = y;
        p.w = 1;
        p.h = 1;
        p.position = kit.centre_of(x, y);
        // The size before the push is the index the new entity gets, and the record is stored
        // under that same number. The push must therefore follow directly.
        const auto id = static_cast<EntityId>(kit.town().placed.size());
        kit.town().placed.push_back(p);
        Tornado t;
        t.active = 1;
        t.strength = 1.0f;
        t.position = p.position;
        t.target = p.position;
        t.moving = 1;
        // Path points that the caller doesn't give stay at the start position, so a two-point path
        // leads out to its second point and has nothing further away behind it. The path passed in
        // must not be longer than the record's own.
        for (auto& point : t.path) point = p.position;
        for (std::size_t k = 0; k < path.size(); ++k) t.path[k] = path[k];
        kit.town().tornado_state.tornadoes[id] = t;
        return id;
    }
    Tornado& record(EntityId id) { return kit.town().tornado_state.tornadoes.at(id); }
    void add_to_tree(CharacterKind kind, std::uint64_t id, Vec3 at) {
        // Enters the character in the spatial tree with a radius of 0.3 at a position chosen by
        // the test, so its distance from the hit point is known.
        character_tree_add(kit.town().characters.tree, kind, id, at, 0.3f);
    }
};

TEST(Tornado, APathLongerThanTheMapTakesAllTriesAndKeepsTheLast) {
    struct Case {
        std::int32_t least;
        int tries;
    };
    // The longest path between cell centres on a 24 by 24 map is about 32.5, so a least length of
    // 1000 is out of reach and uses up 101 tries. A least length of 0 is met by the first.
    for (const Case c : {Case{1000, 101}, Case{0, 1}}) {
        TornadoTown town;
        TornadoPart d = town.part;
        d.min_path_length = c.least;
        core::Mt19937 rng = core::rand_seed(31);
        const NewTornado n = new_tornado(d, 24, town.kit.town().town_map.floors, town.kit.heights(), rng);

        TornadoReference ref(31);
        std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (int k = 0; k < c.tries; ++k) {
            // One try takes four draws in the order x0, y0, x1, y1. Overwriting them in each round
            // leaves the last try's values, which is the path new_tornado must keep.
            x0 = ref.next() % 24;
            y0 = ref.next() % 24;
            x1 = ref.next() % 24;
            y1 = ref.next() % 24;
        }
        // Cell centres lie at index + 0.5 - 12, with the map's middle as origin: cell 0 is at
        // -11.5 and cell 23 at 11.5.
        const Vec3 start{static_cast<float>(x0) - 11.5f, static_cast<float>(y0) - 11.5f, 0.0f};
        const Vec3 end{static_cast<float>(x1) - 11.5f, static_cast<float>(y1) - 11.5f, 0.0f};
        EXPECT_EQ(n.record.path[0], start);
        EXPECT_EQ(n.record.path[128], end);
        // The first midpoint is the middle moved left by its draw.
        const float r = ref.unit();
        const float dx = end.x - start.x, dy = end.y - start.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Start and end can fall in the same cell, and then there is no direction to divide by.
        // The draw above has been taken all the same, which keeps the two generators in step.
        if (length != 0.0f) {
            // (-dy, dx) / length points left of the segment, and the draw scales a quarter of its
            // length. The operations stand in a fixed order because the floats are compared
            // exactly.
            EXPECT_EQ(n.record.path[64].x, (start.x + end.x) / 2.0f + -dy / length * (length / 4.0f) * r);
            EXPECT_EQ(n.record.path[64].y, (start.y + end.y) / 2.0f + dx / length * (length / 4.0f) * r);
        }
        for (int k = 1; k < 127; ++k) ref.next();  // the other 126 midpoints
        // Points 1 to 127 take one draw each. If the next number from both generators agrees,
        // new_tornado used exactly four draws a try plus those 127.
        EXPECT_EQ(core::rand_next_u32(rng), ref.next());
        EXPECT_EQ(n.record.position, start);  // flat ground at height 0
        EXPECT_EQ(n.record.target, start);
        EXPECT_EQ(n.record.active, 1);
        EXPECT_EQ(n.record.moving, 1);
        EXPECT_EQ(n.record.strength, 0.0f);
        EXPECT_EQ(n.duration, 2.0f);
        // The duration is now in seconds, 2,000,000 microseconds becoming 2, and the rate is its
        // inverse. The record carries the same rate and starts from strength 0.
        EXPECT_EQ(n.rate, 0.5f);
        EXPECT_EQ(n.record.rate, 0.5f);
    }
}

TEST(Tornado, MidpointsFallLeftOfTheSegmentByUpToAQuarter) {
    core::Mt19937 rng = core::rand_seed(4);
    // A fresh reference with the same seed gives the first draw, the one the first call below
    // uses.
    const float r = TornadoReference(4).unit();
    std::vector<Vec3> points(3);
    points[0] = {0, 0, 2};
    points[2] = {8, 0, 2};
    displace_midpoints(points, 0, 2, rng);
    // The segment is 8 long and heads along +x, so left is +y and the largest shift is 8 / 4 = 2.
    // The height is that of both ends.
    EXPECT_EQ(points[1], (Vec3{4.0f, 2.0f * r, 2.0f}));
    // A segment without length stays where it is (but still draws).
    std::vector<Vec3> still(3, Vec3{1, 1, 0});
    displace_midpoints(still, 0, 2, rng);
    EXPECT_EQ(still[1], (Vec3{1, 1, 0}));
}

TEST(Tornado, GrowsToFullStrengthOverItsDurationThenHolds) {
    TornadoTown t;
    const std::vector<Vec3> path = {t.kit.centre_of(2, 12), t.kit.centre_of(22, 12)};
    const EntityId id = t.add_tornado(2, 12, path);
    // add_tornado starts at full strength, so growth needs strength and rate set back by hand to
    // what a new tornado has.
    t.record(id).strength = 0.0f;
    t.record(id).rate = 0.5f;
    TownContext ctx = t.kit.context();
    std::vector<float> strength, rate;
    // A step adds 0.25 s * 0.5 = 0.125, which binary floats hold exactly, so the strengths can be
    // compared for equality. Step 8 reaches 1.0; step 9 would give 1.125, so it is held at 1 and
    // the rate drops to 0.
    for (int i = 0; i < 10; ++i) {
        update_tornadoes(ctx, t.jobs(), 250'000, Calls::table());
        strength.push_back(t.record(id).strength);
        rate.push_back(t.record(id).rate);
    }
    EXPECT_EQ(strength, (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(rate[7], 0.5f);  // exactly 1 is not above 1
    EXPECT_EQ(rate[8], 0.0f);
    // Ten steps of 0.25 s at speed 4 cover 10 units, half the way to the point 20 units east, so
    // the tornado is still under way.
    EXPECT_EQ(t.record(id).moving, 1);
    // It moved east along its path at its speed: 4 units a second.
    EXPECT_NEAR(t.record(id).position.x, t.kit.centre_of(2, 12).x + 10.0f, 1e-4);
    EXPECT_EQ(t.kit.town().placed[id].position, t.record(id).position);
}

TEST(Tornado, FadesAfterItsPathAndLeavesTheMap) {
    TornadoTown t;
    // Every point lies within 10 of the start: the path ends at once.
    const EntityId id = t.add_tornado(12, 12, {t.kit.centre_of(12, 12), t.kit.centre_of(13, 12)});
    TownContext ctx = t.kit.context();
    // A damage tick takes two draws even without scatter, so an unchanged generator at the end
    // shows that no tick ran.
    const core::Mt19937 before = t.kit.rng();
    update_tornadoes(ctx, t.jobs(), 250'000, Calls::table());
    EXPECT_EQ(t.record(id).moving, 0);
    EXPECT_EQ(t.record(id).rate, -0.5f);
    // The step that finds the end of the path only turns the rate negative; strength starts to
    // fall in the step after.
    EXPECT_EQ(t.record(id).strength, 1.0f);
    int steps = 1;
    // The bound of 100 stops the loop if the tornado never leaves, and the step count below then
    // fails.
    while (t.kit.town().tornado_state.tornadoes.contains(id) && steps < 100) {
        update_tornadoes(ctx, t.jobs(), 250'000, Calls::table());
        ++steps;
    }
    EXPECT_EQ(steps, 9);  // 8 quarter-seconds to fade, the first step found the end
    EXPECT_EQ(t.kit.town().placed[id].alive, 0);
    EXPECT_TRUE(t.kit.town().town_changed);
    // No damage tick while it fades.
    EXPECT_EQ(t.kit.rng(), before);
}

TEST(Tornado, TheDamageTickDrawsItsHitPointThenHitsWhatIsThere) {
    TornadoTown t;
    // The point may fall up to 6 from the tornado, while the square hit around it reaches just 1.
    t.description().scatter_radius = 6;
    t.description().destroy_radius = 1;
    const EntityId id = t.add_tornado(12, 12, {t.kit.centre_of(12, 12), t.kit.centre_of(22, 12)});
    // The hit point from the kit's generator, drawn the way the tick does;
    // the kit's generator is moved on until the point falls well outside the
    // square around the tornado.
    const Vec3 p = t.record(id).position;
    core::Mt19937 copy;
    float hx = 0, hy = 0;
    std::int32_t column = 12, row = 12;
    // column and row start on the tornado's cell, so the first round always runs. A sum of offsets
    // above 3 puts the point's cell outside a radius 1 square around the tornado, whose corners
    // have a sum of 2.
    for (int k = 0; k < 100 && std::abs(column - 12) + std::abs(row - 12) <= 3; ++k) {
        // Moves the real generator on by one draw, so the next round looks at a different pair of
        // numbers.
        if (k > 0) core::rand_next_u32(t.kit.rng());
        // The draws are taken from a copy, so the kit's generator still stands before them when
        // the tick runs. Afterwards copy is where that generator must have arrived.
        copy = t.kit.rng();
        const float a = core::rand_float_tol(copy);
        const float b = core::rand_float(copy);
        // The first draw becomes an angle in radians by way of degrees: 0.5 gives 90 degrees. Sine
        // goes to x and cosine to y, so angle 0 points along +y.
        const float angle = a * 180.0f * 0.017453292f;
        hx = p.x + b * 6.0f * core::crt_sinf(angle);
        hy = p.y + b * 6.0f * core::crt_cosf(angle);
        // Adding half the map width turns a position into a cell index. The tornado is at 0.5 and
        // the point at most 6 away, so the sum stays positive and the cast rounds down as wanted.
        column = static_cast<std::int32_t>(hx + 12.0f);
        row = static_cast<std::int32_t>(hy + 12.0f);
    }
    ASSERT_GT(std::abs(column - 12) + std::abs(row - 12), 3);
    // A tree here can be reached only by a square around the hit point, not by one around the
    // tornado.
    const EntityId tree = t.kit.place(t.tree, column, row);
    // A citizen and an animal by the hit point, and a citizen beyond it.
    const CitizenIndex near = t.kit.add_citizen(0, 0);
    const CitizenIndex far = t.kit.add_citizen(0, 0);
    t.add_to_tree(CharacterKind::Animal, 77, Vec3{hx + 0.2f, hy, p.z});
    t.add_to_tree(CharacterKind::Citizen, near, Vec3{hx, hy + 0.5f, p.z});
    // 5 units from the hit point is well beyond the radius of 1, so this citizen must be missing
    // from the removals.
    t.add_to_tree(CharacterKind::Citizen, far, Vec3{hx + 5.0f, hy, p.z});
    // An animal's id is also its entity's index, so the list of placed entities is filled up below
    // until index 77 exists.
    t.kit.town().characters.animals[77] = Animal{};
    while (t.kit.town().placed.size() <= 77) t.kit.town().placed.push_back(PlacedEntity{});

    TownContext ctx = t.kit.context();
    update_tornadoes(ctx, t.jobs(), 16'666, Calls::table());
    EXPECT_EQ(Calls::ended, std::vector<EntityId>{tree});
    EXPECT_EQ(Calls::removed, std::vector<EntityId>{77});
    // The citizen goes into the context's list of removals, not through the hit table.
    EXPECT_EQ(ctx.removals, std::vector<CitizenIndex>{near});
    EXPECT_EQ(t.kit.rng(), copy);  // two draws, nothing else
    EXPECT_EQ(t.kit.town().placed[tree].dying, 1);
    EXPECT_EQ(t.kit.town().placed[tree].growth_value, 0.0f);
    EXPECT_EQ(t.kit.town().placed[tree].clip, 2u);
    EXPECT_EQ(t.kit.town().placed[tree].animation_playing, 1u);
    // The first step already fires a tick, and the timer then holds the period less the time of
    // this step: 83,334.
    EXPECT_EQ(t.record(id).damage_timer, 100'000 - 16'666);
}

TEST(Tornado, WithoutScatterTheHitPointIsTheTornadoItself) {
    TornadoTown t;
    t.description().destroy_radius = 1;
    const EntityId id = t.add_tornado(12, 12, {t.kit.centre_of(12, 12), t.kit.centre_of(22, 12)});
    const CitizenIndex c = t.kit.add_citizen(0, 0);
    const Vec3 p = t.record(id).position;
    // 0.9 away is just inside the radius of 1, so a hit point moved off the tornado could miss
    // this citizen.
    t.add_to_tree(CharacterKind::Citizen, c, Vec3{p.x + 0.9f, p.y, p.z});
    core::Mt19937 copy = t.kit.rng();
    // The angle and the distance are still drawn when the scatter radius is 0, and the generator
    // must move on by both.
    core::rand_next_u32(copy);
    core::rand_next_u32(copy);
    TownContext ctx = t.kit.context();
    update_tornadoes(ctx, t.jobs(), 16'666, Calls::table());
    EXPECT_EQ(ctx.removals, std::vector<CitizenIndex>{c});
    EXPECT_EQ(t.kit.rng(), copy);
}

TEST(Tornado, ACitizenCaughtTwiceInAStepDiesOnce) {
    TornadoTown t;
    t.description().destroy_radius = 2;
    const EntityId a = t.add_tornado(12, 12, {t.kit.centre_of(12, 12), t.kit.centre_of(22, 12)});
    // The second tornado starts on the same spot and heads the other way, so one step brings two
    // hits on the citizen standing there.
    t.add_tornado(12, 12, {t.kit.centre_of(12, 12), t.kit.centre_of(2, 12)});
    const CitizenIndex c = t.kit.add_citizen(0, 0);
    t.add_to_tree(CharacterKind::Citizen, c, t.record(a).position);
    TownContext ctx = t.kit.context();
    update_tornadoes(ctx, t.jobs(), 16'666, Calls::table());
    EXPECT_EQ(ctx.removals, std::vector<CitizenIndex>{c});
    // A further direct hit with the same context must not add a second entry either.
    tornado_hit(ctx, t.jobs(), TornadoHitKind::Citizen, c, Calls::table());
    EXPECT_EQ(ctx.removals, std::vector<CitizenIndex>{c});
}

TEST(Tornado, AHugeRadiusWalksOnlyTheMap) {
    TornadoTown t;
    // Unclipped, the square would be about two million cells on a side. Clipped, it is the 24 by
    // 24 map.
    t.description().destroy_radius = 1'000'000;
    t.add_tornado(0, 0, {t.kit.centre_of(0, 0), t.kit.centre_of(23, 23)});
    const EntityId corner = t.kit.place(t.tree, 23, 23);
    // Placed after the corner tree but expected before it: both stand in row 23, and the walk goes
    // by rising x, not by entity id.
    const EntityId edge = t.kit.place(t.tree, 0, 23);
    TownContext ctx = t.kit.context();
    update_tornadoes(ctx, t.jobs(), 16'666, Calls::table());
    EXPECT_EQ(Calls::ended, (std::vector<EntityId>{edge, corner}));  // row by row
}

TEST(Tornado, WhatAHitDoes) {
    struct Case {
        const char* name;
        std::function<EntityId(TornadoTown&)> make;
        bool ended, removed;
        std::int8_t state_after;  // of a site; -2 for none
    };
    const auto site = [](std::int8_t state, bool built) {
        // The inner lambda is returned and called later, so state and built must be captured by
        // value.
        return [state, built](TornadoTown& t) {
            const auto tmpl = t.site_template({MachineKind::Workplace, MachineKind::Build, MachineKind::Destroy});
            t.st(tmpl).demolition_tag = 0;
            const EntityId e = t.kit.place_site(tmpl, 4, 4);
            // A finished building needs its progress and stage set as well as its state. The
            // unbuilt case skips them, and the hit must then leave state 1 alone.
            if (built) {
                t.site(e).build_progress = 1;
                t.kit.town().placed[e].stage = 1;
            }
            t.put_in_state(e, state);
            return e;
        };
    };
    // The expected flags show who handles the hit: a living, standing tree goes to end_natural, an
    // animal to remove_animal, and a building to neither, its change showing in the state alone.
    const Case cases[] = {
        {"a tree ends", [](TornadoTown& t) { return t.kit.place(t.tree, 3, 3); }, true, false, -2},
        {"a dying tree is left",
         [](TornadoTown& t) {
             const EntityId e = t.kit.place(t.tree, 3, 3);
             t.kit.town().placed[e].dying = 1;
             return e;
         },
         false, false, -2},
        {"a falling tree is left",
         [](TornadoTown& t) {
             const EntityId e = t.kit.place(t.tree, 3, 3);
             t.kit.town().placed[e].animation_playing = 1;
             return e;
         },
         false, false, -2},
        {"a dead tree is left",
         [](TornadoTown& t) {
             const EntityId e = t.kit.place(t.tree, 3, 3);
             t.kit.town().placed[e].alive = 0;
             return e;
         },
         false, false, -2},
        {"a building in service is wrecked", site(2, true), false, false, 7},
        {"a collapsing building is left", site(6, true), false, false, 6},
        {"a ruin is left", site(7, true), false, false, 7},
        {"an unbuilt site is not wrecked", site(1, false), false, false, 1},
        {"an animal is removed",
         [](TornadoTown& t) {
             const EntityId e = t.kit.place(t.kit.natural("deer"), 3, 3);
             t.kit.town().characters.animals[e] = Animal{};
             return e;
         },
         false, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new town for each case keeps one case's entities from reaching the next. The logs are
        // cleared by Calls::table() in the hit below.
        TornadoTown t;
        const EntityId e = c.make(t);
        TownContext ctx = t.kit.context();
        tornado_hit(ctx, t.jobs(), TornadoHitKind::Entity, e, Calls::table());
        // Only whether something was logged is compared, which is enough because a case makes a
        // single hit on a single entity.
        EXPECT_EQ(!Calls::ended.empty(), c.ended);
        EXPECT_EQ(!Calls::removed.empty(), c.removed);
        if (c.state_after != -2) {
            EXPECT_EQ(t.site(e).machine.state, c.state_after);
        }
    }
}

// Production's calls: the tree takes nature's end of life (watched, so the
// animation pass takes it away) without touching its cell's soil, and the
// animal leaves the strays for the flush.
TEST(Tornado, ProductionEndsTheTreeThroughNatureAndRemovesTheAnimalThroughWildlife) {
    TornadoTown t;
    Town& town = t.kit.town();
    const EntityId tree = t.kit.place(t.tree, 3, 3);
    town.placed[tree].growth_value = 0.8f;
    // Cells are numbered x + y * width, so (3, 3) on a map 24 wide is 3 + 72 = 75.
    const std::size_t cell = 3 + 3 * static_cast<std::size_t>(t.kit.context().width);
    ASSERT_LT(cell, town.town_map.soil.size());
    // A distinct value, so that a write to this cell's soil would show in the comparison at the
    // end.
    town.town_map.soil[cell] = 200;
    const CellEntity before = town.town_map.last_resource.at(cell);
    const EntityId deer = t.kit.place(t.kit.natural("deer"), 5, 5);
    Animal animal;
    // A stray is recorded twice, as its owner kind and in the list of strays, and removal has to
    // deal with both.
    animal.owner.kind = LivestockOwnerKind::Stray;
    town.characters.animals[deer] = std::move(animal);
    town.characters.stray_livestock.push_back(deer);
    // Placing entities may have set the flag, so it is cleared to let the check below depend on
    // the hits alone.
    town.town_changed = false;

    TownContext ctx = t.kit.context();
    // Called without a table, so the default calls run instead of the recorders.
    tornado_hit(ctx, t.jobs(), TornadoHitKind::Entity, tree);
    tornado_hit(ctx, t.jobs(), TornadoHitKind::Entity, deer);

    const PlacedEntity& p = town.placed[tree];
    EXPECT_EQ(p.dying, 1);
    EXPECT_EQ(p.growth_value, 0.0f);
    EXPECT_EQ(p.animation_playing, 1);
    EXPECT_EQ(p.clip, 2u);
    EXPECT_TRUE(town.animating.contains(tree));
    EXPECT_EQ(town.town_map.soil[cell], 200);
    EXPECT_EQ(town.town_map.last_resource[cell], before);
    EXPECT_TRUE(town.town_changed);
    // The record is still there after the hit, marked as removed, and its id waits in
    // removed_animals.
    EXPECT_TRUE(town.characters.animals.at(deer).removed);
    EXPECT_TRUE(town.characters.stray_livestock.empty());
    EXPECT_EQ(town.characters.removed_animals, (std::vector<EntityId>{deer}));
}

TEST(Tornado, ATornadoWithoutDurationSteppedByNoTimeStillLeaves) {
    TornadoTown t;
    t.description().duration = 0;
    const EntityId id = t.add_tornado(12, 12, {t.kit.centre_of(12, 12), t.kit.centre_of(22, 12)});
    t.record(id).strength = 0.0f;
    t.record(id).rate = 1.0f / 0.0f;  // 1 / a duration of 0
    TownContext ctx = t.kit.context();
    // The rate is infinite and the time 0, and their product is NaN, for which every ordered
    // comparison is false. Even so, one call has to take the tornado off the map.
    update_tornadoes(ctx, t.jobs(), 0, Calls::table());
    EXPECT_FALSE(t.kit.town().tornado_state.tornadoes.contains(id));
}

// A tornado's whole life on a drawn path, kept: the same bits on every build
// and processor.
TEST(Tornado, ALifeOnADrawnPathIsTheSameEverywhere) {
    TornadoTown t;
    t.description().min_path_length = 15;
    t.description().destroy_radius = 2;
    t.description().scatter_radius = 3;
    // Raised ground with a higher block in the middle makes the height part of what the digest
    // covers.
    t.kit.raise(0, 0, 24, 24, 1.5f).raise(10, 10, 14, 14, 3.0f);
    core::Mt19937 rng = core::rand_seed(2024);
    NewTornado n = new_tornado(t.description(), 24, t.kit.town().town_map.floors, t.kit.heights(), rng);
    // add_tornado supplies the placed entity and the id; its simple record is then replaced by the
    // drawn one.
    const EntityId id = t.add_tornado(0, 0);
    t.record(id) = n.record;
    // Eight trees on the falling diagonal, from (0, 23) to (21, 2). One of them is expected to be
    // hit.
    for (std::int32_t k = 0; k < 24; k += 3) t.kit.place(t.tree, k, 23 - k);
    TownContext ctx = t.kit.context();
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Takes the float's bits a byte at a time, lowest first, by shifting, so the result doesn't
    // depend on the machine's byte order. A difference in the last bit of one value changes the
    // digest.
    const auto mix = [&h](float f) {
        const auto v = std::bit_cast<std::uint32_t>(f);
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    };
    // Taken once, outside the loop, because another call to table() would drop the trees logged so
    // far.
    const TornadoHitCalls calls = Calls::table();
    int steps = 0;
    while (t.kit.town().tornado_state.tornadoes.contains(id) && steps < 5'000) {
        // Looked up again in each round and read before the update, since the update may erase the
        // record.
        const Tornado& r = t.record(id);
        mix(r.position.x);
        mix(r.position.y);
        mix(r.position.z);
        mix(r.strength);
        update_tornadoes(ctx, t.jobs(), 16'666, calls);
        ++steps;
    }
    EXPECT_EQ(steps, 343);
    EXPECT_EQ(h, 6290474392111873589u);
    EXPECT_EQ(Calls::ended.size(), 1u);
    // The path came from a separate generator, so this next number pins the draws the kit's
    // generator made during the steps.
    EXPECT_EQ(core::rand_next_u32(t.kit.rng()), 1361931891u);
}

}  // namespace
}  // namespace hm::game
