// Control painting: three-slice bars, sliders, scroll and progress bars, edit
// fields with their caret, graphs, documents, and lines clipped before they
// are made.
#include <gtest/gtest.h>

#include "../ui_fixture.hpp"
#include "hm/ui/controls/paint.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// The casts drop the fraction of each float edge, towards zero, so the expectations built on this
// compare whole pixels: an edge of 52.9 would pass as 52.
Rect item_rect(const DrawItem& item) {
    return {static_cast<std::int32_t>(item.left), static_cast<std::int32_t>(item.top),
            static_cast<std::int32_t>(item.right), static_cast<std::int32_t>(item.bottom)};
}

std::vector<Rect> item_rects(const std::vector<DrawItem>& items) {
    std::vector<Rect> out;
    for (const DrawItem& item : items) out.push_back(item_rect(item));
    return out;
}

// Goes through draw_node, as a real paint does, so dispatch on the node's kind and the clip
// handling are tested too. No outer clip is passed; a clip found on an item therefore comes from
// the control itself.
std::vector<DrawItem> paint(const UiContext& ctx, NodeId id, std::uint32_t colour = 0xFFFFFFFFu) {
    std::vector<DrawItem> out;
    draw_node(ctx, id, colour, std::nullopt, out);
    return out;
}

TEST(DrawThreeSlice, EndsKeepTheirSizeTheMiddleStretches) {
    // The three sprites differ in width (4, 8, 5) but share a height of 6, so along x the piece
    // edges tell which end was used, while along y both ends take 6.
    const std::array<std::optional<UiSprite>, 3> slots{sprite(4, 6, 0), sprite(8, 6, 1), sprite(5, 6, 2)};
    struct Case {
        Rect rect;
        std::size_t count;
        int axis;
        std::vector<Rect> pieces;
    };
    // With 100 pixels and three slots, the ends take 4 and 5 and the middle fills 4 to 95. With
    // two slots there is no end cap and the second runs on to 100. On axis 1 the heights count
    // instead: 30 less 6 at each end leaves 6 to 24. A count of 0 draws nothing, although the
    // slots hold sprites.
    const Case cases[] = {
        {{0, 0, 100, 6}, 3, 0, {{0, 0, 4, 6}, {4, 0, 95, 6}, {95, 0, 100, 6}}},
        {{0, 0, 3, 6}, 3, 0, {{0, 0, 3, 6}}},  // narrower than slot 0: slot 0 alone
        {{0, 0, 7, 6}, 3, 0, {{0, 0, 4, 6}, {4, 0, 7, 6}}},
        {{0, 0, 100, 6}, 2, 0, {{0, 0, 4, 6}, {4, 0, 100, 6}}},
        {{0, 0, 10, 30}, 3, 1, {{0, 0, 10, 6}, {0, 6, 10, 24}, {0, 24, 10, 30}}},
        {{0, 0, 100, 6}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<DrawItem> out;
        draw_three_slice(out, slots, c.count, c.rect, 0xFFFFFFFFu, std::nullopt, c.axis);
        EXPECT_EQ(item_rects(out), c.pieces) << c.rect.right << " " << c.count;
    }
}

TEST(DrawLine, EndsAndAxes) {
    struct Case {
        std::int32_t x0, y0, x1, y1;
        std::vector<Rect> pixels;
    };
    // A line along an axis becomes one rectangle from the smaller to the larger coordinate, so the
    // larger one is left out whichever end is given first: 10 to 0 covers pixels 0 to 9. A slanted
    // line gives one item per pixel from its start. The short axis is cut down, not rounded: from
    // (0, 0) to (-3, 1) the third pixel is at 2/3 of a row and stays on row 0.
    const Case cases[] = {
        {0, 0, 10, 0, {{0, 0, 10, 1}}},  // one item; the far end is left out
        {10, 5, 0, 5, {{0, 5, 10, 6}}},
        {3, 9, 3, 2, {{3, 2, 4, 9}}},
        {0, 0, 3, 3, {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}}},
        {0, 0, -3, 1, {{0, 0, 1, 1}, {-1, 0, 0, 1}, {-2, 0, -1, 1}}},
        {4, 4, 4, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<DrawItem> out;
        // The bound is far larger than every case, so nothing is clipped here; the next test
        // covers that.
        draw_line(sprite(1, 1), std::nullopt, Rect{-100, -100, 100, 100}, out, c.x0, c.y0, c.x1, c.y1, 0x80FFFFFFu);
        EXPECT_EQ(item_rects(out), c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        // The colour is packed with alpha in the top byte, while the item's array is red, green,
        // blue, alpha, so 0x80 turns up as 128 at index 3.
        for (const DrawItem& item : out) EXPECT_EQ(item.colour[3], 128);  // used as it is
    }
    // Without a sprite there is nothing to fill the pixels with, and the line yields no items even
    // though it lies inside the bound.
    std::vector<DrawItem> none;
    draw_line(std::nullopt, std::nullopt, Rect{0, 0, 10, 10}, none, 0, 0, 5, 3, 0xFFFFFFFFu);
    EXPECT_TRUE(none.empty());
}

TEST(DrawLine, OnlyThePixelsInsideTheBoundAreMade) {
    // The pixels of every line against a small bound equal the visible ones
    // of the whole line.
    const Rect bound{3, -2, 11, 6};
    // The set mixes shallow and steep lines, both directions on each axis, lines that enter and
    // leave through different sides, one that misses the bound ((0, 0) to (1, 1) has the single
    // pixel (0, 0)) and a horizontal one.
    const std::int32_t ends[][4] = {{0, 0, 17, 5}, {-5, 9, 20, -4}, {12, 12, -6, -3}, {4, -9, 7, 30},
                                    {0, 0, 1, 1},  {-50, 3, 50, 4}, {9, 0, 2, 0}};
    for (const auto& e : ends) {
        std::vector<DrawItem> all, clipped;
        // This bound holds each line whole, which makes the result the reference that the clipped
        // run is measured against. Starting a clipped line at the bound must not shift its pixels,
        // so the comparison is exact and in order.
        draw_line(sprite(1, 1), std::nullopt, Rect{-1000, -1000, 1000, 1000}, all, e[0], e[1], e[2], e[3], 0xFFFFFFFFu);
        draw_line(sprite(1, 1), std::nullopt, bound, clipped, e[0], e[1], e[2], e[3], 0xFFFFFFFFu);
        std::vector<Rect> visible;
        for (const DrawItem& item : all) {
            const Rect r = item_rect(item);
            // An axis line is a single item longer than one pixel, and it is expected back
            // untrimmed: (9, 0) to (2, 0) gives 2 to 9 although the bound starts at 3. The size
            // check keeps a slanted line of one pixel from being taken for such a line.
            const bool axis_line = all.size() == 1 && (r.right - r.left > 1 || r.bottom - r.top > 1);
            if (axis_line ||
                (r.left >= bound.left && r.left < bound.right && r.top >= bound.top && r.top < bound.bottom)) {
                visible.push_back(r);
            }
        }
        EXPECT_EQ(item_rects(clipped), visible) << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
    }
    // A line billions of pixels long costs what the bound holds.
    std::vector<DrawItem> out;
    // The line spans 4000000000 on each axis, more than a 32-bit integer holds, so the differences
    // need wider arithmetic. It passes through (0, 0), which lies in the bound, hence the check
    // that something is drawn.
    draw_line(sprite(1, 1), std::nullopt, Rect{0, 0, 1280, 720}, out, -2000000000, 2000000000, 2000000000, -2000000000,
              0xFFFFFFFFu);
    EXPECT_LE(out.size(), 720u);
    EXPECT_FALSE(out.empty());
}

// Slots 3 and 4 hold the thumb and the hovered thumb; the first three stay empty, so no track is
// painted with them. With thumb false every slot is empty, which selects the plain slider.
SliderControl slider(float minimum, float maximum, float value, bool thumb) {
    SliderControl s;
    s.minimum = minimum;
    s.maximum = maximum;
    s.value = value;
    s.margin = 5;
    if (thumb) s.sprites = {std::nullopt, std::nullopt, std::nullopt, sprite(10, 14, 3), sprite(10, 14, 4)};
    return s;
}

TEST(PaintControl, SliderThumbsAndThePlainSlider) {
    UiContext ctx = context();
    load_ui_image(ctx.resources, testkit::kInterfaceSheetKey);
    // The rectangle is set by hand instead of by a layout. Its 110 pixels less a margin of 5 on
    // both sides leave a track of 100, and a thumb 10 wide can travel 90 of them.
    const auto placed = [&](SliderControl s) {
        const NodeId id = control(ctx, std::move(s));
        ctx.nodes[id].rect = {0, 0, 110, 20};
        return id;
    };
    // The thumb's ratio is not clamped: at 15 of 0..10 it stands beyond the track.
    const auto beyond = paint(ctx, placed(slider(0, 10, 15, true)));
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(item_rect(beyond[0]), (Rect{140, 0, 150, 14}));  // 5 + trunc(1.5 * (110 - 10 - 10))
    // The range 3 to 3 has no length, so dividing by it would give 0 / 0. The expected position is
    // that of ratio 0.
    const auto flat = paint(ctx, placed(slider(3, 3, 3, true)));
    EXPECT_EQ(item_rect(flat[0]), (Rect{5, 0, 15, 14}));  // at the left margin
    SliderControl hovered = slider(0, 10, 0, true);
    hovered.thumb_hovered = true;
    EXPECT_EQ(paint(ctx, placed(hovered))[0].sheet, 4u);

    // Without a thumb: the groove, the filled part and the knob, the knob
    // clamped to the end of the track.
    const auto plain = paint(ctx, placed(slider(0, 10, 15, false)), 0x80FFFFFFu);
    // Groove and knob are centred in the height of 20: 6 high from 7 to 13, and 18 high from 1 to
    // 19. The value 15 is held to the track's end, so the filled part equals the groove and the
    // knob, 14 wide, starts at 105 - 14 = 91. The alpha of 128 comes from the node's colour.
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(item_rect(plain[0]), (Rect{5, 7, 105, 13}));
    EXPECT_EQ(plain[0].colour, (std::array<std::uint8_t, 4>{73, 69, 63, 128}));
    EXPECT_EQ(item_rect(plain[1]), (Rect{5, 7, 105, 13}));
    EXPECT_EQ(item_rect(plain[2]), (Rect{91, 1, 105, 19}));
    EXPECT_EQ(plain[2].colour, (std::array<std::uint8_t, 4>{233, 224, 200, 128}));
}

TEST(PaintControl, ScrollBarThumbs) {
    UiContext ctx = context();
    ScrollControl s;
    // Nine slots in threes: the track, the thumb and the hovered thumb, each a three-slice. The
    // sheet numbers equal the slot numbers, which lets the checks below name the slot an item came
    // from.
    s.sprites = {sprite(2, 10, 0), sprite(2, 10, 1), sprite(2, 10, 2), sprite(3, 10, 3), sprite(4, 10, 4),
                 sprite(3, 10, 5), sprite(3, 10, 6), sprite(4, 10, 7), sprite(3, 10, 8)};
    s.margin = 2;
    s.visible_fraction = 0.5f;
    s.position = 1.0f;
    s.thumb_colour = 0x80102030u;
    const NodeId id = control(ctx, s);
    ctx.nodes[id].rect = {0, 0, 104, 10};
    const auto out = paint(ctx, id, 0x80FFFFFFu);
    // Three track pieces come first, then three thumb pieces, so the thumb starts at index 3.
    ASSERT_EQ(out.size(), 6u);
    // Track 100 from 2: thumb 50 long at the far end.
    EXPECT_EQ(item_rect(out[3]), (Rect{52, 0, 55, 10}));
    EXPECT_EQ(item_rect(out[5]), (Rect{99, 0, 102, 10}));
    EXPECT_EQ(out[3].sheet, 3u);
    // The thumb's own colour is multiplied by the node's: alpha 128 * 128 / 255 is 64.25, cut to
    // 64, while the other channels meet 255 and stay as they are.
    EXPECT_EQ(out[3].colour, (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 64}));
    EXPECT_EQ(out[3].clip, (Rect{0, 0, 104, 10}));
    ctx.hovered = id;
    EXPECT_EQ(paint(ctx, id)[3].sheet, 6u);
    // A bar that shows everything has a thumb as long as its track, never hovered.
    payload<ScrollControl>(ctx, id).visible_fraction = 1.5f;
    // The fraction 1.5 is held to 1, so the thumb fills the track from 2 to 102. The position is
    // still 1 but there is no travel left for it to use. The node is still the hovered one, and
    // the normal thumb is expected all the same.
    const auto full = paint(ctx, id);
    EXPECT_EQ(full[3].sheet, 3u);
    EXPECT_EQ(item_rect(full[3]).left, 2);
    EXPECT_EQ(item_rect(full[5]).right, 102);
}

TEST(PaintControl, ProgressBars) {
    UiContext ctx = context();
    ProgressControl p;
    // The first three sprites are the background and the last three the filled part, both drawn as
    // three-slices.
    p.sprites = {sprite(4, 10, 0), sprite(4, 10, 1), sprite(4, 10, 2),
                 sprite(4, 10, 3), sprite(4, 10, 4), sprite(4, 10, 5)};
    const NodeId id = control(ctx, p);
    ctx.nodes[id].rect = {10, 0, 110, 10};
    EXPECT_EQ(paint(ctx, id).size(), 3u);  // at 0 only the background
    payload<ProgressControl>(ctx, id).value = 0.5f;
    const auto half = paint(ctx, id);
    // Half of the 100 pixels ends the filled part at 60, so its cap of 4 starts at 56. The clip
    // ends at 60 as well, and keeps the fill inside the part reached.
    ASSERT_EQ(half.size(), 6u);
    EXPECT_EQ(item_rect(half[3]), (Rect{10, 0, 14, 10}));
    EXPECT_EQ(item_rect(half[5]), (Rect{56, 0, 60, 10}));  // the end cap at L + 50
    EXPECT_EQ(half[4].clip, (Rect{10, 0, 60, 10}));
}

TEST(PaintControl, MaskedEditsAndTheirCaret) {
    UiContext ctx = context();
    EditControl e;
    e.text.font = load_font(ctx.resources, testkit::kTestFontKey);
    // Three characters in four bytes: the middle one takes two in UTF-8. Three asterisks must come
    // out, so masking counts characters, not bytes. The z also ends the hex escape; a letter from
    // a to f there would be read as part of it.
    e.text.text = "a\xc3\xa9z";
    e.masked = true;
    // Must not be 0 for the caret to show, since 0 makes the field read-only, as the last check
    // relies on.
    e.max_length = EditControl::kUnlimited;
    // Counted in characters: 2 stands before the z. As a byte offset it would fall inside the
    // two-byte character.
    e.caret = 2;
    e.caret_visible = true;
    const NodeId id = control(ctx, e);
    ctx.nodes[id].rect = {10, 20, 100, 40};
    EXPECT_EQ(paint(ctx, id).size(), 3u);  // not focused: no caret
    ctx.focused = id;
    const auto out = paint(ctx, id);
    ASSERT_EQ(out.size(), 4u);
    // The font's sprites start at character 32, so the asterisk, 42, is at index 10. Comparing the
    // texture edge proves which glyph was drawn, as the item keeps no character.
    const std::size_t star = static_cast<std::size_t>('*' - 32);
    const auto& glyphs = ctx.resources.sheets[out[0].sheet].sheet.sprites;
    EXPECT_EQ(out[0].tex_left, glyphs[star].left);
    EXPECT_EQ(out[2].tex_left, glyphs[star].left);
    // Each asterisk advances 6, so two make the 12, and the caret is a glyph of the same font set
    // one pixel back.
    EXPECT_EQ(item_rect(out[3]), (Rect{21, 20, 26, 30}));  // "|" after two asterisks: 10 + 12 - 1
    EXPECT_EQ(out[3].clip, (Rect{10, 20, 100, 40}));
    payload<EditControl>(ctx, id).max_length = 0;
    EXPECT_EQ(paint(ctx, id).size(), 3u);  // read-only: no caret
}

TEST(PaintControl, Graphs) {
    UiContext ctx = context();
    GraphControl g;
    g.sprite = sprite(1, 1);
    g.grid_rows = 2;
    g.sample_count = 2;
    g.tick_length = 3;
    g.max_value = 10;
    // A series is drawn as lines between neighbouring values, so a single value has nothing to
    // join.
    g.series = {{0xFF00FF00u, {4}}};
    const NodeId id = control(ctx, g);
    ctx.nodes[id].rect = {0, 100, 40, 120};
    const auto frame = paint(ctx, id);
    // Four frame lines, three grid lines, three ticks; one value draws nothing.
    ASSERT_EQ(frame.size(), 10u);
    // Two grid rows over a height of 20 put lines at 100, 110 and 120, and each reaches the tick
    // length of 3 out to the left. Two samples over 40 put the ticks at 0, 20 and 40, hanging 3
    // below the bottom edge; index 8 is the middle one.
    EXPECT_EQ(item_rect(frame[4]), (Rect{-3, 100, 40, 101}));
    EXPECT_EQ(item_rect(frame[5]), (Rect{-3, 110, 40, 111}));
    EXPECT_EQ(item_rect(frame[8]), (Rect{20, 120, 21, 123}));

    payload<GraphControl>(ctx, id).series = {{0xFF00FF00u, {0, 30}}};
    const auto with_series = paint(ctx, id);
    // The ten items of the frame plus 60 pixels. The value 30 against a maximum of 10 is 3 times
    // the height of 20, so the line climbs 60 rows while crossing 40 columns, one pixel per row.
    // Its last step, 59, is at 59 * 40 / 60 = 39.3, cut to column 39, on row 61.
    ASSERT_EQ(with_series.size(), 70u);
    // From (0, 120) to (40, 60), its end left out: above the graph's top, in
    // the series' own colour.
    EXPECT_EQ(item_rect(with_series[10]), (Rect{0, 120, 1, 121}));
    EXPECT_EQ(item_rect(with_series.back()), (Rect{39, 61, 40, 62}));
    EXPECT_EQ(with_series.back().colour, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
}

TEST(PaintControl, AGraphValueFarBeyondItsMaximumCostsOnlyTheScreen) {
    UiContext ctx = context();
    GraphControl g;
    g.sprite = sprite(1, 1);
    g.grid_rows = 0;
    g.sample_count = 0;
    g.max_value = 1;
    // With a maximum of 1 and a height of 200, the second value would stand 400000000000 pixels
    // up, past the 32-bit range. Painted unbounded, the three joining lines would need an item for
    // each of those rows.
    g.series = {{0xFFFFFFFFu, {0, 2000000000, -2000000000, 5}}};
    const NodeId id = control(ctx, g);
    ctx.nodes[id].rect = {100, 100, 400, 300};
    const auto out = paint(ctx, id);
    EXPECT_LT(out.size(), 3000u);
}

TEST(PaintControl, ClipsContainersAndCombosWalkTheirPartsThemselves) {
    UiContext ctx = context();
    // The content sticks out on every side of both controls below, so a clip that was not applied
    // would show. The one node serves both in turn.
    const NodeId content = add(ctx, ImageNode{sprite(50, 50), 0, 0}, [](UiNode& n) { n.rect = {-10, -10, 40, 40}; });
    ClipControl clip;
    clip.content = content;
    const NodeId clip_id = control(ctx, clip);
    ctx.nodes[clip_id].rect = {0, 0, 20, 20};
    std::vector<DrawItem> out;
    draw_node(ctx, clip_id, 0xFFFFFFFFu, Rect{5, 5, 100, 100}, out);
    ASSERT_EQ(out.size(), 1u);
    // The clip control's rectangle cut with the caller's: the larger left and top (5), the smaller
    // right and bottom (20).
    EXPECT_EQ(out[0].clip, (Rect{5, 5, 20, 20}));

    ContainerControl box;
    box.content = content;
    box.vertical_bar = control(ctx, ScrollControl{});
    // The container clips its content to this viewport, not to its node's rectangle, which is not
    // set here. A single item also shows that the content is painted once.
    box.viewport = {0, 0, 15, 30};
    const NodeId box_id = control(ctx, box);
    out.clear();
    draw_node(ctx, box_id, 0xFFFFFFFFu, std::nullopt, out);
    ASSERT_EQ(out.size(), 1u);  // the bar has no sprites
    EXPECT_EQ(out[0].clip, (Rect{0, 0, 15, 30}));
}

TEST(PaintControl, ATableWithoutColumnsPaintsNoCells) {
    UiContext ctx = context();
    TableControl t;
    t.cells = {{0, 0, add(ctx, ImageNode{sprite(5, 5), 0, 0}, [](UiNode& n) { n.rect = {0, 0, 5, 5}; })}};
    t.row_heights = {0};
    EXPECT_TRUE(paint(ctx, control(ctx, t)).empty());
    // What counts is that the column exists, not its size: with a width of 0 the cell is painted
    // again, at its node's own rectangle.
    t.column_widths = {0};
    EXPECT_EQ(paint(ctx, control(ctx, t)).size(), 1u);
}

// A document of a linked sprite and blank, a capture with its clip records and
// a plain sprite, at (100, 50), as the pointer hovers and presses its link.
TEST(PaintControl, DocumentsInTheirLinkColoursWithCapturesClipped) {
    UiContext ctx = context();
    DocumentControl doc;
    Document& d = doc.document;
    // The sheet argument doubles as the record's kind: 0 marks a sprite to paint, -1 sets a clip
    // from the record's rectangle, and -2 drops that clip again.
    const auto capture_sprite = [](std::optional<UiSprite> s, Rect r, std::int32_t sheet, std::uint32_t colour) {
        return DocumentCaptureSprite{s, r.left, r.top, r.right, r.bottom, sheet, colour};
    };
    DocumentCapture capture{{capture_sprite(sprite(1, 1, 1), {0, 0, 10, 10}, 0, 0xFF808080u),
                             capture_sprite(std::nullopt, {2, 2, 6, 40}, -1, 0),
                             capture_sprite(sprite(1, 1, 2), {0, 0, 10, 10}, 0, 0xFFFFFFFFu),
                             capture_sprite(std::nullopt, {}, -2, 0),
                             capture_sprite(sprite(1, 1, 3), {0, 0, 10, 30}, 0, 0xFFFFFFFFu),
                             capture_sprite(std::nullopt, {0, 0, 10, 10}, 0, 0xFFFFFFFFu),  // absent sprite
                             capture_sprite(sprite(1, 1, 4), {5, 5, 5, 9}, 0, 0xFFFFFFFFu)},  // empty
                            30, 20};
    // Items give a position and a size, whereas the links below give two corners, so the blank at
    // 10 with a width of 6 matches the link from 10 to 16. The first two items share the target
    // "a" but have a link each.
    d.items = {{*sprite(10, 10, 5), "a", 0, 0, 10, 10, 0xFF0000FFu},
               {DocumentSpace{}, "a", 10, 0, 6, 10, 0xFF0000FFu},
               {capture, std::nullopt, 20, 0, 30, 20, 0xFFFF0000u},
               {*sprite(8, 8, 6), "b", 0, 20, 8, 8, 0xFF0000FFu}};
    d.links = {{"a", 0, 0, 10, 10}, {"a", 10, 0, 16, 10}, {"b", 0, 20, 8, 28}};
    d.underline_sprite = sprite(4, 4, 7);
    d.hover_link_colour = 0xFF00FF00u;
    d.pressed_link_colour = 0xFFFF00FFu;
    const NodeId id = control(ctx, doc);
    ctx.nodes[id].rect = {100, 50, 140, 80};

    // Keeps the parts of an item that this test is about; the defaulted comparison lets whole
    // lists be compared in paint order.
    struct Piece {
        std::size_t sheet;
        Rect rect;
        Rect clip;
        std::array<std::uint8_t, 4> colour;
        bool operator==(const Piece&) const = default;
    };
    const auto pieces = [&](std::uint32_t e) {
        std::vector<Piece> out;
        for (const DrawItem& item : paint(ctx, id, e)) out.push_back({item.sheet, item_rect(item), item.clip, item.colour});
        return out;
    };
    const Rect node{100, 50, 140, 80};
    const std::array<std::uint8_t, 4> blue{0, 0, 255, 255}, white{255, 255, 255, 255}, grey{128, 128, 128, 255};
    // The capture sits at 20 in the document, so its origin is (120, 50). Its clip record 2, 2, 6,
    // 40 becomes 122, 52, 126, 90 and is cut to the node's bottom at 80. The sprites keep their
    // recorded colours; the red of the capture item does not reach them.
    const std::vector<Piece> capture_pieces = {
        {1, {120, 50, 130, 60}, node, grey},
        {2, {120, 50, 130, 60}, {122, 52, 126, 80}, white},  // inside the clip record, within the node
        {3, {120, 50, 130, 80}, node, white},                // the clip restored
    };
    // The blank paints nothing itself yet gets an underline, one pixel high on the bottom row of
    // the item: 50 + 10 - 1 = 59. The sprite of "b" stays blue in every state tried here.
    const auto with_links = [&](std::array<std::uint8_t, 4> a, bool underlined) {
        std::vector<Piece> out = {{5, {100, 50, 110, 60}, node, a}};
        if (underlined) out.push_back({7, {100, 59, 110, 60}, node, a});
        if (underlined) out.push_back({7, {110, 59, 116, 60}, node, a});
        out.insert(out.end(), capture_pieces.begin(), capture_pieces.end());
        out.push_back({6, {100, 70, 108, 78}, node, blue});
        return out;
    };
    EXPECT_EQ(pieces(0xFFFFFFFFu), with_links(blue, false));
    // Changing d alters the local control, not the node's own, so the whole control is assigned
    // over. Link 1 is the blank's, and the sprite of link 0 must change with it because their
    // targets are equal.
    d.hovered_link = 1;
    *control_as<DocumentControl>(ctx.nodes[id]) = doc;
    EXPECT_EQ(pieces(0xFFFFFFFFu), with_links({0, 255, 0, 255}, true)) << "every item of the hovered target";
    control_as<DocumentControl>(ctx.nodes[id])->document.pressed_link = 0;
    EXPECT_EQ(pieces(0xFFFFFFFFu), with_links({255, 0, 255, 255}, true)) << "pressed: the same target";
    // Link 2 leads to "b" while the pointer is over "a". The pressed colour needs both to have the
    // same target, so neither item gets it.
    control_as<DocumentControl>(ctx.nodes[id])->document.pressed_link = 2;
    EXPECT_EQ(pieces(0xFFFFFFFFu), with_links({0, 255, 0, 255}, true)) << "pressed elsewhere: hovered";
    control_as<DocumentControl>(ctx.nodes[id])->document.hovered_link = 9;
    EXPECT_EQ(pieces(0xFFFFFFFFu), with_links(blue, false)) << "an index past the links is no link";
    // The node's colour multiplies every item's, alpha too.
    const auto faded = pieces(0x80FFFFFFu);
    ASSERT_EQ(faded.size(), 5u);
    EXPECT_EQ(faded[0].colour, (std::array<std::uint8_t, 4>{0, 0, 255, 128}));
    EXPECT_EQ(faded[1].colour, (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
}

}  // namespace
}  // namespace hm::ui
