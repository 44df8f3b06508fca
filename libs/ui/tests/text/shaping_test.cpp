// Text shaping: glyph placement, fallbacks, line breaks, wrapping and
// alignment, and wrapping against the word-by-word reshaping it replaces.
#include "hm/ui/text/shaping.hpp"

#include <gtest/gtest.h>

#include "hm/core/text.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/text/value_text.hpp"

namespace hm::ui {
namespace {

using formats::Font;
using formats::FontGlyph;

// A font of the given glyphs, each mapped from the characters given, with a
// glyph sheet of sprites of the given heights.
struct FontSetup {
    std::size_t map_size = 128;
    std::vector<std::pair<char32_t, FontGlyph>> glyphs;
    std::vector<std::int32_t> heights;  // per glyph; empty: no sheet
    std::int32_t line_height = 12;
    std::int32_t descent = 2;
};

struct Shaper {
    UiResources res;
    std::size_t font = 0;

    explicit Shaper(const FontSetup& setup) : res(new_ui_resources(nullptr)) {
        Font f;
        f.name = "Setup";
        f.line_height = setup.line_height;
        f.descent = setup.descent;
        f.char_map.assign(setup.map_size, 0xFFFF);
        for (std::size_t i = 0; i < setup.glyphs.size(); ++i) {
            // A character beyond a short map is not in the font.
            if (setup.glyphs[i].first < f.char_map.size())
                f.char_map[setup.glyphs[i].first] = static_cast<std::int32_t>(i);
            f.glyphs.push_back(setup.glyphs[i].second);
        }
        FontEntry entry;
        if (!setup.heights.empty()) {
            SheetEntry sheet;
            for (const std::int32_t h : setup.heights) {
                formats::Sprite sprite;
                sprite.height = h;
                sheet.sheet.sprites.push_back(sprite);
            }
            res.sheets.push_back(std::move(sheet));
            entry.sheet = 0;
        }
        entry.baseline = f.line_height - f.descent;
        entry.font = std::move(f);
        res.fonts.push_back(std::move(entry));
    }
    TextLayout shape(std::string_view text, bool wrap = false, std::int32_t wrap_width = 0, std::int32_t align = 0) {
        return shape_text(res, font, text, wrap, wrap_width, align);
    }
};

// The standard test font: every printable ASCII character 6 wide.
Shaper standard_shaper() {
    FontSetup setup;
    const Font f = testkit::test_font();
    for (char32_t c = 32; c < 127; ++c) setup.glyphs.emplace_back(c, f.glyphs[c - 32]);
    setup.heights.assign(setup.glyphs.size(), 10);
    return Shaper(setup);
}

std::vector<std::int32_t> xs(const TextLayout& t) {
    std::vector<std::int32_t> out;
    for (const auto& g : t.glyphs) out.push_back(g.x);
    return out;
}

TEST(ShapeText, OneGlyphCountsItsSpaceAfterInTheWidth) {
    Shaper s(FontSetup{.glyphs = {{'a', FontGlyph{1, 2, 5, 0}}}, .heights = {10}});
    const TextLayout t = s.shape("a");
    ASSERT_EQ(t.glyphs.size(), 1u);
    EXPECT_EQ(t.glyphs[0].x, 1);
    EXPECT_EQ(t.width, 8);
    EXPECT_EQ(t.height, 12);
    // The space after is held back until the next glyph: 1 + 5 + 2 + 1.
    EXPECT_EQ(xs(s.shape("aa")), (std::vector<std::int32_t>{1, 9}));
}

TEST(ShapeText, GlyphsStandOnTheBaseline) {
    // Baseline 10: a 6-high glyph with offset 0 has its top at 4; offset 2
    // lifts it to 2; a descender (offset -3) goes down to 7. Line two adds 12.
    Shaper s(
        FontSetup{.glyphs = {{'a', FontGlyph{0, 0, 5, 0}}, {'b', FontGlyph{0, 0, 5, 2}}, {'g', FontGlyph{0, 0, 5, -3}}},
                 .heights = {6, 6, 6}});
    const TextLayout t = s.shape("abg\na");
    std::vector<std::int32_t> ys;
    for (const auto& g : t.glyphs) ys.push_back(g.y);
    EXPECT_EQ(ys, (std::vector<std::int32_t>{4, 2, 7, 16}));
}

TEST(ShapeText, LinesHeightsAndTheEmptyText) {
    Shaper s = standard_shaper();
    struct Case {
        std::string_view text;
        bool wrap;
        std::int32_t lines_height;
        std::int32_t width;
    };
    const Case cases[] = {
        {"", false, 12, 0},     {"", true, 0, 0},         {"a\nb", false, 24, 6}, {"a\n", false, 24, 6},
        {"\n\n", false, 36, 0}, {"ab\rc", false, 12, 24},  // a carriage return is shaped like any character: here as
                                                           // '?'
    };
    for (const Case& c : cases) {
        const TextLayout t = s.shape(c.text, c.wrap, c.wrap ? 100 : 0);
        EXPECT_EQ(t.height, c.lines_height) << testing::PrintToString(c.text);
        EXPECT_EQ(t.width, c.width) << testing::PrintToString(c.text);
    }
    const TextLayout two = s.shape("a\nb");
    ASSERT_EQ(two.glyphs.size(), 2u);
    EXPECT_EQ(two.glyphs[1].y, two.glyphs[0].y + 12);
    EXPECT_EQ(two.glyphs[1].x, 0);
}

TEST(ShapeText, AlignmentShiftsShorterLines) {
    // Lines of widths 10 and 5: centred moves the second by 2, right by 5.
    Shaper s(FontSetup{.glyphs = {{'a', FontGlyph{0, 0, 5, 0}}}, .heights = {10}});
    for (const auto& [align, shift] :
         std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}, {1, 2}, {2, 5}, {3, 0}}) {
        const TextLayout t = s.shape("aa\na", false, 0, align);
        EXPECT_EQ(t.width, 10);
        EXPECT_EQ(xs(t), (std::vector<std::int32_t>{0, 5, shift})) << align;
    }
}

