// Ambient emitters: long-lived sound sources of the map and of town entities
// (a river stretch, a landscape patch, a burning building). Each playing entry
// is one weighted point in the one scene spot of its sound, so hundreds of
// emitters of a sound cost the scene one spot.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "hm/app/audio/system.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::app {

struct EmitterEntry {
    audio::SoundRef sound;
    audio::SpotHandle spot = 0;  // 0 while not playing
    float gain = 1.0f;           // the weight of this emitter's point
};

struct AmbientEmitter {
    std::vector<EmitterEntry> entries;  // in the description's order
    float x = 0, y = 0, z = 0;
    bool auto_start = false;  // whoever creates it starts every entry at once
};

// From "{name}:ambientemitter"; none when missing or unparsable (quietly).
// Nothing is started.
std::optional<AmbientEmitter> load_ambient_emitter(AudioSystem& audio, const formats::ResourceIndex& resources,
                                                   std::string_view name);

// Adds the emitter's point for entry `index` to its sound's spot, making the
// spot when there is none. An index past the entries is ignored.
void ambient_emitter_start(AmbientEmitter& emitter, AudioSystem& audio, std::size_t index);
// Removes entry `index`'s point, if it plays; a spot goes with its last point.
void ambient_emitter_stop_entry(AmbientEmitter& emitter, AudioSystem& audio, std::size_t index);
// Removes every playing entry's point; a spot goes with its last point.
void ambient_emitter_stop(AmbientEmitter& emitter, AudioSystem& audio);
// Gives entry `index` a sound and a gain; a playing entry follows at once,
// and an unchanged sound and gain leave the scene untouched.
void ambience_set_emitter_gain(AmbientEmitter& emitter, AudioSystem& audio, std::size_t index, const audio::SoundRef& sound,
                               float gain);
void ambient_emitter_move_to(AmbientEmitter& emitter, AudioSystem& audio, float x, float y, float z);

// The decoded samples a sound plays, over all its buffers: 0 for a sound
// that names none or whose buffers did not decode (its voices are silent).
std::size_t sound_samples(const audio::Sound& sound);

}  // namespace hm::app
