// The layout pass: placement, groups, ribbons, labels, text fitting with its
// ellipsis, the generation stamp, and extreme sizes.
#include "hm/ui/layout/layout.hpp"

#include <gtest/gtest.h>

#include "../ui_fixture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// A root is placed by its alignment inside the offered rectangle: (1280 - 100) / 2 = 590 and (720
// - 50) / 2 = 335. A group inside a group is given the parent's whole rectangle instead.
TEST(Layout, ARootGroupIsAlignedAndANestedGroupFills) {
    UiContext ctx = context();
    const auto group = [&](std::int32_t margin, std::vector<NodeId> children) {
        return add(ctx, GroupNode{}, [&](UiNode& n) {
            n.min_width = 100;
            n.min_height = 50;
            n.alignment = 4;
            n.margin_left = n.margin_top = margin;
            n.children = std::move(children);
        });
    };
    const NodeId nested = group(0, {});
    const NodeId root = group(0, {nested});
    relayout_subtree(ctx, root, {0, 0, 1280, 720});
    EXPECT_EQ(ctx.nodes[root].rect, (Rect{590, 335, 690, 385}));
    EXPECT_EQ(ctx.nodes[nested].rect, (Rect{590, 335, 690, 385}));

    // The nested group's margins make its outer size 102 x 52; it fills its
    // parent's rectangle less them, whatever its alignment.
    ctx.nodes[nested].margin_left = ctx.nodes[nested].margin_top = 2;
    relayout_subtree(ctx, root, {0, 0, 1280, 720});
    // The root grows with its child's outer size to 102 x 52, so its left edge becomes (1280 -
    // 102) / 2 = 589 and its top (720 - 52) / 2 = 334.
    EXPECT_EQ(ctx.nodes[root].rect, (Rect{589, 334, 691, 386}));
    EXPECT_EQ(ctx.nodes[nested].rect, (Rect{591, 336, 691, 386}));
}

// The alignment is a cell of a grid three wide: the remainder by 3 picks left, centre or right,
// and the quotient picks top, middle or bottom. So 11 means the right column in a row 3 that does
// not exist, and that row falls back to the top.
TEST(Layout, PlaceNode) {
    struct Case {
        const char* what;
        Rect offered;
        std::int32_t w, h;
        std::int32_t margin_left, margin_right;
        std::uint32_t alignment, flags, extra;
        Rect rect;
    };
    // The overwide node is 100 wider than its space, so it moves back to -100, and its left margin
    // of 3 then brings it to -97. In the last case the free width is 10 - 4 - 15 = -9, whose half
    // must become -5; a plain integer division would give -4.
    const Case cases[] = {
        {"odd free width, centred", {0, 0, 101, 20}, 50, 10, 0, 0, 1, 0, 0, {25, 0, 75, 10}},
        {"right", {0, 0, 100, 20}, 50, 10, 0, 4, 2, 0, 0, {46, 0, 96, 10}},
        {"overwide is pushed back", {0, 0, 100, 20}, 200, 10, 3, 0, 0, 0, 0, {-97, 0, 103, 10}},
        {"middle row", {0, 0, 100, 21}, 10, 10, 0, 0, 3, 0, 0, {0, 5, 10, 15}},
        {"bottom row", {0, 0, 100, 21}, 10, 10, 0, 0, 6, 0, 0, {0, 11, 10, 21}},
        {"a row past the grid is the top", {0, 0, 100, 21}, 10, 10, 0, 0, 11, 0, 0, {90, 0, 100, 10}},
        {"stretched by its flags", {10, 0, 110, 20}, 5, 10, 2, 3, 0, kStretchWidth, 0, {12, 0, 107, 10}},
        {"stretched for this placement", {0, 0, 100, 20}, 5, 5, 0, 0, 0, 0, kStretchHeight, {0, 0, 5, 20}},
        {"negative halves round down", {0, 0, 10, 20}, 4, 4, 0, 15, 1, 0, 0, {-5, 0, -1, 4}},
    };
    for (const Case& c : cases) {
        UiContext ctx = context();
        const NodeId id = add(ctx, GroupNode{}, [&](UiNode& n) {
            // The sizes are written straight into the node, since place_node is called here
            // without a measuring pass before it.
            n.width = c.w;
            n.height = c.h;
            n.margin_left = c.margin_left;
            n.margin_right = c.margin_right;
            n.alignment = c.alignment;
            n.flags = c.flags;
        });
        place_node(ctx, id, c.offered, c.extra);
        EXPECT_EQ(ctx.nodes[id].rect, c.rect) << c.what;
    }
}

