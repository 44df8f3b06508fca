// The common step of every character (actions, turning, advance), the names
// of the animation events a character passed, and the flat views of citizens
// and buildings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/model/agent_views.hpp"
#include "hm/game/model/town.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

// The animation set a character of the store (animal, boat, nomad) plays:
// its shared character entry names the set; none when it is not loaded.
const AnimationSet* store_animation_set(const Town& town, const CharacterRecord& character);

// Runs the action stack for the step, appends the messages it produced to
// `messages`, turns and advances the character.
void character_step(CharacterRecord& character, ActionContext& ctx, const AnimationSet* set, float dt,
                    std::vector<ComponentMessage>& messages, const TownFloors& floors,
                    const terrain::HeightField& heights);

// Advances the character's layers by the step (in µs) and names the events
// of the newest clip that were passed; empty without a set or a clip.
std::vector<std::string> passed_animation_events(CharacterRecord& character, SharedAnimations& registry,
                                                 const AnimationSet* set, float dt);

// Citizen views whose flag is the worker flag: present, the tuning value of
// key 68 not above the age, and no school place.
std::vector<CitizenView> citizen_views(const Town& town);
// Citizen views whose flag comes from a parallel list (0 beyond its end).
std::vector<CitizenView> citizen_views_with_flags(const Town& town, std::span<const std::uint8_t> flags);

std::vector<BuildingView> building_views(const Town& town);
// Rebuilds the list only when the number of placed entities changed.
void refresh_building_views(std::vector<BuildingView>& views, const Town& town);

}  // namespace hm::game
