// Walking: a whole walk along a real path of a small town, the move action's
// start and step rules, the per-step advance, and sending characters walking.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/testkit/town_kit.hpp"
#include "draws_between.hpp"

namespace hm::game {
namespace {

constexpr float kMovementDt = 0.016666f;  // the walks' 60 Hz step

AnimationClipData clip_with_root(float root_step, bool shared = false) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 30.0f;
    c.seconds_per_frame = 1.0f / 30.0f;
    c.first_frame = 0;
    c.last_frame = 30;
    c.shared = shared;
    c.shared_copies = shared ? 4 : 0;
    for (int i = 0; i < 30; ++i) c.frames.push_back({core::PoseTransform{{}, {0.0f, root_step, 0.0f}}});
    return c;
}

// Clip 0 stands still; clip 1 walks 0.05 a frame (1.5 a second).
AnimationSet walker_set(bool shared = false) {
    AnimationSet set;
    set.name = "walker";
    set.clips = {clip_with_root(0.0f, shared), clip_with_root(0.05f, shared)};
    set.default_blend = 0.1f;
    return set;
}

MoveMap move_map(Town& town) {
    return MoveMap{town.town_map.cell_types, town.town_map.side(), &town.agents.path_finder, town.agents.regions};
}

TEST(Walk, FollowsAPathAroundAWallAndArrives) {
    for (const bool shared : {false, true}) {
        testkit::TownKit kit(16);
        kit.paint(8, 0, 8, 12, kKindHigh);  // a wall with a gap in the south
        const CitizenIndex c = kit.add_citizen(3, 3);
        TownContext tctx = kit.context();
        Town& town = kit.town();
        const AnimationSet set = walker_set(shared);
        CharacterRecord& ch = town.agents.character_records[c];
        const MoveMap map = move_map(town);
        ActionContext ctx{kit.rng(), town.inventories, town.shared_animations};
        ctx.map = map;
        const Vec3 goal = kit.centre_of(12, 4);
        const Vec3 target{goal.x + 0.2f, goal.y - 0.1f, 0.0f};

        const core::Mt19937 before = kit.rng();
        push_character_level(ch.actions, ch, town.shared_animations, &set, CharacterAction{walk_action(kit.rng(), target)});
        EXPECT_EQ(draws_between(before, kit.rng()), 1);
        ch.actions.on_empty.push_back(ActionEntry{action::SendComponentMessage{{.message = 0}}, false});

        std::set<std::int32_t> visited;
        std::vector<std::int32_t> path;
        Vec3 last_direction = ch.direction;
        int facings = 0;
        int steps = 0;
        bool done = false;
        for (; steps < 4000 && !done; ++steps) {
            update_character(ch, ctx, &set, kMovementDt);
            if (!(ch.direction == last_direction)) {
                last_direction = ch.direction;
                // The deterministic arctangent against glibc's.
                const float reference = std::atan2(-ch.direction.x, ch.direction.y) * 57.29578f;
                EXPECT_NEAR(ch.target_heading, reference, 1e-3f);
                EXPECT_NEAR(std::hypot(ch.direction.x, ch.direction.y), 1.0f, 1e-6f);
                ++facings;
            }
            const Micros dt_us = seconds_to_micros(static_cast<double>(kMovementDt));
            shared_animations_update(town.shared_animations, dt_us);
            advance_character_animation(ch.animations, ch.pose, town.shared_animations, &set, dt_us);
            advance_character(ch, map, town.town_map.floors, kit.heights());
            const std::int32_t cell = world_to_cell(map.width, ch.position.x, ch.position.y);
            visited.insert(cell);
            if (path.empty() && !ch.actions.levels.empty()) {
                if (const auto* m = std::get_if<std::unique_ptr<action::MoveTo>>(&ch.actions.levels.back()[0].action)) {
                    path = (*m)->path;
                }
            }
            done = !ctx.messages.empty();
        }
        ASSERT_TRUE(done) << "did not arrive";
        EXPECT_TRUE(ch.actions.levels.empty());
        EXPECT_LT(std::hypot(ch.position.x - target.x, ch.position.y - target.y), 0.05f);
        // The path keeps off the wall and goes round its end; the walker
        // passes through every cell of it (it may clip a corner between two
        // diagonal cells: walking does not collide with cells).
        ASSERT_GE(path.size(), 10u);
        EXPECT_EQ(path.front(), kit.cell(3, 3));
        EXPECT_EQ(path.back(), kit.cell(12, 4));
        bool round_the_end = false;
        for (const std::int32_t cell : path) {
            EXPECT_NE(cell_kind_of(town.town_map.cell_types[static_cast<std::size_t>(cell)]), kKindHigh);
            EXPECT_TRUE(visited.count(cell)) << cell;
            round_the_end = round_the_end || (cell % 16 == 8 && cell / 16 >= 13);
        }
        EXPECT_TRUE(round_the_end);
        EXPECT_GE(facings, 5);
        EXPECT_FLOAT_EQ(ch.position.z, 0.0f);
        // Arrived: the stand clip plays again.
        EXPECT_EQ(ch.animations.layers.front().clip, 0u);
        EXPECT_EQ(ch.speed, ch.normal_speed);
        (void)tctx;
    }
}

TEST(Walk, StartRules) {
    testkit::TownKit kit(16);
    kit.paint(8, 0, 8, 15, kKindShallow);  // water parts the town in two regions
    const CitizenIndex c = kit.add_citizen(3, 3);
    TownContext tctx = kit.context();
    Town& town = kit.town();
    const AnimationSet set = walker_set();
    CharacterRecord& ch = town.agents.character_records[c];
    const MoveMap map = move_map(town);
    const Vec3 at = ch.position;

    {  // 0.04 away: there already, no search
        action::MoveTo move;
        move.target = Vec3{at.x + 0.04f, at.y, 0.0f};
        MoveMap no_finder = map;
        no_finder.path_finder = nullptr;
        EXPECT_EQ(start_move(move, ch, no_finder, town.shared_animations, &set), 0);
        EXPECT_FALSE(move.pending_path);
    }
    {  // across the water: no path
        action::MoveTo move;
        move.flags = kWalkKindMask;
        move.target = kit.centre_of(12, 3);
        EXPECT_EQ(start_move(move, ch, map, town.shared_animations, &set), 2);
    }
    {  // the own cell: a path of one cell that steers at the point itself
        action::MoveTo move;
        move.flags = kWalkKindMask;
        move.target = Vec3{at.x + 0.3f, at.y + 0.4f, 0.0f};
        EXPECT_EQ(start_move(move, ch, map, town.shared_animations, &set), 1);
        EXPECT_EQ(step_move(move, ch, map, town.shared_animations, &set), 1);  // taken up next step
        EXPECT_EQ(move.path_index, -1);
        EXPECT_EQ(step_move(move, ch, map, town.shared_animations, &set), 1);
        ASSERT_EQ(move.path.size(), 1u);
        EXPECT_NEAR(ch.direction.x, 0.6f, 1e-6f);
        EXPECT_NEAR(ch.direction.y, 0.8f, 1e-6f);
        EXPECT_EQ(step_move(move, ch, map, town.shared_animations, &set), 1);
        ch.position = Vec3{at.x + 0.28f, at.y + 0.37f, 0.0f};
        EXPECT_EQ(step_move(move, ch, map, town.shared_animations, &set), 0);
    }
    (void)tctx;
}

// A walker that starts inside its goal cell but farther from the point than
// the arrival distance walks the rest of the cell at its walking speed, also
// when it rests at speed 0 as a nomad does (it stood still for good), and
// also towards a point on the cell's edge; one from another cell arrives too.
TEST(Walk, AWalkerInsideItsGoalCellWalksToThePoint) {
    struct Case {
        const char* name;
        float resting_speed;
        std::int32_t from_x;  // the walker's cell column; the goal is cell (3, 3)
        Vec3 offset;          // the point from the goal cell's centre
    };
    const Case cases[] = {
        {"resting at 0, point inside the cell", 0.0f, 3, {0.3f, -0.4f, 0.0f}},
        {"resting at 0, point on the cell's edge", 0.0f, 3, {0.0f, -0.5f, 0.0f}},
        {"resting at 0, from three cells away", 0.0f, 6, {0.3f, -0.4f, 0.0f}},
        {"walking citizen, point inside the cell", 1.0f, 3, {0.3f, -0.4f, 0.0f}},
    };
    for (const Case& c : cases) {
        testkit::TownKit kit(16);
        const CitizenIndex walker = kit.add_citizen(c.from_x, 3);
        (void)kit.context();  // lays out the path maps
        Town& town = kit.town();
        const AnimationSet set = walker_set();
        CharacterRecord& ch = town.agents.character_records[walker];
        ch.normal_speed = c.resting_speed;
        ch.speed = c.resting_speed;
        ActionContext ctx{kit.rng(), town.inventories, town.shared_animations};
        ctx.map = move_map(town);
        const Vec3 centre = kit.centre_of(3, 3);
        const Vec3 target{centre.x + c.offset.x, centre.y + c.offset.y, 0.0f};
        ASSERT_EQ(world_to_cell(16, target.x, target.y), kit.cell(3, 3)) << c.name;
        push_character_level(ch.actions, ch, town.shared_animations, &set, CharacterAction{walk_action(kit.rng(), target)});
        const Micros dt_us = seconds_to_micros(static_cast<double>(kMovementDt));
        int steps = 0;
        for (; steps < 2000 && !ch.actions.levels.empty(); ++steps) {
            update_character(ch, ctx, &set, kMovementDt);
            advance_character_animation(ch.animations, ch.pose, town.shared_animations, &set, dt_us);
            advance_character(ch, ctx.map, town.town_map.floors, kit.heights());
        }
        EXPECT_TRUE(ch.actions.levels.empty()) << c.name << ": still walking at " << ch.position.x << ", "
                                               << ch.position.y << " with speed " << ch.speed;
        EXPECT_LT(std::hypot(ch.position.x - target.x, ch.position.y - target.y), 0.05f) << c.name;
    }
}

// 100,000 walks on a 6 × 6 map towards random points, half of them on the
// map's outer edge and the rest on the edges between cells, with strides of
// up to three times the arrival distance: no step ever takes a walker off
// the map (a stride past a point on the edge did).
TEST(Walk, NoWalkerLeavesTheMap) {
    testkit::TownKit kit(6);
    (void)kit.context();
    Town& town = kit.town();
    const MoveMap map = move_map(town);
    SharedAnimations& registry = town.shared_animations;
    std::mt19937 rng(76);
    const auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rng() >> 8) / 16777216.0f; };
    const auto grid_line = [&] { return static_cast<float>(static_cast<int>(rng() % 7) - 3); };
    ActionContext ctx{kit.rng(), town.inventories, registry};
    ctx.map = map;
    std::size_t at_the_edge = 0;
    for (int walk = 0; walk < 100000; ++walk) {
        CharacterRecord ch;
        ch.normal_speed = 1.0f;
        ch.position = Vec3{uniform(-3.0f, 2.99f), uniform(-3.0f, 2.99f), 0.0f};
        Vec3 target{grid_line(), uniform(-3.0f, 3.0f), 0.0f};
        if (walk % 2 == 0) target.x = walk % 4 == 0 ? -3.0f : 3.0f;
        if (walk % 3 == 0) std::swap(target.x, target.y);
        push_character_level(ch.actions, ch, registry, nullptr, CharacterAction{walk_action(kit.rng(), target)});
        // A few strides past the walk's end too: the walk clip's root still
        // moves the walker while it blends into the stand clip.
        for (int step = 0, after = 0; step < 24 && after < 3; ++step) {
            after += ch.actions.levels.empty() ? 1 : 0;
            update_character(ch, ctx, nullptr, kMovementDt);
            ch.pose = {core::PoseTransform{{}, {0.0f, uniform(0.01f, 0.15f), 0.0f}}};
            advance_character(ch, map, town.town_map.floors, kit.heights());
            ASSERT_TRUE(ch.position.x >= -3.0f && ch.position.x < 3.0f && ch.position.y >= -3.0f && ch.position.y < 3.0f)
                << "walk " << walk << " step " << step << " at " << ch.position.x << ", " << ch.position.y
                << " towards " << target.x << ", " << target.y;
            ASSERT_EQ(world_to_cell(6, ch.position.x, ch.position.y),
                      static_cast<std::int32_t>(std::trunc(ch.position.x + 3.0f)) +
                          6 * static_cast<std::int32_t>(std::trunc(ch.position.y + 3.0f)));
            if (std::abs(ch.position.x) == 3.0f || std::abs(ch.position.y) == 3.0f ||
                ch.position.x > 2.999f || ch.position.y > 2.999f)
                ++at_the_edge;
        }
    }
    EXPECT_GT(at_the_edge, 1000u);  // the walks do reach the edges
}