// Both kinds of ribbon get the same children: two with a width, one of width 0 and one hidden.
// Spacing belongs only between visible children that have a width, so it is added once in either
// case.
TEST(Layout, RibbonCellsSpacingAndUniformCells) {
    for (const bool uniform : {false, true}) {
        UiContext ctx = context();
        const std::vector<NodeId> children{image(ctx, 10, 10), image(ctx, 0, 10), image(ctx, 10, 10, kHidden),
                                           image(ctx, 20, 10)};
        const NodeId ribbon = add(ctx, RibbonNode{{}, 5, false, uniform}, [&](UiNode& n) { n.children = children; });
        relayout_subtree(ctx, ribbon, {0, 0, 1280, 720});
        const auto& r = *node_as<RibbonNode>(ctx.nodes[ribbon]);
        if (!uniform) {
            EXPECT_EQ(r.cell_sizes, (std::vector<std::int32_t>{10, 0, 0, 20}));
            // The sum is 10 + 5 + 20 = 35.
            EXPECT_EQ(ctx.nodes[ribbon].width, 35);
            EXPECT_EQ(ctx.nodes[children[0]].rect.left, 0);
            EXPECT_EQ(ctx.nodes[children[1]].rect.left, 15);
            EXPECT_EQ(ctx.nodes[children[3]].rect.left, 15);  // the zero-width child adds no spacing
        } else {
            // Every cell takes the widest visible child's 20, and the hidden child gets a cell
            // size too.
            EXPECT_EQ(r.cell_sizes, (std::vector<std::int32_t>(4, 20)));
            // The width counts all four cells and one spacing, 4 * 20 + 5 = 85.
            EXPECT_EQ(ctx.nodes[ribbon].width, 85);
            EXPECT_EQ(ctx.nodes[children[1]].rect.left, 25);
            // The hidden child takes no place when the children are laid out, so the last one
            // starts right after the second cell, at 20 + 5 + 20 = 45.
            EXPECT_EQ(ctx.nodes[children[3]].rect.left, 45);
        }
        EXPECT_EQ(ctx.nodes[ribbon].height, 10);
    }
}

// Both children ask to stretch along the ribbon, but only the last entry may take the rest of it,
// here from 10 to 100. The first keeps its measured height of 10.
TEST(Layout, OnlyTheLastEntryOfAStretchedRibbonReachesItsEnd) {
    UiContext ctx = context();
    const NodeId a = image(ctx, 10, 10, kStretchHeight);
    const NodeId b = image(ctx, 10, 10, kStretchHeight);
    const NodeId ribbon = add(ctx, RibbonNode{{}, 0, true, false}, [&](UiNode& n) {
        n.children = {a, b};
        // The ribbon has to stretch as well. Otherwise it would be only as high as its two
        // children, 20, and there would be no rest to hand out.
        n.flags = kStretchHeight;
    });
    relayout_subtree(ctx, ribbon, {0, 0, 50, 100});
    EXPECT_EQ(ctx.nodes[a].rect, (Rect{0, 0, 10, 10}));
    EXPECT_EQ(ctx.nodes[b].rect, (Rect{0, 10, 10, 100}));
    ctx.nodes[b].flags |= kHidden;
    relayout_subtree(ctx, ribbon, {0, 0, 50, 100});
    EXPECT_EQ(ctx.nodes[a].rect, (Rect{0, 0, 10, 10}));  // the last entry is hidden: nothing stretches
}

