/*
 * Round-trips fonts, sprite sheets and cursors through the testkit builders and their parsers,
 * then feeds the parsers bodies laid out by hand. Builders write a value to bytes, the parser
 * reads it back, and whole objects are compared. The failure cases compare complete error values,
 * including the byte offset at which reading stopped, so they also fix the order in which fields
 * are read. Lookups by code point and by sprite name run on the same objects.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_assets/font.hpp"
#include "hm/formats/ui_assets/sprite_sheet.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// Shared by the round-trip, lookup, failure and typed-reader tests. Its values are chosen so that
// absent references, negative numbers and a word with all bits set must survive the trip; changing
// the map or the glyph count also changes what the lookup test expects.
Font sample_font() {
    Font f;
    f.name = "FontSmall";
    f.line_height = 16;
    f.value_2 = 2;
    f.value_3 = 0xFFFFFFFF;
    f.reference_1 = std::nullopt;
    f.glyph_sheet = "Font\\FontSmallSheet.rsc:resource";
    f.reference_3 = "Font\\X.rsc:y";
    // 'A' (65) is glyph 1, 'B' has no glyph (0xFFFF), 'C' a negative value,
    // 'D' one past the glyphs; glyph 2 is mapped by nothing.
    f.char_map.assign(69, 0xFFFF);
    // The map has 69 entries, so code 68 ('D') is the last one inside it and 'E' falls just
    // outside.
    f.char_map[32] = 0;
    f.char_map[65] = 1;
    f.char_map[67] = -1;
    f.char_map[68] = 3;
    f.glyphs = {{0, 1, 4, 0}, {1, -1, 9, -3}, {0, 0, 7, 2}};
    f.descent = 4;
    f.metric_2 = -2;
    f.metric_3 = 99;
    return f;
}

// Version 2 is the lowest accepted, and there is no upper limit: even 0xFFFFFFFF is read with the
// same layout.
TEST(Font, ReadsBackAtVersionTwoAndAbove) {
    for (std::uint32_t version : {2u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        auto got = parse_font(testkit::make_font(sample_font(), version), "Font");
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, sample_font());
    }
    // Everything but the name keeps its default, which covers empty lists and absent references.
    Font empty;
    empty.name = "Empty";
    auto got = parse_font(testkit::make_font(empty), "Font");
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, empty);
}

// Both steps of the lookup have to be bounded. 'E' and the euro sign lie beyond the map, while 'D'
// is inside it but maps to 3 when the glyphs are 0 to 2. Code 0 is inside the map and holds
// 0xFFFF, so it has no glyph either.
TEST(Font, GlyphOfACodePoint) {
    const Font f = sample_font();
    const std::pair<char32_t, std::optional<std::uint32_t>> cases[] = {
        {U' ', 0u}, {U'A', 1u}, {U'B', std::nullopt}, {U'C', std::nullopt}, {U'D', std::nullopt},
        {U'E', std::nullopt}, {U'\u20AC', std::nullopt}, {0, std::nullopt},
    };
    for (const auto& [cp, glyph] : cases) {
        EXPECT_EQ(font_glyph_index(f, cp), glyph) << static_cast<std::uint32_t>(cp);
    }
}

TEST(Font, Failures) {
    // Offset of the first body byte, 40: a 12-byte outer block header (marker, size, version), a
    // 16-byte resource header without dependencies, and the root block's own 12-byte header.
    const auto body_at = 12 + 16 + 12;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatError error;
    };
    std::vector<Case> cases;
    cases.push_back({"version 1", testkit::make_font(sample_font(), 1),
                     FormatError::unsupported("Font block version < 2")});
    cases.push_back({"version 0", testkit::make_font(sample_font(), 0),
                     FormatError::unsupported("Font block version < 2")});
    cases.push_back({"dialog type", testkit::make_dialog({}),
                     FormatError::format("expected Font, found type id 0x4fcc106b")});
    // A dropped text whose length runs past the block.
    cases.push_back({"dropped text too long", make_resource("Font", 2, [](CrsBuilder& b) {
                         b.str("F").i32(1).i32(static_cast<std::int32_t>(0x80000010u)).u32(0);
                     }),
                     FormatError::truncated(body_at + 6 + 4 + 4, 16)});
    // Fills in the fields before the map so that the count is the first thing wrong. A negative
    // count is an error in itself and is not treated as an empty list.
    cases.push_back({"negative map count", make_resource("Font", 2, [](CrsBuilder& b) {
                         b.str("F").i32(1).str("").u32(0).u32(0).str("").str("").no_ref().no_ref().no_ref().i32(-1);
                     }),
                     FormatError::format("negative count -1")});
    {
        // Two glyphs announced, one and a half present: the list stops at the
        // first word that does not fit.
        const std::size_t map_at = body_at + 6 + 4 + 5 + 8 + 5 + 5 + 3;
        // After the map count and the glyph count, 4 bytes each, come one full glyph of 16 bytes
        // and two words of the next, 8 bytes. The read that fails is therefore at map_at + 32 and
        // wants 4 bytes.
        cases.push_back({"glyph list cut", make_resource("Font", 2, [](CrsBuilder& b) {
                             b.str("F").i32(1).str("").u32(0).u32(0).str("").str("").no_ref().no_ref().no_ref();
                             b.i32(0).i32(2).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6);
                         }),
                         FormatError::truncated(map_at + 4 + 4 + 16 + 8, 4)});
    }
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = parse_font(k.bytes, "Font");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
    // Pins the printed form too, in which the kind of error precedes the message.
    EXPECT_EQ(parse_font(testkit::make_font(sample_font(), 1), "Font").error().to_string(),
              "unsupported: Font block version < 2");
}

TEST(SpriteSheet, ReadsBackAndFindsTheFirstOfTwoNames) {
    SpriteSheet s;
    s.text_1 = "Dialog";
    s.text_2 = "";
    s.width = 1024;
    s.height = 512;
    s.flag = true;
    // Two sprites share the name "button" but differ in their rectangles, so a lookup that
    // returned the second would be noticed.
    s.sprites = {{"button", "b", 1, 2, 64, 32, 5, 0.0f, 0.0f, 0.0625f, 0.0625f},
                 {"button", "", 0, 0, 10, 10, 0, 0.5f, 0.5f, 1.0f, 1.0f},
                 {"glyph", "", 0, 0, -1, 0x7FFFFFFF, 0, -0.0f, 1.5f, 2.0f, 3.0f}};
    s.material = "Dialog\\SpriteSheetMaterial.rsc:resource";
    // Unlike the font, the sheet has no minimum version: 0 and 7 read alike.
    for (std::uint32_t version : {0u, 7u}) {
        auto got = parse_sprite_sheet(testkit::make_sprite_sheet(s, version));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, s);
        const Sprite* first = find_sprite(*got, "button");
        ASSERT_NE(first, nullptr);
        // Compares addresses, not contents. The returned pointer refers into the sheet's own
        // vector, so it is usable only while that sheet lives and its sprites are not reallocated.
        EXPECT_EQ(first, &got->sprites[0]);
        // Names are matched with case, and a miss gives a null pointer.
        EXPECT_EQ(find_sprite(*got, "Button"), nullptr);
    }
}

TEST(SpriteSheet, HandLaidBodies) {
    // A flag byte of 2 is true; no sprites is valid.
    auto sheet = parse_sprite_sheet(make_resource("SpriteSheet", 0, [](CrsBuilder& b) {
        // Two empty texts, width, height, the flag byte, the sprite count and a presence byte of 0
        // for the material.
        b.i32(0).i32(0).u32(8).u32(4).u8(2).i32(0).u8(0);
    }));
    ASSERT_TRUE(sheet) << sheet.error().to_string();
    EXPECT_TRUE(sheet->flag);
    EXPECT_TRUE(sheet->sprites.empty());
    EXPECT_FALSE(sheet->material);

    // Without a sheet the hot spot follows the presence byte directly.
    auto cursor = parse_cursor(make_resource("Cursor", 0, [](CrsBuilder& b) { b.u8(0).i32(-3).i32(17); }));
    ASSERT_TRUE(cursor) << cursor.error().to_string();
    EXPECT_EQ(*cursor, (Cursor{std::nullopt, -3, 17}));
    const Cursor c{"Cursor\\Arrow.rsc:sheet", 1, 2};
    EXPECT_EQ(parse_cursor(testkit::make_cursor(c, 3)), c);

    const std::size_t body_at = 12 + 16 + 12;
    struct Case {
        const char* name;
        FormatResult<SpriteSheet> got;
        FormatError error;
    };
    // The parsers run while this table is built; the loop below merely compares the stored
    // results.
    const Case cases[] = {
        {"negative count", parse_sprite_sheet(make_resource("SpriteSheet", 0, [](CrsBuilder& b) {
             b.i32(0).i32(0).u32(8).u32(4).u8(0).i32(-1);
         })),
         FormatError::format("negative count -1")},
        {"sprite cut in its rectangle", parse_sprite_sheet(make_resource("SpriteSheet", 0, [](CrsBuilder& b) {
             b.i32(0).i32(0).u32(8).u32(4).u8(0).i32(1).i32(0).i32(0);
             // A sprite has nine words after its two texts, five integers and four floats. Eight
             // are present, so the ninth is missing at 17 + 4 + 8 + 32 bytes into the body, where
             // 17 covers the fields before the count.
             for (int i = 0; i < 8; ++i) b.u32(0);
         })),
         FormatError::truncated(body_at + 17 + 4 + 8 + 32, 4)},
        {"cursor type", parse_sprite_sheet(testkit::make_cursor(c)),
         FormatError::format(fmt::format("expected SpriteSheet, found type id {:#010x}", crs_type_id("Cursor")))},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.got);
        EXPECT_EQ(k.got.error(), k.error) << k.got.error().to_string();
    }
    EXPECT_EQ(parse_cursor(testkit::make_sprite_sheet({})).error(),
              FormatError::format(fmt::format("expected Cursor, found type id {:#010x}", crs_type_id("SpriteSheet"))));
}

// Reads a resource in separate steps: the header fields first, then the root block with the type
// the caller expects. The same Font bytes serve both passes, so asking for "Dialog" must fail on
// the type id alone.
TEST(Font, TypedRootReader) {
    const auto bytes = testkit::make_font(sample_font());
    for (const std::string_view type : {"Font", "Dialog"}) {
        CrsReader r = testkit::resource_reader(bytes);
        auto header = crs_read_header_fields(r);
        ASSERT_TRUE(header);
        auto root = read_font_root(type, r, *header);
        if (type == "Font") {
            EXPECT_EQ(root, sample_font());
            // Reading must end exactly at the reader's limit, with no body bytes left behind.
            EXPECT_EQ(r.position, r.limit);
        } else {
            EXPECT_EQ(root.error().message, fmt::format("expected Dialog, found type id {:#010x}", crs_type_id("Font")));
        }
    }
}

}  // namespace
}  // namespace hm::formats