// Work pushed over a walk half-way pauses it (the stand clip plays); when
// the work is done the walk starts again from where it stands, plans anew,
// plays its walk clip again and arrives. Left on its old path index it
// stood still for good.
TEST(Walk, APausedWalkWalksOnAndArrives) {
    testkit::TownKit kit(16);
    kit.paint(8, 0, 8, 12, kKindHigh);
    const CitizenIndex c = kit.add_citizen(3, 3);
    (void)kit.context();  // lays out the path maps
    Town& town = kit.town();
    const AnimationSet set = walker_set();
    CharacterRecord& ch = town.agents.character_records[c];
    ActionContext ctx{kit.rng(), town.inventories, town.shared_animations};
    ctx.map = move_map(town);
    const Vec3 target = kit.centre_of(12, 4);
    push_character_level(ch.actions, ch, town.shared_animations, &set, CharacterAction{walk_action(kit.rng(), target)});
    const Micros dt_us = seconds_to_micros(static_cast<double>(kMovementDt));
    const auto step = [&] {
        update_character(ch, ctx, &set, kMovementDt);
        advance_character_animation(ch.animations, ch.pose, town.shared_animations, &set, dt_us);
        advance_character(ch, ctx.map, town.town_map.floors, kit.heights());
    };
    for (int i = 0; i < 120; ++i) step();
    const Vec3 paused_at = ch.position;
    push_character_level(ch.actions, ch, town.shared_animations, &set,
                         action::PlayAnimation{.clip = 0, .duration = 200'000});
    EXPECT_EQ(ch.animations.layers.front().clip, 0u);
    int steps = 0;
    for (; steps < 4000 && !ch.actions.levels.empty(); ++steps) step();
    ASSERT_TRUE(ch.actions.levels.empty()) << "stood still after the pause";
    EXPECT_GT(std::hypot(paused_at.x - target.x, paused_at.y - target.y), 1.0f);
    EXPECT_LT(std::hypot(ch.position.x - target.x, ch.position.y - target.y), 0.05f);
}

TEST(Walk, LongPathsAreCutAndReplanned) {
    testkit::TownKit kit(300);
    const CitizenIndex c = kit.add_citizen(0, 0);
    TownContext tctx = kit.context();
    Town& town = kit.town();
    const AnimationSet set = walker_set();
    CharacterRecord& ch = town.agents.character_records[c];
    const MoveMap map = move_map(town);
    action::MoveTo move;
    move.flags = kWalkKindMask;
    move.stand_clip = 0;
    move.target = kit.centre_of(299, 299);
    EXPECT_EQ(start_move(move, ch, map, town.shared_animations, &set), 1);
    step_move(move, ch, map, town.shared_animations, &set);
    step_move(move, ch, map, town.shared_animations, &set);
    EXPECT_EQ(move.path.size(), action::kMaxMovePath);
    EXPECT_EQ(move.path_index, 1);
    // At the last kept cell the walk searches again.
    move.path_index = static_cast<std::int32_t>(action::kMaxMovePath);
    EXPECT_EQ(step_move(move, ch, map, town.shared_animations, &set), 1);
    EXPECT_EQ(move.path_index, -1);
    EXPECT_FALSE(move.pending_path);
    (void)tctx;
}

TEST(Walk, SpeedFollowsTheGroundByte) {
    struct Case {
        std::uint8_t byte;
        bool following;
        float speed;
    };
    const Case cases[] = {{0, false, 2.0f * 0.5f}, {1, false, 3.0f * 0.5f}, {9, false, 3.0f * 0.5f},
                          {4, false, 0.5f},        {2 | 32, false, 0.5f},   {0, true, 7.0f * 0.5f}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> cells(16, 2);
        cells[5] = c.byte;
        const MoveMap map{cells, 4, nullptr, {}};
        SharedAnimations registry;
        CharacterRecord ch;
        ch.speed_kind0 = 2.0f;
        ch.speed_kind1 = 3.0f;
        ch.fixed_speed = 7.0f;
        ch.position = cell_centre(4, 5);
        action::MoveTo move;
        move.path = {5, 6, 10};
        move.path_index = 1;
        move.speed_factor = 0.5f;
        move.following = c.following;
        move.target = cell_centre(4, 15);
        EXPECT_EQ(step_move(move, ch, map, registry, nullptr), 1);
        EXPECT_FLOAT_EQ(ch.speed, c.speed) << int(c.byte);
        EXPECT_EQ(move.path_index, 1);  // not yet in path cell 1
    }
}

TEST(Walk, AdvanceMovesByTheRootAndSetsTheHeight) {
    testkit::TownKit kit(16);
    kit.raise(0, 0, 32, 32, 2.0f);
    kit.paint(10, 10, 10, 10, 11);
    Town& town = kit.town();
    const MoveMap map{town.town_map.cell_types, 16, nullptr, {}};
    struct Case {
        Vec3 start;
        bool fixed;
        float min_height;
        float z;
    };
    const Vec3 on_11 = kit.centre_of(10, 10);
    const Case cases[] = {
        {Vec3{0.1f, 0.1f, 0.0f}, false, -1000.0f, 2.0f},
        {Vec3{0.1f, 0.1f, 0.0f}, false, 3.0f, 3.0f},
        {Vec3{0.1f, 0.1f, 0.0f}, true, -1000.0f, 5.0f},
        {Vec3{on_11.x - 1.0f, on_11.y, 0.0f}, true, -1000.0f, 0.0f},  // type 11: height 0 whatever else
    };
    for (const Case& c : cases) {
        CharacterRecord ch;
        ch.position = c.start;
        ch.direction = Vec3{1.0f, 0.0f, 0.0f};
        ch.speed = 2.0f;
        ch.pose = {core::PoseTransform{{}, {0.3f, 0.4f, 0.0f}}};
        ch.use_fixed_height = c.fixed;
        ch.fixed_height = 5.0f;
        ch.min_height = c.min_height;
        advance_character(ch, map, town.town_map.floors, kit.heights());
        EXPECT_FLOAT_EQ(ch.position.x, c.start.x + 1.0f);
        EXPECT_FLOAT_EQ(ch.position.y, c.start.y);
        EXPECT_NEAR(ch.position.z, c.z, 1e-4f);
    }
}

// The advance as it was before the point was truncated once: the cell by
// `world_to_cell`, the height by the full floor query.
void reference_walk_advance(CharacterRecord& character, const MoveMap& map, const TownFloors& floors,
                       const terrain::HeightField& heights) {
    float distance = 0.0f;
    if (!character.pose.empty()) {
        const Vec3 t = character.pose.front().translation;
        distance = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z) * character.speed;
    }
    // A stride ends on the map: no further than its first edge, nor than
    // the last point that still lies in its last column or row.
    const auto on_map = [&](float v) {
        const float half = static_cast<float>(map.width / 2);
        float last = static_cast<float>(map.width) - half;
        while (std::trunc(last + half) >= static_cast<float>(map.width)) last = std::nextafter(last, -half);
        return v < -half ? -half : (v > last ? last : v);
    };
    if (distance > 0.0f) {
        character.position.x = on_map(character.position.x + character.direction.x * distance);
        character.position.y = on_map(character.position.y + character.direction.y * distance);
    }
    const std::int32_t cell = world_to_cell(map.width, character.position.x, character.position.y);
    const std::uint8_t byte = static_cast<std::size_t>(cell) < map.cell_types.size()
                                  ? map.cell_types[static_cast<std::size_t>(cell)] : std::uint8_t{0xFF};
    if ((byte & 31u) == 11u) {
        character.position.z = 0.0f;
    } else if (character.use_fixed_height) {
        character.position.z = character.fixed_height;
    } else {
        const float floor =
            floor_height_at(floors, map.width, heights, character.position.x, character.position.y).height;
        character.position.z = std::max(floor, character.min_height);
    }
}

// Walkers of every kind (standing, walking, fixed height, a floor under
// them, off the map, on cells without height) on rough ground with decks,
// on a height grid that is the map's and on ones that are not: the advance
// moves and lifts them bit for bit as the reference does.
TEST(Walk, AdvanceEqualsTheReferenceBitForBit) {
    std::mt19937 rng(57);
    const auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rng() >> 8) / 16777216.0f; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::size_t compared = 0, on_decks = 0, fell = 0;
    for (const std::int32_t width : {16, 17, 40}) {
        for (const std::uint32_t grid : {static_cast<std::uint32_t>(width + 1), 9u, 64u}) {
            std::vector<std::uint8_t> types(static_cast<std::size_t>(width * width));
            for (std::uint8_t& t : types) t = static_cast<std::uint8_t>(rng() % 5 == 0 ? (rng() % 2 ? 11 : 0x2B) : 2);
            terrain::HeightField heights;
            heights.size = grid;
            for (std::uint32_t i = 0; i < grid * grid; ++i)
                heights.heights.push_back(static_cast<std::int16_t>(rng() % 9 == 0 ? -30000 : static_cast<int>(rng() % 1024) - 512));
            TownFloors floors;
            floors.floor_counts.assign(static_cast<std::size_t>(width * width), 0);
            FloorStructure deck;
            deck.triangles.push_back({{Vec3{-3, -3, 1.5f}, Vec3{3, -3, 0.5f}, Vec3{3, 3, 0.5f}}});
            deck.triangles.push_back({{Vec3{-3, -3, 1.5f}, Vec3{3, 3, 0.5f}, Vec3{-3, 3, 1.5f}}});
            floors.floor_structures[1] = deck;
            for (std::int32_t y = width / 2 - 3; y < width / 2 + 3; ++y)
                for (std::int32_t x = width / 2 - 3; x < width / 2 + 3; ++x) floors.floor_counts[static_cast<std::size_t>(x + y * width)] = 1;
            const MoveMap map{types, width, nullptr, {}};
            const float reach = static_cast<float>(width) / 2.0f + 2.0f;
            for (int i = 0; i < 3000; ++i) {
                // Records do not copy (their action stacks own walks): both
                // are set up alike.
                Vec3 start{uniform(-reach, reach), uniform(-reach, reach), 0.0f};
                if (i % 50 == 0) start.x = std::array<float, 5>{nan, inf, -inf, 1e30f, -0.0f}[static_cast<std::size_t>(i / 50 % 5)];
                const float angle = uniform(-3.1f, 3.1f);
                const float speed = uniform(0.0f, 3.0f);
                const Vec3 root{uniform(-0.1f, 0.1f), uniform(0.0f, 0.1f), 0.0f};
                const float min_height = i % 5 == 0 ? uniform(-2.0f, 2.0f) : -1000.0f;
                CharacterRecord ch;
                CharacterRecord want;
                for (CharacterRecord* r : {&ch, &want}) {
                    r->position = start;
                    r->direction = Vec3{std::cos(angle), std::sin(angle), 0.0f};
                    r->speed = speed;
                    if (i % 3 != 0) r->pose = {core::PoseTransform{{}, root}};
                    r->use_fixed_height = i % 7 == 0;
                    r->fixed_height = 5.0f;
                    r->min_height = min_height;
                }
                for (int step = 0; step < 4; ++step) {
                    advance_character(ch, map, floors, heights);
                    reference_walk_advance(want, map, floors, heights);
                    for (const auto& [got, expected] : {std::pair{ch.position.x, want.position.x},
                                                        std::pair{ch.position.y, want.position.y},
                                                        std::pair{ch.position.z, want.position.z}}) {
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
                            << "width " << width << " grid " << grid << " walker " << i << " step " << step;
                    }
                    ++compared;
                    if (want.position.z > 0.5f && want.position.z <= 1.5f) ++on_decks;
                    if (want.position.z == 0.0f) ++fell;
                }
            }
        }
    }
    EXPECT_GT(compared, 100000u);
    EXPECT_GT(on_decks, 1000u);
    EXPECT_GT(fell, 1000u);  // cells without height and the ground out of reach
}