TEST(ShapeText, WrappingAtSpaces) {
    Shaper s = standard_shaper();
    struct Case {
        std::string_view text;
        std::int32_t wrap_width;
        std::int32_t lines;
        std::int32_t width;
    };
    const Case cases[] = {
        {"aaa bbb", 30, 2, 18},                      // the first word fits, both do not: the space goes
        {"aaa bbb", 42, 1, 42},                      // exactly the width fits
        {"aaaaaaaaaa", 30, 1, 60},                   // a long word is not broken and overflows
        {"a  b", 12, 2, 12},                         // two spaces make an empty word, kept with its space
        {"a  b", 11, 2, 6},                          // ... or dropped where the line breaks
        {"aa bb cc dd", 36, 2, 30}, {"x", 0, 1, 6},  // no wrap at width 0
    };
    for (const Case& c : cases) {
        const TextLayout t = s.shape(c.text, true, c.wrap_width);
        EXPECT_EQ(t.height, c.lines * 12) << c.text;
        EXPECT_EQ(t.width, c.width) << c.text;
    }
    const TextLayout two = s.shape("aaa bbb", true, 30);
    ASSERT_EQ(two.glyphs.size(), 6u);
    EXPECT_EQ(two.glyphs[3].x, 0);
    EXPECT_EQ(two.glyphs[3].y, 12);
}

// The glyph that a character shows as, or none when it is dropped.
std::optional<std::size_t> only_glyph(Shaper& s, std::u32string_view c) {
    std::string text;
    for (const char32_t cp : c) core::append_utf8(text, cp);
    const TextLayout t = s.shape(text);
    if (t.glyphs.empty()) return std::nullopt;
    return t.glyphs[0].glyph;
}

