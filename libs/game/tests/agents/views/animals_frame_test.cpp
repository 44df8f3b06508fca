// The animals pass inside the kit's town frame: an animal sent walking crosses
// the fixture town with its character-tree node following it, while a removed
// animal and one whose animation set is not loaded stay where they are.
#include <gtest/gtest.h>

#include "hm/game/agents/character/movement.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// The world position of the centre of a cell of the 32 × 32 fixture town.
Vec3 centre(std::int32_t x, std::int32_t y) {
    return {static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f, 0.0f};
}

void add_animal(Town& town, EntityId id, std::uint64_t set_entry, bool removed) {
    Animal& a = town.characters.animals[id];
    a.removed = removed;
    CharacterRecord& c = a.character;
    c.animation_set = set_entry;  // 0: the walkers' set the fixture loads
    c.position = centre(2, 30);
    c.radius = 0.4f;
    c.speed = 1.0f;
    c.normal_speed = 1.0f;
    c.animations.layers.push_back({});
    c.tree_slot = character_tree_add(town.characters, 1, id, c.position, c.radius);
}

TEST(AnimalsFrame, AWalkingAnimalCrossesTheTownWithItsNodeWhileTheRemovedAndTheUnloadedStay) {
    TownKit kit = testkit::fixture_town(12);
    FrameTables tables;
    Town& town = kit.town();
    constexpr EntityId kWalker = 4, kRemoved = 6, kUnloaded = 8;
    add_animal(town, kWalker, 0, false);
    add_animal(town, kRemoved, 0, true);
    add_animal(town, kUnloaded, 7, false);  // names no shared character
    const Vec3 start = centre(2, 30);
    const Vec3 target = centre(20, 30);
    for (const EntityId id : {kWalker, kRemoved, kUnloaded}) character_walk_to(town, kit.rng(), id, target);
    ASSERT_FALSE(town.characters.animals.at(kWalker).character.actions.levels.empty());
    ASSERT_TRUE(town.characters.animals.at(kUnloaded).character.actions.levels.empty());

    testkit::run_town_steps(kit, tables, 60);
    const CharacterRecord& walker = town.characters.animals.at(kWalker).character;
    EXPECT_GT(walker.position.x, start.x);
    testkit::run_town_steps(kit, tables, 1800);
    EXPECT_NEAR(walker.position.x, target.x, 1.0f);
    EXPECT_NEAR(walker.position.y, target.y, 1.0f);
    EXPECT_TRUE(walker.actions.levels.empty());  // arrived: its walk ended
    const CharacterSlot& node = town.characters.tree.slots.at(static_cast<std::size_t>(walker.tree_slot));
    EXPECT_EQ(node.position, walker.position);

    for (const EntityId id : {kRemoved, kUnloaded}) {
        const CharacterRecord& still = town.characters.animals.at(id).character;
        EXPECT_EQ(still.position, start) << "animal " << id;
        EXPECT_EQ(still.animations.layers.front().elapsed, 0) << "animal " << id;
    }
}

}  // namespace
}  // namespace hm::game
