// Ambient emitters as points in shared scene spots, found again by their
// exact position.
#include <algorithm>

#include <fmt/format.h>

#include "hm/app/audio/emitter.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/core/names.hpp"

namespace hm::app {

namespace {

// Takes the emitter's point out of the entry's spot, and the spot with it
// when no point is left.
void leave_spot(const AmbientEmitter& e, EmitterEntry& entry, AudioSystem& audio) {
    // A spot of 0 means the entry holds no point, so stopping an entry twice, or one that never
    // started, does nothing.
    if (entry.spot == 0) return;
    // The point is found by its position, so the emitter's coordinates here must still be the ones
    // the point was added or last moved with.
    audio::audio_remove_spot_point(audio.scene, entry.spot, e.x, e.y, e.z);
    // The spot is looked up only after the removal, so the test below sees whether other emitters
    // still have points in it.
    const audio::SoundSpot* spot = audio::audio_spot(audio.scene, entry.spot);
    if (spot == nullptr || spot->points.empty()) audio::audio_remove_spot(audio.scene, *audio.sink, entry.spot);
    entry.spot = 0;
}

}  // namespace

std::optional<AmbientEmitter> load_ambient_emitter(AudioSystem& audio, const formats::ResourceIndex& resources,
                                                   std::string_view name) {
    const std::string key = fmt::format("{}:ambientemitter", name);
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(key));
    if (!bytes) return std::nullopt;
    auto d = formats::parse_ambient_emitter_description(*bytes);
    if (!d) return std::nullopt;
    AmbientEmitter e;
    e.auto_start = d->start_all;
    // An entry is added for an empty reference too, so that an entry's index stays equal to its
    // place in the description; starting such an entry does nothing.
    for (const formats::CrsReference& ref : d->sounds) {
        EmitterEntry entry;
        if (ref) {
            std::string effect = core::slashed_name(*ref);
            entry.sound = audio::audio_find_sound(audio.bank, resources, effect);
        }
        e.entries.push_back(std::move(entry));
    }
    return e;
}

void ambient_emitter_start(AmbientEmitter& e, AudioSystem& audio, std::size_t index) {
    if (index >= e.entries.size()) return;
    EmitterEntry& entry = e.entries[index];
    if (!entry.sound) return;
    // Emitters of the same sound share one spot: the first to start creates it, and later ones
    // find it here and only add their point.
    audio::SpotHandle h = audio::audio_find_spot(audio.scene, entry.sound.get());
    if (h == 0) h = audio::audio_emit_at(audio.scene, entry.sound, audio::kCategoryAmbience, 0, 0, 0, 0);
    entry.spot = h;
    // The handle is checked again because creating the spot may have given no usable one; a point
    // is added only to a spot that exists.
    if (audio::audio_spot_valid(audio.scene, h)) audio::audio_add_spot_point(audio.scene, h, {e.x, e.y, e.z, entry.gain});
}

void ambient_emitter_stop_entry(AmbientEmitter& e, AudioSystem& audio, std::size_t index) {
    if (index < e.entries.size()) leave_spot(e, e.entries[index], audio);
}

void ambient_emitter_stop(AmbientEmitter& e, AudioSystem& audio) {
    for (EmitterEntry& entry : e.entries) leave_spot(e, entry, audio);
}

// An entry without a spot only stores the sound and gain for a later start; it is not started
// here. With a spot and the same sound, only the point's weight changes, so the sound isn't
// restarted. Another sound means leaving the old spot and joining or creating one for the new
// sound.
void ambience_set_emitter_gain(AmbientEmitter& e, AudioSystem& audio, std::size_t index, const audio::SoundRef& sound,
                               float gain) {
    if (index >= e.entries.size()) return;
    EmitterEntry& entry = e.entries[index];
    if (entry.spot == 0) {
        entry.sound = sound;
        entry.gain = gain;
        return;
    }
    if (sound == entry.sound) {
        if (!(gain == entry.gain)) {  // a NaN gain always counts as changed
            entry.gain = gain;
            audio::audio_set_spot_point_weight(audio.scene, entry.spot, e.x, e.y, e.z, gain);
        }
        return;
    }
    // This has to come before the restart, which overwrites the entry's spot and would leave the
    // old point with no handle to remove it by.
    leave_spot(e, entry, audio);
    entry.sound = sound;
    entry.gain = gain;
    ambient_emitter_start(e, audio, index);
}

void ambient_emitter_move_to(AmbientEmitter& e, AudioSystem& audio, float x, float y, float z) {
    if (x == e.x && y == e.y && z == e.z) return;
    for (const EmitterEntry& entry : e.entries) {
        // Both positions are passed, the old one to find the point. The emitter's own coordinates
        // are therefore changed only after the loop.
        if (entry.spot != 0) audio::audio_move_spot_point(audio.scene, entry.spot, e.x, e.y, e.z, x, y, z);
    }
    e.x = x;
    e.y = y;
    e.z = z;
}

// Adds up the samples of all variants; a slot without a buffer adds nothing. Slots of 100 and 50
// samples and an empty one give 150.
std::size_t sound_samples(const audio::Sound& sound) {
    std::size_t n = 0;
    for (const auto& variant : sound.buffers)
        for (const audio::BufferSlot& slot : variant)
            if (slot.buffer) n += slot.buffer->samples.size();
    return n;
}

}  // namespace hm::app
