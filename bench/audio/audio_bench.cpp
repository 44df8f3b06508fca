// The sound scene's update at full tables and the mixer at 64 voices.
#include <benchmark/benchmark.h>

#include "hm/audio/scene.hpp"

namespace {

using namespace hm::audio;

// Times the sound scene and the mixer apart from each other. The scene benchmark fills a scene
// with spots and emitters and updates it against a sink that just numbers the voices, so no mixing
// is measured. The mixer benchmark installs kVoiceCount voices and mixes them into a plain buffer,
// with no audio device. Scene and mixer keep their state from one iteration to the next, and a
// counter is reported after each timed loop.
struct CountingSink final : VoiceSink {
    std::uint32_t next = 0;
    std::optional<VoiceId> play(const BufferSlot&, const VoiceParams&) override {
        ++next;
        // Ids start at 1 and keep rising while the slot wraps: play 64 gets id 64 in slot 0, play
        // 65 id 65 in slot 1.
        return VoiceId{next, static_cast<std::uint8_t>(next % 64)};
    }
    void stop(std::uint32_t, std::uint8_t) override {}
    void set_volume(std::uint32_t, std::uint8_t, float) override {}
};

SoundRef looping_sound(float radius) {
    auto s = std::make_shared<Sound>();
    s->effect.radius = radius;
    s->effect.inner_radius = radius / 4;
    auto pcm = std::make_shared<DecodedBuffer>(DecodedBuffer{std::vector<float>(1024, 0.1f), 22050, 1});
    for (int v = 0; v < 2; ++v) {
        // Effect variants and buffer rows grow together, so index v means the same variant in
        // both, with two buffers each. The four slots share one pcm.
        s->effect.variants.push_back({0.0f, {SoundBufferRef{"b", -1.0f, 1.0f, 0.8f}, SoundBufferRef{"c", 0, 0, 1}}});
        s->buffers.push_back({BufferSlot{pcm, true}, BufferSlot{pcm, true}});
    }
    return s;
}

// 4,096 spots on a 64 × 64 grid (16 sounds) and all 256 emitters busy: the
// listener walks, so spots come into and out of hearing every update.
void BM_audio_scene_update(benchmark::State& state) {
    AudioScene scene = audio_scene_new();
    CountingSink sink;
    auto rng = hm::core::rand_seed(24301);
    std::vector<SoundRef> sounds;
    for (int i = 0; i < 16; ++i) sounds.push_back(looping_sound(20.0f + static_cast<float>(i)));
    for (int i = 0; i < 4096; ++i) {
        // Spots stand 10 apart, row by row: i = 130 lands at 20, 20 and uses sound 2.
        const SpotHandle h = audio_emit_at(scene, sounds[static_cast<std::size_t>(i) % 16], 3, 0,
                                           static_cast<float>(i % 64) * 10, static_cast<float>(i / 64) * 10, 0);
        if (i % 2 == 0) audio_add_spot_point(scene, h, {static_cast<float>(i % 64) * 10 + 3, 0, 0, 0.5f});
    }
    for (int i = 0; i < 256; ++i) audio_start_voice(scene, sounds[0], 4, 0);
    float x = 0;
    for (auto _ : state) {
        audio_scene_update(scene, sink, 16'667, 100'000, rng, x, 300, 0, 30);
        // Walks one unit an update from 0 to 641, past the last column at 630, then starts again
        // at 0.
        x = x > 640 ? 0 : x + 1;
    }
    std::size_t busy = 0;
    for (const Emitter& e : scene.emitters) busy += e.in_use;
    state.counters["emitters_in_use"] = static_cast<double>(busy);
}
BENCHMARK(BM_audio_scene_update);

// 64 looping voices at 22.05 kHz mono with different speeds into 44.1 kHz
// stereo, 1,024 frames a call (one SDL callback).
void BM_mixer_64_voices(benchmark::State& state) {
    Mixer mixer(44100, 2, 1024);
    std::vector<float> tone(22050);
    // A sawtooth from -0.5 to 0.49 that repeats every 100 samples.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(i % 100) / 100.0f - 0.5f;
    auto pcm = std::make_shared<DecodedBuffer>(DecodedBuffer{tone, 22050, 1});
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        // The argument runs from -12 to 12 and repeats after 25 voices.
        if (!mixer.install(v, pcm, 0, true, voice_speed(static_cast<float>(v % 25) - 12.0f), 0.01f)) {
            state.SkipWithError("no converter");
            return;
        }
    }
    std::vector<float> out(2048);
    for (auto _ : state) {
        mixer.mix(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    // One call makes 1024 / 44100 s, about 23 ms of sound, so a value of 100 means 100 seconds
    // mixed per second spent.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1024 / 44100, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_mixer_64_voices);

}  // namespace
