// The town context, town geometry, action levels, animation flags, employment
// copies and residence records, on towns made with the test town kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;
// Builds small towns in memory, runs layout functions on them and compares the results with values
// worked out by hand. Each test makes its own data, mostly through a TownKit, so no test depends
// on another or on their order. The usual path is to edit the town through kit.town(), take a
// TownContext from kit.context(), then call the function under test with either of them. That
// order matters for lists the context computes, such as can_work and character_shared, which
// reflect the town as it was when the context was made. Tests that want such a list out of step
// with the town change the context afterwards.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The index is column + row * 5, where column and row are the coordinate plus 2, cut to a whole
// number and held to 0..4. For (2.5, 2.5) both are 4, giving 4 + 4 * 5 = 24. For (-3.5, 0) the
// column falls below 0 and is held there, and row 2 gives 10. A coordinate that is not a number
// ends up as column or row 0, so (0, NaN) is column 2 of row 0.
TEST(Geometry, WorldToCell) {
    struct Case {
        float x, y;
        std::int32_t want;
    };
    // W = 5, H = 2.
    const Case cases[] = {
        {-1.5f, -1.5f, 0}, {2.5f, 2.5f, 24}, {-3.5f, 0.0f, 10}, {-2.6f, 0.0f, 10},
        {10.0f, 10.0f, 24}, {kNaN, 0.0f, 10}, {0.0f, kNaN, 2},  {-1e30f, 1e30f, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(world_to_cell_index(5, c.x, c.y), c.want);
    }
}

TEST(Geometry, CellToWorldOnTheFloorAndOnTheBareTerrain) {
    TownKit kit(5);
    kit.raise(0, 0, 5, 5, 0.5f);
    // The floor count admits decks to a cell's height query. Without it the deck at 1.5 would be
    // ignored and cell 24 would lie at the terrain's 0.5.
    kit.town().town_map.floors.floor_counts[24] = 1;
    FloorStructure deck;
    // Two triangles make the unit square from (2, 2) to (3, 3), which is just cell 24; both are
    // wound counter-clockwise seen from above, so they face up.
    deck.triangles.push_back({{Vec3{2.0f, 2.0f, 1.5f}, Vec3{3.0f, 2.0f, 1.5f}, Vec3{3.0f, 3.0f, 1.5f}}});
    deck.triangles.push_back({{Vec3{2.0f, 2.0f, 1.5f}, Vec3{3.0f, 3.0f, 1.5f}, Vec3{2.0f, 3.0f, 1.5f}}});
    kit.town().town_map.floors.floor_structures[0] = deck;
    const TownContext ctx = kit.context();
    EXPECT_EQ(cell_world_position(ctx, 0), (Vec3{-1.5f, -1.5f, 0.5f}));
    EXPECT_EQ(cell_world_position(ctx, 24), (Vec3{2.5f, 2.5f, 1.5f}));
    EXPECT_EQ(CellPositionFn(kit.town().town_map.floors, kit.heights(), 5)(24), (Vec3{2.5f, 2.5f, 1.5f}));
    // Particle points take the height field alone and get no floors, so the same cell gives 0.5
    // here and not the deck's 1.5.
    EXPECT_EQ(town_particle_points(5, kit.heights(), 24), (Vec3{2.5f, 2.5f, 0.5f}));
    // A terrain far below the ray's reach: the bare height is 0.
    kit.raise(0, 0, 5, 5, -120.0f);
    EXPECT_EQ(town_particle_points(5, kit.heights(), 12).z, 0.0f);
}

TEST(Geometry, EntityPositionsAndSiteMembers) {
    TownKit kit = TownKit::small();
    const auto hall = kit.building("hall", 3, 2);
    const EntityId e = kit.place(hall, 4, 4);
    // Lets the two queries below be told apart: entity_position returns this stored value for an
    // entity with a model, while entity_centre_position works from the footprint.
    kit.town().placed[e].position = {5.0f, 6.0f, 7.0f};  // a stored position away from the footprint
    EntityTemplate bare;
    bare.key = "marker";
    const auto marker = kit.add_template(bare);
    const EntityId m = kit.place(marker, 10, 10, 3, 3);
    const TownContext ctx = kit.context();
    EXPECT_EQ(entity_position(ctx, e), (Vec3{5.0f, 6.0f, 7.0f}));
    // Without a model: the centre cell (x + w div 2, y + h div 2).
    EXPECT_EQ(entity_position(ctx, m), cell_world_position(ctx, kit.cell(11, 11)));
    // The hall is 3 by 2 at (4, 4), so its centre cell is (4 + 1, 4 + 1), whatever its stored
    // position.
    EXPECT_EQ(entity_centre_position(ctx, e), cell_world_position(ctx, kit.cell(5, 5)));

    // An id without a site record is its own only member, so callers get a non-empty list even for
    // an unknown id.
    EXPECT_EQ(site_members(kit.town().sites, 99).to_vector(), std::vector<EntityId>{99});
    kit.town().sites[e].parts = {m, 3};
    // The site's own id comes first and its parts follow in stored order; point indices over a
    // whole site rely on this order.
    EXPECT_EQ(site_members(kit.town().sites, e).to_vector(), (std::vector<EntityId>{e, m, 3}));
    // Indexing the map creates a site record with no parts, which must give the same answer as
    // having no record.
    kit.town().sites[m];
    EXPECT_EQ(site_members(kit.town().sites, m).to_vector(), std::vector<EntityId>{m});
}

// Build points are numbered across the whole site: index 0 belongs to member a, 1 and 2 to its
// part b. Each point is turned by its member's rotation, unless the template has a fixed
// orientation, and then moved by that member's position.
TEST(Geometry, SitePointsTurnWithTheirMember) {
    TownKit kit = TownKit::small();
    EntityTemplate main;
    main.key = "main";
    main.has_model = true;
    main.build_points = {{1.0f, 0.0f, 0.0f}};
    main.create_points = {{1.0f, 0.0f, 0.0f}};
    EntityTemplate fixed = main;
    fixed.key = "fixed";
    fixed.fixed_orientation = true;
    fixed.build_points = {{1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}};
    // Leaves a's create point as the only one in the site, so create index 1 is already past the
    // end.
    fixed.create_points.clear();
    const EntityId a = kit.place(kit.add_template(main), 2, 2, 1, 1, 90.0f);
    // Placed with the same 90 degrees as a, to show that a fixed orientation ignores it.
    const EntityId b = kit.place(kit.add_template(fixed), 6, 6, 1, 1, 90.0f);
    kit.town().placed[a].position = {0.0f, 0.0f, 0.0f};
    kit.town().placed[b].position = {3.0f, 3.0f, 1.0f};
    kit.town().sites[a].parts = {b};
    const TownContext ctx = kit.context();

    EXPECT_EQ(site_parts_total(ctx, a), 3u);
    const Vec3 turned = site_build_point_position(ctx, a, 0);
    // The quarter turn takes (1, 0) to (0, 1). Sine and cosine of 90 degrees are not exact in
    // floats, hence the tolerance; the z coordinate is untouched and compared exactly.
    EXPECT_NEAR(turned.x, 0.0f, 1e-6);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6);
    EXPECT_EQ(turned.z, 0.0f);
    // Unturned points are plain sums: (3, 3, 1) + (1, 0, 0) here and (3, 3, 1) + (0, 2, 0) on the
    // next line.
    EXPECT_EQ(site_build_point_position(ctx, a, 1), (Vec3{4.0f, 3.0f, 1.0f}));
    EXPECT_EQ(site_build_point_position(ctx, a, 2), (Vec3{3.0f, 5.0f, 1.0f}));
    // An index past the last point falls back to the position of the site itself, not of its last
    // member.
    EXPECT_EQ(site_build_point_position(ctx, a, 3), kit.town().placed[a].position);
    // The create point (0, 1) lies in cell (8, 9); past the last one, the
    // cell of the site's own position (8, 8).
    EXPECT_EQ(site_point_cell(ctx, a, 0), kit.cell(8, 9));
    EXPECT_EQ(site_point_cell(ctx, a, 1), kit.cell(8, 8));
}

