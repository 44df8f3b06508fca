// The calls that the town's rules make into rules of other concepts that are
// built apart: plain function pointers, filled by the production wiring or,
// in tests, by the test kit's fakes. An empty slot is a broken invariant when
// a rule needs it.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"

namespace hm::game {

struct TownContext;
struct ResidenceRecord;

struct RuleHooks {
    // Starts clip `clip` of the animation set on the character at `start`.
    void (*play_character_animation)(AnimationLayers& layers, const AnimationSet* set, std::uint64_t clip,
                                     Micros start) = nullptr;
    // Aborts every queued action of a character, giving back what the actions
    // reserved in the inventories, and empties its levels and on-empty list.
    void (*clear_character_actions)(ActionStack& stack, CharacterRecord& character, const AnimationSet* set,
                                    std::vector<Inventory>& inventories, CitizenIndex citizen) = nullptr;
    // Clears the citizen's home and takes it, and its dependants living
    // there, out of the record's family.
    void (*evict_from_residence)(TownContext& ctx, ResidenceRecord& record, CitizenIndex citizen) = nullptr;
};

}  // namespace hm::game
