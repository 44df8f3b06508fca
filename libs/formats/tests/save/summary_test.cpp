/*
 * Checks the summary section by itself: one block with a marker, a size, a version and a
 * terminator around the name, the preview's width, height and pixels, a further word and the
 * entries. Most tests write a SaveSummary and parse it back, while the old version and the
 * malformed inputs are built by hand with CrsBuilder, since the writer gives version 3 only. Error
 * texts are compared in full, offsets included, so they also pin down the order in which the
 * parser reads and tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "../format_error_text.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

TEST(SaveSummary, EmptySummaryBytes) {
    // The size word counts the version (4), the name (5) and the four words after it (16), which
    // makes 25. Marker, size word and terminator are not counted, so the whole block takes 37
    // bytes.
    const std::vector<std::uint8_t> expected = {
        0xAA, 0xAA, 0xAA, 0xAA, 25, 0, 0, 0, 3, 0, 0, 0,   // marker, size, version
        0x01, 0x00, 0x00, 0x80, 0x00,                     // empty name
        0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,   // width, height, word 2, no entries
        0xBB, 0xBB, 0xBB, 0xBB};
    const auto bytes = save_write_summary(SaveSummary{});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, expected);
    auto back = save_parse_summary(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, SaveSummary{});
}

TEST(SaveSummary, FullSummaryReadsBackInItsTextForm) {
    for (bool wide : {false, true}) {
        SaveSummary s;
        s.name = "Nørreby";
        s.preview_width = 2;
        s.preview_height = 3;
        // 2 x 3 pixels of 4 bytes each; the writer refuses another length.
        s.preview.assign(24, 7);
        s.summary_word = 9;
        s.entries = {{"Rivers", "WinData\\Rivers.pkm", {1, 2, 3}}, {"Rule hook: rain", "Hooks/rain.wasm", {4, 0, 0}}};
        s.wide_text = wide;
        const auto bytes = save_write_summary(s);
        ASSERT_TRUE(bytes);
        // The name's length word tells the form.
        EXPECT_EQ((core::load_u32le(bytes->data() + 12) & 0x80000000u) == 0, wide);
        auto back = save_parse_summary(*bytes);
        ASSERT_TRUE(back) << err(back.error());
        EXPECT_EQ(*back, s);
        auto trailing = *bytes;
        // Parsing ends at the block's terminator, so bytes behind it are ignored.
        trailing.push_back(0x55);
        EXPECT_EQ(*save_parse_summary(trailing), s);
    }
}

TEST(SaveSummary, NegativeSizesGiveAnEmptyPreview) {
    SaveSummary s;
    // A negative size counts as no pixels, so the empty preview passes the writer's length test,
    // and both sizes come back unchanged.
    s.preview_width = -5;
    s.preview_height = 10;
    auto back = save_parse_summary(*save_write_summary(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->preview_width, -5);
    EXPECT_EQ(back->preview_height, 10);
    EXPECT_TRUE(back->preview.empty());
}

TEST(SaveSummary, OldVersionHasNoEntries) {
    CrsBuilder b;
    // A version 2 block ends after the preview, here 1 x 1 pixel in one 4-byte word.
    b.block(2, [](CrsBuilder& c) { c.str("Old").i32(1).i32(1).u32(0x11223344); });
    auto s = save_parse_summary(b.take());
    ASSERT_TRUE(s) << err(s.error());
    EXPECT_EQ(s->name, "Old");
    EXPECT_EQ(s->summary_word, 0u);
    EXPECT_TRUE(s->entries.empty());
    const auto again = *save_write_summary(*s);
    // The writer gives the current version whatever was read, so an old summary gains the further
    // word and an entry count of 0.
    EXPECT_EQ(core::load_u32le(again.data() + 8), 3u);
    EXPECT_EQ(core::load_u32le(again.data() + again.size() - 8), 0u);  // the entry count
}

TEST(SaveSummary, Errors) {
    auto body = [](std::function<void(CrsBuilder&)> fn) {
        CrsBuilder b;
        b.block(3, fn);
        return b.take();
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // "small size" has 3 bytes, too few for the version word. "no terminator" has no name either,
    // so the terminator must be tested before the content is read. In "short entry" the second of
    // three values is due at 0x32, where the terminator lies: reads stop at the block's end, not
    // at the buffer's.
    const Case cases[] = {
        {"short", {0xAA, 0xAA, 0xAA}, "truncated: wanted 4 bytes at 0x0"},
        {"marker", CrsBuilder().u32(1).u32(4).u32(3).u32(kBlockTerminator).take(),
         "format error: expected block marker at 0x0"},
        {"small size", CrsBuilder().u32(kBlockMarker).u32(3).u32(3).u32(kBlockTerminator).take(),
         "format error: block at 0x0 (size 3) overruns parent"},
        {"no terminator", CrsBuilder().u32(kBlockMarker).u32(4).u32(3).u32(0).take(),
         "format error: block at 0x0 lacks terminator"},
        {"negative count", body([](CrsBuilder& c) { c.str("a").i32(0).i32(0).u32(2).i32(-1); }),
         "format error: negative count -1"},
        {"unread", body([](CrsBuilder& c) { c.str("a").i32(0).i32(0).u32(2).i32(0).u8(0); }),
         "format error: block at 0x0 has 1 unread bytes"},
        // The preview's size is computed in 64 bits and tested before anything is copied.
        {"huge preview", body([](CrsBuilder& c) { c.str("a").i32(0x7FFFFFFF).i32(0x7FFFFFFF); }),
         fmt::format("truncated: wanted {} bytes at 0x1a", 4ull * 0x7FFFFFFFull * 0x7FFFFFFFull)},
        {"short entry", body([](CrsBuilder& c) { c.str("a").i32(0).i32(0).u32(2).i32(1).str("n").str("p").u32(1); }),
         "truncated: wanted 4 bytes at 0x32"},
    };
    for (const auto& c : cases) {
        auto s = save_parse_summary(c.bytes);
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(err(s.error()), c.error) << c.name;
    }
}

TEST(SaveSummary, WriterRefusesAPreviewOfTheWrongLength) {
    SaveSummary s;
    s.preview_width = 2;
    s.preview_height = 2;
    s.preview.assign(15, 0);
    auto bytes = save_write_summary(s);
    ASSERT_FALSE(bytes);
    // The file stores no length for the preview; a reader derives it from width and height. One
    // byte too few would shift each field after it.
    EXPECT_EQ(err(bytes.error()), "format error: preview holds 15 bytes, but 2 x 2 pixels take 16");
}

}  // namespace
}  // namespace hm::formats
