// The animals pass: animals, then boats, then nomads in ascending id order;
// removed animals and characters whose set is not loaded stay still; the
// events of their clips sound; and the cell of a world position.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/game/agents/views/animals.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

TEST(CellOfPosition, TruncatesAndClampsEachCoordinate) {
    struct Case {
        std::int32_t width;
        float x, z;
        std::int32_t cell;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1, 0.0f, 0.0f, 0}, {1, -50.0f, 80.0f, 0},        // one cell: always 0
        {16, 0.0f, 0.0f, 8 + 8 * 16},  {16, -0.5f, -8.5f, 7},
        {16, -100.0f, 3.5f, 11 * 16},  {16, 1e30f, nan, 15},  // far outside: the border; NaN: 0
        {16, 7.99f, 7.99f, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(cell_of_position(c.width, c.x, c.z), c.cell) << c.x << " " << c.z;
}

// Eight frames of 0.125 s with a named event at frame 0.
AnimationSet walker() {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 8.0f;
    c.seconds_per_frame = 0.125f;
    c.last_frame = 8;
    c.event_frames = {0};
    c.event_names = {"hoof"};
    for (int i = 0; i < 8; ++i) c.frames.push_back({core::PoseTransform{}});
    AnimationSet set;
    set.name = "male";
    set.clips = {c};
    return set;
}

// The tree move records each node it is given in the store's removed-animal
// list, which the pass never touches.
void record_move(CharacterStore& store, std::int32_t node, Vec3, float, Vec3) {
    store.removed_animals.push_back(static_cast<EntityId>(node));
}

CharacterRecord walker_character(std::int32_t node, std::uint64_t set_entry) {
    CharacterRecord c;
    c.animation_set = set_entry;
    c.tree_slot = node;
    c.animations.layers.push_back({});
    c.position = {static_cast<float>(node), 0.0f, 0.0f};
    return c;
}

struct AnimalTown {
    TownKit kit = TownKit::small();
    AnimalTown() {
        CharacterStore& s = kit.town().characters;
        s.animals[9].character = walker_character(9, 0);
        s.animals[3].character = walker_character(3, 0);
        s.animals[5].character = walker_character(5, 0);
        s.animals[5].removed = true;
        s.animals[7].character = walker_character(7, 4);  // names no loaded set
        s.boats[2].character = walker_character(2, 1);
        s.nomads[1].character = walker_character(1, 0);
        kit.town().sound_triggers.triggers = {{"hoof", "Sound/Hoof.wav", 1.0f}};
        (void)kit.context();
    }
    Town& town() { return kit.town(); }
};

TEST(AnimalsPass, AnimalsThenBoatsThenNomadsInIdOrderSkippingTheRemovedAndTheUnloaded) {
    AnimalTown t;
    t.town().characters.animation_sets["male"] = walker();
    t.town().characters.animation_sets["female"] = walker();
    update_animals(t.town(), t.kit.rng(), t.kit.heights(), 0.3f, &record_move);

    EXPECT_EQ(t.town().characters.removed_animals, (std::vector<EntityId>{3, 9, 2, 1}));
    // Each updated character passed its clip's event once and sounded there.
    std::vector<StepEvent> expected;
    for (const float x : {3.0f, 9.0f, 2.0f, 1.0f}) expected.push_back({{x, 0.0f, 0.0f}, "Sound/Hoof.wav"});
    EXPECT_EQ(t.town().sound_requests, expected);
    EXPECT_EQ(t.town().characters.animals[5].character.animations.layers.front().elapsed, 0);
    EXPECT_EQ(t.town().characters.animals[7].character.animations.layers.front().elapsed, 0);
    EXPECT_GT(t.town().characters.animals[3].character.animations.layers.front().elapsed, 0);
}

TEST(AnimalsPass, WithoutLoadedAnimationSetsNothingMovesOrDraws) {
    AnimalTown t;
    const core::Mt19937 before = t.kit.rng();
    update_animals(t.town(), t.kit.rng(), t.kit.heights(), 0.3f, &record_move);
    EXPECT_TRUE(t.town().characters.removed_animals.empty());
    EXPECT_TRUE(t.town().sound_requests.empty());
    core::Mt19937 copy = before;
    EXPECT_EQ(core::rand_next_u32(t.kit.rng()), core::rand_next_u32(copy));
}

}  // namespace
}  // namespace hm::game