// The stride's edge cases, each speed against each root step, as the
// reference takes them: no speed, a negative or not-a-number one, an
// infinite one; a root that stays, one whose length underflows against a
// tiny speed, and roots that are not finite.
TEST(Walk, StrideEdgesEqualTheReference) {
    testkit::TownKit kit(16);
    kit.raise(0, 0, 32, 32, 2.0f);
    Town& town = kit.town();
    const MoveMap map{town.town_map.cell_types, 16, nullptr, {}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float speeds[] = {0.0f, -0.0f, -1.0f, nan, inf, 1e-30f, 1.5f};
    const Vec3 roots[] = {Vec3{}, Vec3{-0.0f, 0.0f, -0.0f}, Vec3{1e-30f, 0.0f, 0.0f}, Vec3{0.0f, 1e-20f, 0.0f},
                          Vec3{nan, 0.0f, 0.0f}, Vec3{0.0f, inf, 0.0f}, Vec3{0.3f, 0.4f, 0.0f}};
    std::size_t moved = 0;
    for (const float speed : speeds) {
        for (const Vec3 root : roots) {
            CharacterRecord ch;
            CharacterRecord want;
            for (CharacterRecord* r : {&ch, &want}) {
                r->position = Vec3{0.25f, -1.5f, 0.0f};
                r->direction = Vec3{0.6f, 0.8f, 0.0f};
                r->speed = speed;
                r->pose = {core::PoseTransform{{}, root}};
            }
            advance_character(ch, map, town.town_map.floors, kit.heights());
            reference_walk_advance(want, map, town.town_map.floors, kit.heights());
            for (const auto& [got, expected] : {std::pair{ch.position.x, want.position.x},
                                                std::pair{ch.position.y, want.position.y},
                                                std::pair{ch.position.z, want.position.z}}) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
                    << "speed " << speed << " root " << root.x << ", " << root.y;
            }
            if (want.position.x != 0.25f) ++moved;
        }
    }
    // Strides that move the point: the plain root at 1.5 and at infinity,
    // the infinite root at 1.5, at infinity and at 1e-30, and the root of
    // 1e-20 at infinity (to the map's edge). The other tiny ones round away
    // or underflow to no stride at all.
    EXPECT_EQ(moved, 6u);
}

