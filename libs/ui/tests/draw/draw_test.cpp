// Painting: colours down the tree, hidden and disabled nodes, borders,
// images, lists, lines, pictures, text with its shadow, open combos, scale.
#include "hm/ui/draw/draw.hpp"

#include <gtest/gtest.h>

#include "../ui_fixture.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// Returns a typed array so that a colour can stand in EXPECT_EQ as it is; the commas of a bare
// braced list would split the macro's arguments.
std::array<std::uint8_t, 4> rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
}

// Cuts fractions off towards zero, which suits the whole-pixel layouts here. The scaling test at
// the end reads the float edges directly, since rounding is what it checks.
Rect rect_of(const DrawItem& item) {
    return {static_cast<std::int32_t>(item.left), static_cast<std::int32_t>(item.top),
            static_cast<std::int32_t>(item.right), static_cast<std::int32_t>(item.bottom)};
}

std::vector<Rect> rects(const std::vector<DrawItem>& items) {
    std::vector<Rect> out;
    for (const DrawItem& item : items) out.push_back(rect_of(item));
    return out;
}

// An image node showing a sprite of the given size, placed at rect.
NodeId shown(UiContext& ctx, Rect rect, std::size_t sheet = 0) {
    // The sprite has the size of the rectangle, so it is shown unscaled, and the sheet number
    // serves as a tag to recognise the node's item by.
    return add(ctx, ImageNode{sprite(rect.right - rect.left, rect.bottom - rect.top, sheet), 0, 0},
               [&](UiNode& n) { n.rect = rect; });
}

TEST(MultiplyColour, EachChannelTruncated) {
    // A channel is a * b / 255, so 255 leaves the other factor as it is. For 0x80 by itself, 128 *
    // 128 / 255 is 64.25 and gives 64, or 0x40. In the last case one factor is 0 in every channel.
    EXPECT_EQ(multiply_colour(0xFFFFFFFFu, 0x80402010u), 0x80402010u);
    EXPECT_EQ(multiply_colour(0x80808080u, 0x80808080u), 0x40404040u);
    EXPECT_EQ(multiply_colour(0xFF000000u, 0x00FFFFFFu), 0u);
}

TEST(DrawNode, ColoursMultiplyDownAndFadedHalvesAlpha) {
    UiContext ctx = context();
    const NodeId child = shown(ctx, {0, 0, 4, 4});
    ctx.nodes[child].colour = 0xFF808080u;
    const NodeId parent = add(ctx, ImageNode{sprite(4, 4), 0, 0}, [&](UiNode& n) {
        n.rect = {0, 0, 4, 4};
        // Halving the alpha of 255 gives 127.5, cut to 127. It happens once, at this node; the
        // child inherits the result and multiplies by its own 255, which keeps 127.
        n.flags = kFaded;
        n.colour = 0xFFFF8000u;
        n.children = {child};
    });
    std::vector<DrawItem> out;
    draw_node(ctx, parent, 0xFFFFFFFFu, std::nullopt, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].colour, rgba(255, 128, 0, 127));
    // The child's grey is multiplied by its parent's colour: 255 stays 128, 128 falls to 64 (128 *
    // 128 / 255), and 0 stays 0.
    EXPECT_EQ(out[1].colour, rgba(128, 64, 0, 127));  // the faded alpha is the child's parent alpha
}

TEST(DrawNode, HiddenDrawsNothingDisabledStillDraws) {
    UiContext ctx = context();
    const NodeId background = shown(ctx, {0, 0, 4, 4});
    const NodeId hidden = add(ctx, ImageNode{sprite(4, 4), 0, 0}, [&](UiNode& n) {
        n.rect = {0, 0, 4, 4};
        n.flags = kHidden;
        n.background = background;
    });
    std::vector<DrawItem> out;
    draw_node(ctx, hidden, 0xFFFFFFFFu, std::nullopt, out);
    // The hidden flag stops the background as well as the node's own image.
    EXPECT_TRUE(out.empty());
    ctx.nodes[hidden].flags = 0;
    ctx.nodes[hidden].enabled = false;
    // The list is still empty from the hidden draw, so the count of 2 belongs to this draw alone.
    draw_node(ctx, hidden, 0xFFFFFFFFu, std::nullopt, out);
    EXPECT_EQ(out.size(), 2u);  // the background first
    EXPECT_EQ(out[0].sheet, 0u);
}

