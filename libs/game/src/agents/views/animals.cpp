// The animals pass.
#include "hm/game/agents/views/animals.hpp"

#include <string>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/sounds.hpp"
#include "hm/game/agents/views/agent_views.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/town/geometry.hpp"

namespace hm::game {

namespace {

// An animal plays the set its kind's variant names through its animation
// group; one without a group plays a shared character's set.
const AnimationSet* animal_set(const Town& town, const Animal& a) {
    const auto g = town.character_animation_groups.find({a.template_index, a.variant});
    if (g == town.character_animation_groups.end() || !g->second) return store_animation_set(town, a.character);
    const auto s = town.characters.animation_sets.find(g->second->key);
    return s == town.characters.animation_sets.end() ? nullptr : &s->second;
}
const AnimationSet* animal_set(const Town& town, const TradeBoat& b) { return store_animation_set(town, b.character); }
const AnimationSet* animal_set(const Town& town, const NomadRecord& n) {
    return store_animation_set(town, n.character);
}

void step_one(Town& town, core::Mt19937& rng, const terrain::HeightField& heights, float dt, CharacterTreeMoveFn tree_move,
              CharacterRecord& character, const AnimationSet* set, bool bounded) {
    if (set == nullptr) return;

    const std::vector<std::string> events = passed_animation_events(character, town.shared_animations, set, dt);
    trigger_character_sounds(town.sound_triggers, events, character.position, rng, town.sound_requests);

    // A context that belongs to no citizen: what the actions leave in it is
    // dropped with it.
    ActionContext actx{rng, town.inventories, town.shared_animations};
    actx.map = MoveMap{town.town_map.cell_types, town.town_map.side(), &town.agents.path_finder, town.agents.regions,
                       bounded};
    actx.town_map = &town.town_map;
    // The step every character shares: actions, turning and advance, as the
    // citizens take it, or an animal or a nomad would never leave its spot.
    std::vector<ComponentMessage> dropped;
    character_step(character, actx, set, dt, dropped, town.town_map.floors, heights);

    HM_ASSERT(tree_move != nullptr, "no character tree rule");
    tree_move(town.characters, character.tree_slot, character.position, character.radius, character.direction);
}

template <class Map, class Skip>
void step_map(Town& town, core::Mt19937& rng, const terrain::HeightField& heights, float dt, CharacterTreeMoveFn tree_move,
              Map& map, Skip skip, bool bounded = true) {
    std::vector<EntityId> ids;
    ids.reserve(map.size());
    for (const auto& entry : map) ids.push_back(entry.first);
    for (const EntityId id : ids) {
        const auto it = map.find(id);
        HM_ASSERT(it != map.end(), "a character left its map during the animals pass");
        if (skip(it->second)) continue;
        step_one(town, rng, heights, dt, tree_move, it->second.character, animal_set(town, it->second), bounded);
    }
}

}  // namespace

std::int32_t cell_of_position(std::int32_t width, float x, float z) {
    HM_ASSERT(width >= 1, "map without cells");
    return world_to_cell_index(width, x, z);
}

void update_animals(Town& town, core::Mt19937& rng, const terrain::HeightField& heights, float dt,
                    CharacterTreeMoveFn tree_move) {
    sync_path_map(town.agents, town.town_map);
    step_map(town, rng, heights, dt, tree_move, town.characters.animals, [](const Animal& a) { return a.removed; });
    step_map(town, rng, heights, dt, tree_move, town.characters.boats, [](const TradeBoat&) { return false; },
             false);
    step_map(town, rng, heights, dt, tree_move, town.characters.nomads, [](const NomadRecord&) { return false; });
}

}  // namespace hm::game
