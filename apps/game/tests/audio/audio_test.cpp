#include <bit>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "hm/app/audio/emitter.hpp"
#include "hm/app/audio/music.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::app {
namespace {

using VoiceHandle = audio::VoiceHandle;

struct NullSink final : audio::VoiceSink {
    std::uint32_t next = 0;
    bool refuse = false;
    std::optional<audio::VoiceId> play(const audio::BufferSlot&, const audio::VoiceParams&) override {
        if (refuse) return std::nullopt;
        ++next;
        return audio::VoiceId{next, static_cast<std::uint8_t>(next % 64)};
    }
    void stop(std::uint32_t, std::uint8_t) override {}
    void set_volume(std::uint32_t, std::uint8_t, float) override {}
};

formats::SoundEffect one_variant_effect() {
    formats::SoundEffect e;
    e.radius = 10;
    e.inner_radius = 2;
    e.groups.push_back(formats::SoundGroup{0, {formats::SoundVariant{std::nullopt, 0, 0, std::bit_cast<std::uint32_t>(1.0f)}}});
    return e;
}

MusicTrack track(std::optional<std::string> name, float mood_min, float mood_max, std::int32_t first,
                 std::int32_t last) {
    return MusicTrack{mood_min, mood_max, first, last, std::move(name)};
}

struct AudioTest : ::testing::Test {
    AudioSystem audio = audio_new();
    NullSink sink;
    testkit::UiPackageBuilder package;