TEST(DrawNode, ButtonsShowTheFaceOfTheirStateAndColourTheirLabel) {
    UiContext ctx = context();
    ButtonNode b;
    for (std::size_t i = 0; i < 4; ++i) {
        // The face of state i is on sheet 10 + i, so a sheet number names the state shown. The
        // hovered slot is left empty to test the fallback.
        if (i != kStateHovered) b.faces[i] = shown(ctx, {0, 0, 4, 4}, 10 + i);
    }
    b.label = shown(ctx, {0, 0, 2, 2}, 20);
    b.label_colours = {0, 0xFF808080u, 0, 0};
    const NodeId button = add(ctx, b);
    const auto faces = [&]() {
        std::vector<DrawItem> out;
        draw_node(ctx, button, 0xFFFFFFFFu, std::nullopt, out);
        return out;
    };
    EXPECT_EQ(faces()[0].sheet, 10u);
    node_as<ButtonNode>(ctx.nodes[button])->state = kStateHovered;  // no face of its own: the normal one
    EXPECT_EQ(faces()[0].sheet, 10u);
    node_as<ButtonNode>(ctx.nodes[button])->state = kStatePressed;
    EXPECT_EQ(faces()[0].sheet, 13u);
    // The state is still pressed at this point, yet the disabled face, 11, is expected: input
    // being off outranks the stored state. Clearing the enabled field has the same effect without
    // the flag, as the last check shows.
    ctx.nodes[button].flags = kInputOff;
    const auto disabled = faces();
    EXPECT_EQ(disabled[0].sheet, 11u);
    // The label is painted after the face, and its white is multiplied by the label colour of the
    // disabled state, index 1.
    EXPECT_EQ(disabled[1].colour, rgba(128, 128, 128, 255));
    ctx.nodes[button].flags = 0;
    ctx.nodes[button].enabled = false;
    EXPECT_EQ(faces()[0].sheet, 11u);
}

TEST(DrawNode, BordersAreNineSlices) {
    UiContext ctx = context();
    BorderNode border;
    // The slices run row by row from the top left, so 0, 2, 6 and 8 are the corners. In a node of
    // 20 by 10, corners of 4 leave a middle of 12 by 2.
    for (std::size_t i = 0; i < 9; ++i) border.slices[i] = sprite(4, 4, i);
    const NodeId full = add(ctx, border, [](UiNode& n) { n.rect = {0, 0, 20, 10}; });
    std::vector<DrawItem> out;
    draw_node(ctx, full, 0xFFFFFFFFu, std::nullopt, out);
    EXPECT_EQ(rects(out), (std::vector<Rect>{{0, 0, 4, 4},
                                             {4, 0, 16, 4},
                                             {16, 0, 20, 4},
                                             {0, 4, 4, 6},
                                             {4, 4, 16, 6},
                                             {16, 4, 20, 6},
                                             {0, 6, 4, 10},
                                             {4, 6, 16, 10},
                                             {16, 6, 20, 10}}));
    // Without corners the edges run to the node's corners.
    for (const std::size_t corner : {0u, 2u, 6u, 8u}) border.slices[corner].reset();
    // A second node is needed because the first holds its own border with the corners. The edges
    // now overlap at the corners, while the middle stays inset by the edges' thickness and is
    // unchanged at 4, 4, 16, 6.
    const NodeId edges = add(ctx, border, [](UiNode& n) { n.rect = {0, 0, 20, 10}; });
    out.clear();
    draw_node(ctx, edges, 0xFFFFFFFFu, std::nullopt, out);
    EXPECT_EQ(rects(out),
              (std::vector<Rect>{{0, 0, 20, 4}, {0, 0, 4, 10}, {4, 4, 16, 6}, {16, 0, 20, 10}, {0, 6, 20, 10}}));
}