TEST(ShapeText, FallbackGlyphsByTheSizeOfTheCharacterMap) {
    const FontGlyph g{0, 0, 4, 0};
    struct Case {
        std::size_t map_size;
        bool has_replacement;
        char32_t c;
        std::optional<std::size_t> glyph;  // 0 'a', 1 '?', 2 U+FFFD
    };
    const Case cases[] = {
        {128, false, U'é', 1},                                      // '?' where the map has 64 entries or more
        {63 + 1, false, U'é', 1}, {63, false, U'é', std::nullopt},  // a map under 64 entries drops it
        {65534, true, U'é', 2},                                     // a full map prefers U+FFFD
        {65534, false, U'é', 1},  {128, false, U'a', 0},
    };
    for (const Case& c : cases) {
        FontSetup setup{.map_size = c.map_size, .glyphs = {{'a', g}}, .heights = {10, 10, 10}};
        setup.glyphs.emplace_back('?', g);
        if (c.has_replacement) setup.glyphs.emplace_back(0xFFFD, g);
        if (c.map_size <= '?') setup.glyphs.pop_back();  // a short map cannot map '?'
        Shaper s(setup);
        EXPECT_EQ(only_glyph(s, std::u32string(1, c.c)), c.glyph) << c.map_size << " " << static_cast<int>(c.c);
    }
}

TEST(ShapeText, MissingCharactersAreListedOnceAndLoggedAtDebug) {
    Shaper s = standard_shaper();
    testkit::LogCapture log(kTextLogTarget);
    const TextLayout t = s.shape("\xc3\xa9x\xc3\xa9\n\xe4\xb8\xad");  // é x é LF 中
    EXPECT_EQ(t.missing, (std::vector<char32_t>{0xE9, 0x4E2D}));
    EXPECT_EQ(t.glyphs.size(), 4u);  // é, é and 中 as '?'
    EXPECT_EQ(log.text(), "debug font Setup uses fallback glyphs for U+00E9 U+4E2D\n");
    EXPECT_TRUE(s.shape("plain\n").missing.empty());
}

TEST(ShapeText, NoBreakSpaceAndTheRaisedMiddleDot) {
    // '.' is 2 high at offset 0, 'x' 8 high at offset 0: the dot moves up by
    // (8 - 2) / 2 = 3 from where a full stop stands.
    FontSetup setup{.map_size = 128,
                  .glyphs = {{' ', FontGlyph{0, 1, 3, 0}},
                             {'.', FontGlyph{0, 1, 2, 0}},
                             {'x', FontGlyph{0, 1, 6, 0}},
                             {'?', FontGlyph{0, 1, 6, 0}}},
                  .heights = {1, 2, 8, 8}};
    Shaper s(setup);
    const TextLayout dot = s.shape(".");
    const TextLayout middle = s.shape("\xc2\xb7");
    ASSERT_EQ(middle.glyphs.size(), 1u);
    EXPECT_EQ(middle.glyphs[0].glyph, 1u);
    EXPECT_EQ(middle.glyphs[0].y, dot.glyphs[0].y - 3);
    EXPECT_EQ(middle.width, dot.width);

    const TextLayout nbsp = s.shape("x\xc2\xa0x");
    const TextLayout space = s.shape("x x");
    EXPECT_EQ(nbsp.glyphs, space.glyphs);

    // Without a reference letter the dot falls back to '?'; in a map under 33
    // entries the no-break space is dropped.
    Shaper no_x(FontSetup{.map_size = 128, .glyphs = {{'.', FontGlyph{}}, {'?', FontGlyph{}}}, .heights = {2, 8}});
    EXPECT_EQ(only_glyph(no_x, U"\u00B7"), 1u);
    Shaper tiny(FontSetup{.map_size = 32, .glyphs = {{1, FontGlyph{}}}, .heights = {2}});
    EXPECT_EQ(only_glyph(tiny, U"\u00A0"), std::nullopt);
}

TEST(ShapeText, AFontWithoutGlyphSheetMeasuresWithZeroHeights) {
    Shaper s(FontSetup{.glyphs = {{'a', FontGlyph{0, 0, 5, 1}}}, .heights = {}});
    const TextLayout t = s.shape("aa");
    EXPECT_EQ(t.width, 10);
    EXPECT_EQ(t.glyphs[0].y, 10 - 1);  // baseline less the offset, no sprite height
}