    void SetUp() override {
        audio.sink = &sink;
        for (const char* name : {"A", "B", "C", "Water", "Wind"}) {
            package.add(std::string("Audio/Music/") + name + ".rsc:resource", testkit::make_sound_effect(one_variant_effect()));
        }
    }
};

// ---- music ----

TEST_F(AudioTest, AllowedTracks) {
    const std::vector<MusicTrack> tracks = {track("a", 0.0f, 0.5f, 0, 11), track("b", 0.5f, 1.0f, 3, 5),
                                            track("c", 0.0f, 1.0f, 11, 11)};
    struct Case {
        std::int32_t month;
        float mood;
        std::vector<std::size_t> allowed;
    };
    const Case cases[] = {
        {0, 0.2f, {0}},   {4, 0.5f, {0, 1}}, {11, 1.0f, {2}}, {4, NAN, {}},
        {12, 0.2f, {}},  // as it stands; the playlist reads month 12 as 0
        {-1, 0.2f, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(collect_allowed_tracks(tracks, c.month, c.mood), c.allowed) << c.month;

    MusicPlaylist p{{track("Audio/Music/C.rsc:resource", 0, 1, 0, 0), track("Audio/Music/B.rsc:resource", 0, 1, 11, 11)}, {}, 0};
    EXPECT_EQ(music_first_track(p, audio, 12, 0.5f), "Audio/Music/C.rsc:resource");
    EXPECT_EQ(music_first_track(p, audio, 11, NAN), std::nullopt);
}

TEST_F(AudioTest, NeverTheLastTrackTwiceWhenThereIsAChoice) {
    MusicPlaylist two{{track("Audio\\Music\\A.rsc:resource", 0, 1, 0, 11), track("Audio\\Music\\B.rsc:resource", 0, 1, 0, 11)},
                      "Audio\\Music\\A.rsc:resource", 0};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(music_first_track(two, audio, 3, 0.5f), "Audio/Music/B.rsc:resource");
        core::rand_next_u32(audio.rng);
    }
    // One allowed track plays again.
    MusicPlaylist one{{track("A", 0, 1, 0, 11)}, "A", 0};
    EXPECT_EQ(music_first_track(one, audio, 3, 0.5f), "A");

    // A, B and C with B last: draws of 0, 1 and 2 give A, C and C. The draws
    // are the standard mt19937's from seed 24301.
    AudioSystem fresh = audio_new();
    std::mt19937 ref(kAudioSeed);
    MusicPlaylist three{{track("A", 0, 1, 0, 11), track("B", 0, 1, 0, 11), track("C", 0, 1, 0, 11)}, "B", 0};
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t draw = static_cast<std::uint32_t>(ref()) % 3;
        const auto name = music_first_track(three, fresh, 0, 0.0f);
        // Asking twice changes nothing.
        EXPECT_EQ(music_first_track(three, fresh, 0, 0.0f), name);
        EXPECT_EQ(name, draw == 0 ? "A" : "C") << i;
        core::rand_next_u32(fresh.rng);
    }
}

TEST_F(AudioTest, MusicUpdateStartsOneTrackAtATime) {
    const auto index = package.index();
    MusicPlaylist p{{track("Audio\\Music\\A.rsc:resource", 0, 1, 0, 11), track("Audio\\Music\\Gone.rsc:resource", 0, 1, 0, 11)},
                    {}, 0};
    core::Mt19937 expected = audio.rng;
    music_update(p, audio, *index, 0, 0.5f);
    const std::uint32_t first = core::rand_below(expected, 2);
    if (first == 0) {
        ASSERT_TRUE(audio::audio_emitter_valid(audio.scene, p.handle));
        EXPECT_EQ(audio::audio_emitter(audio.scene, p.handle)->category, audio::kCategoryMusic);
        EXPECT_EQ(p.last, "Audio\\Music\\A.rsc:resource");
        // While it plays, nothing else starts and nothing is drawn.
        const VoiceHandle h = p.handle;
        music_update(p, audio, *index, 0, 0.5f);
        EXPECT_EQ(p.handle, h);
        EXPECT_EQ(audio.rng, expected);
    } else {
        // A missing sound is recorded as last all the same.
        EXPECT_EQ(p.handle, 0u);
        EXPECT_EQ(p.last, "Audio\\Music\\Gone.rsc:resource");
    }
}

TEST_F(AudioTest, LoadingTheTrackList) {
    EXPECT_TRUE(load_music_tracks(*package.index()).tracks.empty());  // missing: quietly empty
    testkit::UiPackageBuilder bad;
    bad.add(kMusicTracksKey, {1, 2, 3});
    testkit::LogCapture log("hollenmark::audio::music");
    EXPECT_TRUE(load_music_tracks(*bad.index()).tracks.empty());
    EXPECT_NE(log.text().find("warning Game/MusicTracks.rsc:resource: "), std::string::npos);

    testkit::UiPackageBuilder good;
    formats::MusicList list{{track("Audio\\Music\\A.rsc:resource", 0, 1, 0, 11)}};
    good.add(kMusicTracksKey, testkit::make_music_list(list));
    const MusicPlaylist p = load_music_tracks(*good.index());
    EXPECT_EQ(p.tracks, list.tracks);
    EXPECT_EQ(p.last, std::nullopt);
    EXPECT_EQ(p.handle, 0u);
}

// ---- ambient emitters ----

audio::SoundRef hand_sound() {
    auto s = std::make_shared<audio::Sound>();
    s->effect.radius = 10;
    s->effect.variants.push_back({0.0f, {audio::SoundBufferRef{}}});
    s->buffers.push_back({audio::BufferSlot{}});
    return s;
}

AmbientEmitter emitter_at(audio::SoundRef sound, float x, float y) {
    AmbientEmitter e;
    e.entries.push_back(EmitterEntry{std::move(sound), 0, 1.0f});
    e.x = x;
    e.y = y;
    return e;
}

std::vector<audio::SpotPoint> points_of(const AudioSystem& a, audio::SpotHandle h) {
    const audio::SoundSpot* s = audio::audio_spot(a.scene, h);
    return s ? s->points : std::vector<audio::SpotPoint>{};
}

TEST_F(AudioTest, EmittersShareOneSpotPerSound) {
    const audio::SoundRef water = hand_sound();
    AmbientEmitter a = emitter_at(water, 1, 2), b = emitter_at(water, 5, 5), same = emitter_at(water, 1, 2);
    ambient_emitter_start(a, audio, 0);
    ambient_emitter_start(b, audio, 0);
    ambient_emitter_start(same, audio, 0);
    ambient_emitter_start(same, audio, 9);  // past the entries: ignored
    const audio::SpotHandle h = a.entries[0].spot;
    ASSERT_TRUE(audio::audio_spot_valid(audio.scene, h));
    EXPECT_EQ(b.entries[0].spot, h);
    EXPECT_EQ(audio::audio_spot(audio.scene, h)->category, audio::kCategoryAmbience);
    EXPECT_EQ(points_of(audio, h).size(), 3u);

    ambient_emitter_stop(same, audio);  // the first of the two equal points goes
    EXPECT_EQ(points_of(audio, h), (std::vector<audio::SpotPoint>{{5, 5, 0, 1}, {1, 2, 0, 1}}));
    EXPECT_EQ(same.entries[0].spot, 0u);

    // Moving moves the emitter's point in the shared spot, weight and all.
    ambience_set_emitter_gain(b, audio, 0, water, 0.25f);
    ambient_emitter_move_to(b, audio, 5, 5, 0);  // where it is: nothing
    ambient_emitter_move_to(b, audio, 7, 8, 1);
    EXPECT_EQ(points_of(audio, h), (std::vector<audio::SpotPoint>{{7, 8, 1, 0.25f}, {1, 2, 0, 1}}));

    ambient_emitter_stop(a, audio);
    EXPECT_TRUE(audio::audio_spot_valid(audio.scene, h));
    ambient_emitter_stop(b, audio);
    EXPECT_FALSE(audio::audio_spot_valid(audio.scene, h));
}

TEST_F(AudioTest, SettingSoundAndGain) {
    const audio::SoundRef water = hand_sound(), wind = hand_sound();
    AmbientEmitter e = emitter_at(nullptr, 3, 4);
    // Idle: stored, not started.
    ambience_set_emitter_gain(e, audio, 0, water, 0.5f);
    EXPECT_EQ(e.entries[0].spot, 0u);
    EXPECT_EQ(audio::audio_find_spot(audio.scene, water.get()), 0u);
    ambient_emitter_start(e, audio, 0);
    const audio::SpotHandle h = e.entries[0].spot;
    EXPECT_EQ(points_of(audio, h), (std::vector<audio::SpotPoint>{{3, 4, 0, 0.5f}}));

    // The same sound and gain change nothing; another gain only the weight.
    ambience_set_emitter_gain(e, audio, 0, water, 0.5f);
    EXPECT_EQ(points_of(audio, h), (std::vector<audio::SpotPoint>{{3, 4, 0, 0.5f}}));
    ambience_set_emitter_gain(e, audio, 0, water, 0.75f);
    EXPECT_EQ(points_of(audio, h), (std::vector<audio::SpotPoint>{{3, 4, 0, 0.75f}}));
    EXPECT_EQ(e.entries[0].spot, h);

    // Another sound moves the point to that sound's spot.
    ambience_set_emitter_gain(e, audio, 0, wind, 0.75f);
    EXPECT_FALSE(audio::audio_spot_valid(audio.scene, h));
    EXPECT_EQ(points_of(audio, e.entries[0].spot), (std::vector<audio::SpotPoint>{{3, 4, 0, 0.75f}}));
    // No sound: the point and its spot go, the entry is idle.
    const audio::SpotHandle wind_spot = e.entries[0].spot;
    ambience_set_emitter_gain(e, audio, 0, nullptr, 1.0f);
    EXPECT_EQ(e.entries[0].spot, 0u);
    EXPECT_FALSE(audio::audio_spot_valid(audio.scene, wind_spot));
}

TEST_F(AudioTest, LoadingEmitters) {
    package.add("Audio/Effects/River.rsc:ambientemitter",
                testkit::make_ambient_emitter({{"Audio\\Music\\Water.rsc:resource", std::nullopt, "Audio/Music/Water.rsc:resource",
                                                "Audio/Music/Nowhere.rsc:resource"},
                                               true}));
    const auto index = package.index();
    const auto e = load_ambient_emitter(audio, *index, "Audio/Effects/River.rsc");
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->auto_start);
    ASSERT_EQ(e->entries.size(), 4u);
    // Back and forward slashes name one sound.
    ASSERT_NE(e->entries[0].sound, nullptr);
    EXPECT_EQ(e->entries[0].sound, e->entries[2].sound);
    EXPECT_EQ(e->entries[1].sound, nullptr);
    EXPECT_EQ(e->entries[3].sound, nullptr);
    for (const EmitterEntry& entry : e->entries) {
        EXPECT_EQ(entry.spot, 0u);
        EXPECT_EQ(entry.gain, 1.0f);
    }
    EXPECT_FALSE(load_ambient_emitter(audio, *index, "Audio/Effects/Lake.rsc").has_value());
}

TEST_F(AudioTest, EndOfUpdateCopiesVolumes) {
    audio_end_update(audio, AudioOptions{80, -20, 130, 0});
    EXPECT_EQ(audio.scene.volumes, (std::array<std::uint32_t, 5>{0, 80, 0, 100, 0}));
}

}  // namespace
}  // namespace hm::app