TEST(DrawNode, ImagesRotateOnlyTheirOwnItem) {
    UiContext ctx = context();
    const NodeId child = shown(ctx, {0, 0, 4, 4});
    const NodeId rotated = add(ctx, ImageNode{sprite(4, 4), 0, 0}, [&](UiNode& n) {
        n.rect = {0, 0, 4, 4};
        n.rotation = 30;
        n.children = {child};
    });
    std::vector<DrawItem> out;
    draw_node(ctx, rotated, 0xFFFFFFFFu, std::nullopt, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].rotation, 30.0f);
    EXPECT_EQ(out[1].rotation, 0.0f);
    // With no item of its own, the node's rotation must not land on the next item in the list,
    // which is the child's.
    ctx.nodes[rotated].rect = {5, 5, 5, 9};  // empty: no item and nothing rotated
    out.clear();
    draw_node(ctx, rotated, 0xFFFFFFFFu, std::nullopt, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rotation, 0.0f);
}

TEST(DrawNode, ListsDrawTheRowsInView) {
    UiContext ctx = context();
    const NodeId id = new_list_node(ctx, testkit::kTestFontKey);
    auto& list = *node_as<ListNode>(ctx.nodes[id]);
    // The styles run parallel to the items, one entry per row, so both are given 30. Together the
    // rows are 600 high, and in a view of 100 the scroll can go up to 500.
    list.items.assign(30, "ab");
    list.styles.assign(30, std::nullopt);
    list.styles[3] = sprite(32, 16, 5);
    list.row_height = 20;
    list.selected = 2;
    list.hovered_row = 3;
    list.scroll = 30;
    ctx.nodes[id].rect = {0, 0, 100, 100};
    std::vector<DrawItem> out;
    // The caller's clip cut with the list's rectangle gives 0, 10, 50, 100, expected on every item
    // below.
    draw_node(ctx, id, 0xFFFFFFFFu, Rect{0, 10, 50, 200}, out);
    // Rows 1 to 7: 100 / 20 + 2 from the first the scroll reaches.
    std::vector<Rect> highlights;
    std::size_t glyphs = 0;
    for (const DrawItem& item : out) {
        EXPECT_EQ(item.clip, (Rect{0, 10, 50, 100}));
        if (item.sheet == list.highlight->sheet) highlights.push_back(rect_of(item));
        if (item.sheet == *ctx.resources.fonts[*list.font].sheet) ++glyphs;
    }
    // The scroll of 30 over rows of 20 makes row 1 the first, at 20 - 30 = -10. Seven rows of two
    // letters follow; the last, row 7, starts at 110, past the list's bottom, and is left to the
    // clip.
    EXPECT_EQ(glyphs, 7u * 2);
    // Selected row 2 at 40 - 30, the hovered row 3, and the scroll thumb.
    ASSERT_EQ(highlights.size(), 3u);
    // One sprite serves the selected row, the hovered row and the scroll thumb, so the sheet finds
    // all three and their order tells them apart.
    EXPECT_EQ(highlights[0], (Rect{0, 10, 100, 30}));
    EXPECT_EQ(highlights[1], (Rect{0, 30, 100, 50}));
    EXPECT_EQ(highlights[2], (Rect{96, 5, 100, 21}));  // 16 long (100 * 100 / 600), at 84 * 30 / 500
    const auto style = std::find_if(out.begin(), out.end(), [](const DrawItem& i) { return i.sheet == 5; });
    ASSERT_NE(style, out.end());
    EXPECT_EQ(rect_of(*style), (Rect{6, 32, 38, 48}));  // 16 high, 32 wide, centred in row 3
}