// A group is as large as its children's outer sizes require: 30 + 5 + 7 = 42 wide, and 40 high
// because the child's minimum height beats its image's 20. The hidden 5000 x 5000 image must not
// count.
TEST(Layout, GroupsSizeByOuterSizesAndTheScreen) {
    UiContext ctx = context();
    const NodeId child = add(ctx, ImageNode{std::nullopt, 30, 20}, [](UiNode& n) {
        n.margin_left = 5;
        n.margin_right = 7;
        n.min_height = 40;
    });
    // The flag makes this child count with the width of the screen, so its 1 pixel image still
    // widens the group to 1280.
    const NodeId wide = add(ctx, ImageNode{std::nullopt, 1, 1}, [](UiNode& n) { n.flags = kScreenWidth; });
    const NodeId hidden = image(ctx, 5000, 5000, kHidden);
    const NodeId group = add(ctx, GroupNode{}, [&](UiNode& n) { n.children = {child, hidden}; });
    relayout_subtree(ctx, group, {0, 0, 1280, 720});
    EXPECT_EQ((Size{ctx.nodes[group].width, ctx.nodes[group].height}), (Size{42, 40}));
    ctx.nodes[group].children.push_back(wide);
    relayout_subtree(ctx, group, {0, 0, 1280, 720});
    EXPECT_EQ(ctx.nodes[group].width, 1280);
}

// The test font gives 6 pixels a character and lines of 12. Placements 0 and 1 put the icon beside
// the text, so widths add up; 2 and 3 stack them, so heights do.
TEST(Layout, LabelSizes) {
    UiContext ctx = context();
    const auto font = load_font(ctx.resources, testkit::kTestFontKey);
    struct Case {
        std::string text;
        std::int32_t placement, min_text_width, gap;
        std::optional<UiSprite> icon;
        std::int32_t icon_width;
        Size size;
    };
    // The last two numbers are the icon's own size, 16 x 20, which is used where icon_width is 0.
    const UiSprite icon{0, 0, 1, 1, 0, 16, 20};
    // With a minimum width of 40 the third case gives 40 + 2 + 16 = 58. In the fourth an icon
    // width of 8 replaces the 16: 12 + 2 + 8 = 22. The fifth is as wide as its icon and 12 + 2 +
    // 20 = 34 high.
    const Case cases[] = {
        {"", 0, 40, 0, std::nullopt, 0, {0, 12}},  // an empty text takes no minimum width
        {"", 0, 40, 3, std::nullopt, 0, {3, 12}},  // the gap counts without an icon
        {"ab", 0, 40, 2, icon, 0, {58, 20}},      {"ab", 1, 0, 2, icon, 8, {22, 20}},
        {"ab", 3, 0, 2, icon, 0, {16, 34}},       {"abcd", 2, 0, 0, icon, 0, {24, 32}},
    };
    for (const Case& c : cases) {
        LabelNode label;
        label.text.font = font;
        label.text.text = c.text;
        label.icon_placement = c.placement;
        label.min_text_width = c.min_text_width;
        label.gap = c.gap;
        label.icon = c.icon;
        label.icon_width = c.icon_width;
        const NodeId id = add(ctx, label);
        measure_node(ctx, id);
        EXPECT_EQ((Size{ctx.nodes[id].width, ctx.nodes[id].height}), c.size) << c.text << " " << c.placement;
    }
}

// The text that fit_text shows, the way it was first written: shorten by one
// character at a time and shape each candidate in full.
std::string reference_fit(const UiResources& res, std::size_t font, const std::string& text, std::int32_t max_width) {
    // A text that already fits comes back without dots, so the loop only runs for one that is too
    // wide.
    if (shape_text(res, font, text, false, 0, 0).width <= max_width) return text;
    std::string_view p = text;
    while (!p.empty()) {
        // The dots are shaped together with the prefix, because their spacing to the last letter
        // counts in the width.
        if (shape_text(res, font, std::string(p) + "...", false, 0, 0).width <= max_width) break;
        // A whole UTF-8 character is dropped each time, so the cut cannot leave half a letter
        // behind.
        p = utf8_drop_last(p);
    }
    // If even the dots are too wide, the loop ends with an empty prefix and the dots are returned
    // alone.
    return std::string(p) + "...";
}

