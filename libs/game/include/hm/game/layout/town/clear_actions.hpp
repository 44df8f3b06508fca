// Aborting a character's queued actions: what every aborted action gives back
// (job claims, resource claims, reserved stock) and the animation reset.
#pragma once

#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/inventory.hpp"

namespace hm::game {

// The component type of a released job claim and of a released resource
// claim in `released_claims`.
inline constexpr std::uint8_t kClaimMessageTask = 7;
inline constexpr std::uint8_t kClaimMessageResource = 8;

// Aborts every action of every level: a `CompleteTask` of a job (id >= 0)
// leaves a task claim (message 1, value_38 the job, value_3c its parameter) in
// `released_claims`, a `RemoveNaturalResource` a resource claim, a reserved
// `ConsumeRawMaterial` and a `PickupStoredRawMaterial` give their reserved
// counts back to the named building inventory (never below 0), and a `MoveTo`
// or `PerformWork` plays its rest clip with the speed set back to normal.
// Then every level and every on-empty entry is dropped; `released_claims` is
// kept for its consumer.
void clear_character_actions(ActionStack& stack, CharacterRecord& character, const AnimationSet* set,
                             std::vector<Inventory>& inventories, const RuleHooks& hooks);

// The same abort in the form of `RuleHooks::clear_character_actions`, whose
// callers hold no rule hooks: the rest clips go through `Play`, which must be
// the player that the town's `play_character_animation` slot holds, so both
// slots rest a character alike.
using PlayCharacterAnimationFn = void (*)(AnimationLayers& layers, const AnimationSet* set, std::uint64_t clip,
                                          Micros start);
template <PlayCharacterAnimationFn Play>
void clear_character_actions_with(ActionStack& stack, CharacterRecord& character, const AnimationSet* set,
                                  std::vector<Inventory>& inventories, CitizenIndex /*citizen*/) {
    static_assert(Play != nullptr, "an abort needs an animation player");
    RuleHooks player{};
    player.play_character_animation = Play;
    clear_character_actions(stack, character, set, inventories, player);
}

}  // namespace hm::game
