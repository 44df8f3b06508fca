// AnimationGroup: samples, counts held against the bytes, marker frames.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "hm/formats/world/animation.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// Offset of the first body byte in a resource from make_resource; the expected error positions
// below are counted from here.
constexpr std::size_t kAnimationBody = 0x28;

using testkit::error_of;

// One animation up to its counts; name "run" (4 + 4), two empty strings, the
// range, marker and flags, one event without resource: 58 bytes.
void animation_head(CrsBuilder& c, const std::string& name = "run") {
    // A string takes a 4-byte length, its characters and a closing zero, so "run" is 8 bytes and
    // an empty one 5. Any field added here must also be added to kHeadBytes, or the expected
    // positions shift.
    c.str(name).str("").str("").i32(10).i32(20).f32(1.5f).boolean(true).i32(15).u32(7).boolean(false);
    c.i32(1).u32(3).no_ref();
}
// The terms follow the writes of animation_head for the default name and add up to 49.
constexpr std::size_t kHeadBytes = 8 + 5 + 5 + 8 + 4 + 1 + 4 + 4 + 1 + 4 + 5;

// Closes a group with no string pairs, a zero float and no words.
void group_tail(CrsBuilder& c) { c.i32(0).f32(0).i32(0); }

// The three counts are written as given and never matched to what data writes, so a test can
// declare more than it stores. Without data the body ends right after the counts.
std::vector<std::uint8_t> one_animation(std::int32_t frames, std::int32_t bones, std::int32_t samples,
                                        const std::function<void(CrsBuilder&)>& data) {
    return make_resource("AnimationGroup", 0, [&](CrsBuilder& c) {
        c.i32(1);
        animation_head(c);
        c.i32(frames).f32(2).f32(3).i32(bones).i32(samples);
        if (data) data(c);
    });
}

// Equality covers the whole record. The key is checked by itself because parsing plain bytes has
// to leave it empty.
TEST(AnimationGroupReader, ReadsBack) {
    const AnimationGroup group = testkit::sample_animation_group(3, 4, 5);
    auto g = parse_animation_group(testkit::make_animation_group(group));
    ASSERT_TRUE(g) << g.error().to_string();
    EXPECT_EQ(*g, group);
    EXPECT_TRUE(g->key.empty());
}

// Each sample is seven floats: four of rotation, then three of translation. The first three of the
// rotation change sign and the fourth stays, so (0.5, -0.5, 0.5, 0.5) becomes (-0.5, 0.5, -0.5,
// 0.5); the translation is kept.
TEST(AnimationGroupReader, SamplesAreNegatedIntoThePoseConvention) {
    auto g = parse_animation_group(one_animation(1, 2, 2, [](CrsBuilder& c) {
        c.f32(0.5f).f32(-0.5f).f32(0.5f).f32(0.5f).f32(1).f32(2).f32(3);
        c.f32(0).f32(0).f32(0).f32(1).f32(-4).f32(-5).f32(-6);
        // This word follows the samples and belongs to the animation; everything after it belongs
        // to the group.
        c.u64(0x0102030405060708ull);
        c.i32(1).str("a").str("b").u32(9).f32(0.25f).i32(2).u32(10).u32(11);
    }));
    ASSERT_TRUE(g) << g.error().to_string();
    ASSERT_EQ(g->animations.size(), 1u);
    const Animation& a = g->animations[0];
    EXPECT_EQ(a.name, "run");
    EXPECT_EQ(a.range_start, 10);
    EXPECT_EQ(a.range_end, 20);
    EXPECT_EQ(a.float_1, 1.5f);
    EXPECT_TRUE(a.flag_1);
    EXPECT_EQ(a.marker, 15);
    EXPECT_EQ(a.word_1, 7u);
    EXPECT_FALSE(a.flag_2);
    EXPECT_EQ(a.audio_events, (std::vector<AnimationAudioEvent>{{3, std::nullopt}}));
    EXPECT_EQ(a.float_2, 2.0f);
    EXPECT_EQ(a.float_3, 3.0f);
    EXPECT_EQ(a.bones, 2u);
    ASSERT_EQ(a.frames.size(), 1u);
    EXPECT_EQ(a.frames[0][0], (PoseTransform{{-0.5f, 0.5f, -0.5f, 0.5f}, {1, 2, 3}}));
    EXPECT_EQ(a.frames[0][1].translation, (Vec3f{-4, -5, -6}));
    EXPECT_EQ(a.wide_word, 0x0102030405060708ull);
    EXPECT_EQ(g->string_pairs, (std::vector<AnimationStringPair>{{"a", "b", 9}}));
    EXPECT_EQ(g->float_1, 0.25f);
    EXPECT_EQ(g->words, (std::vector<std::uint32_t>{10, 11}));
}

// Zero frames of five bones is valid and keeps the bone count, whereas 2 x 3 = 6 against 5 samples
// is refused before any sample is needed.
TEST(AnimationGroupReader, SampleCountMustBeFramesTimesBones) {
    auto none = parse_animation_group(one_animation(0, 5, 0, [](CrsBuilder& c) {
        c.u64(0);
        group_tail(c);
    }));
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_TRUE(none->animations[0].frames.empty());
    EXPECT_EQ(none->animations[0].bones, 5u);
    EXPECT_EQ(error_of(parse_animation_group(one_animation(2, 3, 5, {}))),
              "format error: animation run: 5 samples != 2 frames x 3 bones");
    // The sign has to be checked before the product: -1 frames of 0 bones gives 0 samples, which
    // would match.
    for (auto [f, b, s] : {std::array{-1, 0, 0}, std::array{0, -1, 0}, std::array{0, 0, -1}}) {
        EXPECT_EQ(error_of(parse_animation_group(one_animation(f, b, s, {}))), "format error: negative count -1");
    }
}