TEST(DrawNode, LinesArePixelsInTheNodesClip) {
    UiContext ctx = context();
    // Segments are relative to the node's corner at (10, 10). On the first, the pixel at 2/3 of a
    // row is still on row 10, as the fraction is cut.
    const NodeId id = add(ctx, LinesNode{sprite(1, 1), 0, 0, {{0, 0, 3, 1}, {2, 2, 2, 2}}}, [](UiNode& n) {
        n.rect = {10, 10, 30, 30};
    });
    std::vector<DrawItem> out;
    draw_node(ctx, id, 0xFFFFFFFFu, std::nullopt, out);
    // Both ends are drawn: a point segment gives its pixel twice.
    EXPECT_EQ(rects(out), (std::vector<Rect>{{10, 10, 11, 11},
                                             {11, 10, 12, 11},
                                             {12, 10, 13, 11},
                                             {13, 11, 14, 12},
                                             {12, 12, 13, 13},
                                             {12, 12, 13, 13}}));
    for (const DrawItem& item : out) EXPECT_EQ(item.clip, (Rect{10, 10, 30, 30}));
    // A segment far longer than the screen makes only the pixels that can be seen.
    node_as<LinesNode>(ctx.nodes[id])->segments = {{0, 0, 2000000000, 1000000000}};
    // The node's rectangle grows along with the segment, so the clip passed in is what limits the
    // work. The line falls one row for two columns: columns 0 to 99 give 100 pixels, the last on
    // row 99 / 2 = 49.
    ctx.nodes[id].rect = {0, 0, 2000000000, 2000000000};
    out.clear();
    draw_node(ctx, id, 0xFFFFFFFFu, Rect{0, 0, 100, 100}, out);
    EXPECT_EQ(out.size(), 100u);
    EXPECT_EQ(rect_of(out.back()), (Rect{99, 49, 100, 50}));
}

TEST(DrawNode, PicturesScaleUpToFourCentred) {
    UiContext ctx = context();
    // A picture of 10 by 10 would fit 6 times in the height of 60, but the limit of 4 makes it 40
    // by 40. Centring leaves (100 - 40) / 2 = 30 at the left and (60 - 40) / 2 = 10 at the top.
    const NodeId id = add(ctx, PictureNode{10, 10, 77}, [](UiNode& n) { n.rect = {0, 0, 100, 60}; });
    std::vector<DrawItem> out;
    draw_node(ctx, id, 0x80FFFFFFu, std::nullopt, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, kItemTexture);
    EXPECT_EQ(out[0].texture_id, 77u);
    EXPECT_EQ(rect_of(out[0]), (Rect{30, 10, 70, 50}));
    EXPECT_EQ(out[0].colour, rgba(255, 255, 255, 255));  // not multiplied
    // A width of 0 has no scale to fit by, so nothing is drawn rather than dividing by it.
    node_as<PictureNode>(ctx.nodes[id])->picture_width = 0;
    out.clear();
    draw_node(ctx, id, 0xFFFFFFFFu, std::nullopt, out);
    EXPECT_TRUE(out.empty());
}

