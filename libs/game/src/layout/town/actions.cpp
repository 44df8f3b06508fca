// Action levels and animation flags.
#include "hm/game/layout/town/actions.hpp"

#include "hm/core/assert.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

// Interrupts a character's current actions, either by stacking a new level on top or by taking the
// whole stack away, and works out which placed entities are animating. A pushed level first puts
// the level below it to rest, so that its walk or work no longer shows. Replacing an order hands
// the old stack, already cleared, to the caller and leaves the character with an empty one.
void push_action_level(ActionStack& stack, CharacterRecord& character, const AnimationSet* set,
                       CharacterAction action, const RuleHooks& hooks) {
    if (!stack.levels.empty()) {
        for (ActionEntry& entry : stack.levels.back()) {
            if (!entry.started) continue;
            // Only started entries of the top level are reset; levels further down are not
            // touched.
            entry.started = false;
            std::optional<std::uint64_t> clip;
            if (const auto* move = std::get_if<std::unique_ptr<action::MoveTo>>(&entry.action)) {
                HM_ASSERT(*move != nullptr, "move action without its record");
                clip = static_cast<std::uint64_t>((*move)->stand_clip);
            } else if (std::holds_alternative<action::PerformWork>(entry.action)) {
                clip = 0;
            }
            // Walks rest in their own standing clip and work rests in clip 0; other actions leave
            // the animation and speed alone.
            if (!clip) continue;
            HM_ASSERT(hooks.play_character_animation != nullptr, "no animation player");
            hooks.play_character_animation(character.animations, set, *clip, 0);
            character.speed = character.normal_speed;
        }
    }
    std::vector<ActionEntry> level = take_action_level();
    level.push_back(ActionEntry{std::move(action), false});
    // Room is made first, so that the push below does not have to grow the list itself.
    make_level_room(stack.levels);
    stack.levels.push_back(std::move(level));
}

ActionStack replace_order_with_action(std::vector<Inventory>& inventories, CitizenIndex citizen,
                                      CharacterRecord& character, const AnimationSet* set,
                                      const RuleHooks& hooks) {
    // The character's own stack is already empty when the hook runs, so the clearing works on the
    // detached one.
    ActionStack taken = std::exchange(character.actions, ActionStack{});
    HM_ASSERT(hooks.clear_character_actions != nullptr, "no action clearing");
    hooks.clear_character_actions(taken, character, set, inventories, citizen);
    // Whatever the hook left here is dropped, so the returned stack carries exactly one follow-up
    // action.
    taken.on_empty.clear();
    taken.on_empty.push_back(ActionEntry{action::SendComponentMessage{}, false});
    return taken;
}

void placed_animation_flags(const Town& town, std::vector<std::uint8_t>& out) {
    // A kept list grows ahead of the placed list: each entity placed would
    // otherwise allocate it again.
    if (out.capacity() < town.placed.size()) out.reserve(2 * town.placed.size());
    // The visit below writes only some entries, so the zeros must be in place first.
    out.assign(town.placed.size(), 0);
    // An entity that ended keeps a flag of 0, so only those that may be
    // present are looked at.
    visit_possibly_present(town, [&](EntityId e) {
        const PlacedEntity& p = town.placed[e];
        if (p.alive != 1 || p.animation_playing == 0) return;
        HM_ASSERT(p.template_index < town.templates.size(), "template index outside the template list");
        const auto& groups = town.templates[p.template_index].variant_animations;
        if (p.variant < groups.size() && groups[p.variant] && p.clip < groups[p.variant]->animations.size()) {
            const TemplateAnimation& a = groups[p.variant]->animations[p.clip];
            // A clip that does not repeat counts as playing until its end time: with an end of 30,
            // time 29 gives 1 and time 30 gives 0.
            out[e] = a.repeats || static_cast<std::uint64_t>(p.time) < a.end_time ? 1 : 0;
        }
    });
}

}  // namespace hm::game
