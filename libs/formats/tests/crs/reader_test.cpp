/*
 * Exercises the reader from single values up to nested blocks. Its state is a position and a limit
 * over a borrowed buffer, plus a flag for the string form last seen. Values are bounded by the
 * limit and not by the buffer's end, and a block narrows the limit for its body and puts it back
 * afterwards. The tests pin down the error texts and also what the reader's state is after a
 * failure, since later reads go on from there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hm/formats/crs/reader.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "../format_error_text.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

TEST(CrsReader, PrimitivesReadLittleEndianAndStopAtTheLimit) {
    auto bytes = CrsBuilder().u8(0).u8(7).u32(0x11223344).u64(0x0102030405060708ull).i32(-1).take();
    CrsReader r(bytes);
    EXPECT_EQ(*crs_read_bool(r), false);
    EXPECT_EQ(*crs_read_bool(r), true);
    EXPECT_EQ(*crs_read_word(r), 0x11223344u);
    EXPECT_EQ(*crs_read_u64(r), 0x0102030405060708ull);
    // The sign is checked after the word has been read, so a rejected count still moves the
    // position by 4.
    auto c = crs_read_count(r);
    ASSERT_FALSE(c);
    EXPECT_EQ(err(c.error()), "format error: negative count -1");
    EXPECT_EQ(r.position, r.limit);  // the word stays consumed
    auto t = crs_read_u8(r);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), FormatError::truncated(r.limit, 1));
}

TEST(CrsReader, Vec3ConsumesTheWordsBeforeAMissingOne) {
    // Two of three floats are present. The failed read doesn't return to the start: the position
    // stays at 8, where the third float is missing.
    auto bytes = CrsBuilder().f32(1).f32(2).take();
    CrsReader r(bytes);
    auto v = crs_read_vec3(r);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), FormatError::truncated(8, 4));
    EXPECT_EQ(r.position, 8u);
}

TEST(CrsReader, BytesAreAViewIntoTheBuffer) {
    auto bytes = CrsBuilder().u32(5).u32(6).take();
    CrsReader r(bytes);
    auto v = crs_read_bytes(r, 8);
    ASSERT_TRUE(v);
    // Equal pointers prove that nothing was copied, so the view is valid no longer than the buffer
    // it came from.
    EXPECT_EQ(v->data(), bytes.data());
    EXPECT_EQ(crs_read_bytes(r, 1).error(), FormatError::truncated(8, 1));
}

// When error is null the read must succeed and text and end are compared. Otherwise the message is
// compared, and text and end are ignored. The wide flag is checked in both cases.
struct StringCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string text;   // expected text, when ok
    bool wide;          // expected wide flag afterwards
    std::uint64_t end;  // expected position afterwards (ok) or error text
    const char* error;
};

TEST(CrsReader, Strings) {
    // The top bit of the length word selects 8-bit text, and the other 31 bits count units. A NUL
    // ends the text but not the reading: in "8-bit cut at NUL" the result is "ab", yet all 5 bytes
    // are consumed and the position is 9. Bytes that aren't valid UTF-8 are taken as Latin-1, so
    // E9 becomes C3 A9. A lone surrogate becomes U+FFFD. The huge case doubles 0x7FFFFFFF units to
    // 4294967294 bytes, which must not turn negative.
    const std::vector<StringCase> cases = {
        {"8-bit empty", {0x00, 0x00, 0x00, 0x80}, "", false, 4, nullptr},
        {"8-bit cut at NUL", {0x05, 0x00, 0x00, 0x80, 'a', 'b', 0, 'c', 'd'}, "ab", false, 9, nullptr},
        {"8-bit latin1", {0x02, 0x00, 0x00, 0x80, 0x41, 0xE9}, "A\xC3\xA9", false, 6, nullptr},
        {"8-bit utf8", {0x03, 0x00, 0x00, 0x80, 0x41, 0xC3, 0xA9}, "A\xC3\xA9", false, 7, nullptr},
        {"16-bit empty", {0, 0, 0, 0}, "", true, 4, nullptr},
        {"16-bit lone high", {3, 0, 0, 0, 'A', 0, 0x00, 0xD8, 'B', 0}, "A\xEF\xBF\xBD" "B", true, 10, nullptr},
        {"16-bit pair", {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80", true, 8, nullptr},
        {"16-bit cut at 0", {3, 0, 0, 0, 'x', 0, 0, 0, 'y', 0}, "x", true, 10, nullptr},
        {"no length", {1, 2}, "", false, 0, "truncated: wanted 4 bytes at 0x0"},
        {"8-bit short", {0x05, 0x00, 0x00, 0x80, 'a'}, "", false, 0, "truncated: wanted 5 bytes at 0x4"},
        {"16-bit short sets wide", {2, 0, 0, 0, 'a', 0}, "", true, 0, "truncated: wanted 4 bytes at 0x4"},
        {"16-bit huge", {0xFF, 0xFF, 0xFF, 0x7F}, "", true, 0, "truncated: wanted 4294967294 bytes at 0x4"},
    };
    for (const auto& c : cases) {
        CrsReader r(c.bytes);
        auto s = crs_read_string(r);
        // Checked before the outcome because the flag is set once the length word is known, even
        // when the text itself is cut short.
        EXPECT_EQ(r.wide, c.wide) << c.name;
        if (c.error) {
            ASSERT_FALSE(s) << c.name;
            EXPECT_EQ(err(s.error()), c.error) << c.name;
        } else {
            ASSERT_TRUE(s) << c.name << ": " << err(s.error());
            EXPECT_EQ(*s, c.text) << c.name;
            EXPECT_EQ(r.position, c.end) << c.name;
        }
    }
}

TEST(CrsReader, SetLimitBounds) {
    auto bytes = CrsBuilder().u32(1).u32(2).u32(3).take();
    CrsReader r(bytes);
    r.position = 4;
    // The call returns the previous limit, so a caller can restore it later. Both ends of the
    // permitted range are valid: the current limit and the position itself.
    EXPECT_EQ(*crs_set_limit(r, 12), 12u);  // the current limit
    EXPECT_EQ(*crs_set_limit(r, 4), 12u);   // exactly the position
    EXPECT_EQ(r.limit, 4u);
    // The limit is now 4, so 5 is refused although the buffer has 12 bytes. A limit can be
    // narrowed through this call but not widened; the test widens it below by assigning the field.
    auto e = crs_set_limit(r, 5);
    ASSERT_FALSE(e);
    EXPECT_EQ(err(e.error()), "format error: limit 0x5 outside 0x4..0x4");
    r.limit = 8;
    r.position = 6;
    // Here 5 lies below the position 6, which would leave the reader beyond its own limit.
    EXPECT_EQ(err(crs_set_limit(r, 5).error()), "format error: limit 0x5 outside 0x6..0x8");
}

FormatResult<std::uint32_t> read_one_word(CrsReader& r, std::uint32_t) { return crs_read_u32(r); }

struct BlockCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;  // nullptr: reads one word 42
};

TEST(CrsReader, BlockFrameChecks) {
    // The layout is marker at 0, size at 4, version at 8, word at 12 and terminator at 16, 20
    // bytes in all. The size word holds 8, for the version and the one word.
    auto good = CrsBuilder().block(3, [](CrsBuilder& b) { b.u32(42); }).take();
    auto patched = [&](std::size_t at, std::uint32_t v) {
        auto b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + n); };
    // The frame itself is correct, but the body holds 6 bytes and the callback reads 4. Leftover
    // bytes are an error, so a body must consume its block exactly.
    auto two_unread = CrsBuilder().block(0, [](CrsBuilder& b) { b.u32(42).u16(0); }).take();
    const std::vector<BlockCase> cases = {
        {"good", good, nullptr},
        {"no marker", cut(2), "truncated: wanted 4 bytes at 0x0"},
        {"bad marker", patched(0, 0xAAAAAAAB), "format error: expected block marker at 0x0"},
        {"no size", cut(6), "truncated: wanted 4 bytes at 0x4"},
        {"no version", cut(10), "truncated: wanted 4 bytes at 0x8"},
        {"size 3", patched(4, 3), "format error: block at 0x0 (size 3) overruns parent"},
        {"overrun", patched(4, 12), "format error: block at 0x0 (size 12) overruns parent"},
        {"no terminator", patched(16, 0xBBBBBBBA), "format error: block at 0x0 lacks terminator"},
        {"unread", two_unread, "format error: block at 0x0 has 2 unread bytes"},
    };
    for (const auto& c : cases) {
        CrsReader r(c.bytes);
        auto v = crs_read_block(r, read_one_word);
        if (c.error) {
            ASSERT_FALSE(v) << c.name;
            EXPECT_EQ(err(v.error()), c.error) << c.name;
        } else {
            ASSERT_TRUE(v) << c.name << ": " << err(v.error());
            EXPECT_EQ(*v, 42u);
            // The position has passed the terminator, and the limit is back at the value it had
            // before the block.
            EXPECT_EQ(r.position, c.bytes.size());
            EXPECT_EQ(r.limit, c.bytes.size());
        }
    }
}

TEST(CrsReader, EmptyBlockIsValidAndVersionReachesTheBody) {
    auto bytes = CrsBuilder().block(77, nullptr).take();
    ASSERT_EQ(bytes.size(), 16u);
    CrsReader r(bytes);
    std::uint32_t seen = 0;
    // The body is called even for a block without content, since the version is still of use to
    // it.
    auto v = crs_read_block(r, [&](CrsReader&, std::uint32_t version) -> FormatResult<int> {
        seen = version;
        return 1;
    });
    ASSERT_TRUE(v);
    EXPECT_EQ(seen, 77u);
}

TEST(CrsReader, ReadPastChildTerminatorIsTruncatedEvenWithBytesAfter) {
    // The child's body is the 2 bytes at 12 and 13. A word read there must fail, or it would take
    // the terminator and the words behind it for data.
    auto bytes = CrsBuilder().block(0, [](CrsBuilder& b) { b.u16(1); }).u32(99).u32(99).take();
    CrsReader r(bytes);
    auto v = crs_read_block(r, read_one_word);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), FormatError::truncated(12, 4));
    EXPECT_EQ(r.limit, bytes.size());  // restored after the failure
}

TEST(CrsReader, ChildOverrunningItsParentAndDeepTruncation) {
    // Inner block claims more than the outer block holds.
    CrsBuilder b;
    auto outer = b.begin_block(0);
    // The inner block starts at 12 and claims 40 bytes. Its frame would need 52 bytes, while the
    // outer body has 16.
    b.u32(kBlockMarker).u32(40).u32(0).u32(0);
    b.end_block(outer);
    auto bytes = b.take();
    CrsReader r(bytes);
    auto nested = [](CrsReader& c, std::uint32_t) { return crs_read_block(c, read_one_word); };
    auto v = crs_read_block(r, nested);
    ASSERT_FALSE(v);
    EXPECT_EQ(err(v.error()), "format error: block at 0xc (size 40) overruns parent");

    // A short read two blocks deep passes up unchanged.
    auto deep = CrsBuilder().block(0, [](CrsBuilder& o) { o.block(0, [](CrsBuilder& i) { i.u16(5); }); }).take();
    CrsReader d(deep);
    auto e = crs_read_block(d, nested);
    ASSERT_FALSE(e);
    // Two frame heads of 12 bytes put the inner body at 24, or 0x18, where 2 of the 4 wanted bytes
    // exist.
    EXPECT_EQ(err(e.error()), "truncated: wanted 4 bytes at 0x18");
}

TEST(CrsReader, SkipBlockStepsOverAnyBody) {
    auto bytes = CrsBuilder().block(0, [](CrsBuilder& b) { b.u32(1).u32(2); }).u32(7).take();
    CrsReader r(bytes);
    ASSERT_TRUE(crs_skip_block(r));
    EXPECT_EQ(*crs_read_u32(r), 7u);
    auto bad = bytes;
    // The block takes 24 bytes, with its terminator at 20. Skipping ignores the body but still
    // checks the frame.
    bad[20] = 0;  // terminator
    CrsReader s(bad);
    EXPECT_EQ(err(crs_skip_block(s).error()), "format error: block at 0x0 lacks terminator");
}

}  // namespace
}  // namespace hm::formats
