// Aborting a character's actions: what each action gives back.
#include <gtest/gtest.h>

#include "hm/game/layout/town/clear_actions.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

// Checks what aborting a character hands back: claims on tasks and resources, reserved goods,
// resting animations and walking speed. One fixture stack mixes actions that must give something
// back with near twins that must not, and one shared set of expectations judges the result. Both
// tests run it, first through the direct call with the fake hooks, then through a hook slot bound
// to a local animation function, so the two forms cannot drift apart.
ActionEntry entry(CharacterAction a, bool started = true) { return ActionEntry{std::move(a), started}; }

// A stack of every kind of action that gives something back, over the
// inventory list `inventories()`.
ActionStack stack_to_clear() {
    ActionStack stack;
    auto move = std::make_unique<action::MoveTo>();
    move->stand_clip = 5;
    stack.levels.emplace_back();
    stack.levels.back().push_back(entry(action::CompleteTask{3, 0x8001}));
    // Task -1 yields no claim message, unlike task 3 above.
    stack.levels.back().push_back(entry(action::CompleteTask{-1, 4}));
    stack.levels.emplace_back();
    // Not started, yet the expected layers still include its stand clip 5.
    stack.levels.back().push_back(entry(std::move(move), false));
    stack.levels.back().push_back(entry(action::RemoveNaturalResource{42, true}));
    stack.levels.emplace_back();
    // Takes material 4 from 6 reserved to 4; giving back 7 of material 5 exceeds the 1 reserved,
    // which tests the clamp.
    stack.levels.back().push_back(entry(action::ConsumeRawMaterial{1, {{4, 2}, {5, 7}}, true}));
    // With the last flag false nothing is given back; otherwise material 4 would end at 0 instead
    // of 1.
    stack.levels.back().push_back(entry(action::ConsumeRawMaterial{1, {{4, 1}}, false}));
    stack.levels.back().push_back(entry(action::ConsumeRawMaterial{-1, {{4, 1}}, true}));
    stack.levels.back().push_back(entry(action::PickupStoredRawMaterial{1, {{4, 3}}, false}));
    // Index 9 lies past the two inventories, so this entry must be skipped without touching any
    // list.
    stack.levels.back().push_back(entry(action::PickupStoredRawMaterial{9, {{4, 3}}, false}));
    stack.levels.back().push_back(entry(action::PerformWork{.clip = 13}));
    stack.on_empty.push_back(entry(action::CompleteTask{8, 0}, false));
    return stack;
}

std::vector<Inventory> inventories() {
    std::vector<Inventory> list(2);
    // List 0 stays empty; the valid entries of the stack all name index 1.
    list[1].items = {{4, 10, 6}, {5, 10, 1}};
    return list;
}

CharacterRecord walking_character() {
    CharacterRecord character;
    character.speed = 0.0f;
    character.normal_speed = 1.5f;
    return character;
}

void expect_cleared(const ActionStack& stack, const CharacterRecord& character, const std::vector<Inventory>& inv) {
    EXPECT_TRUE(stack.levels.empty());
    EXPECT_TRUE(stack.on_empty.empty());
    const std::vector<ComponentMessage> claims = {
        {.message = 1, .value_38 = 3, .value_3c = 0x8001, .component_type = kClaimMessageTask},
        {.entity_present = 1, .entity = 42, .message = 1, .component_type = kClaimMessageResource},
    };
    // Compares the whole list, so an extra claim, such as one for the on_empty task 8, or a
    // changed order fails.
    EXPECT_EQ(stack.released_claims, claims);
    // 6 - 2 - 3 for material 4; material 5 stops at 0.
    EXPECT_EQ(inv[1].items[0].reserved, 1);
    EXPECT_EQ(inv[1].items[1].reserved, 0);
    // Only the reservation is released; the stock itself stays at 10.
    EXPECT_EQ(inv[1].items[0].count, 10);
    // The move rests on its stand clip, the work on clip 0, newest first.
    ASSERT_EQ(character.animations.layers.size(), 2u);
    EXPECT_EQ(character.animations.layers[0].clip, 0u);
    EXPECT_EQ(character.animations.layers[1].clip, 5u);
    EXPECT_EQ(character.speed, 1.5f);
}

TEST(ClearCharacterActions, GivesBackClaimsReservationsAndRestsTheCharacter) {
    const RuleHooks hooks = testkit::fake_rule_hooks();
    std::vector<Inventory> inv = inventories();
    CharacterRecord character = walking_character();
    ActionStack stack = stack_to_clear();
    clear_character_actions(stack, character, nullptr, inv, hooks);
    expect_cleared(stack, character, inv);
}

void newest_first(AnimationLayers& layers, const AnimationSet*, std::uint64_t clip, Micros) {
    // Inserting at the front puts the work's clip 0, added after the move's clip 5, at index 0.
    layers.layers.insert(layers.layers.begin(), AnimationLayer{.clip = clip});
}

// The hook slot's form gives back and rests exactly as the abort itself.
TEST(ClearCharacterActions, HookSlotFormAbortsAlike) {
    RuleHooks hooks{};
    hooks.clear_character_actions = &clear_character_actions_with<&newest_first>;
    std::vector<Inventory> inv = inventories();
    CharacterRecord character = walking_character();
    ActionStack stack = stack_to_clear();
    hooks.clear_character_actions(stack, character, nullptr, inv, 0);
    expect_cleared(stack, character, inv);
}

}  // namespace
}  // namespace hm::game
