/*
 * Tests the readers for sprite captures and capture lists, which use a shorter outer frame than
 * the other resources: marker and size, then the resource at offset 8 with no version word
 * between. Valid objects go through the testkit builders and back. The failure test starts from
 * one valid list, damages a single word or byte at a time and compares the exact error, which
 * fixes the frame's rules for size, terminator, type and leftover bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_capture/capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// Covers both kinds of entry: named sprites, and unnamed clip markers that open and close around
// "coin". The second sheet is absent but still holds its place in the list.
SpriteCapture sample_capture() {
    SpriteCapture c;
    c.sheets = {"Dialog\\SpriteSheet.rsc:resource", std::nullopt};
    c.width = 128;
    c.height = 64;
    c.sprites = {{"frame", 0, 0, 128, 64, 0, 0xFFFFFFFF},
                 {"", 4, 4, 60, 60, kCaptureClipRect, 0},
                 {"coin", 8, 8, 24, 24, 1, 0x80FF8000},
                 {"", 0, 0, 0, 0, kCaptureClipEnd, 0}};
    return c;
}

TEST(SpriteCapture, ReadsBackAndCountsRotatedSprites) {
    // -0.0 is not rotated; 0.5, a NaN and -1 are.
    const std::vector<float> rotations{-0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), -1.0f};
    // The sample leaves the rotated count at its default; the reader derives it from the
    // rotations, one for each of the four sprites. Since -0.0 equals 0 and NaN is unequal to
    // everything, three of them count as rotated.
    SpriteCapture expected = sample_capture();
    expected.rotated_count = 3;
    for (std::uint32_t version : {0u, 5u}) {
        auto got = read_sprite_capture(testkit::make_sprite_capture(sample_capture(), rotations, version));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, expected);
    }
    EXPECT_EQ(read_sprite_capture(testkit::make_sprite_capture({})), SpriteCapture{});
}

TEST(CaptureList, ReadsBackWithAbsentEntries) {
    const CaptureList l{{"Dialog\\Capture.rsc:one", std::nullopt, "Dialog\\Capture.rsc:two"}};
    // The absent entry must stay between the two paths, since dropping it would move the later
    // one.
    EXPECT_EQ(read_capture_list(testkit::make_capture_list(l)), l);
    EXPECT_EQ(read_capture_list(testkit::make_capture_list({})), CaptureList{});
}

TEST(CaptureFrame, TheResourceStartsAtOffsetEight) {
    const auto bytes = testkit::make_capture_list({});
    EXPECT_EQ(core::load_u32le(bytes.data() + 8), kResourceMagic);
    // The size leaves out 12 bytes: the marker, the size word itself and the 4-byte terminator at
    // the end.
    EXPECT_EQ(core::load_u32le(bytes.data() + 4), bytes.size() - 12);
    // The framed form of the other resources is not this one: its version
    // word stands where the magic is expected.
    const auto framed = testkit::make_resource("ExternalList", 0, [](CrsBuilder& b) { b.i32(0); });
    EXPECT_EQ(read_capture_list(framed).error(), FormatError::format("missing resource magic"));
}

// Overwrites four bytes in place to damage one header word. memcpy works at any alignment, but at
// + 4 must not exceed the buffer, which is not enlarged.
void capture_put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(CaptureFrame, Failures) {
    // 48 bytes in all, counting the outer terminator of 4.
    const auto good = testkit::make_capture_list({});  // 8 + 16 + root block of 16 + 4
    const std::size_t root = 8 + 16;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatError error;
    };
    std::vector<Case> cases;
    cases.push_back({"three bytes", {0xAA, 0xAA, 0xAA}, FormatError::truncated(0, 4)});
    // The marker is complete, but one byte remains for the size word, so the error points at
    // offset 4.
    cases.push_back({"marker only", {0xAA, 0xAA, 0xAA, 0xAA, 1}, FormatError::truncated(4, 4)});
    {
        auto b = good;
        b[0] = 0;
        cases.push_back({"marker", b, FormatError::format("expected block marker at 0x0")});
    }
    {
        auto b = good;
        capture_put_u32(b, 4, 3);
        cases.push_back({"size 3", b, FormatError::format("block at 0x0 (size 3) overruns parent")});
    }
    {
        auto b = good;
        // The correct size is b.size() - 12 = 36. With 37 the terminator would end one byte past
        // the data.
        capture_put_u32(b, 4, static_cast<std::uint32_t>(b.size() - 11));
        cases.push_back({"size past the end", b,
                         FormatError::format(fmt::format("block at 0x0 (size {}) overruns parent", b.size() - 11))});
    }
    {
        auto b = good;
        // The final byte belongs to the outer block's terminator, so the root block inside is
        // still intact.
        b.back() = 0;
        cases.push_back({"terminator", b, FormatError::format("block at 0x0 lacks terminator")});
    }
    {
        auto b = good;
        b.push_back(0);
        cases.push_back({"trailing", b, FormatError::format("1 trailing bytes after resource")});
    }
    // The body is three bytes that form no block. The error is still about the type, which shows
    // that the type is checked before the root block is opened.
    cases.push_back({"other type", testkit::make_capture_resource(crs_type_id("SpriteCapture"), [](CrsBuilder& b) {
                         b.bytes(std::vector<std::uint8_t>(3, 0));  // not even read
                     }),
                     FormatError::unsupported("expected ExternalList")});
    {
        auto b = good;
        // Offset 20 is the last word of the 16-byte resource header that starts at 8, and it holds
        // the dependency count.
        capture_put_u32(b, 20, static_cast<std::uint32_t>(-1));
        cases.push_back({"negative dependency count", b, FormatError::format("negative count -1")});
    }
    // The list is a count of 0 and takes 4 of the 8 body bytes, so the rest is reported against
    // the root block at 24, or 0x18.
    cases.push_back({"body stops four bytes early",
                     testkit::make_capture_resource(crs_type_id("ExternalList"), [](CrsBuilder& b) {
                         b.block(0, [](CrsBuilder& x) { x.i32(0).u32(0); });
                     }),
                     FormatError::format(fmt::format("block at {:#x} has 4 unread bytes", root))});
    // Here the root block itself is used up exactly; the two extra bytes lie in the outer block,
    // so the error names offset 0x0.
    cases.push_back({"content left after the root block",
                     testkit::make_capture_resource(crs_type_id("ExternalList"), [](CrsBuilder& b) {
                         b.block(0, [](CrsBuilder& x) { x.i32(0); }).u8(0).u8(0);
                     }),
                     FormatError::format("block at 0x0 has 2 unread bytes")});
    // The first entry is a presence byte of 0 and reads as absent. The second would begin 5 bytes
    // into the body, after the 4-byte count and that byte, and fails there asking for 1 byte.
    cases.push_back({"count beyond the data",
                     testkit::make_capture_resource(crs_type_id("ExternalList"), [](CrsBuilder& b) {
                         b.block(0, [](CrsBuilder& x) { x.i32(0x7FFFFFFF).u8(0); });
                     }),
                     FormatError::truncated(root + 12 + 5, 1)});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = read_capture_list(k.bytes);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
    // An intact capture list is still refused by the sprite capture reader, as unsupported rather
    // than malformed.
    EXPECT_EQ(read_sprite_capture(good).error(), FormatError::unsupported("expected SpriteCapture"));
    EXPECT_EQ(read_sprite_capture(good).error().to_string(), "unsupported: expected SpriteCapture");
}

}  // namespace
}  // namespace hm::formats