// A cost carries both a number and an unreachable flag. An unreachable target still gets an
// estimate as its number, so numbers may be compared only between costs with the same flag; the
// ordering of TravelCost looks at the flag first.
TEST(Geometry, TravelCosts) {
    {
        // W = 64; a wall of column 2 parts cells 0 and (3, 4).
        TownKit kit(64);
        // The wall runs the full height of the map, rows 0 to 63, so there is no way round it.
        kit.paint(2, 0, 2, 63, 12);
        TownContext ctx = kit.context();
        // The expected 69 is the map width 64 plus the straight distance 5 of the step (3, 4).
        EXPECT_EQ(travel_cost_between_cells(ctx, 0, 3 + 4 * 64), (TravelCost{true, 69}));
        EXPECT_EQ(travel_cost_between_cells(ctx, kit.cell(3, 0), kit.cell(3, 1)), (TravelCost{false, 1}));
        // Water is region-less: a walk to the water's edge counts as reachable.
        kit.paint(40, 40, 40, 40, kKindShallow);
        TownContext wet = kit.context();
        EXPECT_FALSE(travel_cost_between_cells(wet, kit.cell(39, 40), kit.cell(40, 40)).unreachable);
    }
    {
        // A long way round a wall costs more than the estimate of a walled-in
        // cell, yet the walled-in cell still ranks last.
        TownKit kit(32);
        // Columns 15 and 16 are blocked on rows 0 to 30, leaving only row 31 open. The walk from
        // (14, 0) to (17, 0) therefore goes down 31 rows and back up 31.
        kit.paint(15, 0, 16, 30, 12);
        // The order matters: the 3 by 3 block is painted first and its middle cell is then
        // reopened, which leaves walkable ground closed in on all eight sides.
        kit.paint(3, 3, 5, 5, 12).paint(4, 4, 4, 4, kKindFlat);
        TownContext ctx = kit.context();
        const TravelCost round = travel_cost_between_cells(ctx, kit.cell(14, 0), kit.cell(17, 0));
        const TravelCost shut = travel_cost_between_cells(ctx, kit.cell(14, 0), kit.cell(4, 4));
        EXPECT_FALSE(round.unreachable);
        EXPECT_TRUE(shut.unreachable);
        // Both comparisons are needed: the first proves that the plain numbers would rank the two
        // the wrong way round, the second that the ordering does not go by them alone.
        EXPECT_GT(round.cost, shut.cost);
        EXPECT_LT(round, shut);
        std::vector<TravelCost> ranked{shut, round};
        std::stable_sort(ranked.begin(), ranked.end());
        EXPECT_EQ(ranked.front(), round);
    }
}

