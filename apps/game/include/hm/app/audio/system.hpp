// The application's whole audio: the output device, the sound scene, the
// effect bank and a generator of its own, apart from the simulation's.
#pragma once

#include <cstdint>
#include <memory>

#include "hm/app/settings/options.hpp"
#include "hm/audio/device.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/random.hpp"

namespace hm::app {

inline constexpr std::uint32_t kAudioSeed = 24301;

struct AudioSystem {
    std::unique_ptr<audio::AudioDevice> device;
    audio::AudioScene scene;
    audio::EffectBank bank;
    core::Mt19937 rng;
    // What the scene drives voices through: the device, or a test's stand-in.
    audio::VoiceSink* sink = nullptr;
};

// Opens nothing: the output opens at the first voice start.
AudioSystem audio_new();

// Voices whose sound has played out: their slots freed and every emitter
// reference to them forgotten by the scene.
void release_finished_voices(AudioSystem& audio);

// The four settings volumes copied into the scene's categories (kept within
// 0..100).
void audio_copy_volumes(AudioSystem& audio, const AudioOptions& options);

// The application's step after each screen update: release_finished_voices,
// then audio_copy_volumes.
void audio_end_update(AudioSystem& audio, const AudioOptions& options);

}  // namespace hm::app
