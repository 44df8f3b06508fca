// The sound scene: 256 emitters that play sounds along their timelines and
// 4,096 positioned spots that start and drop emitters by their loudness at
// the listener, with four category volumes and mute flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/audio/device.hpp"
#include "hm/audio/effects.hpp"
#include "hm/core/random.hpp"

namespace hm::audio {

inline constexpr std::size_t kEmitterCount = 256;
inline constexpr std::size_t kSpotCount = 4096;
inline constexpr std::size_t kEmitterVariants = 8;  // variants from the ninth on never play

// 0 nothing (keeps time, never sounds), 1 UI, 2 music, 3 ambience, 4 effects.
using SoundCategory = std::uint32_t;
inline constexpr SoundCategory kCategoryUi = 1;
inline constexpr SoundCategory kCategoryMusic = 2;
inline constexpr SoundCategory kCategoryAmbience = 3;
inline constexpr SoundCategory kCategoryEffects = 4;

// slot × 2 | generation << 9; 0 is none.
using VoiceHandle = std::uint32_t;
// slot × 2 | generation << 13 | 1; 0 is none.
using SpotHandle = std::uint32_t;

struct SpotPoint {
    float x = 0, y = 0, z = 0;
    float weight = 1.0f;
    bool operator==(const SpotPoint&) const = default;
};

inline constexpr std::uint8_t kVariantStarted = 1;
inline constexpr std::uint8_t kVariantFinished = 2;

struct Emitter {
    bool in_use = false;
    std::array<std::optional<VoiceId>, kEmitterVariants> voices{};
    SoundRef sound;
    std::int64_t time = 0;  // µs on the sound's timeline
    std::array<std::uint8_t, kEmitterVariants> flags{};
    SoundCategory category = 0;
    float gain = 1.0f;      // distance gain from its spot
    float ref_gain = 1.0f;  // gain of the ref chosen last
    VoiceHandle handle = 0;
    bool running = false;
    // A variant wanted a voice and the device had none.
    bool starved = false;
};

struct SoundSpot {
    bool in_use = false;
    std::vector<SpotPoint> points;
    SoundRef sound;
    std::int64_t time = 0;  // µs since the spot began, from its start argument
    float x = 0, y = 0, z = 0;
    SoundCategory category = 0;
    VoiceHandle emitter = 0;
    SpotHandle handle = 0;
    float weight = 1.0f;
};

struct AudioScene {
    std::vector<Emitter> emitters;  // kEmitterCount, never grows
    std::vector<SoundSpot> spots;   // kSpotCount, never grows
    std::int64_t min_gap = 0;
    // Percentages of categories 1..4 (index 0 unused).
    std::array<std::uint32_t, 5> volumes{0, 100, 50, 100, 100};
    std::uint32_t generation = 1;
    std::array<bool, 5> muted{};
};

AudioScene audio_scene_new();

// Distance gain with outer = radius + extension: 1 within inner (and for
// NaN), 0 beyond outer, linear between.
float audio_distance_gain(float d, float inner, float outer);

bool audio_emitter_valid(const AudioScene& scene, VoiceHandle handle);
bool audio_spot_valid(const AudioScene& scene, SpotHandle handle);
// The record behind a valid handle, else null.
const Emitter* audio_emitter(const AudioScene& scene, VoiceHandle handle);
const SoundSpot* audio_spot(const AudioScene& scene, SpotHandle handle);

// Plays the whole sound, unpositioned, from `start` µs on its timeline; 0
// when all emitters are in use. Nothing sounds before the next update.
VoiceHandle audio_start_voice(AudioScene& scene, SoundRef sound, SoundCategory category, std::int64_t start);

// A positioned sound; 0 when the same sound plays close by and began within
// the minimum gap, or when all spots are in use.
SpotHandle audio_emit_at(AudioScene& scene, SoundRef sound, SoundCategory category, std::int64_t start, float x,
                         float y, float z);

void audio_remove_spot(AudioScene& scene, VoiceSink& sink, SpotHandle handle);
void audio_remove_spot_point(AudioScene& scene, SpotHandle handle, float x, float y, float z);
SpotHandle audio_find_spot(const AudioScene& scene, const Sound* sound);
void audio_add_spot_point(AudioScene& scene, SpotHandle handle, SpotPoint point);
void audio_set_spot_point_weight(AudioScene& scene, SpotHandle handle, float x, float y, float z, float weight);
// Moves the first point at exactly (x, y, z) to (nx, ny, nz); its weight stays.
void audio_move_spot_point(AudioScene& scene, SpotHandle handle, float x, float y, float z, float nx, float ny,
                           float nz);

void audio_set_category_muted(AudioScene& scene, VoiceSink& sink, SoundCategory category, bool muted);
// A settings percentage for category 1..4, kept within 0..100.
void audio_set_category_volume(AudioScene& scene, SoundCategory category, std::int64_t percent);

void audio_forget_voice(AudioScene& scene, std::uint32_t generation, std::uint8_t slot);
// Frees every emitter and stops its voices; spots stay.
void audio_stop_all(AudioScene& scene, VoiceSink& sink);

// Once per update, after the frame's starts and emits.
void audio_scene_update(AudioScene& scene, VoiceSink& sink, std::int64_t dt, std::int64_t gap, core::Mt19937& rng,
                        float lx, float ly, float lz, float extension);

}  // namespace hm::audio