TEST(ShapeText, ExtremeMetricsSaturate) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    Shaper s(FontSetup{.glyphs = {{'a', FontGlyph{kMax, kMax, kMax, std::numeric_limits<std::int32_t>::min()}}},
                      .heights = {kMax},
                      .line_height = kMax});
    const TextLayout t = s.shape("aaa\naaa", false, 0, 1);
    EXPECT_EQ(t.width, kMax);
    EXPECT_EQ(t.height, kMax);
}

// The wrapping as first written: each candidate line joined as text and
// shaped again in full.
std::vector<std::string> reference_wrap(const UiResources& res, std::size_t font, std::string_view line,
                                        std::int32_t wrap_width) {
    std::vector<std::string> out;
    std::string current;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        const std::string word(line.substr(start, space == line.npos ? line.npos : space - start));
        if (current.empty()) {
            current = word;
        } else {
            const std::string joined = current + " " + word;
            if (shape_line(res, font, joined, 0).width > wrap_width) {
                out.push_back(current);
                current = word;
            } else {
                current = joined;
            }
        }
        if (space == line.npos) break;
        start = space + 1;
    }
    out.push_back(current);
    return out;
}

TEST(ShapeText, WrappingGivesWhatReshapingEveryCandidateGave) {
    // Glyphs of varied spacing, including negative ones, so that a line's
    // width is not the sum of its words' widths.
    FontSetup setup;
    for (char32_t c = 32; c < 127; ++c) {
        const auto v = static_cast<std::int32_t>(c);
        setup.glyphs.emplace_back(c, FontGlyph{v % 3 - 1, v % 5 - 2, 3 + v % 7, v % 4});
        setup.heights.push_back(5 + v % 6);
    }
    Shaper s(setup);
    std::string text;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t r = (seed >> 16) % 40;
        text.push_back(r < 6 ? ' ' : static_cast<char>('a' + r % 26));
    }
    for (const std::int32_t width : {1, 20, 45, 97, 300, 5000}) {
        for (const std::int32_t align : {0, 1, 2}) {
            // The reference's lines, shaped as lines of their own.
            const auto lines = reference_wrap(s.res, 0, text, width);
            std::string joined = lines[0];
            for (std::size_t i = 1; i < lines.size(); ++i) joined += "\n" + lines[i];
            const TextLayout expected = s.shape(joined, false, 0, align);
            EXPECT_EQ(s.shape(text, true, width, align), expected) << "width " << width << " align " << align;
        }
    }
}

TEST(Utf8, CountsPrefixesAndDecoding) {
    EXPECT_EQ(utf8_char_count("a\xc3\xa9\xe4\xb8\xad"), 3u);
    EXPECT_EQ(utf8_prefix_bytes("a\xc3\xa9\xe4\xb8\xad", 2), 3u);
    EXPECT_EQ(utf8_prefix_bytes("ab", 5), 2u);
    EXPECT_EQ(utf8_drop_last("a\xe4\xb8\xad"), "a");
    EXPECT_EQ(utf8_drop_last(""), "");
    // Bad bytes decode one at a time as U+FFFD.
    EXPECT_EQ(code_points("a\xff\xc3"), (std::vector<char32_t>{'a', 0xFFFD, 0xFFFD}));
    EXPECT_EQ(code_points("\xed\xa0\x80"), (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));  // a surrogate
    EXPECT_EQ(code_points("\xf0\x9f\x98\x80"), (std::vector<char32_t>{0x1F600}));
}

TEST(ValueText, WholeNumbersAndTwoDecimals) {
    const std::pair<float, std::string_view> cases[] = {
        {5.0f, "5"},        {3.0f, "3"},      {-2.0f, "-2"},           {2.5f, "2.50"},
        {3.14159f, "3.14"}, {3.333f, "3.33"}, {2.000001f, "2.000001"}, {0.0f, "0"},
        {-0.25f, "-0.25"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(value_text(v), text) << v;
}

}  // namespace
}  // namespace hm::ui
