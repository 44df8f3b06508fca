// The shared-animation pass of a town load: the registry refilled from the
// saved entries, and every character layer that plays a shared copy that did
// not come back detached from it.
#include "hm/game/agents/character/animation.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/shared_animations.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

namespace {

void detach_stale(const game::SharedAnimations& registry, game::CharacterRecord& character) {
    for (game::AnimationLayer& layer : character.animations.layers) {
        if (layer.shared && game::shared_animation_find(registry, layer.instance) == nullptr) {
            layer.shared = false;
            layer.instance = 0;
        }
    }
}

}  // namespace

void load_shared_animations(TownLoad& load, game::Town& town) {
    const formats::SaveValue* stored = formats::fields_find_path(load.save.animations, saved_path::kAnimationsEntries);
    if (stored == nullptr || !std::holds_alternative<formats::SaveList>(*stored)) return;
    // The town's animation sets by the key of their group; a save names a
    // shared clip's group by that key.
    AnimationGroupMap groups;
    for (const auto& [name, set] : town.characters.animation_sets) groups.try_emplace(resource_path_key(set.name), set);
    game::shared_animations_restore(town.shared_animations,
                                    read_shared_animation_entries(list_items(stored), load.save, groups));
    for (game::CharacterRecord& c : town.agents.character_records) detach_stale(town.shared_animations, c);
    for (auto& [id, animal] : town.characters.animals) detach_stale(town.shared_animations, animal.character);
    for (auto& [id, boat] : town.characters.boats) detach_stale(town.shared_animations, boat.character);
}

}  // namespace hm::sim
