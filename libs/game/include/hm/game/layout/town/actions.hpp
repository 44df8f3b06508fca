// Reshaping a character's action stack from the town's side, and which placed
// entities still play an animation.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/placed.hpp"
#include "hm/game/model/templates.hpp"

namespace hm::game {

// Pauses the top level (its started actions restart later from the start)
// and pushes a level holding the one action, not started.
void push_action_level(ActionStack& stack, CharacterRecord& character, const AnimationSet* set,
                       CharacterAction action, const RuleHooks& hooks);

// Aborts everything the character has queued and returns the action state as
// the abort left it, with an on-empty list of one empty component message.
// The caller puts the state back into the character.
ActionStack replace_order_with_action(std::vector<Inventory>& inventories, CitizenIndex citizen,
                                      CharacterRecord& character, const AnimationSet* set,
                                      const RuleHooks& hooks);

// One byte per placed entity, in list order, into `out` (assigned whole): 1
// while its animation runs.
void placed_animation_flags(const Town& town, std::vector<std::uint8_t>& out);

}  // namespace hm::game