TEST(FitText, TheEllipsis) {
    UiContext ctx = context();
    const auto font = load_font(ctx.resources, testkit::kTestFontKey);
    struct Case {
        std::string text;
        std::int32_t max_width;
        bool wrap;
        std::int32_t width;
        std::size_t glyphs;
    };
    // With 6 pixels a glyph, "Hel..." takes 36 and a seventh glyph would need 42, more than the 40
    // allowed. In the last case "cd..." takes exactly 30, and the line break has no glyph, so 2 +
    // 5 = 7 remain.
    const Case cases[] = {
        {"Hello World", 40, false, 36, 6},   // "Hel..."
        {"Hello World", 66, false, 66, 11},  // fits as it is
        {"Hello World", 10, false, 18, 3},   // below the dots' own width: "..." alone
        {"Hello World", 40, true, 66, 11},   // wrapping text is never shortened
        {"Hello World", 0, false, 66, 11},   // no maximum
        {"ab\ncdefgh", 30, false, 30, 7},    // "ab" and "cd...": the second line is the wide one
    };
    for (const Case& c : cases) {
        TextBlock block;
        block.font = font;
        block.text = c.text;
        block.max_width = c.max_width;
        block.wrap = c.wrap;
        block.wrap_width = 100;
        fit_text(ctx.resources, block);
        EXPECT_EQ(block.layout.width, c.width) << c.text << " " << c.max_width;
        EXPECT_EQ(block.layout.glyphs.size(), c.glyphs) << c.text << " " << c.max_width;
        // Only the layout is shortened. The block keeps its whole text, so a later fit with more
        // room can show all of it again.
        EXPECT_EQ(block.text, c.text);
    }
}

