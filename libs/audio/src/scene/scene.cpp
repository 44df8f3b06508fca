// The sound scene's tables and its once-per-update pass: spots start and drop
// emitters by their gain at the listener, emitters start one voice per
// variant as their timeline reaches it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "hm/audio/scene.hpp"
#include "hm/core/numeric.hpp"

namespace hm::audio {

namespace {

// Drives sounds through two fixed tables: a spot is a sound placed in the world, and an emitter is
// one playing instance that owns voices in a VoiceSink. audio_scene_update gives spots their gain
// first, starting or dropping emitters, then moves the emitters along their timelines, and lastly
// settles the spots whose emitter ended. The tables refer to each other by handles with a
// generation, so an outdated handle resolves to null. A voice that ends by itself must be reported
// through audio_forget_voice, or its emitter stays in use. Times are in microseconds.
constexpr std::uint32_t kEmitterSlotMask = 0xFF;
constexpr std::uint32_t kSpotSlotMask = 0xFFF;

// An emitter handle has bit 0 clear, the slot in bits 1 to 8 and the generation above. Slot 3 at
// generation 5 is 6 | 2560 = 2566, and shifting and masking gives 3 again. Spot handles set bit 0
// and use 12 slot bits.
std::size_t emitter_slot(VoiceHandle h) { return (h >> 1) & kEmitterSlotMask; }
std::size_t spot_slot(SpotHandle h) { return (h >> 1) & kSpotSlotMask; }

Emitter* emitter_of(AudioScene& s, VoiceHandle h) {
    return const_cast<Emitter*>(audio_emitter(s, h));
}
SoundSpot* spot_of(AudioScene& s, SpotHandle h) { return const_cast<SoundSpot*>(audio_spot(s, h)); }

// Leaves the emitter itself in use; callers that end it must clear it afterwards, since clearing
// first would lose the voice ids.
void stop_emitter_voices(Emitter& e, VoiceSink& sink) {
    for (auto& v : e.voices) {
        if (v) sink.stop(v->generation, v->slot);
        v.reset();
    }
}

// One looping buffer in any variant is enough, whether or not it was the one picked to play.
bool sound_loops(const Sound& s) {
    for (const auto& variant : s.buffers) {
        for (const BufferSlot& slot : variant) {
            if (!slot.empty() && slot.looping) return true;
        }
    }
    return false;
}

float distance(float ax, float ay, float az, float bx, float by, float bz) {
    const float dx = ax - bx, dy = ay - by, dz = az - bz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// |a - b| < gap without overflowing.
bool within_gap(std::int64_t a, std::int64_t b, std::int64_t gap) {
    const std::int64_t d = core::saturating_sub(a, b);
    // The minimum can't be negated without overflow, and a difference that large is outside the
    // gap anyway.
    if (d == std::numeric_limits<std::int64_t>::min()) return false;
    return (d < 0 ? -d : d) < gap;
}

// Compares coordinates exactly, so callers must pass the values the point was added with or last
// moved to. Of several points at one place, the first is found.
SpotPoint* find_point(SoundSpot& spot, float x, float y, float z) {
    for (SpotPoint& p : spot.points) {
        if (p.x == x && p.y == y && p.z == z) return &p;
    }
    return nullptr;
}

// The spots that an ended emitter played: a looping sound that found no free
// voice keeps its spots, which try again next update, as they do when no
// emitter is free; dropping them would leave their owners holding dead
// handles.
void settle_spot(SoundSpot& spot, bool retry) {
    // With the emitter cleared, the next update is free to start a new one for this spot.
    if (retry) {
        spot.emitter = 0;
    } else {
        spot = SoundSpot{};
    }
}

void settle_spots_of(AudioScene& s, VoiceHandle h, bool retry) {
    for (SoundSpot& spot : s.spots)
        if (spot.in_use && spot.emitter == h) settle_spot(spot, retry);
}

}  // namespace

AudioScene audio_scene_new() {
    AudioScene s;
    s.emitters.resize(kEmitterCount);
    s.spots.resize(kSpotCount);
    return s;
}

// Full volume inside the inner radius, then a straight fall to 0 at the outer one: with inner 10
// and outer 30, a distance of 15 gives 1 - 5/20 = 0.75. A NaN distance fails the first test and
// gets full gain.
float audio_distance_gain(float d, float inner, float outer) {
    if (d > outer) return 0.0f;
    if (d < inner || std::isnan(d)) return 1.0f;
    return 1.0f - (d - inner) / (outer - inner);
}

const Emitter* audio_emitter(const AudioScene& s, VoiceHandle h) {
    if (h == 0 || (h & 1) != 0) return nullptr;
    const Emitter& e = s.emitters[emitter_slot(h)];
    // XOR leaves a bit above the low nine when the generations differ: slot 3 at generations 5 and
    // 6 gives 2566 ^ 3078 = 1536, over 511, so the old handle is refused.
    if (!e.in_use || (h ^ e.handle) > 511) return nullptr;
    return &e;
}

const SoundSpot* audio_spot(const AudioScene& s, SpotHandle h) {
    if ((h & 1) == 0) return nullptr;
    const SoundSpot& spot = s.spots[spot_slot(h)];
    // The same test for spots, whose generation starts at bit 13.
    if (!spot.in_use || (h ^ spot.handle) > 8191) return nullptr;
    return &spot;
}

bool audio_emitter_valid(const AudioScene& s, VoiceHandle h) { return audio_emitter(s, h) != nullptr; }
bool audio_spot_valid(const AudioScene& s, SpotHandle h) { return audio_spot(s, h) != nullptr; }

// Reserves an emitter without playing anything; its voices start in the next audio_scene_update.
// Returns 0 when the table is full.
VoiceHandle audio_start_voice(AudioScene& s, SoundRef sound, SoundCategory category, std::int64_t start) {
    const auto it = std::find_if(s.emitters.begin(), s.emitters.end(), [](const Emitter& e) { return !e.in_use; });
    if (it == s.emitters.end()) return 0;
    const auto slot = static_cast<std::uint32_t>(it - s.emitters.begin());
    // Slot 0 at a generation that is a multiple of 2^23 would make the handle
    // 0, which means none: that emitter could never be stopped.
    VoiceHandle h = 0;
    do {
        ++s.generation;
        h = slot * 2 | s.generation << 9;
    } while (h == 0);
    Emitter& e = *it;
    e = Emitter{};
    e.in_use = true;
    e.sound = std::move(sound);
    e.time = start;
    e.category = category;
    e.handle = h;
    return h;
}

// Returns 0 without creating a spot for a null sound, for a full table, or when the same sound is
// already near this place and time.
SpotHandle audio_emit_at(AudioScene& s, SoundRef sound, SoundCategory category, std::int64_t start, float x, float y,
                         float z) {
    if (!sound) return 0;
    std::int64_t gap = s.min_gap;
    if (const std::int64_t d = sound->effect.duration; d != 0) {
        // The gap is at least a twentieth of the sound's duration: 4,000,000 µs is 4 s, a
        // twentieth is 0.2 s, so 200,000 µs applies unless min_gap is larger.
        const float seconds = static_cast<float>(d) / 1e6f / 20.0f;
        const std::int64_t g = core::sat_f64_to_i64(static_cast<double>(seconds) * 1e6);
        if (static_cast<float>(gap) < static_cast<float>(g)) gap = g;
    }
    const float radius = sound->effect.radius;
    SoundSpot* free_spot = nullptr;
    for (SoundSpot& spot : s.spots) {
        if (!spot.in_use) {
            // The scan goes on after finding a free spot, because a duplicate may sit in a later
            // slot.
            if (free_spot == nullptr) free_spot = &spot;
            continue;
        }
        if (spot.sound != sound) continue;
        const float dx = spot.x - x, dy = spot.y - y, dz = spot.z - z;
        // The spot's time moves on with updates, so a spot started at 0 and now at 150,000 µs
        // blocks a new start at 0 while the gap is 200,000. Squared distances save the square
        // root.
        if (dx * dx + dy * dy + dz * dz < radius * radius && within_gap(spot.time, start, gap)) return 0;
    }
    if (free_spot == nullptr) return 0;
    ++s.generation;
    const auto slot = static_cast<std::uint32_t>(free_spot - s.spots.data());
    // The set low bit means a spot handle can't be 0, so this needs no retry as in
    // audio_start_voice.
    const SpotHandle h = slot * 2 | s.generation << 13 | 1;
    *free_spot = SoundSpot{};
    free_spot->in_use = true;
    free_spot->sound = std::move(sound);
    free_spot->time = start;
    free_spot->x = x;
    free_spot->y = y;
    free_spot->z = z;
    free_spot->category = category;
    free_spot->handle = h;
    return h;
}

void audio_remove_spot(AudioScene& s, VoiceSink& sink, SpotHandle h) {
    SoundSpot* spot = spot_of(s, h);
    if (spot == nullptr) return;
    // The emitter has to be stopped while the spot still holds its handle. It may already be gone,
    // in which case the lookup gives null.
    if (Emitter* e = spot->emitter != 0 ? emitter_of(s, spot->emitter) : nullptr) {
        stop_emitter_voices(*e, sink);
        *e = Emitter{};
    }
    *spot = SoundSpot{};
}

void audio_remove_spot_point(AudioScene& s, SpotHandle h, float x, float y, float z) {
    SoundSpot* spot = spot_of(s, h);
    if (spot == nullptr) return;
    if (SpotPoint* p = find_point(*spot, x, y, z)) spot->points.erase(spot->points.begin() + (p - spot->points.data()));
}

// If several spots play the sound, the one in the lowest slot is returned; 0 means none.
SpotHandle audio_find_spot(const AudioScene& s, const Sound* sound) {
    for (const SoundSpot& spot : s.spots) {
        if (spot.in_use && spot.sound.get() == sound) return spot.handle;
    }
    return 0;
}

// Once a spot has points, its gain comes from them and its own position is ignored until the last
// one is removed.
void audio_add_spot_point(AudioScene& s, SpotHandle h, SpotPoint point) {
    if (SoundSpot* spot = spot_of(s, h)) spot->points.push_back(point);
}

void audio_set_spot_point_weight(AudioScene& s, SpotHandle h, float x, float y, float z, float weight) {
    SoundSpot* spot = spot_of(s, h);
    if (spot == nullptr) return;
    if (SpotPoint* p = find_point(*spot, x, y, z)) p->weight = weight;
}

void audio_move_spot_point(AudioScene& s, SpotHandle h, float x, float y, float z, float nx, float ny, float nz) {
    SoundSpot* spot = spot_of(s, h);
    if (spot == nullptr) return;
    if (SpotPoint* p = find_point(*spot, x, y, z)) {
        p->x = nx;
        p->y = ny;
        p->z = nz;
    }
}

// Muting stops voices but keeps the emitters and their timelines, so unmuting can pick the sounds
// up again.
void audio_set_category_muted(AudioScene& s, VoiceSink& sink, SoundCategory category, bool muted) {
    if (category > 4 || s.muted[category] == muted) return;
    for (Emitter& e : s.emitters) {
        if (!e.in_use || e.category != category) continue;
        if (muted) {
            for (std::size_t j = 0; j < kEmitterVariants; ++j) {
                if (!e.voices[j]) continue;
                sink.stop(e.voices[j]->generation, e.voices[j]->slot);
                e.voices[j].reset();
                // The voice was cut off rather than played out, so its variant must not count as
                // finished.
                e.flags[j] &= static_cast<std::uint8_t>(~kVariantFinished);
            }
        } else {
            // Makes the next update search from time 0 again. An emitter at 2,000,000 µs then
            // restarts a variant that begins at 500,000, playing from 2 s in.
            e.running = false;
        }
    }
    s.muted[category] = muted;
}

// Category 0 is refused: the update starts no voices for it, so a volume would have no effect.
void audio_set_category_volume(AudioScene& s, SoundCategory category, std::int64_t percent) {
    if (category < 1 || category > 4) return;
    s.volumes[category] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(percent, 0, 100));
}

// Called for a voice that has ended. Marking its variant finished is what lets the update retire
// the emitter; an unknown id changes nothing.
void audio_forget_voice(AudioScene& s, std::uint32_t generation, std::uint8_t slot) {
    const VoiceId id{generation, slot};
    for (Emitter& e : s.emitters) {
        if (!e.in_use) continue;
        for (std::size_t j = 0; j < kEmitterVariants; ++j) {
            if (e.voices[j] == id) {
                e.voices[j].reset();
                e.flags[j] |= kVariantFinished;
            }
        }
    }
}

// Clears the emitters alone; spots stay in the table, and the emitter handles they hold no longer
// resolve.
void audio_stop_all(AudioScene& s, VoiceSink& sink) {
    for (Emitter& e : s.emitters) {
        if (e.in_use) stop_emitter_voices(e, sink);
        e = Emitter{};
    }
}

// The spot pass must come first: it sets the gain that the emitter pass uses for starting and
// adjusting voices.
void audio_scene_update(AudioScene& s, VoiceSink& sink, std::int64_t dt, std::int64_t gap, core::Mt19937& rng,
                        float lx, float ly, float lz, float extension) {
    // Kept for the audio_emit_at calls made until the next update.
    s.min_gap = gap;

    for (SoundSpot& spot : s.spots) {
        // The remainder keeps an odd category inside the table. A muted spot is frozen, its time
        // included.
        if (!spot.in_use || s.muted[spot.category % 5]) continue;
        const SoundEffect& fx = spot.sound->effect;
        const float outer = fx.radius + extension;
        float g = 0.0f;
        if (!spot.points.empty()) {
            for (const SpotPoint& p : spot.points) {
                const float v = audio_distance_gain(distance(p.x, p.y, p.z, lx, ly, lz), fx.inner_radius, outer) * p.weight;
                // The loudest point decides the gain; points are not added together, so many close
                // ones don't make the sound louder.
                if (v > g) g = v;  // NaN never wins
            }
        } else {
            g = audio_distance_gain(distance(spot.x, spot.y, spot.z, lx, ly, lz), fx.inner_radius, outer);
        }
        g *= spot.weight;
        // Out of earshot the spot gives up its emitter but keeps its time, so coming back into
        // range resumes further along the sound.
        if (g == 0.0f && spot.emitter != 0) {
            if (Emitter* e = emitter_of(s, spot.emitter)) {
                stop_emitter_voices(*e, sink);
                *e = Emitter{};
            }
            spot.emitter = 0;
        }
        // If no emitter is free this stays 0, and the spot tries again on the next update.
        if (g > 0.0f && spot.emitter == 0) spot.emitter = audio_start_voice(s, spot.sound, spot.category, spot.time);
        if (Emitter* e = emitter_of(s, spot.emitter)) e->gain = g;
        // A spot without an emitter lives until its time reaches the duration; with a duration of
        // 0 it has no such limit.
        if (spot.emitter != 0 || fx.duration == 0 || spot.time < fx.duration) {
            spot.time = core::saturating_add(spot.time, dt);
        } else {
            audio_remove_spot(s, sink, spot.handle);  // outlived its sound unheard
        }
    }

    // Emitters that ended this update, by slot: their spots are settled in
    // one pass over the spots afterwards rather than one pass per ended
    // emitter (nothing in the emitter pass reads the spots).
    std::array<VoiceHandle, kEmitterCount> ended{};
    std::array<bool, kEmitterCount> ended_retry{};
    bool any_ended = false;
    for (Emitter& e : s.emitters) {
        const SoundCategory c = e.category % 5;
        if (!e.in_use || s.muted[c]) continue;
        // The first pass looks back to 0, so an emitter started midway also catches variants whose
        // start has gone by. Later windows join without overlap: with dt 16,000 they are [0,
        // 16000) and [16000, 32000), and a variant at 16,000 falls in the second alone.
        const std::int64_t from = e.running ? e.time : 0;
        e.running = true;
        const std::int64_t to = core::saturating_add(e.time, dt);
        // Emitters of category 0 just keep time: they start no voices and don't end here.
        if (c == 0) {
            e.time = to;
            continue;
        }
        const float v = static_cast<float>(s.volumes[c]) / 100.0f;
        const Sound& sound = *e.sound;
        // The voices and flags of an emitter have room for kEmitterVariants, so further variants
        // are ignored.
        const std::size_t n = std::min(sound.effect.variants.size(), kEmitterVariants);
        std::size_t done = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const SoundVariant& variant = sound.effect.variants[j];
            const std::int64_t at = core::sat_f64_to_i64(static_cast<double>(variant.start) * 1e6);
            if (from <= at && at < to) {
                const std::size_t refs = variant.refs.size();
                if (refs == 0) {
                    // Uses up one random number although there is nothing to choose; without it,
                    // the draws for later variants would shift.
                    core::rand_next_u32(rng);
                    e.flags[j] = kVariantStarted | kVariantFinished;
                } else {
                    // The order of draws matters for a repeatable sequence: buffer first, pitch
                    // second.
                    const std::size_t i = core::rand_next_u32(rng) % refs;
                    const std::uint32_t r = core::rand_next_u32(rng);
                    const SoundBufferRef& ref = variant.refs[i];
                    float t = static_cast<float>(r) * (ref.pitch_max - ref.pitch_min);
                    // Scales the 32-bit draw to a fraction of the pitch range: for -2 to 2 and a
                    // draw of 2^31, t is 2 and the result is 0 semitones.
                    t = t * 0x1p-32f;
                    const float semitones = ref.pitch_min + t;
                    e.ref_gain = ref.gain;
                    const BufferSlot* slot =
                        j < sound.buffers.size() && i < sound.buffers[j].size() ? &sound.buffers[j][i] : nullptr;
                    if (slot == nullptr || slot->empty()) {
                        e.voices[j].reset();
                        // A variant with nothing to play counts as finished at once, so it doesn't
                        // hold the emitter open.
                        e.flags[j] = kVariantStarted | kVariantFinished;
                    } else {
                        const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(e.time, 0));
                        VoiceParams params;
                        params.start_seconds = start / 1'000'000;
                        // Splits microseconds into seconds and nanoseconds: 2,500,000 becomes 2 s
                        // and 500,000,000 ns.
                        params.start_nanos = static_cast<std::uint32_t>(start % 1'000'000) * 1000;
                        params.volume = e.ref_gain * e.gain * v;
                        params.semitones = semitones;
                        e.voices[j] = sink.play(*slot, params);
                        e.flags[j] |= kVariantStarted;
                        if (!e.voices[j]) {
                            e.flags[j] |= kVariantFinished;
                            // Remembers that the sink gave no voice, which decides below whether
                            // the spot may try again.
                            e.starved = true;
                        }
                    }
                }
            } else if ((e.flags[j] & kVariantStarted) != 0 && (e.flags[j] & kVariantFinished) == 0 && e.voices[j]) {
                // Refreshed on each update, so a playing voice follows the listener's movement and
                // the category volume.
                sink.set_volume(e.voices[j]->generation, e.voices[j]->slot, e.ref_gain * e.gain * v);
            }
            if ((e.flags[j] & kVariantFinished) != 0) ++done;
        }
        e.time = to;
        // A sound without variants has n = 0 and ends in its first pass.
        if (done == n) {
            const std::size_t slot = static_cast<std::size_t>(&e - s.emitters.data());
            // Limited to looping sounds: a one-shot that found no voice is dropped along with its
            // spot.
            const bool retry = e.starved && sound_loops(sound);
            if (slot < ended.size()) {
                ended_retry[slot] = retry;
                ended[slot] = e.handle;
                any_ended = true;
            } else {
                settle_spots_of(s, e.handle, retry);
            }
            e = Emitter{};
        }
    }
    if (!any_ended) return;
    for (SoundSpot& spot : s.spots) {
        if (!spot.in_use || spot.emitter == 0) continue;
        const std::size_t slot = emitter_slot(spot.emitter);
        // Compares whole handles, so a spot whose emitter is still running isn't settled by
        // mistake. No emitter starts between the two passes, so an ended slot can't have been
        // reused yet.
        if (slot >= ended.size() || ended[slot] != spot.emitter) continue;
        settle_spot(spot, ended_retry[slot]);
    }
}

}  // namespace hm::audio