TEST(Geometry, CitizenCellsAndSiteKeys) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(3, 12);
    const TownContext ctx = kit.context();
    EXPECT_EQ(citizen_cell(ctx, c), kit.cell(3, 12));
    // The function object works from the character records and the map width 16 alone, without a
    // context, and must agree with citizen_cell.
    EXPECT_EQ((EntityCellFn{kit.town().agents.character_records, 16}(c)), kit.cell(3, 12));
    kit.town().sites[4].kept_priority = -7;
    // Creates a site with no kept priority. It gets the same key as site 6, which has no record at
    // all: the largest 32-bit value.
    kit.town().sites[5];
    const SiteJobKeyFn key{kit.town().sites};
    EXPECT_EQ(key(4), -7);
    EXPECT_EQ(key(5), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(key(6), std::numeric_limits<std::int32_t>::max());
}

// Covers three sources of a context's values: copies of town fields, arguments given to
// kit.context(), and the per-citizen lists can_work and character_shared computed while it is
// built.
TEST(Context, BuiltFreshWithCopiesAndComputedLists) {
    TownKit kit = TownKit::small();
    // Thresholds are stored as raw 32-bit words, so a float goes in by its bit pattern and
    // threshold_f32 reads it back the same way. Entry 0 is the working age the cases below are
    // built around.
    kit.town().thresholds[0] = std::bit_cast<std::uint32_t>(16.0f);
    kit.town().thresholds[21] = std::bit_cast<std::uint32_t>(1.5f);
    kit.town().fire_setting = 3;
    kit.town().town_size = 12;
    kit.town().environment_flag = 1;
    struct Case {
        const char* name;
        float age;
        bool alive;
        std::uint8_t flags;
        std::uint8_t sex;
        std::uint8_t can_work;
        // Index into the town's shared characters: 0 for a set sex flag, 1 for a clear one, and
        // none for a citizen who is not present.
        std::optional<std::size_t> shared;
    };
    // Age 16.0 meets the threshold of 16 and 15.9 does not. An age that is not a number fails too,
    // as every ordered comparison with it is false. The no-hire flag bars from work but leaves the
    // shared entry in place.
    const Case cases[] = {
        {"adult", 30.0f, true, 0, 0, 1, 1},
        {"exactly of age", 16.0f, true, 0, 1, 1, 0},
        {"child", 15.9f, true, 0, 1, 0, 0},
        {"age not a number", kNaN, true, 0, 0, 0, 1},
        {"barred from hiring", 30.0f, true, kWorkFlagNoHire, 0, 0, 1},
        {"not present", 30.0f, false, 0, 0, 0, std::nullopt},
    };
    // Citizens are added in the order of the cases to an empty town, so citizen i is case i in the
    // checks that follow.
    for (const Case& c : cases) {
        const CitizenIndex i = kit.add_citizen(1, 1, {.age = c.age, .sex = c.sex});
        kit.town().citizens[i].alive = c.alive;
        kit.town().agents.citizen_records[i].work_flags = c.flags;
    }
    const TownContext ctx = kit.context({.temperature = 40.0f, .time_in_year = 10.0f, .year = 3});
    ASSERT_EQ(ctx.can_work.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(ctx.can_work[i], cases[i].can_work);
        EXPECT_EQ(ctx.character_shared[i], cases[i].shared);
    }
    EXPECT_EQ(ctx.width, 16);
    EXPECT_EQ(ctx.elapsed, 0);
    EXPECT_FALSE(ctx.rerun_pending);
    EXPECT_TRUE(ctx.job_changes.empty() && ctx.rerun_jobs.empty() && !ctx.pending_produce);
    EXPECT_EQ(ctx.temperature, 40.0f);
    EXPECT_EQ(ctx.year, 3u);
    EXPECT_EQ(ctx.fire_setting, 3u);
    EXPECT_EQ(ctx.town_size, 12u);
    EXPECT_EQ(threshold_f32(ctx.thresholds, 21), 1.5f);
    EXPECT_TRUE(ctx.fire_halved);
    // No weather given: none in the context.
    EXPECT_FALSE(ctx.environment);
    Environment wet;
    wet.state = 0;
    wet.temperature = 12.5f;
    EXPECT_EQ(kit.context({.environment = wet}).environment, wet);
}