TEST(DrawNode, TextShadowsComeFirstInBlack) {
    UiContext ctx = context();
    TextBlock block;
    block.font = load_font(ctx.resources, testkit::kTestFontKey);
    block.text = "ab";
    block.shadow = true;
    block.text_align = 2;
    const NodeId id = add(ctx, TextNode{block}, [](UiNode& n) { n.rect = {0, 0, 100, 20}; });
    relayout_subtree(ctx, id, {0, 0, 100, 20});
    std::vector<DrawItem> out;
    draw_node(ctx, id, 0xC0FF8040u, std::nullopt, out);
    // Two shadow glyphs, then the two of the text. The shadow is painted for the whole text first,
    // so no shadow covers a neighbouring letter.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].colour, rgba(0, 0, 0, 192));
    EXPECT_EQ(out[1].colour, rgba(0, 0, 0, 192));
    EXPECT_EQ(out[2].colour, rgba(255, 128, 64, 192));
    // Placed by the node itself at 12 wide, right-aligned in the text's rectangle.
    EXPECT_EQ(rect_of(out[2]), (Rect{0, 0, 5, 10}));
    // The shadow is the same glyph moved one pixel right and down, and it takes the text's alpha
    // of 192 so that both fade together.
    EXPECT_EQ(rect_of(out[0]), (Rect{1, 1, 6, 11}));
}

TEST(PaintTree, OpenCombosGoOnTopOverADarkBackdrop) {
    UiContext ctx = context();
    load_ui_image(ctx.resources, testkit::kInterfaceSheetKey);
    const NodeId list = new_list_node(ctx, testkit::kTestFontKey);
    node_as<ListNode>(ctx.nodes[list])->items = {"a"};
    ctx.nodes[list].rect = {0, 20, 80, 40};
    const NodeId button = shown(ctx, {0, 0, 80, 20}, 9);
    const NodeId combo = control(ctx, ComboControl{button, list, true});
    // Comes after the combo in the tree and overlaps its list between 30 and 40, so painting in
    // plain tree order would put it over the open list.
    const NodeId after = shown(ctx, {0, 30, 80, 60}, 8);
    const NodeId root = add(ctx, GroupNode{}, [&](UiNode& n) { n.children = {combo, after}; });
    const auto out = paint_tree(ctx, root);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0].sheet, 9u);
    EXPECT_EQ(out[1].sheet, 8u);
    // The backdrop takes the list's rectangle and comes after the whole tree. It has no clip, so
    // nothing around the combo can cut the open list's ground.
    EXPECT_EQ(rect_of(out[2]), (Rect{0, 20, 80, 40}));
    EXPECT_EQ(out[2].colour, rgba(48, 40, 31, 255));
    EXPECT_EQ(out[2].has_clip, 0u);
    // Closed, the combo paints just its button, which with the later image makes two items and no
    // backdrop.
    payload<ComboControl>(ctx, combo).open = false;
    EXPECT_EQ(paint_tree(ctx, root).size(), 2u);
}

TEST(ScaleDrawItems, RoundsPositionsAndSizesApart) {
    DrawItem item;
    item.left = 3;
    item.top = 5;
    item.right = 6;
    item.bottom = 6;
    item.has_clip = 1;
    // Scaled by 1.5 the far edges reach 3000000000 in size, past the 32-bit range, and must stop
    // at its ends instead of overflowing. The lowest value is written as a subtraction below
    // because 2147483648 does not fit an int.
    item.clip = {3, 5, 2000000000, -2000000000};
    std::vector<DrawItem> items{item};
    // The size is rounded by itself and added to the rounded position, so items of equal size stay
    // equal wherever they stand. Rounding the right edge directly would give 6 * 1.5 = 9, not 10.
    scale_draw_items(items, 1.5f);
    EXPECT_EQ(items[0].left, 5.0f);     // round(4.5)
    EXPECT_EQ(items[0].right, 10.0f);   // 5 + round(4.5)
    EXPECT_EQ(items[0].top, 8.0f);      // round(7.5)
    EXPECT_EQ(items[0].bottom, 10.0f);  // 8 + round(1.5)
    EXPECT_EQ(items[0].clip, (Rect{5, 8, 2147483647, -2147483647 - 1}));
    std::vector<DrawItem> same{item};
    // A scale of 1 must leave the item as it was, its extreme clip included.
    scale_draw_items(same, 1.0f);
    EXPECT_EQ(same[0], item);
}

}  // namespace
}  // namespace hm::ui
