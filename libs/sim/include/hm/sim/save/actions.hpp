// Character actions into the save: each stack level's current action becomes
// an action object of its kind, reused in place when the same stack position
// held an object of that kind before, and the character's component lists
// them level by level.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "hm/game/model/character.hpp"
#include "hm/sim/save/context.hpp"

namespace hm::sim {

// What an action object refers to of its own character.
struct CharacterSaveRefs {
    formats::SavePtr citizen;  // the CitizenComponent; empty for animals and boats
    std::optional<std::uint32_t> entity;
    std::optional<std::uint32_t> character_component;
};

// The save type name of an action kind 0..16; empty for any other.
std::string_view action_type_name(std::uint8_t kind);

// The entity object of the lowest site whose inventory is `inventory`; none
// when no site has it or the site is past the table. Walks the site map.
std::optional<std::uint32_t> entity_of_inventory(const std::map<game::EntityId, game::Site>& sites,
                                                 const ObjectTable& entities, std::int64_t inventory);

// Writes one action; `started` is none for the on-empty action. The result is
// the object written, or none when the schema has no type for the kind.
std::optional<std::uint32_t> write_saved_action(SaveContext& ctx, const CharacterSaveRefs& refs,
                                                const game::CharacterAction& action, std::optional<bool> started,
                                                std::optional<std::uint32_t> previous);

// Writes every level's first action and the on-empty action, then the
// component's `character.stack_top`, `character.stack` and
// `character.on_empty`.
void write_action_stack(SaveContext& ctx, const CharacterSaveRefs& refs, const game::ActionStack& stack);

}  // namespace hm::sim
