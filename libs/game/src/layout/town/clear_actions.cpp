// Aborting a character's action stack.
#include "hm/game/layout/town/clear_actions.hpp"

#include <algorithm>
#include <limits>

#include "hm/core/assert.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// The reserved count of each item's material goes down by the item's count.
// A negative index stands for the character's own goods, which hold no
// reservation of a building; an index past the list names nothing left to
// give back (a stack read from a save may carry one).
void give_back_reserved(std::vector<Inventory>& inventories, std::int64_t index,
                        const std::vector<MaterialCount>& items) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= inventories.size()) return;
    Inventory& inventory = inventories[static_cast<std::size_t>(index)];
    for (const auto& [material, count] : items) {
        // A negative material would turn into a huge number in the unsigned comparison below, so
        // it is passed over first.
        if (material < 0) continue;
        for (InventoryItem& item : inventory.items) {
            if (item.material != static_cast<std::uint64_t>(material)) continue;
            // The subtraction is done in 64 bits and stops at zero: 3 reserved less a count of 5
            // leaves 0. The upper bound matters for a negative count, which raises the value and
            // could leave the 32-bit range.
            const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{item.reserved} - count);
            item.reserved = static_cast<std::int32_t>(std::min<std::int64_t>(left, std::numeric_limits<std::int32_t>::max()));
            // Only the first inventory entry of the material is lowered, even if another one
            // follows.
            break;
        }
    }
}

void town_rest(CharacterRecord& character, const AnimationSet* set, std::uint64_t clip, const RuleHooks& hooks) {
    HM_ASSERT(hooks.play_character_animation != nullptr, "no animation player");
    hooks.play_character_animation(character.animations, set, clip, 0);
    character.speed = character.normal_speed;
}

}  // namespace

// Undoes what the stacked actions hold, on all levels and whether or not an entry has started:
// task and resource claims, reserved goods, and the walking or working animation. Claims are not
// released here but queued as messages in released_claims, which is the one list left filled for
// the caller.
void clear_character_actions(ActionStack& stack, CharacterRecord& character, const AnimationSet* set,
                             std::vector<Inventory>& inventories, const RuleHooks& hooks) {
    for (std::vector<ActionEntry>& level : stack.levels) {
        for (ActionEntry& entry : level) {
            CharacterAction& a = entry.action;
            if (const auto* task = std::get_if<action::CompleteTask>(&a)) {
                // A negative job means the task holds no claim, so no message is queued.
                if (task->job >= 0) {
                    stack.released_claims.push_back(ComponentMessage{
                        .message = 1, .value_38 = task->job, .value_3c = task->param,
                        .component_type = kClaimMessageTask});
                }
            } else if (const auto* remove = std::get_if<action::RemoveNaturalResource>(&a)) {
                stack.released_claims.push_back(ComponentMessage{
                    .entity_present = 1, .entity = remove->entity, .message = 1, .value_38 = 0,
                    .component_type = kClaimMessageResource});
            } else if (const auto* consume = std::get_if<action::ConsumeRawMaterial>(&a)) {
                // Consuming gives goods back only when the action is marked as reserved, while a
                // pickup from storage does so without such a mark.
                if (consume->reserved) give_back_reserved(inventories, consume->inventory, consume->items);
            } else if (const auto* pickup = std::get_if<action::PickupStoredRawMaterial>(&a)) {
                give_back_reserved(inventories, pickup->storage, pickup->items);
            } else if (const auto* move = std::get_if<std::unique_ptr<action::MoveTo>>(&a)) {
                HM_ASSERT(*move != nullptr, "move action without its record");
                town_rest(character, set, static_cast<std::uint64_t>((*move)->stand_clip), hooks);
            } else if (std::holds_alternative<action::PerformWork>(a)) {
                town_rest(character, set, 0, hooks);
            }
        }
    }
    // This needs a second pass after the one above, because giving a level back moves out the
    // goods lists and walk records that the first pass reads.
    for (std::vector<ActionEntry>& level : stack.levels) give_back_action_level(std::move(level));
    stack.levels.clear();
    stack.on_empty.clear();
}

}  // namespace hm::game