// The two lists have separate lengths: can_work follows the citizen records, character_shared the
// base records. Code that walks both must not take one size for the other.
TEST(Context, ListLengthsAndSharedTableEdges) {
    TownKit kit = TownKit::small();
    kit.add_citizen(1, 1, {.sex = 1});
    kit.add_citizen(1, 1, {.sex = 0});
    kit.town().agents.citizen_records.pop_back();  // more base records than citizen records
    kit.town().shared_characters.resize(1);       // only the entry of a set sex flag
    const TownContext ctx = kit.context();
    EXPECT_EQ(ctx.can_work.size(), 1u);
    // The second citizen's clear flag asks for entry 1, but the table now has only entry 0, so the
    // result is none and not an index past the end.
    EXPECT_EQ(ctx.character_shared, (std::vector<std::optional<std::size_t>>{0, std::nullopt}));

    TownKit empty = TownKit::small();
    const TownContext none = empty.context();
    EXPECT_TRUE(none.can_work.empty() && none.character_shared.empty());
}

// A month lasts 300 time units and the result is held to 0..11: 3599.9 / 300 is just under 12 and
// gives 11, while 7200 / 300 = 24 is held to 11 and does not wrap round. A time that is not a
// number gives month 0.
TEST(Context, MonthOfYear) {
    EXPECT_EQ(month_of_year(0.0f), 0);
    EXPECT_EQ(month_of_year(299.9f), 0);
    EXPECT_EQ(month_of_year(300.0f), 1);
    EXPECT_EQ(month_of_year(3599.9f), 11);
    EXPECT_EQ(month_of_year(7200.0f), 11);
    EXPECT_EQ(month_of_year(kNaN), 0);
}