// Widths that do not grow steadily rule out a plain binary search for the cut. The result is
// compared with reference_fit, which starts from the whole text and so finds the longest prefix
// that fits.
TEST(FitText, TheCutIsTheOneThatShorteningACharacterAtATimeFinds) {
    // A font whose glyphs overlap (negative spacing) and a multibyte letter, so
    // a longer prefix can be narrower than a shorter one.
    UiContext ctx = new_ui_context(nullptr);
    formats::Font f;
    f.name = "odd";
    f.line_height = 10;
    f.char_map.assign(256, 0xFFFF);
    // The remainders by 3, 7 and 5 give neighbouring characters different measures, some of them
    // negative. Codes below 32 get no glyph and keep their 0xFFFF.
    for (std::int32_t c = 32; c < 256; ++c) {
        f.char_map[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(f.glyphs.size());
        f.glyphs.push_back(formats::FontGlyph{c % 3 - 1, c % 7 - 4, 2 + c % 5, 0});
    }
    FontEntry entry;
    entry.font = f;
    // The font goes straight into the resources of a context made without a package, which makes
    // it font 0 in the calls below.
    ctx.resources.fonts.push_back(entry);
    // The texts cover a two-byte letter, line breaks, bytes that are not valid UTF-8, a text made
    // of dots itself and a single character. Some literals are split because the letters after a
    // hex escape are hex digits too and would be read as part of it.
    const std::string texts[] = {"Hello w\xc3\xb6rld, how are you",
                                 "ab\nc\xc3\xa9"
                                 "defghij\nk",
                                 "\xff\xfe"
                                 "abc",
                                 "....", "x"};
    for (const std::string& text : texts) {
        // The widths start at 1, since a maximum of 0 means no limit. They run up to 58, from too
        // narrow for the dots to wide enough for the short texts.
        for (std::int32_t max_width = 1; max_width < 60; max_width += 3) {
            TextBlock block;
            block.font = 0;
            block.text = text;
            block.max_width = max_width;
            fit_text(ctx.resources, block);
            const TextLayout expected =
                shape_text(ctx.resources, 0, reference_fit(ctx.resources, 0, text, max_width), false, 0, 0);
            // Whole layouts are compared, so a cut at another place with the same width would
            // still show up.
            EXPECT_EQ(block.layout, expected) << text << " at " << max_width;
        }
    }
}

// Shaping is skipped while a block's inputs stay the same. The test plants a width of 999 in the
// stored layout: if it reaches the node the layout was reused, and if the true width returns, 6
// for each character, the block was shaped again.
TEST(FitText, ABlockIsShapedAgainOnlyWhenItsInputsChange) {
    UiContext ctx = context();
    const NodeId id = add(ctx, TextNode{});
    auto& block = node_as<TextNode>(ctx.nodes[id])->text;
    block.font = load_font(ctx.resources, testkit::kTestFontKey);
    block.text = "abc";
    relayout_subtree(ctx, id, {0, 0, 100, 100});
    EXPECT_EQ(ctx.nodes[id].width, 18);
    // A layout changed behind the block's back shows that it is kept...
    block.layout.width = 999;
    relayout_subtree(ctx, id, {0, 0, 100, 100});
    EXPECT_EQ(ctx.nodes[id].width, 999);
    // ...until an input changes.
    block.text = "abcd";
    relayout_subtree(ctx, id, {0, 0, 100, 100});
    EXPECT_EQ(ctx.nodes[id].width, 24);
    // The alignment does not change the width of a single line, but it is an input all the same,
    // so the planted 999 has to give way to 24.
    block.text_align = 1;
    block.layout.width = 999;
    relayout_subtree(ctx, id, {0, 0, 100, 100});
    EXPECT_EQ(ctx.nodes[id].width, 24);
    // A block that loses its font must also lose its old layout, and the node falls to width 0.
    block.font.reset();
    relayout_subtree(ctx, id, {0, 0, 100, 100});
    EXPECT_EQ(ctx.nodes[id].width, 0);
}

TEST(Layout, AFreshNodeIsMeasuredAfterTheGenerationWraps) {
    UiContext ctx = context();
    // The next step from this value would be 0. The counter goes to 1 instead, so that a node
    // whose stamp is still 0 cannot pass for one already measured.
    ctx.layout_generation = 0xFFFFFFFFu;
    const NodeId id = image(ctx, 7, 7);
    relayout_subtree(ctx, id, {0, 0, 100, 100});
    EXPECT_EQ(ctx.layout_generation, 1u);
    EXPECT_EQ(ctx.nodes[id].width, 7);
    EXPECT_EQ(ctx.nodes[id].layout_stamp, 1u);
    // Within one pass a node is measured once.
    ctx.nodes[id].min_width = 50;
    measure_node(ctx, id);
    EXPECT_EQ(ctx.nodes[id].width, 7);
    next_layout_generation(ctx);
    measure_node(ctx, id);
    EXPECT_EQ(ctx.nodes[id].width, 50);
}

// A request to scroll to the selection needs a height to work with. At height 0 it stays pending,
// and the first layout with a height carries it out and clears the flag.
TEST(Layout, AListScrollsToItsSelectionOnceItHasAHeight) {
    UiContext ctx = context();
    ListNode list;
    list.items.assign(20, "row");
    list.row_height = 10;
    list.selected = 12;
    list.scroll_to_selection = true;
    // Stretching gives the list the offered height, which lets the two passes below see it at 0
    // and at 50.
    const NodeId id = add(ctx, list, [](UiNode& n) { n.flags = kStretchWidth | kStretchHeight; });
    relayout_subtree(ctx, id, {0, 0, 100, 0});
    EXPECT_TRUE(node_as<ListNode>(ctx.nodes[id])->scroll_to_selection);
    relayout_subtree(ctx, id, {0, 0, 100, 50});
    EXPECT_FALSE(node_as<ListNode>(ctx.nodes[id])->scroll_to_selection);
    EXPECT_EQ(node_as<ListNode>(ctx.nodes[id])->scroll, 80);  // row 12 ends at 130: 130 - 50
    node_as<ListNode>(ctx.nodes[id])->selected = 2;
    node_as<ListNode>(ctx.nodes[id])->scroll_to_selection = true;
    relayout_subtree(ctx, id, {0, 0, 100, 50});
    // Row 2 spans 20 to 30 and lies above the view that starts at 80, so its top edge is brought
    // to the top of the list. A row below the view is brought to the bottom edge instead.
    EXPECT_EQ(node_as<ListNode>(ctx.nodes[id])->scroll, 20);
}

// The size is the larger of the current face and the label in each direction: 60 from the normal
// face, 25 from the label. Hovering swaps in the face that is 70 wide, and the label still gives
// the height.
TEST(Layout, ButtonsTakeTheirFaceOfTheStateAndTheirLabel) {
    UiContext ctx = context();
    const NodeId normal = image(ctx, 60, 20);
    const NodeId hover = image(ctx, 70, 10);
    const NodeId label = image(ctx, 30, 25);
    ButtonNode button;
    button.faces = {normal, std::nullopt, hover, std::nullopt};
    button.label = label;
    const NodeId id = add(ctx, button);
    relayout_subtree(ctx, id, {10, 10, 200, 200});
    EXPECT_EQ((Size{ctx.nodes[id].width, ctx.nodes[id].height}), (Size{60, 25}));
    // The label keeps its own 30 x 25 and is placed from the button's top left corner.
    EXPECT_EQ(ctx.nodes[label].rect, (Rect{10, 10, 40, 35}));
    node_as<ButtonNode>(ctx.nodes[id])->state = kStateHovered;
    relayout_subtree(ctx, id, {10, 10, 200, 200});
    EXPECT_EQ((Size{ctx.nodes[id].width, ctx.nodes[id].height}), (Size{70, 25}));
    node_as<ButtonNode>(ctx.nodes[id])->state = kStatePressed;  // no face: the normal one
    relayout_subtree(ctx, id, {10, 10, 200, 200});
    EXPECT_EQ(ctx.nodes[id].width, 60);
}

// A button that is not enabled is painted with its disabled face, which is
// laid out over the button like the face of its state.
TEST(Layout, ADisabledButtonsFaceIsLaidOutToo) {
    UiContext ctx = context();
    const NodeId normal = image(ctx, 60, 20);
    const NodeId disabled = image(ctx, 60, 20);
    ButtonNode button;
    // The second slot holds the disabled face. The state's face, here the normal one, is still
    // laid out as well, so both must end up with the button's rectangle.
    button.faces = {normal, disabled, std::nullopt, std::nullopt};
    const NodeId id = add(ctx, button);
    ctx.nodes[id].enabled = false;
    relayout_subtree(ctx, id, {10, 10, 200, 200});
    EXPECT_EQ(ctx.nodes[normal].rect, (Rect{10, 10, 70, 30}));
    EXPECT_EQ(ctx.nodes[disabled].rect, (Rect{10, 10, 70, 30}));
}

// Sums of sizes, margins and spacing must stop at the limits of 32 bits, as signed overflow is
// undefined in C++. Apart from the one width checked at the end, the test relies on the passes
// running through, and a build that traps overflow would show any other sum that wraps.
TEST(Layout, ExtremeSizesSaturate) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    UiContext ctx = context();
    std::vector<NodeId> children;
    // Each value serves as size, minimum and all four margins, so that huge and negative amounts
    // meet in the same sum.
    for (const std::int32_t v : {kMax, kMin, kMax - 1, -1}) {
        children.push_back(add(ctx, ImageNode{std::nullopt, v, v}, [&](UiNode& n) {
            n.margin_left = n.margin_right = n.margin_top = n.margin_bottom = v;
            n.min_width = n.min_height = v;
            n.alignment = 4;
            n.flags = kStretchWidth;
        }));
    }
    const NodeId ribbon = add(ctx, RibbonNode{{}, kMax, false, true}, [&](UiNode& n) { n.children = children; });
    // This ribbon shares its children with the other one, so the same nodes are measured and
    // placed along both axes, with the lowest possible spacing this time.
    const NodeId vertical = add(ctx, RibbonNode{{}, kMin, true, false}, [&](UiNode& n) { n.children = children; });
    const NodeId root = add(ctx, GroupNode{}, [&](UiNode& n) {
        n.children = {ribbon, vertical};
        n.margin_left = kMin;
        n.alignment = 8;
    });
    // The distance from kMin to kMax is 4294967295, which does not fit a signed 32-bit number. The
    // second call turns the rectangle around, so its width and height are far below zero.
    relayout_subtree(ctx, root, {kMin, kMin, kMax, kMax});
    relayout_subtree(ctx, root, {kMax, kMax, kMin, kMin});
    EXPECT_EQ(ctx.nodes[ribbon].width, kMax);
}

}  // namespace
}  // namespace hm::ui
