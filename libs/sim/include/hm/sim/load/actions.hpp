// A character's saved actions and action stack turned back into the town's
// `CharacterAction`s. Each action is a saved object of its own whose type name
// is its kind; the `CharacterComponent` lists them level by level.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>

#include "hm/game/model/character.hpp"
#include "hm/game/model/site.hpp"
#include "hm/sim/load/context.hpp"

namespace hm::sim {

// The saved type names of the action kinds 0 to 16, in kind order.
inline constexpr std::array<std::string_view, 17> kActionTypeNames{
    "MoveTo",
    "PlayAnimation",
    "PerformWork",
    "SendComponentMessage",
    "CompleteRoad",
    "ConsumeRawMaterial",
    "PickupStoredRawMaterial",
    "ShowTool",
    "CompleteTask",
    "AnimateNaturalResource",
    "RemoveNaturalResource",
    "PickupRawMaterial",
    "CreateRawMaterial",
    "HuntAnimal",
    "RemoveAnimal",
    "CreateNaturalResource",
    "DropOffRawMaterial",
};

// The component kind that `send.component_type` names by the type id of its
// component type name; none for an id outside the table.
std::optional<std::uint8_t> component_code(std::uint32_t type_id);

// What the action readers resolve through.
struct ActionReadContext {
    const LoadedSave& save;
    const EntityIdMap& entities;
    // The town's site map: a storage reference needs a site record.
    const std::map<game::EntityId, game::Site>& sites;
    const LoadInterning& interning;
    // The action objects the load's stacks have taken: each is one action
    // of one stack, so a level naming one again is read as a level naming
    // no object (none: no record kept).
    std::set<std::uint32_t>* taken = nullptr;
};

// One saved action object, or none when it cannot be rebuilt (an unknown type
// name, a required reference, template, raw material or component kind that
// does not resolve, an unreadable goods list). `owner` is the `base.entity`
// of the character's component.
std::optional<game::CharacterAction> read_saved_action(const ActionReadContext& ctx,
                                                       std::optional<std::uint32_t> owner,
                                                       const formats::SavedObject& object);

// The stack of a `CharacterComponent`'s fields; the error is exactly the type
// name of the first action object that could not be rebuilt.
std::expected<game::ActionStack, std::string> read_action_stack(const ActionReadContext& ctx,
                                                                const formats::Fields& character);

// `pickup_stored.items` of an action object as goods; none when an item fails.
std::optional<std::vector<game::MaterialCount>> read_pickup_stored_items(const formats::Fields& action,
                                                                  const LoadedSave& save,
                                                                  const LoadInterning& interning);
// The inventory index of the site that `drop_off.storage` names; none when it
// is no reference or names no entity with a site record.
std::optional<std::int64_t> resolve_drop_off_storage(const formats::Fields& action, const EntityIdMap& entities,
                                                     const std::map<game::EntityId, game::Site>& sites);

}  // namespace hm::sim