// A walker that stands takes the column and row of its kept ground sample;
// everything else under it is read again each step. Each change below (a
// corner of its cell raised, the cell made one without height, a deck laid
// over it, a fixed or a lowest height, a step away and back, a map and grid
// of another size) is followed by one advance, which must lift it bit for
// bit as the reference does.
TEST(Walk, AStandingWalkerFollowsEveryChangeUnderIt) {
    std::mt19937 rng(91);
    std::int32_t width = 16;
    std::vector<std::uint8_t> types(static_cast<std::size_t>(width * width), 2);
    terrain::HeightField heights;
    const auto fill_grid = [&](std::uint32_t size) {
        heights.size = size;
        heights.heights.clear();
        for (std::uint32_t i = 0; i < size * size; ++i)
            heights.heights.push_back(static_cast<std::int16_t>(static_cast<int>(rng() % 1024) - 512));
    };
    fill_grid(17);
    TownFloors floors;
    floors.floor_counts.assign(types.size(), 0);
    FloorStructure deck;
    deck.triangles.push_back({{Vec3{-3, -3, 4.5f}, Vec3{3, -3, 4.5f}, Vec3{3, 3, 4.5f}}});
    deck.triangles.push_back({{Vec3{-3, -3, 4.5f}, Vec3{3, 3, 4.5f}, Vec3{-3, 3, 4.5f}}});
    floors.floor_structures[1] = deck;

    const Vec3 here{1.3f, -0.6f, 0.0f};
    CharacterRecord ch;
    CharacterRecord want;
    for (CharacterRecord* r : {&ch, &want}) {
        r->position = here;
        r->direction = Vec3{1.0f, 0.0f, 0.0f};
        r->speed = 1.0f;
        r->pose = {core::PoseTransform{{}, Vec3{}}};  // a standing clip's root
    }
    const auto cell = [&] {
        return static_cast<std::size_t>(world_to_cell(width, ch.position.x, ch.position.y));
    };
    const auto corner = [&](std::int32_t dx, std::int32_t dy) -> std::int16_t& {
        const std::int32_t half = width / 2;
        const std::int32_t x = core::sat_f32_to_i32(ch.position.x + static_cast<float>(half)) + dx;
        const std::int32_t y = core::sat_f32_to_i32(ch.position.y + static_cast<float>(half)) + dy;
        return heights.heights[static_cast<std::size_t>(x + y * static_cast<std::int32_t>(heights.size))];
    };
    const auto move_both = [&](Vec3 to) { ch.position = want.position = to; };
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool moves;  // whether the walker's height must change
    };
    const Change changes[] = {
        {"nothing", [] {}, false},
        {"corner 0 0 raised", [&] { corner(0, 0) += 300; }, true},
        {"corner 1 0 raised", [&] { corner(1, 0) += 300; }, true},
        {"corner 0 1 raised", [&] { corner(0, 1) += 300; }, true},
        {"corner 1 1 raised", [&] { corner(1, 1) += 300; }, false},  // off the triangle under the point
        {"cell without height", [&] { types[cell()] = 11; }, true},
        {"cell with height again", [&] { types[cell()] = 2; }, true},
        {"deck laid over the cell", [&] { floors.floor_counts[cell()] = 1; }, true},
        {"deck taken away", [&] { floors.floor_counts[cell()] = 0; }, true},
        {"fixed height", [&] { ch.use_fixed_height = want.use_fixed_height = true; ch.fixed_height = want.fixed_height = 9.0f; }, true},
        {"fixed height off", [&] { ch.use_fixed_height = want.use_fixed_height = false; }, true},
        {"lowest height above the ground", [&] { ch.min_height = want.min_height = 7.0f; }, true},
        {"lowest height off", [&] { ch.min_height = want.min_height = -1000.0f; }, true},
        {"a step away", [&] { move_both(Vec3{-2.7f, 3.2f, 0.0f}); }, true},
        {"and back", [&] { move_both(here); }, true},
        // A map two cells wider moves its middle: the same point lies in
        // another column and row.
        {"another map and grid", [&] {
             width = 18;
             types.assign(static_cast<std::size_t>(width * width), 2);
             floors.floor_counts.assign(types.size(), 0);
             fill_grid(19);
         }, true},
        {"a grid that is not the map's", [&] { fill_grid(9); }, true},
        {"the map's grid again", [&] { fill_grid(19); }, true},
    };
    float last = std::numeric_limits<float>::quiet_NaN();
    for (const Change& c : changes) {
        c.apply();
        const MoveMap map{types, width, nullptr, {}};
        advance_character(ch, map, floors, heights);
        reference_walk_advance(want, map, floors, heights);
        for (const auto& [got, expected] : {std::pair{ch.position.x, want.position.x},
                                            std::pair{ch.position.y, want.position.y},
                                            std::pair{ch.position.z, want.position.z}}) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << c.what;
        }
        if (!std::isnan(last)) {
            EXPECT_EQ(want.position.z != last, c.moves) << c.what;
        }
        last = want.position.z;
    }
}

