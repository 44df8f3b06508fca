/*
 * Tests the music playlist, ambient emitters, map ambience and entity ambience against a scene
 * whose voices go to a sink that plays nothing. The fixtures build on each other: AudioTest holds
 * the audio system, the sink and a package of five sounds, AmbienceTest adds the files a map
 * needs, and EntityAmbienceTest a town with templates. A test fills the package first and takes an
 * index from it afterwards, since the code under test loads through that index. Results are mostly
 * read back from the scene as spots and their points, where a handle of 0 means that nothing
 * plays. Expected random draws come from a second generator kept in step with the system's own.
 */
#include <bit>
#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "hm/app/audio/ambience.hpp"
#include "hm/app/audio/emitter.hpp"
#include "hm/app/audio/music.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/game/model/town.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::app {
namespace {

using VoiceHandle = audio::VoiceHandle;

// Accepts voices without sound, so that the scene behaves as if a device were there. Stopping and
// volume changes are ignored, which is why the tests look at the scene's state and not at the
// sink.
struct NullSink final : audio::VoiceSink {
    std::uint32_t next = 0;
    bool refuse = false;
    std::optional<audio::VoiceId> play(const audio::BufferSlot&, const audio::VoiceParams&) override {
        if (refuse) return std::nullopt;
        // Counting before use makes the first id 1, so 0 is not handed out until the counter
        // wraps. The second part cycles through 0 to 63: the 64th voice gets 0 and the 65th gets 1
        // again.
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
    // The variant's last field is an integer that carries the bits of a float, so 1.0f has to go
    // in through bit_cast; a plain conversion would store the integer 1.
    e.groups.push_back(formats::SoundGroup{0, {formats::SoundVariant{std::nullopt, 0, 0, std::bit_cast<std::uint32_t>(1.0f)}}});
    return e;
}

// Takes the name first so that the track tables read well; the struct itself holds it last. Both
// the mood range and the month range include their ends.
MusicTrack track(std::optional<std::string> name, float mood_min, float mood_max, std::int32_t first,
                 std::int32_t last) {
    return MusicTrack{mood_min, mood_max, first, last, std::move(name)};
}

struct AudioTest : ::testing::Test {
    AudioSystem audio = audio_new();
    NullSink sink;
    testkit::UiPackageBuilder package;

