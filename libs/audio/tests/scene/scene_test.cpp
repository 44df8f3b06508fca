#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "hm/audio/scene.hpp"

namespace hm::audio {
namespace {

// Records what the scene asks of the device.
struct RecordingSink final : VoiceSink {
    struct Play {
        VoiceId id;
        const DecodedBuffer* buffer;
        VoiceParams params;
    };
    std::vector<Play> plays;
    std::vector<VoiceId> stops;
    std::vector<std::pair<VoiceId, float>> volumes;
    bool refuse = false;  // as when all 64 voices are busy
    std::uint32_t next = 0;

    std::optional<VoiceId> play(const BufferSlot& slot, const VoiceParams& params) override {
        if (refuse) return std::nullopt;
        const VoiceId id{++next, static_cast<std::uint8_t>(next % 64)};
        plays.push_back({id, slot.buffer.get(), params});
        return id;
    }
    void stop(std::uint32_t g, std::uint8_t s) override { stops.push_back({g, s}); }
    void set_volume(std::uint32_t g, std::uint8_t s, float v) override { volumes.push_back({{g, s}, v}); }
};

std::shared_ptr<const DecodedBuffer> pcm(std::size_t frames) {
    return std::make_shared<DecodedBuffer>(DecodedBuffer{std::vector<float>(frames, 0.25f), 44100, 1});
}

struct VariantSpec {
    float start = 0;
    std::size_t refs = 1;
    float pitch_min = 0, pitch_max = 0, gain = 1;
    bool with_buffer = true;
    bool looping = false;
};

SoundRef make_sound(std::vector<VariantSpec> variants, std::int64_t duration = 0, float radius = 10, float inner = 2) {
    auto s = std::make_shared<Sound>();
    s->name = "test";
    s->effect.duration = duration;
    s->effect.radius = radius;
    s->effect.inner_radius = inner;
    for (const VariantSpec& v : variants) {
        SoundVariant variant{v.start, {}};
        std::vector<BufferSlot> slots;
        for (std::size_t i = 0; i < v.refs; ++i) {
            variant.refs.push_back(SoundBufferRef{"b", v.pitch_min, v.pitch_max, v.gain});
            slots.push_back(v.with_buffer ? BufferSlot{pcm(100), v.looping} : BufferSlot{});
        }
        s->effect.variants.push_back(std::move(variant));
        s->buffers.push_back(std::move(slots));
    }
    return s;
}

struct SceneTest : ::testing::Test {
    AudioScene scene = audio_scene_new();
    RecordingSink sink;
    core::Mt19937 rng = core::rand_seed(24301);