TEST(Walk, MovementProfiles) {
    path::PathSearch search;
    search.kind_costs.fill(99);
    search.manhattan = true;
    set_movement_profile(search, 3);
    const std::array<std::int32_t, 11> boat{10, 10, 10, 10, 10, 10, 10, 5, 1, 5, 10};
    for (std::size_t k = 0; k < 11; ++k) EXPECT_EQ(search.kind_costs[k], boat[k]);
    EXPECT_EQ(search.kind_costs[11], 99);
    EXPECT_TRUE(search.diagonal);
    EXPECT_FALSE(search.manhattan);
    set_movement_profile(search, 2);
    EXPECT_FALSE(search.diagonal);
    EXPECT_EQ(search.kind_costs[3], 1);
    const auto kept = search.kind_costs;
    set_movement_profile(search, 4);
    EXPECT_EQ(search.kind_costs, kept);
}

TEST(Walk, CharacterWalkToSendsStoreCharactersWalking) {
    testkit::TownKit kit(16);
    Town& town = kit.town();
    town.characters.animation_sets["walker"] = walker_set();
    town.shared_characters.push_back(SharedCharacter{"walker"});
    const std::uint64_t walker = town.shared_characters.size() - 1;
    for (EntityId id : {EntityId{4}, EntityId{5}}) {
        NomadRecord nomad;
        nomad.character.animation_set = walker;
        nomad.character.normal_speed = 1.0f;
        nomad.character.actions.levels.push_back({});
        nomad.character.actions.levels.back().push_back(ActionEntry{action::CompleteTask{20 + static_cast<JobId>(id), 0}, true});
        town.characters.nomads[id] = std::move(nomad);
    }
    NomadRecord no_set;
    town.characters.nomads[6] = std::move(no_set);

    for (const EntityId unknown : {EntityId{99}, EntityId{6}}) {
        const core::Mt19937 before = kit.rng();
        character_walk_to(town, kit.rng(), unknown, Vec3{1, 1, 0});
        EXPECT_EQ(draws_between(before, kit.rng()), 0);
    }
    EXPECT_TRUE(town.characters.nomads[6].character.actions.levels.empty());

    std::vector<float> factors;
    for (EntityId id : {EntityId{4}, EntityId{5}}) {
        character_walk_to(town, kit.rng(), id, Vec3{2, 3, 0});
        const ActionStack& s = town.characters.nomads[id].character.actions;
        ASSERT_EQ(s.levels.size(), 1u);
        const auto& move = std::get<std::unique_ptr<action::MoveTo>>(s.levels[0][0].action);
        EXPECT_EQ(move->target, (Vec3{2, 3, 0}));
        EXPECT_EQ(move->flags, 0xE1F);
        EXPECT_EQ(move->walk_clip, 1);
        EXPECT_EQ(move->path_index, -1);
        EXPECT_GE(move->speed_factor, 0.9f);
        EXPECT_LE(move->speed_factor, 1.1f);
        factors.push_back(move->speed_factor);
        ASSERT_EQ(s.released_claims.size(), 1u);
        EXPECT_EQ(s.released_claims[0].value_38, 20 + static_cast<JobId>(id));
    }
    EXPECT_NE(factors[0], factors[1]);
}

