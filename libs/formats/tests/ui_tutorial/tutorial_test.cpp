/*
 * Checks the tutorial part reader from both ends: parts built in memory are turned into bytes,
 * read back and compared, while hand-laid blocks probe the layout and the exact error texts. The
 * hand-laid inputs go through a shared helper that looks up the type id by name and writes the
 * given bodies as consecutive blocks. Expected offsets rest on a 0x1c byte header without
 * dependencies, then blocks that open with twelve bytes of marker, size and version.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_tutorial/tutorial.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "../loader_expect.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource_with_type_id;

// Shared by the four image samples. The fields differ from one another and the reference is
// present, so a base that is dropped or read in the wrong order breaks the comparison.
const TutorialImageBase kBase{2, -1, "Dialog\\Tutorial.rsc:image"};

// The order must match tutorial_part_names(), because the test below pairs the two lists by index.
// A new kind of part needs an entry at the same place in both.
std::vector<TutorialPart> sample_parts() {
    return {
        Tutorial{{"Tutorial\\One.rsc:step1", std::nullopt, "Tutorial\\One.rsc:step2"}, "Dialog\\Tutorial.rsc:resource", -1},
        TutorialStep{true, "Dialog\\StringTable.rsc:resource", "pre", "", {"Tutorial\\One.rsc:setup"}, {}, {std::nullopt}},
        TutorialSetupDialog{{"Toolbar:buttonBuild", "Game:map"}, {"DialogInstance:Options"}, "Toolbar:buttonHouse",
                            "Dialog\\Highlight.rsc:resource", 270, "Template\\House.rsc:resource", 0},
        TutorialSetupCamera{{10, 12, -1, 40}},
        TutorialSetupGameSpeed{5, true},
        TutorialSetupRestrictPlayer{{1, 2, 3, 4}, 90, "Template\\Farm.rsc:resource", ""},
        TutorialGoalButton{"Toolbar:buttonPause", true},
        TutorialGoalCount{9, 3, "Template\\House.rsc", false, "Dialog:textCount"},
        TutorialGoalDialog{"DialogInstance:TownHall", ""},
        TutorialGoalGameSpeed{10},
        TutorialImage{kBase, TutorialImagePlain{}},
        TutorialImage{kBase, TutorialImageHotKey{"Game\\Toolbar\\Roads.rsc:resource"}},
        TutorialImage{kBase, TutorialImageInputKey{0x141}},
        TutorialImage{kBase, TutorialImageToolbarIcon{"Game\\Toolbar\\Farm.rsc:resource"}},
    };
}

TEST(Tutorial, EveryObjectReadsBackIntoItsVariant) {
    const auto names = tutorial_part_names();
    const auto parts = sample_parts();
    ASSERT_EQ(names.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(testkit::tutorial_part_type_name(parts[i]), names[i]);
        testkit::ResourceOptions opts;
        // A dependency name lengthens the header, so the first block no longer starts at 0x1c and
        // the reader has to find it by reading the list.
        opts.dependencies = {"Dialog/Tutorial.rsc"};
        auto loaded = read_tutorial_file(testkit::make_tutorial_part(parts[i], opts));
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        EXPECT_EQ(loaded->record, parts[i]);
        EXPECT_EQ(loaded->dependencies, opts.dependencies);
    }
    // The other checks call crs_type_id for both writing and reading, so a changed hash would pass
    // them unnoticed. This fixed value catches it.
    EXPECT_EQ(crs_type_id("Tutorial"), 0x12E38B5Au);
}

// Each body becomes its own sibling block directly under the resource. With two bodies the first
// stands for the base block and the second for the derived part.
std::vector<std::uint8_t> with_blocks(std::string_view type, const std::vector<std::function<void(CrsBuilder&)>>& bodies) {
    return make_resource_with_type_id(crs_type_id(type), [&](CrsBuilder& b) {
        for (const auto& body : bodies) b.block(0, body);
    });
}

TEST(Tutorial, BaseBlocks) {
    // A plain image has no base block; an input-key image has one with the
    // three base fields and a body with one word.
    auto plain = parse_tutorial(with_blocks("TutorialImage", {[](CrsBuilder& b) { b.i32(1).i32(2).u8(0); }}));
    ASSERT_TRUE(plain) << plain.error().to_string();
    EXPECT_EQ(*plain, TutorialPart(TutorialImage{{1, 2, std::nullopt}, TutorialImagePlain{}}));
    auto input = parse_tutorial(with_blocks("TutorialImageInputKey", {[](CrsBuilder& b) { b.i32(3).i32(4).u8(0); },
                                                                      [](CrsBuilder& b) { b.u32(0x220); }}));
    ASSERT_TRUE(input) << input.error().to_string();
    EXPECT_EQ(*input, TutorialPart(TutorialImage{{3, 4, std::nullopt}, TutorialImageInputKey{0x220}}));

    // A goal's base block must be empty.
    const auto count_body = [](CrsBuilder& b) { b.u32(0).u32(1).str("x").u8(1).str(""); };
    // An empty function writes a block that holds its version word and nothing else, which is what
    // an accepted goal base looks like.
    EXPECT_TRUE(parse_tutorial(with_blocks("TutorialGoalCount", {{}, count_body})));
    EXPECT_EQ(parse_tutorial(with_blocks("TutorialGoalCount", {[](CrsBuilder& b) { b.u8(0); }, count_body})).error(),
              FormatError::format("block at 0x1c has 1 unread bytes"));

    // Without a base, a derived kind's body reads the base itself.
    const auto bytes = CrsBuilder().i32(5).i32(6).u8(0).str("Game\\Toolbar\\A.rsc").take();
    CrsReader r(bytes);
    auto derived = read_tutorial_part(r, crs_type_id("TutorialImageHotKey"), std::nullopt);
    ASSERT_TRUE(derived) << derived.error().to_string();
    EXPECT_EQ(*derived, TutorialPart(TutorialImage{{5, 6, std::nullopt}, TutorialImageHotKey{"Game\\Toolbar\\A.rsc"}}));
    // No block encloses these raw bytes, so nothing would report leftovers. The position has to be
    // compared by hand.
    EXPECT_EQ(r.position, bytes.size());
}

TEST(Tutorial, Failures) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatError error;
    };
    // An empty first block takes 8 + 4 + 4 = 16 bytes, so the second starts at 0x1c + 16 = 0x2c.
    // In the short flag case the speed word fills the first four body bytes, and the one-byte flag
    // is missed at 0x1c + 12 + 4.
    const Case cases[] = {
        {"unknown type id", make_resource_with_type_id(42, [](CrsBuilder& b) { b.block(0, {}); }),
         FormatError::format("not a tutorial part: 0x0000002a")},
        {"byte after the body", with_blocks("TutorialGoalGameSpeed", {{}, [](CrsBuilder& b) { b.u32(1).u8(0); }}),
         FormatError::format("block at 0x2c has 1 unread bytes")},
        {"goal without its base block", with_blocks("TutorialGoalGameSpeed", {[](CrsBuilder& b) { b.u32(1); }}),
         FormatError::format("block at 0x1c has 4 unread bytes")},
        {"negative string list", with_blocks("TutorialSetupDialog", {[](CrsBuilder& b) { b.i32(0).i32(-4); }}),
         FormatError::format("negative count -4")},
        {"short flag", with_blocks("TutorialSetupGameSpeed", {[](CrsBuilder& b) { b.u32(1); }}),
         FormatError::truncated(0x1c + 12 + 4, 1)},
        {"image base cut", with_blocks("TutorialImageToolbarIcon", {[](CrsBuilder& b) { b.i32(1).i32(2); },
                                                                    [](CrsBuilder& b) { b.str("x"); }}),
         FormatError::truncated(0x1c + 12 + 8, 1)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = parse_tutorial(k.bytes);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
}

TEST(Tutorial, Loader) {
    // The bytes are parsed directly as well, so the loader is held to the result of
    // parse_tutorial. That result is dereferenced and must therefore hold a value.
    const auto bytes = testkit::make_tutorial_part(TutorialPart{});
    expect_loader_reads(bytes, load_tutorial_resource, *parse_tutorial(bytes));
}

}  // namespace
}  // namespace hm::formats