// Pushing a level clears the started flags of the level below it, so those actions begin afresh
// when they are on top again. Some kinds also put an animation layer on the character as they are
// paused.
TEST(ActionLevels, PushPausesTheTopLevel) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    CharacterRecord& ch = kit.town().agents.character_records[c];
    // Differs from the normal speed so that a pause which resets the speed shows up.
    ch.speed = 0.25f;
    ch.normal_speed = 2.0f;
    const std::size_t layers_before = ch.animations.layers.size();

    // An empty stack gets its first level and nothing is paused.
    push_action_level(ch.actions, ch, nullptr, action::ShowTool{3}, kit.hooks());
    ASSERT_EQ(ch.actions.levels.size(), 1u);
    EXPECT_FALSE(ch.actions.levels[0][0].started);
    EXPECT_EQ(ch.animations.layers.size(), layers_before);

    // A started ShowTool loses its flag without an animation.
    ch.actions.levels[0][0].started = true;
    push_action_level(ch.actions, ch, nullptr, action::PlayAnimation{4}, kit.hooks());
    EXPECT_FALSE(ch.actions.levels[0][0].started);
    EXPECT_EQ(ch.animations.layers.size(), layers_before);
    // Pausing ShowTool leaves the speed alone too; the reset to 2.0 appears only after the pause
    // further down.
    EXPECT_EQ(ch.speed, 0.25f);

    // A started PerformWork plays clip 0, a started MoveTo its stand clip;
    // an entry not started is left alone.
    auto move = std::make_unique<action::MoveTo>();
    move->stand_clip = 6;
    std::vector<ActionEntry> top;
    top.push_back({action::PerformWork{}, true});
    top.push_back({std::move(move), true});
    top.push_back({action::PerformWork{}, false});
    // Put on the stack directly, without push_action_level, so the flags set above are still
    // standing when the next push pauses this level.
    ch.actions.levels.push_back(std::move(top));
    push_action_level(ch.actions, ch, nullptr, action::CompleteTask{5, 0}, kit.hooks());
    // Two levels from the earlier pushes, the one added by hand and the new one make four; index 2
    // is the level just paused and index 3 the new top.
    ASSERT_EQ(ch.actions.levels.size(), 4u);
    for (const ActionEntry& e : ch.actions.levels[2]) EXPECT_FALSE(e.started);
    // Three entries but two layers: the PerformWork that had not started adds none.
    ASSERT_EQ(ch.animations.layers.size(), layers_before + 2);
    EXPECT_EQ(ch.animations.layers[0].clip, 6u);  // newest first
    EXPECT_EQ(ch.animations.layers[1].clip, 0u);
    EXPECT_EQ(ch.speed, 2.0f);
    EXPECT_EQ(action_kind(ch.actions.levels[3][0].action), 8);
}

// The character's old stack is emptied, its levels and its on_empty list alike, and the
// replacement comes back as the return value. It has no levels, only one unstarted message with
// default contents waiting in on_empty.
TEST(ActionLevels, ReplaceOrderLeavesOneEmptyMessage) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    CharacterRecord& ch = kit.town().agents.character_records[c];
    push_action_level(ch.actions, ch, nullptr, action::PerformWork{}, kit.hooks());
    ch.actions.on_empty.push_back({action::ShowTool{1}, false});
    ActionStack s = replace_order_with_action(kit.town().inventories, c, ch, nullptr, kit.hooks());
    EXPECT_TRUE(ch.actions.levels.empty() && ch.actions.on_empty.empty());
    EXPECT_TRUE(s.levels.empty());
    ASSERT_EQ(s.on_empty.size(), 1u);
    EXPECT_FALSE(s.on_empty[0].started);
    const auto* send = std::get_if<action::SendComponentMessage>(&s.on_empty[0].action);
    // A fatal check, because the next line reads through the pointer.
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->message, ComponentMessage{});
}