TEST(Walk, PlanWalkAndWait) {
    struct Case {
        float wait;
        Micros duration;
    };
    const Case cases[] = {{2.5f, 2'500'000}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        testkit::TownKit kit(16);
        const CitizenIndex citizen = kit.add_citizen(3, 3);
        TownContext ctx = kit.context();
        Town& town = kit.town();
        town.agents.citizen_records[citizen].job = 7;
        town.agents.citizen_records[citizen].supply_activity = 3;
        const core::Mt19937 before = kit.rng();
        const CitizenRecord& r = plan_walk_and_wait(ctx, citizen, kit.centre_of(9, 9), 42, c.wait);
        EXPECT_EQ(draws_between(before, kit.rng()), 1);
        EXPECT_EQ(r.job, kNoJob);
        EXPECT_EQ(r.supply_activity, 0);
        EXPECT_TRUE(has_flag(r.health_events, HealthEvent::Active));
        const ActionStack& s = town.agents.character_records[citizen].actions;
        ASSERT_EQ(s.levels.size(), 3u);
        const auto& send = std::get<action::SendComponentMessage>(s.levels[0][0].action);
        EXPECT_EQ(send.message.message, 42);
        EXPECT_EQ(send.message.component_type, 1);
        const auto& wait = std::get<action::PerformWork>(s.levels[1][0].action);
        EXPECT_EQ(wait.clip, 8);
        EXPECT_EQ(wait.facing, -1000.0f);
        EXPECT_EQ(wait.duration, c.duration);
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<action::MoveTo>>(s.levels[2][0].action));
        ASSERT_EQ(s.on_empty.size(), 1u);
        EXPECT_EQ(std::get<action::SendComponentMessage>(s.on_empty[0].action).message, ComponentMessage{});
    }
}

}  // namespace
}  // namespace hm::game
