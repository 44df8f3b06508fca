/*
 * Checks the readers of music lists, sound effects and ambient sound records, and the functions
 * that choose and mix sounds from them. Records written by the testkit builders must come back
 * equal, while hand-written bodies break one thing at a time to pin down the error. Tables cover
 * the choice logic: which tracks a month and level allow, how a level becomes a gain, and how
 * cells vote for an ambient choice. The last test sends records through the loaders and gives root
 * readers a type id that is not theirs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/formats/ui_sound/music.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "../loader_expect.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// A track holds a lowest and a highest level, a first and a last month, and a resource that may be
// absent. Both ranges include their ends: track 2 is allowed in month 3 at level 0.5 and in month
// 5 at level 1.0. Track 1 has both ranges backwards, and level 0.5 is below its lower bound of
// 0.75 and above its upper bound of 0.25, so it is refused. A NaN level is refused even in a month
// that fits.
TEST(MusicList, ReadsBackAndAllowsTracksByMonthAndLevel) {
    const MusicList l{{{0.0f, 0.5f, 0, 11, "Audio\\Music\\Calm.rsc:resource"},
                       {0.75f, 0.25f, 5, 3, std::nullopt},
                       {0.5f, 1.0f, 3, 5, "Audio\\Music\\Spring.rsc:resource"}}};
    EXPECT_EQ(parse_music_list(testkit::make_music_list(l)), l);
    EXPECT_EQ(parse_music_list(testkit::make_music_list({})), MusicList{});

    struct Case {
        std::size_t track;
        std::int32_t month;
        float level;
        bool allowed;
    };
    const Case cases[] = {
        {0, 0, 0.0f, true},  {0, 11, 0.5f, true},  {0, 12, 0.25f, false}, {0, 5, 0.51f, false},
        {1, 4, 0.5f, false}, {1, 5, 0.5f, false}, {2, 3, 0.5f, true},     {2, 5, 1.0f, true},
        {2, 6, 0.7f, false}, {2, 4, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(music_track_allowed(l.tracks[k.track], k.month, k.level), k.allowed)
            << k.track << " " << k.month << " " << k.level;
    }
}

// Includes a variant without a resource and a group without variants. The duration must not be
// zero, because the version test tells by it whether the field was read.
SoundEffect sample_effect() {
    SoundEffect e;
    e.radius = 40.0f;
    e.inner_radius = 10.0f;
    e.groups = {{1, {{"Audio\\Buffers\\Hammer1.rsc:resource", 1, 2, 3}, {std::nullopt, 0, 0, 0}}}, {7, {}}};
    e.duration = 1'500'000;
    return e;
}

// Versions 1 and 9 both read the duration back, while a block of version 0 has no such field and
// leaves it at 0.
TEST(SoundEffect, DurationFollowsTheBlockVersion) {
    EXPECT_EQ(parse_sound_effect(testkit::make_sound_effect(sample_effect(), 1)), sample_effect());
    EXPECT_EQ(parse_sound_effect(testkit::make_sound_effect(sample_effect(), 9)), sample_effect());
    SoundEffect no_duration = sample_effect();
    no_duration.duration = 0;
    const auto v0 = testkit::make_sound_effect(sample_effect(), 0);
    EXPECT_EQ(parse_sound_effect(v0), no_duration);

    // The same body in a block of version 1 wants the 8 duration bytes.
    auto v1 = v0;
    // The block starts at 12 + 16 = 28 and its version lies 8 bytes into the block header, at 36.
    const std::size_t version_at = 12 + 16 + 8;
    v1[version_at] = 1;
    // The body ends 8 bytes before the end of the file. The error is expected at that point
    // because a read stops at the block's end: the 8 bytes that follow must not be taken for the
    // duration.
    EXPECT_EQ(parse_sound_effect(v1).error(), FormatError::truncated(v0.size() - 8, 8));
    // A version-0 block that still holds 8 bytes reports them unread.
    const auto extra = make_resource("SoundEffect", 0, [](CrsBuilder& b) {
        // The body is written in the form of version 1 although its block is marked 0.
        testkit::write_sound_effect_body(b, sample_effect(), 1);
    });
    EXPECT_EQ(parse_sound_effect(extra).error(), FormatError::format("block at 0x1c has 8 unread bytes"));
}

TEST(SoundEffect, Failures) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatError error;
    };
    // A group is a 32-bit value, a variant count and the variants, so one group has to be opened
    // before its count of -2 is reached. The short variant has one byte for its absent resource
    // and one of its numbers; the next 4-byte read starts at 65, where the block ends.
    const Case cases[] = {
        {"negative groups", make_resource("SoundEffect", 0, [](CrsBuilder& b) { b.f32(1).f32(1).i32(-1); }),
         FormatError::format("negative count -1")},
        {"negative variants", make_resource("SoundEffect", 0, [](CrsBuilder& b) { b.f32(1).f32(1).i32(1).u32(0).i32(-2); }),
         FormatError::format("negative count -2")},
        {"music list type", testkit::make_music_list({}),
         FormatError::format(fmt::format("expected SoundEffect, found {:#010x}", crs_type_id("MusicList")))},
        {"short variant", make_resource("SoundEffect", 0, [](CrsBuilder& b) { b.f32(1).f32(1).i32(1).u32(0).i32(1).u8(0).u32(1); }),
         FormatError::truncated(0x1c + 12 + 8 + 4 + 4 + 4 + 1 + 4, 4)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(parse_sound_effect(k.bytes).error(), k.error);
    }
    EXPECT_EQ(parse_music_list(testkit::make_sound_effect({})).error(),
              FormatError::format(fmt::format("expected MusicList, found {:#010x}", crs_type_id("SoundEffect"))));
    EXPECT_EQ(parse_music_list(make_resource("MusicList", 0, [](CrsBuilder& b) { b.i32(-3); })).error(),
              FormatError::format("negative count -3"));
}

// An absent entry in the emitter's list, an environment without choices and a negative low level
// are all legal and must survive the trip.
TEST(Ambience, SmallResourcesReadBack) {
    const AnimAudioEvent e{"Audio\\Effects\\Step.rsc:resource", 0.25f};
    EXPECT_EQ(parse_anim_audio_event(testkit::make_anim_audio_event(e)), e);
    const AmbientEmitterDescription em{{"Audio\\Effects\\River.rsc:resource", std::nullopt}, true};
    EXPECT_EQ(parse_ambient_emitter_description(testkit::make_ambient_emitter(em)), em);
    const AmbientEnvironmentDescription env{{}, -1.0f, 4.0f};
    EXPECT_EQ(parse_ambient_environment_description(testkit::make_ambient_environment(env)), env);

    // An emitter body of only a count of 0 lacks start_all.
    EXPECT_EQ(parse_ambient_emitter_description(make_resource("AmbientEmitterDescription", 0,
                                                              [](CrsBuilder& b) { b.i32(0); }))
                  .error(),
              FormatError::truncated(0x1c + 12 + 4, 1));
    // Each reader gets a well-formed resource of another type, so a failure can only come from the
    // type id.
    const std::pair<std::string, std::vector<std::uint8_t>> wrong_types[] = {
        {"AnimAudioEvent", testkit::make_ambient_emitter(em)},
        {"AmbientEmitterDescription", testkit::make_anim_audio_event(e)},
        {"AmbientEnvironmentDescription", testkit::make_anim_audio_event(e)},
    };
    EXPECT_EQ(parse_anim_audio_event(wrong_types[0].second).error().message,
              fmt::format("expected AnimAudioEvent, found {:#010x}", crs_type_id("AmbientEmitterDescription")));
    EXPECT_EQ(parse_ambient_emitter_description(wrong_types[1].second).error().message,
              fmt::format("expected AmbientEmitterDescription, found {:#010x}", crs_type_id("AnimAudioEvent")));
    EXPECT_EQ(parse_ambient_environment_description(wrong_types[2].second).error().message,
              fmt::format("expected AmbientEnvironmentDescription, found {:#010x}", crs_type_id("AnimAudioEvent")));
    // The choice count is read before the two levels, so a lone -1 is enough to fail.
    EXPECT_EQ(parse_ambient_environment_description(
                  make_resource("AmbientEnvironmentDescription", 0, [](CrsBuilder& b) { b.i32(-1); }))
                  .error(),
              FormatError::format("negative count -1"));
}

// A choice starts with a bit mask of cell kinds and an optional entity, and ends with its weight.
// 0b0011 takes kinds 0 and 1, 0b0010 takes kind 1, and 0x80000000 takes kind 31. The voting test
// depends on the overlap at kind 1 and on the weight of 2^31, of which two votes exceed 32 bits.
AmbientEnvironmentDescription sample_environment() {
    AmbientEnvironmentDescription d;
    d.level_low = 2.0f;
    d.level_high = 6.0f;
    d.choices = {
        {0b0011, "Template\\Mill.rsc:resource", "Audio\\Mill.rsc:a", "Audio\\Mill.rsc:b", 5},
        {0b0010, std::nullopt, "Audio\\Field.rsc:a", std::nullopt, 1},
        {0x80000000u, std::nullopt, "Audio\\Water.rsc:a", "Audio\\Water.rsc:b", 0x80000000u},
    };
    return d;
}

TEST(Ambience, EnvironmentReadsBackAndMapsTheLevel) {
    const auto d = sample_environment();
    EXPECT_EQ(parse_ambient_environment_description(testkit::make_ambient_environment(d)), d);
    // Levels from 2 to 6 map in a straight line to gains from 0 to 1 and are clamped outside: 3
    // gives (3 - 2) / (6 - 2) = 0.25 and 9 gives 1. NaN gives 0.
    const std::pair<float, float> levels[] = {{1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.25f}, {6.0f, 1.0f}, {9.0f, 1.0f},
                                              {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& [level, gain] : levels) EXPECT_EQ(ambient_high_gain(d, level), gain) << level;
    AmbientEnvironmentDescription flat = d;
    // Equal bounds leave a span of 0 to divide by, so the gain becomes a step: 0 at the bound and
    // below it, 1 above.
    flat.level_high = flat.level_low;
    EXPECT_EQ(ambient_high_gain(flat, 2.0f), 0.0f);
    EXPECT_EQ(ambient_high_gain(flat, 3.0f), 1.0f);
    EXPECT_EQ(ambient_high_gain(flat, 1.0f), 0.0f);
}

TEST(Ambience, CellsVoteForTheFirstMatchingChoice) {
    const auto d = sample_environment();
    struct Case {
        std::uint32_t kind;
        std::optional<std::string_view> entity;
        std::optional<std::size_t> choice;
    };
    // A cell matches when the bit of its kind is set and the entities agree. An absent entity on
    // either side agrees with anything: kind 0 without an entity matches the mill choice, and a
    // farm of kind 1 falls through to choice 1, which names none. Case and slash direction do not
    // count. Kind 63 becomes 63 - 32 = 31.
    const Case cases[] = {
        {0, std::nullopt, 0},
        {1, std::nullopt, 0},  // matches choices 0 and 1: only the earlier counts
        {1, "template/mill.RSC:resource", 0},
        {1, "Template\\Farm.rsc:resource", 1},
        {0, "Template\\Farm.rsc:resource", std::nullopt},
        {31, std::nullopt, 2},
        {63, "Template\\Farm.rsc:resource", 2},  // kinds are taken modulo 32
        {4, std::nullopt, std::nullopt},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(ambient_choice_for_cell(d, {k.kind, k.entity}), k.choice) << k.kind;
    }

    // Two water cells of weight 2^31 saturate; wrapped, they would score 0,
    // below the mill's 10.
    std::vector<AmbientCell> cells{{0, std::nullopt}, {0, std::nullopt}, {31, std::nullopt}, {31, std::nullopt}};
    EXPECT_EQ(ambient_region_choice(d, cells), std::optional<std::size_t>(2));
    // Equal scores: the earlier choice. No votes at all: the first.
    AmbientEnvironmentDescription even = d;
    // Two mill cells score 2 * 5 = 10, and now the two water cells score 10 as well.
    even.choices[2].weight = 5;
    EXPECT_EQ(ambient_region_choice(even, cells), std::optional<std::size_t>(0));
    EXPECT_EQ(ambient_region_choice(even, std::vector<AmbientCell>{}), std::optional<std::size_t>(0));
    // The cell does not match the only choice, yet that choice is returned. No result is kept for
    // an environment without choices.
    AmbientEnvironmentDescription one = d;
    one.choices.resize(1);
    EXPECT_EQ(ambient_region_choice(one, std::vector<AmbientCell>{{31, std::nullopt}}), std::optional<std::size_t>(0));
    EXPECT_EQ(ambient_region_choice(AmbientEnvironmentDescription{}, cells), std::nullopt);
}

TEST(SoundLoaders, EachTypeHasItsLoaderAndRootReader) {
    const MusicList l{{{0.0f, 0.5f, 0, 11, "Audio\\Music\\Calm.rsc:resource"}}};
    // The expected record has a duration, so the builder's default version must be one that writes
    // it.
    expect_loader_reads(testkit::make_music_list(l), load_music_list_resource, l);
    expect_loader_reads(testkit::make_sound_effect(sample_effect()), load_sound_effect_resource, sample_effect());
    const AnimAudioEvent e{"Audio\\Effects\\Step.rsc:resource", 0.25f};
    expect_loader_reads(testkit::make_anim_audio_event(e), load_anim_audio_event_resource, e);
    const AmbientEmitterDescription em{{"Audio\\Effects\\River.rsc:resource", std::nullopt}, true};
    expect_loader_reads(testkit::make_ambient_emitter(em), load_ambient_emitter_resource, em);
    expect_loader_reads(testkit::make_ambient_environment(sample_environment()), load_ambient_environment_resource,
                        sample_environment());
    // The root readers check the type id they are given.
    const auto music = testkit::make_music_list(l);
    // Both calls share this reader over a music list. The id they judge is the argument, which is
    // why the second message shows 7.
    CrsReader r = testkit::resource_reader(music);
    EXPECT_EQ(read_sound_effect_root(r, crs_type_id("MusicList")).error().message,
              fmt::format("expected SoundEffect, found {:#010x}", crs_type_id("MusicList")));
    EXPECT_EQ(read_ambient_emitter_root(r, 7).error().message, "expected AmbientEmitterDescription, found 0x00000007");
}

}  // namespace
}  // namespace hm::formats