TEST(ActionLevels, PlacedAnimationFlags) {
    auto group = std::make_shared<AnimationGroupData>();
    // Each animation is a repeat flag and a length: clip 0 plays once for 100, clip 1 repeats
    // every 10.
    group->animations = {{false, 100}, {true, 10}};
    EntityTemplate animated;
    animated.key = "animated";
    animated.variant_animations = {group};
    struct Case {
        const char* name;
        std::uint8_t alive;
        std::uint64_t playing, variant, clip;
        Micros time;
        std::uint8_t want;
    };
    // A flag is 1 only for a present entity with a playing animation whose variant and clip both
    // exist, and which repeats or has not reached its end. The end is exclusive: time 99 of 100
    // still runs, 100 does not. At time 500 the repeating clip is far past its length of 10 and
    // still runs.
    const Case cases[] = {
        {"running", 1, 1, 0, 0, 99, 1},
        {"at its end time", 1, 1, 0, 0, 100, 0},
        {"repeating past its end", 1, 1, 0, 1, 500, 1},
        {"not present", 0, 1, 0, 0, 0, 0},
        {"no animation state", 1, 0, 0, 0, 0, 0},
        {"animation number beyond the group", 1, 1, 0, 2, 0, 0},
        {"no group for the variant", 1, 1, 1, 0, 0, 0},
    };
    // With the town's kept view targets, the first four were present at a
    // refresh (the fourth ends after it) and the rest were placed since.
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "after a refresh of the kept view targets" : "no kept view targets");
        TownKit kit = TownKit::small();
        const auto t = kit.add_template(animated);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const EntityId e = kit.place(t, 0, 0, 1, 1);
            // Runs before the fields below are set, so the kept targets record the entity as it
            // was placed. The flags must still come from its present fields, above all for the
            // fourth case, which stops being present after the last refresh.
            if (kept && i < 4) (void)kept_view_targets(kit.town());
            PlacedEntity& p = kit.town().placed[e];
            p.alive = c.alive;
            p.animation_playing = c.playing;
            p.variant = c.variant;
            p.clip = c.clip;
            p.time = c.time;
        }
        // Wrong in both size and contents on purpose: three stale 7s must be replaced by one flag
        // for each entity.
        std::vector<std::uint8_t> flags(3, 7);
        placed_animation_flags(kit.town(), flags);
        ASSERT_EQ(flags.size(), std::size(cases));  // assigned whole
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(flags[i], cases[i].want);
        }
    }
}

// The snapshot pairs each citizen record with its can_work entry and stops at the shorter list.
TEST(Employment, SnapshotAndWorkplaceLists) {
    TownKit kit = TownKit::small();
    kit.town().thresholds[0] = std::bit_cast<std::uint32_t>(16.0f);
    kit.add_citizen(1, 1, {.profession = 2});
    kit.add_citizen(1, 1, {.age = 3.0f});
    kit.add_citizen(1, 1);
    kit.town().agents.citizen_records[0].workplace = 40;
    kit.town().agents.citizen_records[0].home = 41;
    TownContext ctx = kit.context();
    // Three citizens against two entries, so the copy has two workers and the third citizen is
    // left out.
    ctx.can_work.pop_back();  // more citizens than can_work entries
    const auto copy = snapshot_employment(ctx);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0], (WorkerView{40, 41, 2, true}));
    // Age 3 is under the threshold of 16, so the last field is false; a citizen without workplace
    // or home gives empty optionals, not id 0.
    EXPECT_EQ(copy[1], (WorkerView{std::nullopt, std::nullopt, 0, false}));

    ProfessionRegistry reg;
    reg.profession_workplaces[3] = {5, 9, 5, 7};
    remove_workplace_from_profession(reg, 5, 3);
    // Both occurrences of 5 are gone and the others keep their order.
    EXPECT_EQ(reg.profession_workplaces[3], (std::vector<EntityId>{9, 7}));
    remove_workplace_from_profession(reg, 5, 4);
    // Removing from a profession that has no list must not create an empty one.
    EXPECT_FALSE(reg.profession_workplaces.contains(4));
}