    void SetUp() override {
        // The system keeps only a pointer to the fixture's sink. It is set before a test body
        // runs, because starting a spot needs somewhere to send its voices.
        audio.sink = &sink;
        for (const char* name : {"A", "B", "C", "Water", "Wind"}) {
            package.add(std::string("Audio/Music/") + name + ".rsc:resource", testkit::make_sound_effect(one_variant_effect()));
        }
    }
};

// ---- music ----

TEST_F(AudioTest, AllowedTracks) {
    // Tracks a and b touch at mood 0.5, and c has a one-month range, so the cases below can land
    // exactly on the ends of both ranges.
    const std::vector<MusicTrack> tracks = {track("a", 0.0f, 0.5f, 0, 11), track("b", 0.5f, 1.0f, 3, 5),
                                            track("c", 0.0f, 1.0f, 11, 11)};
    struct Case {
        std::int32_t month;
        float mood;
        std::vector<std::size_t> allowed;
    };
    // At month 4 and mood 0.5 both a (up to 0.5) and b (from 0.5) are allowed. At month 11 and
    // mood 1 only c is left, since a ends at 0.5 and b at month 5. A NaN mood fails every
    // comparison, so it allows no track.
    const Case cases[] = {
        {0, 0.2f, {0}},   {4, 0.5f, {0, 1}}, {11, 1.0f, {2}}, {4, NAN, {}},
        {12, 0.2f, {}},  // as it stands; the playlist reads month 12 as 0
        {-1, 0.2f, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(collect_allowed_tracks(tracks, c.month, c.mood), c.allowed) << c.month;

    // C is allowed only in month 0 and B only in month 11, so the name that comes back shows which
    // month was used: asking for month 12 gives C.
    MusicPlaylist p{{track("Audio/Music/C.rsc:resource", 0, 1, 0, 0), track("Audio/Music/B.rsc:resource", 0, 1, 11, 11)}, {}, 0};
    EXPECT_EQ(music_first_track(p, audio, 12, 0.5f), "Audio/Music/C.rsc:resource");
    EXPECT_EQ(music_first_track(p, audio, 11, NAN), std::nullopt);
}

// When the draw falls on the track played last, the choice moves on to the next allowed one. With
// a single allowed track there is nowhere to move, and it repeats.
TEST_F(AudioTest, NeverTheLastTrackTwiceWhenThereIsAChoice) {
    // The names are written with backslashes and come back with forward slashes, while the
    // comparison with the last track still recognises A.
    MusicPlaylist two{{track("Audio\\Music\\A.rsc:resource", 0, 1, 0, 11), track("Audio\\Music\\B.rsc:resource", 0, 1, 0, 11)},
                      "Audio\\Music\\A.rsc:resource", 0};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(music_first_track(two, audio, 3, 0.5f), "Audio/Music/B.rsc:resource");
        // Choosing a track does not advance the generator, so the test does it. Without this step
        // all twenty rounds would repeat the same draw.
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
        // The reference generator steps once here and the system's once at the end of the loop, so
        // both are at the same position in every round. An extra draw inside music_first_track
        // would pull them apart.
        const std::uint32_t draw = static_cast<std::uint32_t>(ref()) % 3;
        const auto name = music_first_track(three, fresh, 0, 0.0f);
        // Asking twice changes nothing.
        EXPECT_EQ(music_first_track(three, fresh, 0, 0.0f), name);
        // A draw of 1 falls on B, which was last, and moves on to C. C therefore answers two of
        // the three draws, and the choice is not even between A and C.
        EXPECT_EQ(name, draw == 0 ? "A" : "C") << i;
        core::rand_next_u32(fresh.rng);
    }
}

TEST_F(AudioTest, MusicUpdateStartsOneTrackAtATime) {
    const auto index = package.index();
    MusicPlaylist p{{track("Audio\\Music\\A.rsc:resource", 0, 1, 0, 11), track("Audio\\Music\\Gone.rsc:resource", 0, 1, 0, 11)},
                    {}, 0};
    // A copy taken before the update: drawing from it afterwards tells which of the two tracks the
    // update must have picked, without fixing the outcome in the test.
    core::Mt19937 expected = audio.rng;
    music_update(p, audio, *index, 0, 0.5f);
    const std::uint32_t first = core::rand_below(expected, 2);
    if (first == 0) {
        ASSERT_TRUE(audio::audio_emitter_valid(audio.scene, p.handle));
        EXPECT_EQ(audio::audio_emitter(audio.scene, p.handle)->category, audio::kCategoryMusic);
        EXPECT_EQ(p.last, "Audio\\Music\\A.rsc:resource");
        // While it plays, nothing else starts and nothing is drawn.
        const VoiceHandle h = p.handle;
        // The playing voice is found through the handle kept in the playlist. If that check were
        // lost, this second call would draw again and the generator comparison below would fail.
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
    // Three bytes are too few for a track list, so reading fails. The result is the same empty
    // playlist as for an absent file, but this time with a warning that names the file.
    bad.add(kMusicTracksKey, {1, 2, 3});
    testkit::LogCapture log("hollenmark::audio::music");
    EXPECT_TRUE(load_music_tracks(*bad.index()).tracks.empty());
    EXPECT_NE(log.text().find("warning Game/MusicTracks.rsc:resource: "), std::string::npos);

    testkit::UiPackageBuilder good;
    formats::MusicList list{{track("Audio\\Music\\A.rsc:resource", 0, 1, 0, 11)}};
    good.add(kMusicTracksKey, testkit::make_music_list(list));
    const MusicPlaylist p = load_music_tracks(*good.index());
    EXPECT_EQ(p.tracks, list.tracks);
    // A loaded playlist starts with no last track and no voice, so its first choice excludes
    // nothing.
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

// Gives an idle emitter with one entry: spot 0, gain 1 and z left at 0. Nothing reaches the scene
// until ambient_emitter_start is called.
AmbientEmitter emitter_at(audio::SoundRef sound, float x, float y) {
    AmbientEmitter e;
    e.entries.push_back(EmitterEntry{std::move(sound), 0, 1.0f});
    e.x = x;
    e.y = y;
    return e;
}

// Copies the points, so the result stays valid when the scene changes later. A handle without a
// spot gives an empty list, so an expectation fails with a readable difference and no null pointer
// is followed.
std::vector<audio::SpotPoint> points_of(const AudioSystem& a, audio::SpotHandle h) {
    const audio::SoundSpot* s = audio::audio_spot(a.scene, h);
    return s ? s->points : std::vector<audio::SpotPoint>{};
}

// Emitters with the same sound add their points to one spot instead of opening a spot each. The
// spot lives as long as one point is left in it.
TEST_F(AudioTest, EmittersShareOneSpotPerSound) {
    const audio::SoundRef water = hand_sound();
    // Two of the three emitters stand at the same place on purpose: points are found again by
    // their values, so equal ones cannot be told apart when one is removed.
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
    // The points were (1,2), (5,5), (1,2). Removing the first match leaves (5,5) in front, which
    // shows that the order of the rest is kept. Either equal point may go, as the remaining one
    // serves the other emitter just as well.
    EXPECT_EQ(points_of(audio, h), (std::vector<audio::SpotPoint>{{5, 5, 0, 1}, {1, 2, 0, 1}}));
    EXPECT_EQ(same.entries[0].spot, 0u);

    // Moving moves the emitter's point in the shared spot, weight and all.
    ambience_set_emitter_gain(b, audio, 0, water, 0.25f);
    ambient_emitter_move_to(b, audio, 5, 5, 0);  // where it is: nothing
    ambient_emitter_move_to(b, audio, 7, 8, 1);
    EXPECT_EQ(points_of(audio, h), (std::vector<audio::SpotPoint>{{7, 8, 1, 0.25f}, {1, 2, 0, 1}}));

    // The emitter a still finds a point at (1,2) although the stop of its twin took the one that a
    // had added. The spot stays because b's point is in it, and goes with that last one.
    ambient_emitter_stop(a, audio);
    EXPECT_TRUE(audio::audio_spot_valid(audio.scene, h));
    ambient_emitter_stop(b, audio);
    EXPECT_FALSE(audio::audio_spot_valid(audio.scene, h));
}

TEST_F(AudioTest, SettingSoundAndGain) {
    const audio::SoundRef water = hand_sound(), wind = hand_sound();
    // The entry starts without a sound, so the first call has to store both the sound and the gain
    // for a later start.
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

// An entry whose sound is unnamed or cannot be found keeps its place with a null sound. Callers
// address entries by index, so dropping one would shift those after it.
TEST_F(AudioTest, LoadingEmitters) {
    package.add("Audio/Effects/River.rsc:ambientemitter",
                testkit::make_ambient_emitter({{"Audio\\Music\\Water.rsc:resource", std::nullopt, "Audio/Music/Water.rsc:resource",
                                                "Audio/Music/Nowhere.rsc:resource"},
                                               true}));
    const auto index = package.index();
    // The path is given without the part after the colon; the loader adds the one for ambient
    // emitters, as the package key above shows.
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
        // Loading only records auto_start and starts nothing itself, so the entries are idle even
        // though the description asks for a start.
        EXPECT_EQ(entry.spot, 0u);
        EXPECT_EQ(entry.gain, 1.0f);
    }
    EXPECT_FALSE(load_ambient_emitter(audio, *index, "Audio/Effects/Lake.rsc").has_value());
}

TEST_F(AudioTest, EndOfUpdateCopiesVolumes) {
    // The four options land in elements 1 to 4 and are limited to 0 to 100 on the way: -20 becomes
    // 0 and 130 becomes 100. The limit has to come before the unsigned store, where a negative
    // number would turn into a huge volume.
    audio_end_update(audio, AudioOptions{80, -20, 130, 0});
    EXPECT_EQ(audio.scene.volumes, (std::array<std::uint32_t, 5>{0, 80, 0, 100, 0}));
}


// ---- map ambience ----

constexpr const char* kWater = "Audio/Music/Water.rsc:resource";
constexpr const char* kWind = "Audio/Music/Wind.rsc:resource";
constexpr const char* kSoundA = "Audio/Music/A.rsc:resource";
constexpr const char* kSoundB = "Audio/Music/B.rsc:resource";
constexpr const char* kSoundC = "Audio/Music/C.rsc:resource";

// A square town of w × w empty cells of kind 0.
game::Town empty_town(std::uint64_t w) {
    game::Town t;
    t.town_map.width = w;
    t.town_map.cell_types.assign(w * w, 0);
    t.town_map.occupancy.assign(w * w, {});
    t.town_map.ground_cells.assign(w * w, {});
    return t;
}

// A town of w × w cells with a tree template and a house template (their
// keys as a town holds them, without the ':' part) and `placed` entities,
// the second of them a house, the others trees.
game::Town tree_and_house_town(std::uint64_t w, std::size_t placed) {
    game::Town town = empty_town(w);
    town.templates.resize(2);
    town.templates[0].key = "Game\\Tree.rsc";
    town.templates[1].key = "Game\\House.rsc";
    town.placed.resize(placed);
    // Needs at least two placed entities. The others keep template index 0, which is the tree.
    town.placed[1].template_index = 1;
    return town;
}

// Tells how many emitters currently play a sound, as each started entry adds one point to the
// sound's spot. A sound that has no spot counts as 0.
std::size_t spot_count(const AudioSystem& a, const audio::SoundRef& s) {
    const audio::SpotHandle h = audio::audio_find_spot(a.scene, s.get());
    return h == 0 ? 0 : points_of(a, h).size();
}

// Collects the files an Ambience is built from. The add functions must run before make, which
// takes the index; adding a file again under the same name replaces it, and the loops over cases
// depend on that.
struct AmbienceTest : AudioTest {
    void add_generator(float spacing, std::int32_t region_size, float wind_height) {
        formats::MapGenerator g = datagen::new_game_start_condition();
        g.ambience_value_1 = spacing;
        g.ambience_count = region_size;
        g.ambience_value_2 = wind_height;
        package.add("Game/StartCondition/Medium.rsc:resource", datagen::make_map_generator(g));
    }
    void add_emitter(const std::string& file, std::vector<formats::CrsReference> sounds, bool start_all) {
        package.add(file + ":ambientemitter", testkit::make_ambient_emitter({std::move(sounds), start_all}));
    }
    void add_environment(std::vector<formats::AmbientChoice> choices, float low, float high) {
        package.add("Audio/Effects/Environment.rsc:ambientenvironment",
                    testkit::make_ambient_environment({std::move(choices), low, high}));
    }
    Ambience make(const game::Town& town, const RiverLines& rivers = {}, float level = 50.0f) {
        // The index is kept in the fixture because tests go on using it after the call, to look up
        // sounds or to load more emitters.
        index = package.index();
        return ambience_new(audio, *index, "Game\\StartCondition\\Medium.rsc:resource", town, rivers, level);
    }
    decltype(std::declval<testkit::UiPackageBuilder&>().index()) index;
};

TEST_F(AmbienceTest, TerrainSettingsPlaceRegionsAndWind) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> region_size;  // none: no generator
        std::uint64_t width;
        std::size_t regions;
        float last_x;  // the last region's emitter
        std::int32_t last_width;
        float wind_z;
    };
    // A region's emitter stands at its first cell plus half its size in whole cells, measured from
    // the map's centre. For width 12 and size 5 the regions start at 0, 5 and 10, so the last one
    // is at 10 + 2 - 5.5 = 6.5. It keeps its full width of 5 although only two columns of the map
    // remain. Sizes 0 and -3 count as 1, and without a generator the size is 16 and the wind
    // height 30.
    const Case cases[] = {
        {"no generator", std::nullopt, 40, 9, 40 - 19.5f, 16, 30.0f},
        {"size 0", 0, 4, 16, 3 - 1.5f, 1, 12.0f},
        {"size -3", -3, 4, 16, 3 - 1.5f, 1, 12.0f},
        {"width not a multiple", 5, 12, 9, 12 - 5.5f, 5, 12.0f},
        // 1024 regions of one cell per side would start a million emitters.
        {"too many regions", 1, 1024, 4096, 1016 - 511.5f, 16, 12.0f},
    };
    add_emitter("Audio/Effects/Environment.rsc", {kWater}, false);
    add_emitter("Audio/Effects/WindEffect.rsc", {kWind}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The package keeps the generator from one case to the next, so the case without one has
        // to come first.
        if (c.region_size) add_generator(8.0f, *c.region_size, 12.0f);
        {
            testkit::LogCapture log("audio");
            const Ambience a = make(empty_town(c.width));
            ASSERT_EQ(a.regions.size(), c.regions);
            const AmbienceRegion& last = a.regions.back();
            EXPECT_EQ(last.emitter.x, c.last_x);
            EXPECT_EQ(last.emitter.y, c.last_x);
            EXPECT_EQ(last.width, c.last_width);
            EXPECT_EQ(a.regions[1].x0, c.last_width);  // rows of increasing x first
            EXPECT_EQ(a.wind.z, c.wind_z);
            EXPECT_EQ(a.wind.entries[0].spot != 0, true);
            // Every region starts its entry even though the description does not.
            EXPECT_EQ(spot_count(audio, a.regions[0].emitter.entries[0].sound), c.regions);
            // A size of 1 on a map 1024 wide falls back to 16, which gives 64 regions per side, or
            // 4096. Only the size is replaced; the wind height of 12 from the same generator still
            // holds.
            EXPECT_EQ(log.text().find("too many") != std::string::npos, c.regions == 4096);
        }
        // Dropped: nothing of it stays in the scene.
        EXPECT_EQ(audio::audio_find_spot(audio.scene, audio::audio_find_sound(audio.bank, *index, kWater).get()), 0u);
        EXPECT_EQ(audio::audio_find_spot(audio.scene, audio::audio_find_sound(audio.bank, *index, kWind).get()), 0u);
    }
}

// Segment lengths are added up along a line, and an emitter is placed at the end of the segment
// where the sum first exceeds the spacing. The sum then starts again from 0.
TEST_F(AmbienceTest, RiverEmittersAlongTheLines) {
    struct Case {
        const char* name;
        RiverLines lines;
        std::vector<std::pair<float, float>> at;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With spacing 10, the third case adds up to 10 at (6,8), which is not more than the spacing,
    // and to 11 at (6,9), which places an emitter. The next 10 is again too little, and 13 places
    // the second one at (6,22). A segment of length 50 still gives one emitter, not five. A NaN
    // length makes every later comparison false, so that line stays silent.
    const Case cases[] = {
        {"not longer than the spacing", {{{0, 0}, {4, 3}, {7, 7}}}, {}},  // 5 + 5 = 10 = spacing
        {"one long segment", {{{0, 0}, {30, 40}}}, {{30, 40}}},
        {"the sum resets", {{{0, 0}, {6, 8}, {6, 9}, {6, 19}, {6, 22}}}, {{6, 9}, {6, 22}}},
        {"no carry between lines", {{{0, 0}, {0, 6}}, {{0, 0}, {0, 6}}}, {}},
        {"not a number", {{{0, 0}, {nan, 0}, {100, 0}}}, {}},
    };
    add_generator(10.0f, 16, 30.0f);
    add_emitter("Audio/Effects/RiverEffect.rsc", {kWater}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A town of width 0 has no cells and so no regions, which leaves the river emitters as the
        // ones to look at.
        const Ambience a = make(empty_town(0), c.lines);
        std::vector<std::pair<float, float>> at;
        for (const AmbientEmitter& e : a.rivers) {
            at.emplace_back(e.x, e.y);
            EXPECT_NE(e.entries[0].spot, 0u);
        }
        EXPECT_EQ(at, c.at);
        EXPECT_TRUE(a.regions.empty());
    }
}

// Each cell gives its weight to the first entry that lists its kind and accepts its occupant, and
// the region takes the entry with the highest sum. On a tie the earlier entry wins, and so does
// entry 0 when no cell matches.
TEST_F(AmbienceTest, RegionsChooseTheHeaviestEntry) {
    // Two templates; the map is one region of 2 × 2 cells.
    auto choice = [](std::uint32_t kinds, std::optional<std::string> tmpl, std::int32_t weight) {
        return formats::AmbientChoice{kinds, std::move(tmpl), kSoundA, kSoundB, static_cast<std::uint32_t>(weight)};
    };
    struct Case {
        const char* name;
        std::vector<formats::AmbientChoice> choices;
        std::array<std::uint8_t, 4> kinds;
        // -1 none; 0 the tree stands on it; 1 the house's footprint covers it; 2 both.
        std::array<int, 4> occupant;
        std::uint64_t chosen;
    };
    // In the case of occupancy before footprint, cell 0 holds a tree and lies under the house: the
    // tree counts and gives 4, while the two cells with only the house give the unnamed entry 2,
    // so entry 0 wins. With the footprint first it would be 0 against 3. For the negative weights
    // the sums are -9 and -1, and the higher one wins although both are below zero.
    const Case cases[] = {
        {"no kind listed", {choice(0b10, {}, 5), choice(0b100, {}, 1)}, {0, 0, 0, 0}, {-1, -1, -1, -1}, 0},
        {"equal best weights", {choice(0b1, {}, 1), choice(0b10, {}, 2), choice(0b100, {}, 2)}, {1, 2, 3, 3},
         {-1, -1, -1, -1}, 1},
        {"kinds mod 32", {choice(0b1, {}, 1), choice(0b10, {}, 3)}, {0, 33, 33, 0}, {-1, -1, -1, -1}, 1},
        {"an empty cell ignores the template", {choice(0b1, {}, 1), choice(0b1, "Game/Tree.rsc", 1)}, {0, 0, 0, 0},
         {-1, -1, -1, -1}, 0},
        {"named entry matches folded",
         {choice(0b10, {}, 10), choice(0b1, "game/TREE.rsc", 5), choice(0b1, {}, 1)},
         {0, 3, 3, 3},
         {0, -1, -1, -1},
         1},
        {"unmatched occupant counts for the unnamed", {choice(0b1, "Game/Rock.rsc", 9), choice(0b1, {}, 1)},
         {0, 0, 3, 3}, {0, 0, -1, -1}, 1},
        {"footprint layer", {choice(0b1, "Game/Tree.rsc", 4), choice(0b1, {}, 1)}, {0, 0, 0, 3}, {1, 1, 1, -1}, 1},
        {"occupancy before footprint", {choice(0b1, "Game/Tree.rsc", 4), choice(0b1, {}, 1)}, {0, 0, 0, 3},
         {2, 1, 1, -1}, 0},
        {"negative weights", {choice(0b1, {}, -3), choice(0b10, {}, -1)}, {0, 0, 0, 1}, {-1, -1, -1, -1}, 1},
    };
    add_generator(8.0f, 2, 30.0f);
    add_emitter("Audio/Effects/Environment.rsc", {{}, {}}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the environment file, and make below takes a new index, so the
        // choices of the case before do not carry over.
        add_environment(c.choices, 0.0f, 100.0f);
        game::Town town = tree_and_house_town(2, 2);
        for (std::size_t i = 0; i < 4; ++i) {
            town.town_map.cell_types[i] = c.kinds[i];
            if (c.occupant[i] < 0) continue;
            // The first number marks the cell as taken and the second is the index of the placed
            // entity: 0 is the tree and 1 the house. Value 2 passes both conditions and fills both
            // layers.
            if (c.occupant[i] != 1) town.town_map.occupancy[i] = {1, 0};
            if (c.occupant[i] != 0) town.town_map.ground_cells[i] = {1, 1};
        }
        const Ambience a = make(town);
        ASSERT_EQ(a.regions.size(), 1u);
        EXPECT_EQ(a.regions[0].chosen, c.chosen);
    }
}

// The scan keeps its per-template tables and what it read from one update to
// the next: after each change that matters, a kept record chooses what a
// fresh one does, and each change moves the choice of the region at the
// map's corner (2 × 2 of an 8 × 8 map cut in regions of 3), so a stale table
// or a missed change would show.
TEST_F(AmbienceTest, KeptTablesChooseWhatAFreshScanChooses) {
    auto choice = [](std::uint32_t kinds, std::optional<std::string> tmpl, std::uint32_t weight) {
        return formats::AmbientChoice{kinds, std::move(tmpl), std::nullopt, std::nullopt, weight};
    };
    // An empty cell ignores the template, so on the untouched map each cell of kind 0 goes to the
    // tree entry, the first in the list. That is why all regions start with choice 0 although the
    // house entry weighs more.
    const formats::AmbientEnvironmentDescription environment{
        {choice(0b1, "Game/Tree.rsc", 5), choice(0b1, "game/HOUSE.rsc", 20), choice(0b10, {}, 3), choice(0b1, {}, 1)},
        0.0f,
        1.0f};
    auto with_regions = [&](const formats::AmbientEnvironmentDescription& env) {
        Ambience a;
        a.environment = env;
        // Regions start at 0, 3 and 6 on each axis. Those at 6 reach to 9 on a map of 8, so the
        // scan has to stop at the map's edge, and a row must not run on into the next one.
        for (std::int32_t y = 0; y < 8; y += 3)
            for (std::int32_t x = 0; x < 8; x += 3) {
                AmbienceRegion& r = a.regions.emplace_back();
                r.x0 = x;
                r.y0 = y;
                r.width = r.height = 3;
            }
        return a;
    };
    auto chosen = [](const Ambience& a) {
        std::vector<std::uint64_t> c;
        for (const AmbienceRegion& r : a.regions) c.push_back(r.chosen);
        return c;
    };
    game::Town town = tree_and_house_town(8, 3);
    auto at = [](std::size_t x, std::size_t y) { return y * 8 + x; };
    struct Step {
        const char* name;
        std::function<void(game::Town&, Ambience&)> change;
        std::uint64_t corner;  // the corner region's choice after the step
    };
    // The steps build on each other and must keep their order. After the first, three corner cells
    // give entry 2 a sum of 9 and the last cell gives the tree entry 5. A house on that cell is
    // worth 20 and wins; as a tree it is worth 5, and under a renamed template only 1, so entry 2
    // takes the region back.
    const Step steps[] = {
        {"cells change kind",
         [&](game::Town& t, Ambience&) {
             for (std::size_t c : {at(6, 6), at(7, 6), at(6, 7)}) t.town_map.cell_types[c] = 1;
         },
         2},
        {"a house is placed", [&](game::Town& t, Ambience&) { t.town_map.occupancy[at(7, 7)] = {1, 1}; }, 1},
        {"the house is removed", [&](game::Town& t, Ambience&) { t.town_map.occupancy[at(7, 7)] = {}; }, 2},
        {"a tree grows, then becomes a house",
         [&](game::Town& t, Ambience& kept) {
             t.town_map.ground_cells[at(7, 7)] = {1, 2};
             // This extra update lets the kept record read the cell while its entity is still a
             // tree. Afterwards only the entity's template index changes and the cell stays as it
             // is, so comparing cells alone would miss it.
             ambience_update_environment(kept, t);
             EXPECT_EQ(kept.regions.back().chosen, 2u);
             t.placed[2].template_index = 1;
         },
         1},
        {"the house's template is renamed", [&](game::Town& t, Ambience&) { t.templates[1].key = "Game\\Rock.rsc"; },
         2},
        {"a template is added", [&](game::Town& t, Ambience&) {
             t.templates.emplace_back();
             t.templates.back().key = "Game\\House.rsc";
             t.placed[2].template_index = 2;
         },
         1},
        {"the choices change",
         [&](game::Town&, Ambience& kept) { kept.environment->choices[1].weight = 0; }, 2},
        {"nothing changes",
         [&](game::Town&, Ambience& kept) {
             // No region can have choice 7, so the update has to write the result back even when
             // nothing it reads has changed.
             for (AmbienceRegion& r : kept.regions) r.chosen = 7;
         },
         2},
    };
    Ambience kept = with_regions(environment);
    ambience_update_environment(kept, town);
    EXPECT_EQ(chosen(kept), std::vector<std::uint64_t>(9, 0));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(town, kept);
        ambience_update_environment(kept, town);
        // The comparison record takes the environment from the kept one, not from the constant
        // above, so that it sees the changed weight as well.
        Ambience fresh = with_regions(*kept.environment);
        ambience_update_environment(fresh, town);
        EXPECT_EQ(chosen(kept), chosen(fresh));
        EXPECT_EQ(kept.regions.back().chosen, s.corner);
    }
}

// The level is the value's position between the bounds, limited to 0 to 1. It becomes the gain of
// the high sound in entry 0, and the low sound in entry 1 gets the rest. The bounds may be
// reversed: for 20 to 10, the value 12.5 gives -7.5 / -10 = 0.75.
TEST_F(AmbienceTest, LevelCrossfadesHighAndLow) {
    struct Case {
        float low, high, value, level;
    };
    const Case cases[] = {
        {10, 20, 5, 0},  {10, 20, 10, 0}, {10, 20, 15, 0.5f}, {10, 20, 25, 1},
        {20, 10, 20, 0}, {20, 10, 10, 1}, {20, 10, 12.5f, 0.75f},
        // Equal bounds: a step at the bound instead of a NaN level.
        {10, 10, 9.5f, 0}, {10, 10, 10, 1},
    };
    for (const Case& c : cases) {
        formats::AmbientEnvironmentDescription env{{}, c.low, c.high};
        EXPECT_EQ(ambience_level(env, c.value), c.level) << c.low << " " << c.high << " " << c.value;
    }

    // Entry 0 of region 0 starts without a high sound: it stays idle when
    // the region later chooses an entry that has one.
    add_generator(8.0f, 1, 30.0f);
    add_emitter("Audio/Effects/Environment.rsc", {kSoundC, kSoundC, kWind}, true);
    // In a choice the high sound comes before the low one, so the first choice has only a low
    // sound and the second has both. At value 25 of 0 to 100 the high gain is 0.25 and the low
    // gain 0.75.
    add_environment({{0b1, {}, {}, kSoundB, 1}, {0b10, {}, kSoundA, kWater, 1}}, 0.0f, 100.0f);
    game::Town town = empty_town(2);
    town.town_map.cell_types = {0, 1, 1, 1};
    Ambience a = make(town, {}, 25.0f);
    ASSERT_EQ(a.regions.size(), 4u);
    const AmbientEmitter& first = a.regions[0].emitter;
    EXPECT_EQ(first.entries[0].spot, 0u);
    EXPECT_EQ(first.entries[1].gain, 0.75f);
    EXPECT_EQ(first.entries[2].gain, 1.0f);  // further entries keep their own sound
    EXPECT_NE(first.entries[2].spot, 0u);
    const AmbientEmitter& second = a.regions[1].emitter;
    EXPECT_EQ(second.entries[0].gain, 0.25f);
    EXPECT_NE(second.entries[0].spot, 0u);

    town.town_map.cell_types = {1, 1, 1, 1};
    // This call only chooses entries; the sounds and gains follow when ambience_set_level runs.
    // The order matters, because the level is applied to whatever choice is stored then.
    ambience_update_environment(a, town);
    ambience_set_level(a, audio, 100.0f);
    EXPECT_EQ(a.regions[0].chosen, 1u);
    EXPECT_EQ(a.regions[0].emitter.entries[0].spot, 0u);
    EXPECT_EQ(a.regions[0].emitter.entries[0].sound, audio::audio_find_sound(audio.bank, *index, kSoundA));
    // Every low entry plays the water now, at gain 0.
    EXPECT_EQ(spot_count(audio, a.regions[1].emitter.entries[1].sound), 4u);
    // A gain of 0 does not stop an entry: its point stays in the spot with weight 0, so a later
    // level only has to change the weight.
    EXPECT_EQ(a.regions[0].emitter.entries[1].gain, 0.0f);
}

TEST_F(AmbienceTest, EnvironmentWithoutEntriesKeepsTheRegionsOwnSounds) {
    add_emitter("Audio/Effects/Environment.rsc", {kSoundA, kSoundB}, true);
    add_environment({}, 0.0f, 10.0f);
    Ambience a = make(empty_town(16), {}, 50.0f);
    ASSERT_EQ(a.regions.size(), 1u);
    // An environment without choices is treated as absent. Otherwise the regions would have no
    // entry to choose, and the level would replace the sounds and gains their emitter file gives
    // them.
    EXPECT_FALSE(a.environment.has_value());
    for (const EmitterEntry& e : a.regions[0].emitter.entries) {
        EXPECT_NE(e.spot, 0u);
        EXPECT_EQ(e.gain, 1.0f);
    }
}

// A slot loads its emitter when it is switched on while empty, and from then on only the gain
// follows the calls. To get a different emitter, the slot has to be switched off first.
TEST_F(AmbienceTest, WeatherSlots) {
    add_emitter("Audio/Effects/Rain.rsc", {kSoundA}, true);
    add_emitter("Audio/Effects/Storm.rsc", {kSoundB}, false);
    Ambience a = make(empty_town(0));
    const audio::SoundRef rain = audio::audio_find_sound(audio.bank, *index, kSoundA);

    ambience_set_emitter(a, audio, *index, 3, std::nullopt, true, 1.0f);  // empty: only grows
    EXPECT_EQ(a.slots.size(), 4u);
    ambience_set_emitter(a, audio, *index, 0, "Audio\\Effects\\Rain.rsc", true, 0.5f);  // no ':'
    ASSERT_TRUE(a.slots[0].has_value());
    EXPECT_EQ(points_of(audio, a.slots[0]->entries[0].spot), (std::vector<audio::SpotPoint>{{0, 0, 0, 0.5f}}));
    // Slot 0 is occupied, so the Storm name is ignored and only the new gain arrives.
    ambience_set_emitter(a, audio, *index, 0, "Audio/Effects/Storm.rsc:ambientemitter", true, 0.75f);
    EXPECT_EQ(a.slots[0]->entries[0].sound, rain);  // the slot keeps its emitter
    EXPECT_EQ(a.slots[0]->entries[0].gain, 0.75f);
    ambience_set_emitter(a, audio, *index, 1, "Audio/Effects/Storm.rsc:ambientemitter", true, 0.75f);
    EXPECT_EQ(a.slots[1]->entries[0].spot, 0u);  // not started by its description

    // The weather shown off, then on again: emptied, then refilled and restarted.
    ambience_set_emitter(a, audio, *index, 0, "Audio/Effects/Rain.rsc", false, 0.75f);
    EXPECT_FALSE(a.slots[0].has_value());
    EXPECT_EQ(spot_count(audio, rain), 0u);
    ambience_set_emitter(a, audio, *index, 0, "Audio/Effects/Rain.rsc", true, 0.25f);
    EXPECT_EQ(points_of(audio, a.slots[0]->entries[0].spot), (std::vector<audio::SpotPoint>{{0, 0, 0, 0.25f}}));
    ambience_set_emitter(a, audio, *index, 2, "Audio/Effects/Nowhere.rsc", true, 1.0f);
    EXPECT_TRUE(a.slots[2]->entries.empty());  // a silent slot
}

// The names come from the environment, river and wind files and then from the templates of living
// entities. They are brought to forward slashes, and empty entries are left out. A name may appear
// twice when two files use it, as the A sound does here.
TEST_F(AmbienceTest, EffectNames) {
    add_emitter("Audio/Effects/RiverEffect.rsc", {kWater, {}}, true);
    add_emitter("Audio/Effects/WindEffect.rsc", {"Audio\\Music\\Wind.rsc:resource"}, true);
    add_emitter("Game/House.rsc", {kSoundC, kSoundA}, false);
    add_environment({{0b1, {}, kSoundA, {}, 1}, {0b1, {}, {}, "Audio\\Music\\B.rsc:resource", 1}}, 0.0f, 1.0f);
    game::Town town = empty_town(0);
    town.templates.resize(2);
    town.templates[0].key = "Game\\House.rsc:resource";
    town.templates[1].key = "Game/Tree.rsc";
    town.placed.resize(3);
    town.placed[1].template_index = 1;
    index = package.index();
    // Entities 0 and 2 are both houses, yet the house's sounds are listed once. The tree has no
    // emitter file and adds nothing.
    EXPECT_EQ(ambience_effect_names(*index, town),
              (std::vector<std::string>{kSoundA, kSoundB, kWater, kWind, kSoundC, kSoundA}));
    // With both houses gone no living entity uses the template, so its sounds are no longer named.
    town.placed[0].alive = 0;
    town.placed[2].alive = 0;
    EXPECT_EQ(ambience_effect_names(*index, town), (std::vector<std::string>{kSoundA, kSoundB, kWater, kWind}));
}

// ---- entity ambience ----

struct EntityAmbienceTest : AmbienceTest {
    game::Town town = empty_town(0);
    void SetUp() override {
        // The base set-up has to run as well: it connects the sink and adds the five sounds that
        // the emitter files below refer to.
        AmbienceTest::SetUp();
        // The order of the entries carries their meaning: 0 plays while the building burns and 1
        // while somebody lives in it. Nothing starts by itself here, so an entry that plays was
        // switched on.
        add_emitter("Game/House.rsc", {kSoundA, kSoundB, kSoundC}, false);
        add_emitter("Game/Mill.rsc", {kWater}, true);
        town.templates.resize(3);
        town.templates[0].key = "Game\\House.rsc:resource";
        town.templates[1].key = "Game/Mill.rsc:resource";
        town.templates[2].key = "Game/Rock.rsc:resource";  // no emitter
        town.site_templates.resize(2);
        // Only site template 0 has a fire, so a burning site of template 1 stays silent.
        town.site_templates[0].has_fire = true;
    }
    game::PlacedEntity& place(std::uint64_t tmpl, float x) {
        game::PlacedEntity& p = town.placed.emplace_back();
        p.template_index = tmpl;
        p.position = {x, 2, 3};
        return p;
    }
};

// Emitters are kept by the index of the placed entity, together with the template index they were
// made from. The sync compares that index to notice an entity whose template has changed, and
// drops the emitters of entities that are no longer alive.
TEST_F(EntityAmbienceTest, SyncFollowsTheTown) {
    place(0, 1);
    place(0, 2);
    place(2, 3);
    place(1, 4);
    Ambience a = make(town);
    EXPECT_EQ(a.entity_emitters.size(), 3u);
    // Remembering templates without an emitter as well spares the lookup of the file for each
    // further rock.
    EXPECT_EQ(a.template_emitters.size(), 3u);  // the rock remembered as silent
    EXPECT_FALSE(a.template_emitters.at(2).has_value());
    EXPECT_EQ(a.entity_emitters.at(0).second.entries.size(), 3u);
    EXPECT_EQ(a.entity_emitters.at(0).second.x, 0.0f);  // made at the origin
    const audio::SoundRef water = a.entity_emitters.at(3).second.entries[0].sound;
    EXPECT_EQ(spot_count(audio, water), 1u);

    // A second house reuses the cached description: a changed file is not read.
    package.add("Game/House.rsc:ambientemitter", testkit::make_ambient_emitter({{kWind}, true}));
    index = package.index();
    place(0, 5);
    town.placed[3].alive = 0;   // the mill ends
    town.placed[1].template_index = 1;  // a house becomes a mill
    entity_ambience_sync(a, audio, *index, town);
    EXPECT_EQ(a.entity_emitters.at(4).second.entries.size(), 3u);
    EXPECT_FALSE(a.entity_emitters.contains(3));
    EXPECT_EQ(a.entity_emitters.at(1).first, 1u);
    EXPECT_EQ(a.entity_emitters.at(1).second.entries[0].sound, water);
    // Entity 3 took its point away and entity 1 added one in the same sync. A count of 2 would
    // mean that the ended mill is still heard, and 0 that the new one did not start.
    EXPECT_EQ(spot_count(audio, water), 1u);  // the mill's point went, the new one came
}

TEST_F(EntityAmbienceTest, FireAndHomeEntries) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> site_template;  // none: not a site
        std::optional<game::Micros> burn;             // none: no fire record
        std::optional<std::vector<std::size_t>> families;  // none: not a residence; member counts
        std::array<bool, 3> playing;
    };
    // The fire entry needs three things at once: a site, a template with a fire, and a burn value
    // other than 0. The home entry needs one family with a member; families of size 0 do not
    // count. The two are independent, so a burning home plays both.
    const Case cases[] = {
        {"burning site", 0, 5, {}, {true, false, false}},
        {"burn 0", 0, 0, {}, {false, false, false}},
        {"no fire sound", 1, 5, {}, {false, false, false}},
        {"empty home", {}, {}, std::vector<std::size_t>{0, 0}, {false, false, false}},
        {"lived-in home", {}, {}, std::vector<std::size_t>{0, 1}, {false, true, false}},
        {"burning home", 0, 1, std::vector<std::size_t>{2}, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The town belongs to the fixture and is used by every case. Emptying it makes the new
        // house entity 0 again, the number under which its site and residence records are stored.
        town.placed.clear();
        town.sites.clear();
        town.building_records.clear();
        place(0, 7);
        if (c.site_template) {
            game::Site& s = town.sites[0];
            s.template_index = *c.site_template;
            if (c.burn) s.fire = game::FireState{*c.burn};
        }
        if (c.families) {
            game::ResidenceRecord& r = town.building_records[0];
            for (std::size_t n : *c.families) r.families.emplace_back(n, game::CitizenIndex{});
        }
        Ambience a = make(town);
        entity_ambience_positions(a, audio, town);
        const AmbientEmitter& e = a.entity_emitters.at(0).second;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(e.entries[i].spot != 0, c.playing[i]) << i;
        const bool any = c.playing[0] || c.playing[1];
        // Only a playing emitter is brought to its entity. A silent one stays at the origin where
        // it was made, so x is 0 although the house stands at 7.
        EXPECT_EQ(e.x, any ? 7.0f : 0.0f);
        if (c.playing[1]) {
            EXPECT_EQ(e.entries[1].gain, 1.0f);
        }
    }
}

TEST_F(EntityAmbienceTest, SwitchingEntries) {
    place(0, 1);
    Ambience a = make(town);
    AmbientEmitter& e = a.entity_emitters.at(0).second;
    // An entry or entity number that does not exist is ignored, so neither of these calls may
    // start the first entry or create an emitter.
    entity_ambience_set_entry(a, audio, 0, 3, true, 1, 2, 3, true);  // past the entries
    entity_ambience_set_entry(a, audio, 9, 0, true, 1, 2, 3, true);  // no emitter
    EXPECT_EQ(e.entries[0].spot, 0u);

    entity_ambience_set_entry(a, audio, 0, 0, true, 1, 2, 3, false);
    // A gain other than the usual 1 marks this entry's point, so the checks below can tell whether
    // its weight survives a move.
    ambience_set_emitter_gain(e, audio, 0, e.entries[0].sound, 0.5f);
    // Switching on beside a playing entry moves that one's point first.
    entity_ambience_set_entry(a, audio, 0, 2, true, 4, 5, 6, true);
    EXPECT_EQ(points_of(audio, e.entries[0].spot), (std::vector<audio::SpotPoint>{{4, 5, 6, 0.5f}}));
    EXPECT_EQ(points_of(audio, e.entries[2].spot), (std::vector<audio::SpotPoint>{{4, 5, 6, 1}}));
    // Already playing: neither moved nor re-gained.
    entity_ambience_set_entry(a, audio, 0, 0, true, 9, 9, 9, true);
    EXPECT_EQ(points_of(audio, e.entries[0].spot), (std::vector<audio::SpotPoint>{{4, 5, 6, 0.5f}}));

    // A voice the scene dropped is started again at the next switch-on.
    const audio::SpotHandle old = e.entries[2].spot;
    // Removing the spot behind the emitter's back leaves its entry with a handle that is not 0 but
    // no longer valid. The switch-on must therefore ask the scene about the handle, since
    // comparing it with 0 would take the entry for playing.
    audio::audio_remove_spot(audio.scene, *audio.sink, old);
    entity_ambience_set_entry(a, audio, 0, 2, true, 4, 5, 6, true);
    EXPECT_NE(e.entries[2].spot, 0u);
    EXPECT_TRUE(audio::audio_spot_valid(audio.scene, e.entries[2].spot));

    entity_ambience_set_entry(a, audio, 0, 0, false, 0, 0, 0, false);
    EXPECT_EQ(e.entries[0].spot, 0u);
    // The entry was the only one with this sound, so its spot goes with it while the sound stays
    // in the entry.
    EXPECT_EQ(spot_count(audio, e.entries[0].sound), 0u);
    entity_ambience_set_entry(a, audio, 0, 0, false, 0, 0, 0, false);  // idle stays idle
}

}  // namespace
}  // namespace hm::app