    void update(std::int64_t dt = 16'667, std::int64_t gap = 0, float lx = 0, float ly = 0, float ext = 0) {
        audio_scene_update(scene, sink, dt, gap, rng, lx, ly, 0, ext);
    }
};

TEST(SceneGain, DistanceTable) {
    struct Case {
        float d, ext, gain;
    };
    for (const Case c : {Case{6, 0, 0.5f}, {2, 0, 1}, {1, 0, 1}, {10, 0, 0}, {10.5f, 0, 0}, {15, 10, 1 - 13.0f / 18},
                         {NAN, 0, 1}}) {
        EXPECT_FLOAT_EQ(audio_distance_gain(c.d, 2, 10 + c.ext), c.gain) << c.d << " " << c.ext;
    }
}

TEST_F(SceneTest, PointsTakeTheLoudestWeightedGain) {
    const SoundRef s = make_sound({{.gain = 0.8f}});
    const SpotHandle h = audio_emit_at(scene, s, kCategoryEffects, 0, 0, 0, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h & 1, 1u);
    audio_add_spot_point(scene, h, {0, 0, 0, 0.5f});
    audio_add_spot_point(scene, h, {100, 0, 0, 1});
    update();
    ASSERT_EQ(sink.plays.size(), 1u);
    EXPECT_FLOAT_EQ(sink.plays[0].params.volume, 0.8f * 0.5f);
    // Effects at 40 %: the next update re-levels the voice.
    audio_set_category_volume(scene, kCategoryEffects, 40);
    update();
    ASSERT_EQ(sink.volumes.size(), 1u);
    EXPECT_FLOAT_EQ(sink.volumes[0].second, 0.8f * 0.5f * 0.4f);
    // Settings out of range are kept within 0..100.
    audio_set_category_volume(scene, kCategoryEffects, -5);
    EXPECT_EQ(scene.volumes[kCategoryEffects], 0u);
    audio_set_category_volume(scene, kCategoryEffects, 250);
    EXPECT_EQ(scene.volumes[kCategoryEffects], 100u);
}

TEST_F(SceneTest, SuppressionWindow) {
    const SoundRef endless = make_sound({{}}, 0, 5);
    const SoundRef four_s = make_sound({{}}, 4'000'000, 5);
    update(0, 100'000);  // minimum gap 0.1 s
    EXPECT_NE(audio_emit_at(scene, endless, 4, 0, 0, 0, 0), 0u);
    EXPECT_EQ(audio_emit_at(scene, endless, 4, 0, 1, 0, 0), 0u);
    EXPECT_NE(audio_emit_at(scene, endless, 4, 0, 50, 0, 0), 0u);  // far outside the radius
    update(0, 0);
    EXPECT_NE(audio_emit_at(scene, endless, 4, 0, 1, 0, 0), 0u);

    // A 4 s sound holds back repeats for a twentieth of its length, 0.2 s.
    update(0, 100'000);
    const SpotHandle first = audio_emit_at(scene, four_s, 4, 0, 0, 0, 0);
    ASSERT_NE(first, 0u);
    update(150'000, 100'000);
    EXPECT_EQ(audio_emit_at(scene, four_s, 4, 0, 1, 0, 0), 0u);
    update(50'000, 100'000);
    EXPECT_EQ(audio_spot(scene, first)->time, 200'000);
    EXPECT_NE(audio_emit_at(scene, four_s, 4, 0, 1, 0, 0), 0u);
}

TEST_F(SceneTest, PoolsAndHandles) {
    const SoundRef s = make_sound({{.start = 100}});
    std::vector<VoiceHandle> all;
    for (std::size_t i = 0; i < kEmitterCount; ++i) all.push_back(audio_start_voice(scene, s, 1, 0));
    EXPECT_EQ(all[0], 0u * 2 | 2u << 9);  // the first handle carries generation 2
    EXPECT_EQ(audio_start_voice(scene, s, 1, 0), 0u);  // the 257th
    // A freed and reused slot does not answer to the old handle.
    audio_stop_all(scene, sink);
    const VoiceHandle again = audio_start_voice(scene, s, 1, 0);
    EXPECT_EQ(again >> 1 & 0xFF, 0u);
    EXPECT_FALSE(audio_emitter_valid(scene, all[0]));
    EXPECT_TRUE(audio_emitter_valid(scene, again));

    // Slot 0 at a generation that is a multiple of 2^23 would be handle 0.
    audio_stop_all(scene, sink);
    scene.generation = (1u << 23) - 1;
    const VoiceHandle wrapped = audio_start_voice(scene, s, 1, 0);
    EXPECT_NE(wrapped, 0u);
    EXPECT_EQ(wrapped, 0u * 2 | ((1u << 23) + 1) << 9);
    EXPECT_TRUE(audio_emitter_valid(scene, wrapped));

    std::size_t made = 0;
    while (audio_emit_at(scene, s, 0, 0, static_cast<float>(made) * 100, 0, 0) != 0) ++made;
    EXPECT_EQ(made, kSpotCount);
}

TEST_F(SceneTest, LateAudibleSpotJoinsTheTimeline) {
    const SoundRef s = make_sound({{}}, 0);
    const SpotHandle h = audio_emit_at(scene, s, 3, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) update(1'000'000, 0, 500, 0);  // far away: silent, time runs on
    EXPECT_TRUE(sink.plays.empty());
    update(1'000'000, 0, 0, 0);
    ASSERT_EQ(sink.plays.size(), 1u);
    EXPECT_EQ(sink.plays[0].params.start_seconds, 3u);
    EXPECT_EQ(sink.plays[0].params.start_nanos, 0u);
    // Going silent drops the emitter and stops its voice.
    update(1'000'000, 0, 500, 0);
    EXPECT_EQ(sink.stops, std::vector<VoiceId>{sink.plays[0].id});
    EXPECT_EQ(audio_spot(scene, h)->emitter, 0u);

    // A silent spot of a 2 s sound goes once its time reaches 2 s; one of a
    // sound without length stays.
    const SpotHandle timed = audio_emit_at(scene, make_sound({{}}, 2'000'000), 3, 0, 0, 0, 0);
    update(1'000'000, 0, 500, 0);
    update(1'000'000, 0, 500, 0);
    EXPECT_TRUE(audio_spot_valid(scene, timed));
    update(1'000'000, 0, 500, 0);
    EXPECT_FALSE(audio_spot_valid(scene, timed));
    EXPECT_TRUE(audio_spot_valid(scene, h));
}

TEST_F(SceneTest, MuteAndUnmuteInPhase) {
    const SoundRef track = make_sound({{}});
    const VoiceHandle h = audio_start_voice(scene, track, kCategoryMusic, 0);
    update(1'000'000);
    ASSERT_EQ(sink.plays.size(), 1u);
    EXPECT_FLOAT_EQ(sink.plays[0].params.volume, 0.5f);  // music at 50 %
    update(1'500'000);
    audio_set_category_muted(scene, sink, kCategoryMusic, true);
    EXPECT_EQ(sink.stops, std::vector<VoiceId>{sink.plays[0].id});
    update(5'000'000);  // muted: the timeline stands still
    EXPECT_EQ(audio_emitter(scene, h)->time, 2'500'000);
    audio_set_category_muted(scene, sink, kCategoryMusic, false);
    update(16'000);
    ASSERT_EQ(sink.plays.size(), 2u);
    EXPECT_EQ(sink.plays[1].params.start_seconds, 2u);
    EXPECT_EQ(sink.plays[1].params.start_nanos, 500'000'000u);
    // Muting twice or an unknown category changes nothing.
    audio_set_category_muted(scene, sink, 7, true);
    EXPECT_FALSE(scene.muted[kCategoryMusic]);
}

TEST_F(SceneTest, FinishingEmitters) {
    // No variants: done at the first update, and its spot goes with it.
    const SpotHandle silent = audio_emit_at(scene, make_sound({}), 4, 0, 0, 0, 0);
    update();
    EXPECT_FALSE(audio_spot_valid(scene, silent));

    // A reaped voice finishes its variant; the emitter and its spot go.
    const SpotHandle shot = audio_emit_at(scene, make_sound({{}}), 4, 0, 0, 0, 0);
    update();
    const VoiceHandle e = audio_spot(scene, shot)->emitter;
    ASSERT_TRUE(audio_emitter_valid(scene, e));
    audio_forget_voice(scene, sink.plays.back().id.generation, sink.plays.back().id.slot);
    update();
    EXPECT_FALSE(audio_emitter_valid(scene, e));
    EXPECT_FALSE(audio_spot_valid(scene, shot));

    // A variant whose buffer is missing plays nothing.
    const VoiceHandle empty = audio_start_voice(scene, make_sound({{.with_buffer = false}}), 1, 0);
    const std::size_t plays = sink.plays.size();
    update();
    EXPECT_EQ(sink.plays.size(), plays);
    EXPECT_FALSE(audio_emitter_valid(scene, empty));
}

TEST_F(SceneTest, NoVoiceKeepsLoopingSpotsOnly) {
    const SoundRef loop = make_sound({{.looping = true}});
    const SoundRef once = make_sound({{}});
    const SpotHandle ambient = audio_emit_at(scene, loop, kCategoryAmbience, 0, 0, 0, 0);
    audio_add_spot_point(scene, ambient, {0, 0, 0, 1});
    const SpotHandle effect = audio_emit_at(scene, once, kCategoryEffects, 0, 0, 0, 0);
    sink.refuse = true;
    update();
    // The one-shot is dropped; the loop keeps its spot and its point.
    EXPECT_FALSE(audio_spot_valid(scene, effect));
    ASSERT_TRUE(audio_spot_valid(scene, ambient));
    EXPECT_EQ(audio_spot(scene, ambient)->emitter, 0u);
    EXPECT_EQ(audio_spot(scene, ambient)->points.size(), 1u);
    sink.refuse = false;
    update();
    ASSERT_EQ(sink.plays.size(), 1u);
    EXPECT_TRUE(audio_emitter_valid(scene, audio_spot(scene, ambient)->emitter));
}

// Several emitters end in one update, each settling its own spots and no
// other: one-shots go, starved loops wait, a loop that plays keeps its
// emitter, and spots left holding the handles of stopped emitters keep them
// when new emitters in the same slots end.
TEST_F(SceneTest, EmittersEndingTogetherSettleOnlyTheirSpots) {
    const SpotHandle stale_a = audio_emit_at(scene, make_sound({{.looping = true}}), kCategoryAmbience, 0, 0, 0, 0);
    const SpotHandle stale_b = audio_emit_at(scene, make_sound({{.looping = true}}), kCategoryAmbience, 0, 0, 0, 0);
    update();
    const VoiceHandle stopped_a = audio_spot(scene, stale_a)->emitter;
    const VoiceHandle stopped_b = audio_spot(scene, stale_b)->emitter;
    audio_stop_all(scene, sink);  // the spots keep the handles of freed emitters
    const SpotHandle live = audio_emit_at(scene, make_sound({{.looping = true}}), kCategoryAmbience, 0, 0, 0, 0);
    update();
    const VoiceHandle playing = audio_spot(scene, live)->emitter;
    ASSERT_TRUE(audio_emitter_valid(scene, playing));

    std::vector<SpotHandle> once, waiting;
    sink.refuse = true;
    for (int i = 0; i < 3; ++i) {
        once.push_back(audio_emit_at(scene, make_sound({{}}), kCategoryEffects, 0, float(i), 0, 0));
        waiting.push_back(audio_emit_at(scene, make_sound({{.looping = true}}), kCategoryAmbience, 0, 0, float(i), 0));
    }
    update();  // the new emitters take the freed slots, and all of them end
    for (SpotHandle h : once) EXPECT_FALSE(audio_spot_valid(scene, h));
    for (SpotHandle h : waiting) {
        ASSERT_TRUE(audio_spot_valid(scene, h));
        EXPECT_EQ(audio_spot(scene, h)->emitter, 0u);
    }
    EXPECT_EQ(audio_spot(scene, live)->emitter, playing);
    EXPECT_TRUE(audio_emitter_valid(scene, playing));
    ASSERT_TRUE(audio_spot_valid(scene, stale_a) && audio_spot_valid(scene, stale_b));
    EXPECT_EQ(audio_spot(scene, stale_a)->emitter, stopped_a);
    EXPECT_EQ(audio_spot(scene, stale_b)->emitter, stopped_b);
}

// Variant and pitch choices come from the generator, two raw draws per
// variant with refs and one per variant without: the same sequence as the
// standard library's mt19937 seeded with 24301.
TEST_F(SceneTest, DrawsFollowTheGenerator) {
    const SoundRef s = make_sound({{.start = 0, .refs = 3, .pitch_min = -2, .pitch_max = 2},
                                   {.start = 0, .refs = 0},
                                   {.start = 0.5f, .refs = 2, .pitch_min = 1, .pitch_max = 1}});
    audio_start_voice(scene, s, 1, 0);
    update(1'000'000);
    std::mt19937 ref(24301);
    const std::uint32_t pick = static_cast<std::uint32_t>(ref()) % 3;
    const std::uint32_t r = static_cast<std::uint32_t>(ref());
    ref();  // the variant without refs
    ref();
    ref();  // the third variant: ref index and pitch
    ASSERT_EQ(sink.plays.size(), 2u);
    EXPECT_EQ(sink.plays[0].buffer, s->buffers[0][pick].buffer.get());
    const float semis = -2.0f + static_cast<float>(r) * 4.0f * 0x1p-32f;
    EXPECT_EQ(sink.plays[0].params.semitones, semis);
    EXPECT_EQ(sink.plays[1].params.semitones, 1.0f);
    // The generator stands exactly five draws on.
    EXPECT_EQ(core::rand_next_u32(rng), static_cast<std::uint32_t>(ref()));
}

}  // namespace
}  // namespace hm::audio