// A residence record takes what the household rules read from its
// template's settings, in the residence description's order after the number
// of families: the family limit (without it nobody ever conceived), the
// warmth threshold and the burn time of a fuel unit (without them no house
// ever burned fuel). Values the settings lack leave the fields at 0.
TEST(Employment, ResidenceRecordsTakeTheirLimitsFromTheirSettings) {
    struct Case {
        std::vector<std::int32_t> values;
        std::int32_t family_limit;
        float warmth;
        float burn;
    };
    // Settings are 32-bit integers, so the two float values travel as bit patterns; converting
    // them as numbers would turn 10.0 into a huge value. Shorter lists check each field on its
    // own: {2, 3} has a family limit but neither float.
    const Case cases[] = {
        {{2, 5, std::bit_cast<std::int32_t>(10.0f), std::bit_cast<std::int32_t>(60.0f)}, 5, 10.0f, 60.0f},
        {{2, 3}, 3, 0.0f, 0.0f},
        {{2}, 0, 0.0f, 0.0f},
        {{}, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const ResidenceRecord r = new_residence_record({2, c.values}, 7);
        EXPECT_EQ(r.family_limit, c.family_limit) << c.values.size();
        EXPECT_EQ(r.warmth_threshold, c.warmth) << c.values.size();
        EXPECT_EQ(r.burn_time, c.burn) << c.values.size();
        // The record keeps the whole settings list, not only the values it has picked out.
        EXPECT_EQ(r.settings.values, c.values);
    }
}

TEST(Employment, ResidenceRecords) {
    const ResidenceRecord none = new_residence_record({0, {}}, 3);
    // With no settings at all there is still one family slot, so the list is not empty.
    EXPECT_EQ(none.families.size(), 1u);
    EXPECT_EQ(none.inventory, 3u);
    EXPECT_EQ(new_residence_record({4, {4, 1}}, 0).families.size(), 4u);

    TownKit kit = TownKit::small();
    const auto house = kit.add_site_template({.entity_template = kit.building("house", 2, 2)});
    const EntityId home = kit.place_site(house, 3, 3);
    const EntityId other = kit.place_site(house, 8, 8);
    for (int i = 0; i < 3; ++i) {
        const CitizenIndex c = kit.add_citizen(3, 3);
        kit.town().agents.citizen_records[c].home = home;
    }
    ResidenceRecord r = new_residence_record({2, {2}}, 0);
    r.families = {{0, 1}, {2}};
    kit.town().building_records[home] = r;
    // Each id is listed twice, to check that leaving service removes all entries of one residence
    // and leaves the other's in order.
    kit.town().professions.residences = {other, home, other, home};
    TownContext ctx = kit.context();

    // Out of service already: nothing changes.
    residence_leave_service(ctx, other);
    EXPECT_FALSE(kit.town().sites.at(other).residence);
    EXPECT_EQ(kit.town().professions.residences.size(), 4u);

    // Moves the record from the building records to the site, where it is kept while the residence
    // is out of service, and clears the home of the citizens who lived there.
    residence_leave_service(ctx, home);
    EXPECT_FALSE(kit.town().building_records.contains(home));
    EXPECT_EQ(kit.town().professions.residences, (std::vector<EntityId>{other, other}));
    const auto& kept = kit.town().sites.at(home).residence;
    ASSERT_TRUE(kept);
    // The members are gone but both family slots remain, so the number of families survives in the
    // kept record.
    EXPECT_EQ(kept->families, (std::vector<std::vector<CitizenIndex>>{{}, {}}));
    for (const CitizenRecord& rec : kit.town().agents.citizen_records) EXPECT_FALSE(rec.home);
}

TEST(TownsSideBySide, ShareNoStampsAnimationsOrCaches) {
    TownKit a = TownKit::small();
    TownKit b = TownKit::small();
    // Taken before any change to either town, so that the check below measures b's own single
    // step.
    const std::uint64_t b_first = b.town().town_map.type_stamp;
    for (int i = 0; i < 3; ++i) set_cell_type(a.town().town_map, i, kKindLow);
    set_cell_type(b.town().town_map, 0, kKindLow);
    // With one counter for the process, town b's change would follow a's.
    EXPECT_EQ(b.town().town_map.type_stamp, b_first + 1);
    // Both towns start from the same stamp; three changes in a and one in b leave them two apart.
    EXPECT_EQ(a.town().town_map.type_stamp, b.town().town_map.type_stamp + 2);

    a.town().shared_animations.entries.push_back({.name = "walk", .users = 1});
    EXPECT_TRUE(b.town().shared_animations.entries.empty());

    TownContext ca = a.context();
    TownContext cb = b.context();
    (void)travel_cost_between_cells(ca, a.cell(0, 15), a.cell(15, 0));
    // The route search above ran on a's context and moved the write position of a's cache; b's
    // must still be at its start.
    EXPECT_NE(a.town().agents.sector_map.cache_write, 0u);
    EXPECT_EQ(b.town().agents.sector_map.cache_write, 0u);
    // Compares addresses, not values: two generators with equal state would still have to be
    // separate objects.
    EXPECT_NE(&ca.rng, &cb.rng);
    EXPECT_NE(&ca.hooks, &cb.hooks);
}

}  // namespace
}  // namespace hm::game