// Counts that ask for more than the bytes hold fail before anything is made
// for them, and where reading would have failed.
TEST(AnimationGroupReader, CountsAreHeldAgainstTheBytes) {
    // 40 + 4 for the animation count + 49 for the head + 20 for the five words from frames to
    // samples = 113, the first sample's position.
    const std::size_t samples_at = kAnimationBody + 4 + kHeadBytes + 20;
    struct Case {
        const char* name;
        std::int32_t frames, bones, samples;
        std::string error;
    };
    // The first two products still fit in 32 bits (46341 x 46340 = 2147441940), so they pass the
    // product check and fail at the first sample word. With no bones there are no samples to run
    // out of, so the frame count is held against the resource size: 113 + 3 stray bytes + 8
    // closing bytes = 124.
    const Case cases[] = {
        {"square", 46341, 46340, 46341 * 46340, fmt::format("truncated: wanted 4 bytes at {:#x}", samples_at)},
        {"one frame", 1, INT_MAX, INT_MAX, fmt::format("truncated: wanted 4 bytes at {:#x}", samples_at)},
        {"frames of no bones", INT_MAX, 0, 0,
         fmt::format("format error: animation run: 2147483647 frames without bones exceed the {} bytes of the resource",
                     samples_at + 3 + 8)},
    };
    for (const auto& c : cases) {
        // Three bytes after the counts: not even one word of samples.
        EXPECT_EQ(error_of(parse_animation_group(
                      one_animation(c.frames, c.bones, c.samples, [](CrsBuilder& d) { d.u8(1).u8(2).u8(3); }))),
                  c.error)
            << c.name;
    }
    // Two samples present, a third cut after two of its words.
    auto cut = one_animation(3, 1, 3, [](CrsBuilder& c) {
        // Sixteen words are two samples of seven plus two more, 64 bytes, so the next read fails
        // there. The closing bytes behind the block do not count as samples.
        for (int i = 0; i < 16; ++i) c.f32(0);
    });
    EXPECT_EQ(error_of(parse_animation_group(cut)), fmt::format("truncated: wanted 4 bytes at {:#x}", samples_at + 64));

    // Frames of no bones are few in real data; all of a group's together may
    // not outnumber the resource's bytes.
    auto frames_without_bones = [](std::int32_t frames) {
        // With one-letter names each animation takes 75 bytes and the resource 214. Twice 40
        // frames fits; at 150 the first animation passes alone, but the second brings the total to
        // 300, so the error names b.
        return make_resource("AnimationGroup", 0, [=](CrsBuilder& c) {
            c.i32(2);
            for (const char* name : {"a", "b"}) {
                animation_head(c, name);
                c.i32(frames).f32(0).f32(0).i32(0).i32(0).u64(0);
            }
            group_tail(c);
        });
    };
    auto fine = parse_animation_group(frames_without_bones(40));
    ASSERT_TRUE(fine) << fine.error().to_string();
    EXPECT_EQ(fine->animations[1].frames.size(), 40u);
    const auto many = frames_without_bones(150);
    EXPECT_EQ(error_of(parse_animation_group(many)),
              fmt::format("format error: animation b: 150 frames without bones exceed the {} bytes of the resource",
                          many.size()));
}

TEST(AnimationGroupReader, MarkerFrame) {
    struct Case {
        std::int32_t start, end, marker;
        std::uint32_t frames, want;
    };
    // The result is (marker - start) / (end - start) x frames, cut to a whole number and held
    // between 0 and frames - 1. The first row gives 5 / 10 x 30 = 15.
    const Case cases[] = {
        {10, 20, 15, 30, 15},
        {10, 20, 40, 30, 29},  // past the end: the last frame
        {10, 20, 5, 30, 0},    // before the start: saturates at 0
        {10, 20, 0, 30, 0},    // no marker
        {10, 10, 15, 30, 0},   // empty range
        {0, 3, 1, 10, 3},      // 10 × (1 / 3) = 3.33...
        {0, 3, 2, 10, 6},
        {10, 20, 15, 0, 0},
        // The differences wrap in 32 bits: the range to -1, the marker's
        // distance to a large positive or negative value.
        {INT_MIN, INT_MAX, 5, 30, 29},
        {INT_MIN, INT_MAX, -5, 30, 0},
        {INT_MAX, INT_MIN, -5, 30, 29},
        {0, 1, INT_MAX, 4, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(animation_marker_frame(c.start, c.end, c.marker, c.frames), c.want)
            << c.start << " " << c.end << " " << c.marker << " " << c.frames;
    }
    // The parser fills marker_frame itself from the head's range 10 to 20 and marker 15, here over
    // 30 frames.
    auto g = parse_animation_group(one_animation(30, 0, 0, [](CrsBuilder& c) {
        c.u64(0);
        group_tail(c);
    }));
    ASSERT_TRUE(g) << g.error().to_string();
    EXPECT_EQ(g->animations[0].marker_frame, 15u);
}

// The expected type is the caller's argument, so the message names GraphicsMesh although the block
// reader passed in is the one for animation groups.
TEST(AnimationGroupReader, TypeIsNamed) {
    const auto bytes = testkit::make_animation_group(testkit::sample_animation_group(1, 1, 1));
    auto loaded = crs_read_file(bytes, [](CrsReader& r) {
        return load_animation_group_resource(r, "GraphicsMesh", crs_read_animation_group_block);
    });
    EXPECT_EQ(error_of(loaded), fmt::format("format error: expected GraphicsMesh, found type id {:#010x}",
                                            crs_type_id("AnimationGroup")));
}

}  // namespace
}  // namespace hm::formats
