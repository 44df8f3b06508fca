// Rich-text documents: the markup's tokens, capture keys, documents made from
// their elements with their captures, the layout's lines, codes, links and
// saturating sums, literal markup, and the kept layout against a fresh one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::ui {
namespace {

using formats::CrsReference;

// ---- tokens ----

DocumentToken word(std::string w) { return {false, 0, std::nullopt, std::move(w)}; }
// A code keeps its letter, the character after it where the letter takes one, and any argument; a
// word uses only the last field.
DocumentToken code(char32_t letter, std::optional<char32_t> second = std::nullopt, std::string argument = "") {
    return {true, letter, second, std::move(argument)};
}

TEST(TokenizeDocument, TheMarkupsEdgeCases) {
    struct Case {
        std::string text;
        std::vector<DocumentToken> tokens;
    };
    // How far a code reaches depends on its letter. c, f and i take the next character whatever it
    // is, so the blank in "^c Hello" and the second '^' in "^f^n" are used up, and n is left as a
    // word. An argument then runs up to a blank or a '^': "^i0Star^n" gives Star. d takes no
    // second character, so the blank in "^d Star" ends an empty argument at once. The literal with
    // the non-breaking space is split before its b because a hex escape would take the b as
    // another digit.
    const Case cases[] = {
        {"Hello^nworld", {word("Hello"), code('n'), word("world")}},
        {"a ^", {word("a")}},               // a '^' at the very end gives nothing
        {"^^", {code('^')}},                // one code with the letter '^'
        {"^C1", {code('C'), word("1")}},    // 'C' is no code letter: 1 is a word
        {"^c Hello", {code('c', ' '), word("Hello")}},
        {"^f^n", {code('f', '^'), word("n")}},
        {"^i0Star^n", {code('i', '0', "Star"), code('n')}},
        {"^i", {code('i')}},
        {"^i Star", {code('i', ' ', "Star")}},  // Star is the argument, not a word
        {"^d Star", {code('d'), word("Star")}},
        {"^ab x", {code('a', 'b'), word("x")}},
        {"^abtarget", {code('a', 'b', "target")}},
        {"^ml-20", {code('m', 'l', "-20")}},
        {"^mb", {code('m', 'b')}},
        {"^mbx", {code('m', 'b'), word("x")}},  // only l and r take a number
        {"^ab^ae", {code('a', 'b'), code('a', 'e')}},
        {"a\xC2\xA0" "b c", {word("a\xC2\xA0" "b"), word("c")}},  // a non-breaking space joins
        {" \t\n\f\rx\v", {word("x\v")}},                         // vertical tab is no blank
        {"^\xC3\xA9x", {code(0xE9), word("x")}},                  // a letter is a whole character
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokenize_document(c.text), c.tokens) << c.text;
}

// Objects of one resource share a key: the text from the first colon on is dropped, so
// "A\B.rsc:x:y" becomes "a/b.rsc".
TEST(CaptureKey, CutAtTheColonSlashedAndLowerCased) {
    const std::pair<std::string, std::string> cases[] = {
        {"A\\B.rsc:x:y", "a/b.rsc"},
        {"", ""},
        {"Dialog\\X.rsc:resource", "dialog/x.rsc"},
        {"dialog/x.rsc", "dialog/x.rsc"},
        {"\xC3\x89T\\\xC3\xA9", "\xC3\x89t/\xC3\xA9"},  // only ASCII letters change
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(capture_key(name), key) << name;
}

// ---- a context with fonts, sheets and captures ----

constexpr std::string_view kTallFont = "Font\\Tall.rsc:resource";   // the test font, lines 20 high
constexpr std::string_view kCaptureList = "Dialog\\Captures.rsc:list";
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kLink = 0xFF0000FF;

// The capture has one sheet, so a sprite with sheet number 0 takes its picture from the interface
// sheet.
formats::SpriteCapture capture_of(std::uint32_t w, std::uint32_t h, std::vector<formats::CaptureSprite> sprites) {
    formats::SpriteCapture c;
    c.sheets = {std::string(testkit::kInterfaceSheetKey)};
    c.sprites = std::move(sprites);
    c.width = w;
    c.height = h;
    return c;
}

// Holds one context and the indexes its resources gave for the fonts and the sheet. Such an index
// has a meaning only together with the context that gave it.
struct Fixture {
    UiContext ctx;
    std::size_t font = 0, tall = 0, sheet = 0;

    // The callback adds entries before the package index is made; tests use it to store captures,
    // lists and a further font.
    explicit Fixture(const std::function<void(testkit::UiPackageBuilder&)>& more = {})
        : ctx(new_ui_context(package(more))) {
        font = *load_font(ctx.resources, testkit::kTestFontKey);
        tall = *load_font(ctx.resources, kTallFont);
        sheet = *load_ui_image(ctx.resources, testkit::kInterfaceSheetKey);
    }

    // Static, since it runs in the initialiser of ctx, before the other members are set. The tall
    // font differs from the test font in its line height alone, so words are equally wide in both.
    static std::shared_ptr<formats::ResourceIndex> package(const std::function<void(testkit::UiPackageBuilder&)>& more) {
        testkit::UiPackageBuilder b;
        testkit::add_standard_ui_assets(b);
        formats::Font tall = testkit::test_font();
        tall.line_height = 20;
        b.font(kTallFont, tall);
        if (more) more(b);
        return b.index();
    }

    // The test font (6 pixels a character, lines 12 high) as font 0, the tall
    // one as font 1, the interface sheet as sheet 0, "Tick" (10 × 10) as the
    // bullet of font 0.
    Document document(std::string text, std::int32_t width = 100) {
        // A code's digit is a position in these lists: ^f1 picks the tall font, ^c0 red and ^i0
        // the interface sheet.
        Document d;
        d.text = std::move(text);
        d.width = width;
        d.fonts = {font, tall};
        d.sheets = {sheet};
        d.colours = {kRed, kGreen};
        d.bullets = {find_sprite(ctx.resources, std::string(testkit::kInterfaceSheetKey), "Tick")};
        d.link_colour = kLink;
        d.indent = 10;
        return d;
    }

    // Lays the document out in place and hands it back with its items, links and content_height
    // filled in.
    Document laid_out(std::string text, std::int32_t width = 100) {
        Document d = document(std::move(text), width);
        layout_document(ctx, d);
        return d;
    }
};

struct Box {
    std::int32_t x, y, w, h;
    bool operator==(const Box&) const = default;
};
// GoogleTest finds this function by the argument's type and prints a box of a failed comparison as
// "(x,y wxh)" instead of raw bytes.
void PrintTo(const Box& b, std::ostream* os) { *os << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")"; }

std::vector<Box> boxes(const Document& d) {
    std::vector<Box> out;
    for (const DocumentItem& item : d.items) out.push_back({item.x, item.y, item.width, item.height});
    return out;
}

// ---- layout ----

TEST(LayoutDocument, LinesCodesAndMarginsByTheirBoxes) {
    // A word's box counts the trailing space: "a" is 2 × 6 = 12 wide and "bc" is 18. "ab cd" needs
    // 18 + 18 = 36, so it stays on one line at width 36 and breaks at 35.
    Fixture f;
    struct Case {
        std::string text;
        std::int32_t width;
        std::vector<Box> items;
        // ^lo adds a quarter line, 12 / 4 = 3, so its two lines come to 27. Columns between ^mb
        // and ^me start at the same y, and what follows goes below the taller one: with columns 24
        // and 12 high, c is at y 24 and the height is 36.
        std::int32_t height;
        bool absent_third_font = false;
    };
    // A missing or negative number after ^ml counts as 0, so a bare ^ml undoes ^ml30. After ^mr a
    // missing number puts the right edge at 0, which makes each item wrap, and ^mr-1 brings back
    // the document's width. ^le without a ^lb before it leaves the indent at 0; two ^lb and one
    // ^le leave one step of 10.
    const Case cases[] = {
        {"", 100, {}, 0},
        {"a bc", 100, {{0, 0, 12, 12}, {12, 0, 18, 12}}, 12},
        {"^f1^n^n", 100, {}, 40},  // empty lines of the current font's height
        {"^f1^p", 100, {}, 40},
        {"^t^nx", 100, {{0, 0, 10, 0}, {0, 0, 12, 12}}, 12},  // a line of blanks is 0 high
        {"^s^nx", 100, {{0, 0, 6, 0}, {0, 0, 12, 12}}, 12},
        {"ab cd", 36, {{0, 0, 18, 12}, {18, 0, 18, 12}}, 12},  // ends exactly at the edge: stays
        {"ab cd", 35, {{0, 0, 18, 12}, {0, 12, 18, 12}}, 24},
        {"abcdef x", 10, {{0, 0, 42, 12}, {0, 12, 12, 12}}, 24},  // an overwide word stands alone
        {"^jca b", 94, {{35, 0, 12, 12}, {47, 0, 12, 12}}, 12},    // the trailing space counts
        {"^jra b", 94, {{70, 0, 12, 12}, {82, 0, 12, 12}}, 12},
        {"^vc^i0FaceNormal^i0SliderLeft", 100, {{0, 0, 60, 20}, {60, 6, 4, 8}}, 20},
        {"^vt^i0FaceNormal^i0SliderLeft", 100, {{0, 0, 60, 20}, {60, 0, 4, 8}}, 20},
        {"^i0FaceNormal^i0SliderLeft", 100, {{0, 0, 60, 20}, {60, 12, 4, 8}}, 20},
        {"^i0Nothing^i1Icon^i Icon^i", 100, {}, 0},  // unknown sprite, sheet, digit: nothing
        {"^ml30 x", 100, {{30, 0, 12, 12}}, 12},
        {"^ml30^ml x", 100, {{0, 0, 12, 12}}, 12},
        {"^ml30^mlabc x", 100, {{0, 0, 12, 12}}, 12},
        {"^ml-20 x", 100, {{0, 0, 12, 12}}, 12},
        {"^mr a b", 100, {{0, 0, 12, 12}, {0, 12, 12, 12}}, 24},  // every item wraps
        {"^mr^mr-1 a b", 100, {{0, 0, 12, 12}, {12, 0, 12, 12}}, 12},
        {"^jc^mr50 a", 100, {{19, 0, 12, 12}}, 12},  // the right edge justifies too
        {"^le x", 100, {{0, 0, 12, 12}}, 12},
        {"^lb^lb^le x", 100, {{10, 0, 12, 12}}, 12},
        {"a^lib", 100, {{0, 0, 12, 12}, {-10, 14, 10, 10}, {0, 12, 12, 12}}, 24},  // the bullet hangs
        {"a^f1^lib", 100, {{0, 0, 12, 12}, {0, 12, 12, 20}}, 32},  // font 1 has no bullet
        {"^li a^nb", 100, {{-10, 2, 10, 10}, {0, 0, 12, 12}, {0, 12, 12, 12}}, 24},
        {"^lo 1. item^nnext", 100, {{-18, 3, 18, 12}, {0, 3, 30, 12}, {0, 15, 30, 12}}, 27},
        {"a ^lo", 100, {{0, 0, 12, 12}}, 15},  // as the last token: a quarter line more
        {"^f2^lo", 100, {}, 0, true},           // no font: no extra space
        {"^mb a^mc^ml50 b^me c", 100, {{0, 0, 12, 12}, {50, 0, 12, 12}, {50, 12, 12, 12}}, 24},
        {"^mb a^na^mc^ml50 b^me^ml0 c", 100,
         {{0, 0, 12, 12}, {0, 12, 12, 12}, {50, 0, 12, 12}, {0, 24, 12, 12}}, 36},
        {"^f3 a", 100, {{0, 0, 12, 12}}, 12, true},  // 3 is not below 3 fonts
        {"^f2 a b", 100, {{0, 0, 0, 0}, {0, 0, 0, 0}}, 0, true},  // words of an absent font
    };
    for (const Case& c : cases) {
        Document d = f.document(c.text, c.width);
        // The third slot exists but holds no font. ^f2 therefore selects it and its words get
        // boxes of 0 × 0, while ^f3 is past the end and leaves font 0 in use.
        if (c.absent_third_font) d.fonts.push_back(std::nullopt);
        layout_document(f.ctx, d);
        EXPECT_EQ(boxes(d), c.items) << c.text;
        EXPECT_EQ(d.content_height, c.height) << c.text;
        EXPECT_EQ(d.laid_width, c.width) << c.text;
    }
}

TEST(LayoutDocument, WordsAreShapedInTheirFontWithATrailingSpace) {
    Fixture f;
    const Document d = f.laid_out("ab ^f1cd");
    ASSERT_EQ(d.items.size(), 2u);
    const auto& first = std::get<TextBlock>(d.items[0].content);
    const auto& second = std::get<TextBlock>(d.items[1].content);
    // The space belongs to the word's own text, so the call to shape_text it is compared with
    // needs the space too.
    EXPECT_EQ(first.text, "ab ");
    EXPECT_EQ(first.font, f.font);
    EXPECT_EQ(first.layout, shape_text(f.ctx.resources, f.font, "ab ", false, 0, 0));
    EXPECT_EQ(second.font, f.tall);
    EXPECT_EQ(d.items[1].height, 20);
    EXPECT_EQ(d.items[0].y, 8) << "bottom-aligned in the 20-high line";
}

TEST(LayoutDocument, ColoursAndLinks) {
    Fixture f;
    // ^c9 names no colour and is ignored, so d gets back the green of ^c1 once ^ae ends the link.
    // A colour set before a link outlasts it: f is red after ^ab without a target has ended the
    // last link.
    const Document d = f.laid_out("^c1a ^abx b c^c9^ae d ^c0^abx e^ab f");
    struct Want {
        std::optional<std::string> link;
        std::uint32_t colour;
    };
    const std::vector<Want> want = {{std::nullopt, kGreen}, {"x", kLink}, {"x", kLink},
                                    {std::nullopt, kGreen}, {"x", kLink}, {std::nullopt, kRed}};
    // Stops here on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(d.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(d.items[i].link, want[i].link) << i;
        EXPECT_EQ(d.items[i].colour, want[i].colour) << i;
    }
    // One rectangle per linked item, even on one line.
    EXPECT_EQ(d.links, (std::vector<DocumentLink>{{"x", 12, 0, 24, 12}, {"x", 24, 0, 36, 12}, {"x", 48, 0, 60, 12}}));

    Document none = f.laid_out("a^ab x");
    // The document is laid out already; emptying its colours changes an input, so the next call
    // lays it out again.
    none.colours.clear();
    layout_document(f.ctx, none);
    EXPECT_EQ(none.items[0].colour, 0xFFFFFFFFu) << "without colours: opaque white";
    // ^ab followed by a blank has no target, so x is no link.
    EXPECT_TRUE(none.links.empty());
}

TEST(LayoutDocument, SumsOfMarkupNumbersSaturate) {
    Fixture f;
    // Past the i32 range a number is 0; margins near it saturate.
    EXPECT_EQ(boxes(f.laid_out("^ml99999999999 x")), (std::vector<Box>{{0, 0, 12, 12}}));
    // The line of z adds the indent of 10 to a margin already at 2147483647; the sum stays there
    // instead of turning negative.
    const Document far = f.laid_out("^ml2147483647 x y^lb z");
    EXPECT_EQ(far.items[0].x, 2147483647);
    EXPECT_EQ(far.items[2].x, 2147483647);
    Document wide = f.document("^lb^lb x");
    // Two steps of the largest indent would overflow on the second.
    wide.indent = 2147483647;
    layout_document(f.ctx, wide);
    EXPECT_EQ(wide.items[0].x, 2147483647);

    // 100,000 lines of the tall font pass the i32 range of y.
    std::string lines;
    // Each ^p after ^f1 is worth two lines of 20, so 100,000 of them make 4,000,000, which the
    // height still holds exactly.
    for (int i = 0; i < 100000; ++i) lines += "^f1^p";
    Document tall = f.document(lines);
    layout_document(f.ctx, tall);
    EXPECT_EQ(tall.content_height, 4000000);
    Document huge = f.document(lines);
    formats::Font giant = testkit::test_font();
    // A line height of 1 << 20 makes each ^p 2,097,152 high; 100,000 of those are far past
    // 2,147,483,647, so the height stops there.
    giant.line_height = 1 << 20;
    // The giant font lives in a second context, so both font slots are set again to indexes from g
    // before g lays the document out.
    Fixture g([&](testkit::UiPackageBuilder& b) { b.font("Font\\Giant.rsc:resource", giant); });
    huge.fonts[1] = load_font(g.ctx.resources, "Font\\Giant.rsc:resource");
    huge.fonts[0] = g.font;
    layout_document(g.ctx, huge);
    EXPECT_EQ(huge.content_height, 2147483647);
}

TEST(LayoutDocument, CapturesByKeyAndTheMissingOneReported) {
    Fixture f;
    // The name in the markup is turned into its key before the lookup. ^d followed by a blank asks
    // for an empty name, which is why the first warning has two spaces in a row.
    Document d = f.document("^dDialog\\Cap.rsc:resource ^d ^dother");
    d.captures["dialog/cap.rsc"] = DocumentCapture{{{std::nullopt, 0, 0, 4, 4, 0, 0xFFFFFFFF}}, 30, 8};
    testkit::LogCapture log(kDocumentLayoutLogTarget);
    layout_document(f.ctx, d);
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(std::get<DocumentCapture>(d.items[0].content), d.captures["dialog/cap.rsc"]);
    // The box has the capture's own size, 30 × 8, not that of its 4 × 4 sprite.
    EXPECT_EQ(boxes(d), (std::vector<Box>{{0, 0, 30, 8}}));
    EXPECT_EQ(log.text(),
              "warning document capture  was not found in its image collection\n"
              "warning document capture other was not found in its image collection\n");
}

TEST(LayoutDocument, CaptureItemsCopyNoMoreSpritesThanTheBudget) {
    Fixture f;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "^dbig ";
    Document d = f.document(text);
    // One capture holds 16384 / 8 = 2048 sprites, so the first eight items use up the budget and
    // the other twelve come out empty.
    d.captures["big"] = DocumentCapture{std::vector<DocumentCaptureSprite>(kDocumentSpriteBudget / 8), 4, 4};
    testkit::LogCapture log(kDocumentLayoutLogTarget);
    layout_document(f.ctx, d);
    ASSERT_EQ(d.items.size(), 20u);
    std::size_t copied = 0;
    for (const DocumentItem& item : d.items) {
        copied += std::get<DocumentCapture>(item.content).sprites.size();
        // An emptied capture keeps its size, so the budget doesn't move the layout around it.
        EXPECT_EQ(item.width, 4);
    }
    EXPECT_EQ(copied, kDocumentSpriteBudget);
    // Twelve items go over the budget, but one warning is logged for the whole layout.
    EXPECT_EQ(log.text(), "warning document captures pass the budget of 16384 sprites: later ones are shown empty\n");
}

// ---- the kept layout ----

TEST(LayoutDocument, AKeptLayoutEqualsAFreshOneAndFollowsItsInputs) {
    Fixture f;
    const std::string texts[] = {
        "",      "Hello^nworld", "^jca b",          "^vc^i0FaceNormal^i0SliderLeft", "^abx a b^ae",
        "^lo 1. item^nnext", "^mb a^mc^ml50 b^me c", "^li a^nb", "^mr a b", "a^f1 b^p^s^t c",
    };
    for (const std::string& text : texts) {
        Document kept = f.document(text);
        layout_document(f.ctx, kept);
        // The layout at 100 comes first so that a line break or position left over from it would
        // differ from the fresh one at 60.
        kept.width = 60;
        layout_document(f.ctx, kept);  // a new width: laid out again
        layout_document(f.ctx, kept);  // the same inputs: kept
        Document fresh = f.document(text, 60);
        layout_document(f.ctx, fresh);
        EXPECT_EQ(kept.items, fresh.items) << text;
        EXPECT_EQ(kept.links, fresh.links) << text;
        EXPECT_EQ(kept.content_height, fresh.content_height) << text;
        EXPECT_EQ(kept.laid_width, 60) << text;
    }

    // Each input that the items depend on lays the document out again.
    const std::vector<std::function<void(Document&)>> changes = {
        [](Document& d) { d.text = "c d"; },
        [](Document& d) { d.width = 12; },
        [&](Document& d) { d.fonts[0] = f.tall; },
        [](Document& d) { d.colours[0] = kGreen; },
        [](Document& d) { d.link_colour = kRed; },
        [](Document& d) { d.indent = 30; },
        [](Document& d) { d.bullets.clear(); },
        [](Document& d) { d.sheets.clear(); },
        [](Document& d) { d.captures["x"] = DocumentCapture{{}, 7, 7}; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The text has a tab, a bullet, a sprite, a capture, a plain word and a link, so that the
        // inputs changed above have something to act on.
        Document d = f.laid_out("^t^li^i0Icon^dx a ^abl b");
        changes[i](d);
        layout_document(f.ctx, d);
        Document fresh = d;
        // The copy carries laid_for along; without the reset it would count as laid out for these
        // inputs, and a stale result would be compared with itself.
        fresh.laid_for.reset();
        layout_document(f.ctx, fresh);
        EXPECT_EQ(d.items, fresh.items) << i;
        EXPECT_EQ(d.links, fresh.links) << i;
    }
}

// ---- literal markup ----

TEST(MarkupLiteral, ShowsTheCharactersWithNoCode) {
    Fixture f;
    // Each '^' becomes U+02C6, the bytes CB 86, which starts no code. The expected text is written
    // in pieces because the a after \x86 would be read as one more hex digit.
    EXPECT_EQ(markup_literal("^abevil^n"), "\xCB\x86" "abevil\xCB\x86n");
    EXPECT_EQ(markup_literal("plain"), "plain");
    // The leading ^f1 is real markup and still works. Had the n of the first literal acted as a
    // code, the second literal would stand on a line of its own.
    const Document d = f.laid_out("^f1" + markup_literal("^abevil^n") + " " + markup_literal("^^"));
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_TRUE(d.links.empty());
    EXPECT_EQ(d.content_height, 20) << "one line, in the font chosen before it";
    const auto& block = std::get<TextBlock>(d.items[0].content);
    EXPECT_EQ(block.text, "\xCB\x86" "abevil\xCB\x86n ");
    // The test font has no glyph for U+02C6 of its own: it shows its '^'.
    const TextLayout shown = shape_text(f.ctx.resources, f.tall, "^abevil^n ", false, 0, 0);
    // shape_text reads no markup, so it can be given the plain '^' characters to compare with.
    EXPECT_EQ(block.layout.glyphs, shown.glyphs);
    EXPECT_EQ(block.layout.width, shown.width);
}

// ---- documents made from their elements ----

formats::DocumentTextDescription description() {
    // Some entries are bad on purpose: a sprite that can't be found, an empty font, a font that
    // can't be loaded, and a width below 1. The document must come out anyway, with gaps in their
    // places.
    formats::DocumentTextDescription d;
    d.string_table = std::string(testkit::kTestStringsKey);
    d.text_key = "hello";
    d.sprite_sheet = std::string(testkit::kInterfaceSheetKey);
    d.bullet_sprites = {"Tick", "NoSuchSprite"};
    d.underline_sprite = "White";
    d.link_colour = 1;
    d.hover_link_colour = 2;
    d.pressed_link_colour = 3;
    d.indent = 12;
    d.width = -5;
    d.fonts = {std::string(testkit::kTestFontKey), std::nullopt, std::string("Font\\Missing.rsc:resource")};
    d.sheets = {std::nullopt, std::string(testkit::kInterfaceSheetKey)};
    d.colours = {kRed};
    return d;
}

TEST(CreateDocument, FontsSheetsBulletsAndTextFromTheDescription) {
    Fixture f;
    const Document d = create_document(f.ctx, description());
    EXPECT_EQ(d.text, "Hello");
    // The width of -5 is raised to 1.
    EXPECT_EQ(d.width, 1);
    // An empty or unloadable font keeps its slot as std::nullopt; dropping it would shift the
    // numbers that ^f uses.
    EXPECT_EQ(d.fonts, (std::vector<std::optional<std::size_t>>{f.font, std::nullopt, std::nullopt}));
    EXPECT_EQ(d.sheets, (std::vector<std::optional<std::size_t>>{std::nullopt, f.sheet}));
    ASSERT_EQ(d.bullets.size(), 2u);
    EXPECT_EQ(d.bullets[0]->width, 10);
    EXPECT_FALSE(d.bullets[1]);
    EXPECT_EQ(d.underline_sprite->width, 4);
    EXPECT_EQ(d.colours, std::vector<std::uint32_t>{kRed});
    EXPECT_EQ(std::tuple(d.link_colour, d.hover_link_colour, d.pressed_link_colour, d.indent),
              std::tuple(1u, 2u, 3u, 12));
    // Creating a document lays nothing out: items, links and laid_for stay empty until
    // layout_document runs.
    EXPECT_TRUE(d.captures.empty() && d.items.empty() && d.links.empty() && !d.hovered_link && !d.laid_for);

    formats::DocumentTextDescription bare;
    // The key is taken over with its markup unchanged, so the ^n in it remains a code for the
    // layout.
    bare.text_key = "raw ^n key";
    bare.underline_sprite = "White";  // no sheet: no underline
    const Document b = create_document(f.ctx, bare);
    EXPECT_EQ(b.text, "raw ^n key") << "without a table the key is the text";
    EXPECT_FALSE(b.underline_sprite);
}

TEST(CreateDocument, CapturesLoadOnceByKeyTheLaterWinning) {
    const formats::CaptureSprite icon{"Icon", 1, 2, 17, 18, 0, 0xFF808080};
    // The sheet field carries kCaptureClipRect here instead of a sheet number, and the sprite name
    // is empty, so the entry ends up without a sprite.
    const formats::CaptureSprite clip{"", 0, 0, 8, 8, formats::kCaptureClipRect, 0};
    const formats::CaptureSprite absent{"Nope", 0, 0, 4, 4, 0, 0xFFFFFFFF};
    Fixture f([&](testkit::UiPackageBuilder& b) {
        b.add("Dialog\\Cap.rsc:one", testkit::make_sprite_capture(capture_of(20, 20, {icon})));
        // This entry differs from the one above in case, slash and object, yet has the same key.
        // The second argument gives the icon, second in the list, a rotation of 0.5, which the
        // last warning counts.
        b.add("dialog/cap.rsc:two", testkit::make_sprite_capture(capture_of(30, 10, {clip, icon, absent}), {0, 0.5f}));
        b.add("Dialog\\Other.rsc:resource", testkit::make_sprite_capture(capture_of(5, 6, {})));
        formats::CaptureList list;
        // The empty entry is skipped silently and the missing one with a warning; neither stops
        // the entries after it.
        list.entries = {"Dialog\\Cap.rsc:one", std::nullopt, "Dialog\\Missing.rsc:x", "dialog/cap.rsc:two",
                        "Dialog\\Other.rsc:resource"};
        b.add(kCaptureList, testkit::make_capture_list(list));
    });
    formats::DocumentTextDescription desc;
    desc.capture_list = std::string(kCaptureList);
    testkit::LogCapture log(kDocumentLogTarget);
    const Document d = create_document(f.ctx, desc);

    ASSERT_EQ(d.captures.size(), 2u);
    const DocumentCapture& cap = d.captures.at("dialog/cap.rsc");
    EXPECT_EQ(std::pair(cap.width, cap.height), std::pair(30u, 10u)) << "the later entry of the key";
    // The clip and the unknown name stay in the list without a sprite, so the positions are kept.
    ASSERT_EQ(cap.sprites.size(), 3u);
    EXPECT_FALSE(cap.sprites[0].sprite);
    EXPECT_EQ(cap.sprites[0].sheet, formats::kCaptureClipRect);
    EXPECT_EQ(cap.sprites[1].sprite, find_sprite(f.ctx.resources, std::string(testkit::kInterfaceSheetKey), "Icon"));
    EXPECT_EQ((std::tuple(cap.sprites[1].left, cap.sprites[1].top, cap.sprites[1].right, cap.sprites[1].bottom,
                          cap.sprites[1].colour)),
              std::tuple(1, 2, 17, 18, 0xFF808080u));
    EXPECT_FALSE(cap.sprites[2].sprite) << "a name the sheet lacks";
    // A capture with no sprites is still stored under its key.
    EXPECT_EQ(d.captures.at("dialog/other.rsc").sprites.size(), 0u);
    EXPECT_EQ(log.text(),
              "warning document capture Dialog\\Missing.rsc:x: format error: no such resource: "
              "Dialog\\Missing_x.crs\n"
              "warning capture dialog/cap.rsc:two: 1 rotated sprites use axis-aligned quads\n");
}

TEST(CreateDocument, AnUnreadableListLeavesNoCaptures) {
    Fixture f([&](testkit::UiPackageBuilder& b) {
        // Three bytes are too few for a first read of four, which is what the first warning
        // reports.
        b.add("Dialog\\Broken.rsc:list", std::vector<std::uint8_t>{1, 2, 3});
    });
    testkit::LogCapture log(kDocumentLogTarget);
    for (const std::string list : {"Dialog\\Broken.rsc:list", "Dialog\\Gone.rsc:list"}) {
        formats::DocumentTextDescription desc;
        desc.capture_list = list;
        // A bad list costs the document its captures but doesn't stop it from being made.
        EXPECT_TRUE(create_document(f.ctx, desc).captures.empty());
    }
    EXPECT_EQ(log.text(),
              "warning document capture list Dialog\\Broken.rsc:list: truncated: wanted 4 bytes at 0x0\n"
              "warning document capture list Dialog\\Gone.rsc:list: format error: no such resource: "
              "Dialog\\Gone_list.crs\n");
}

TEST(CreateDocument, ACaptureListNamingOneCaptureOverAndOverStopsAtTheBudget) {
    const formats::CaptureSprite icon{"Icon", 0, 0, 16, 16, 0, 0xFFFFFFFF};
    Fixture f([&](testkit::UiPackageBuilder& b) {
        b.add("Dialog\\Cap.rsc:big", testkit::make_sprite_capture(capture_of(16, 16, std::vector(1000, icon))));
        b.add("Dialog\\Cap.rsc:small", testkit::make_sprite_capture(capture_of(16, 16, {icon})));
        formats::CaptureList list;
        // 16 × 1000 = 16,000 sprites fit in 16,384; a 17th load would bring 17,000. Each load
        // counts in full, though they share one key and only one result is kept.
        list.entries.assign(100, std::string("Dialog\\Cap.rsc:big"));
        // One more sprite would still fit after 16,000, but loading ends at the first capture that
        // goes over.
        list.entries.push_back("Dialog\\Cap.rsc:small");
        b.add(kCaptureList, testkit::make_capture_list(list));
    });
    formats::DocumentTextDescription desc;
    desc.capture_list = std::string(kCaptureList);
    testkit::LogCapture log(kDocumentLogTarget);
    const Document d = create_document(f.ctx, desc);
    // Sixteen of the big one fit; the small one after them is refused too.
    ASSERT_EQ(d.captures.size(), 1u);
    // 1000 and not 1: the small capture has the same key and would have replaced the big one had
    // it been loaded.
    EXPECT_EQ(d.captures.at("dialog/cap.rsc").sprites.size(), 1000u);
    EXPECT_EQ(log.text(), "warning document captures reach the budget of 16384 sprites: the rest are dropped\n");
}

}  // namespace
}  // namespace hm::ui
