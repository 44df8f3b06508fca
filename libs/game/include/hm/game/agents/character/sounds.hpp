// Character sounds: the town's table of sound triggers taken in from the
// templates, and the sound requests a character's animation events make.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/model/agent_views.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/events.hpp"
#include "hm/game/model/templates.hpp"

namespace hm::game {

// Takes in the sound entries of templates [templates_seen, count): an event
// name already present keeps its first sound. Runs every town step, so
// templates added later are taken in on the next step.
void sync_sound_triggers(SoundTriggerTable& table, std::span<const EntityTemplate> templates, std::uint64_t count);

// For each event with a trigger: one `rand_float` draw; the sound is queued
// at the position when the trigger's chance is at least the draw and it has a
// sound. Events without a trigger draw nothing.
void trigger_character_sounds(const SoundTriggerTable& table, std::span<const std::string> events, Vec3 position,
                              core::Mt19937& rng, std::vector<StepEvent>& requests);

// The citizen pass's sounds: the event marks of the character's newest clip
// named through the set, sounded at its position into the town's requests.
void play_character_sounds(TownContext& ctx, const CharacterRecord& character, const AnimationSet* set,
                           std::span<const std::size_t> events);

}  // namespace hm::game
