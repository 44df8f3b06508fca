// Character sounds.
#include "hm/game/agents/character/sounds.hpp"

#include <algorithm>

namespace hm::game {

namespace {

// Turns animation event marks into positioned sound requests. Marks become event names through the
// clip on the character's first animation layer, and each name is then matched against a trigger
// table gathered from entity templates. An event the table has not yet gained through a sync stays
// silent.
const SoundEntry* find_trigger(const SoundTriggerTable& table, const std::string& event) {
    const auto it = std::find_if(table.triggers.begin(), table.triggers.end(),
                                 [&](const SoundEntry& t) { return t.event == event; });
    return it == table.triggers.end() ? nullptr : &*it;
}

}  // namespace

// Reading resumes at `templates_seen`, so templates already covered are not scanned again. The
// first entry for an event wins; later ones with the same event are dropped.
void sync_sound_triggers(SoundTriggerTable& table, std::span<const EntityTemplate> templates, std::uint64_t count) {
    const std::uint64_t end = std::min<std::uint64_t>(count, templates.size());
    for (std::uint64_t t = table.templates_seen; t < end; ++t) {
        for (const SoundEntry& entry : templates[t].sounds) {
            if (find_trigger(table, entry.event) == nullptr) table.triggers.push_back(entry);
        }
    }
    table.templates_seen = count;
}

void trigger_character_sounds(const SoundTriggerTable& table, std::span<const std::string> events, Vec3 position,
                              core::Mt19937& rng, std::vector<StepEvent>& requests) {
    for (const std::string& event : events) {
        const SoundEntry* trigger = find_trigger(table, event);
        if (trigger == nullptr) continue;
        // Drawn before the sound is checked: a matched trigger without a sound still advances
        // `rng`, while an unmatched event does not. Reordering would shift later rolls.
        const float r = core::rand_float(rng);
        if (trigger->chance >= r && trigger->sound) requests.push_back({position, *trigger->sound});
    }
}

void play_character_sounds(TownContext& ctx, const CharacterRecord& character, const AnimationSet* set,
                           std::span<const std::size_t> events) {
    if (set == nullptr || character.animations.layers.empty()) return;
    const std::uint64_t clip = character.animations.layers.front().clip;
    if (clip >= set->clips.size()) return;
    const auto& names = set->clips[clip].event_names;
    std::vector<std::string> passed;
    // Marks past the clip's names are dropped: with two names, marks 0 and 2 pass on only the
    // first.
    for (const std::size_t mark : events)
        if (mark < names.size()) passed.push_back(names[mark]);
    Town& town = ctx.town;
    trigger_character_sounds(town.sound_triggers, passed, character.position, ctx.rng, town.sound_requests);
}

}  // namespace hm::game
