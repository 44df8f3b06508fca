// Building the application's audio and its once-per-update bookkeeping.
#include "hm/app/audio/system.hpp"

namespace hm::app {

AudioSystem audio_new() {
    AudioSystem a;
    a.device = audio::audio_device_new();
    a.scene = audio::audio_scene_new();
    // The seed is a constant, so the same sequence of draws gives the same results in each run.
    a.rng = core::rand_seed(kAudioSeed);
    // The sink is a plain pointer to the object the device owns; it stays right when the
    // AudioSystem is moved, but must be set anew if the device is replaced.
    a.sink = a.device.get();
    return a;
}

void release_finished_voices(AudioSystem& a) {
    // Without a device there are no voices to collect, and the pointer must not be dereferenced.
    if (!a.device) return;
    for (const audio::VoiceId& id : audio::audio_reap_voices(*a.device)) {
        audio::audio_forget_voice(a.scene, id.generation, id.slot);
    }
}

void audio_end_update(AudioSystem& a, const AudioOptions& o) {
    release_finished_voices(a);
    audio_copy_volumes(a, o);
}

void audio_copy_volumes(AudioSystem& a, const AudioOptions& o) {
    audio::audio_set_category_volume(a.scene, audio::kCategoryUi, o.ui_volume);
    audio::audio_set_category_volume(a.scene, audio::kCategoryMusic, o.music_volume);
    audio::audio_set_category_volume(a.scene, audio::kCategoryAmbience, o.ambient_volume);
    audio::audio_set_category_volume(a.scene, audio::kCategoryEffects, o.effect_volume);
}

}  // namespace hm::app
