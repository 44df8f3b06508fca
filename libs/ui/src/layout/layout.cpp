// The measure and arrange passes for every node kind but controls, node
// placement and the fitting of text blocks.
#include "hm/ui/layout/layout.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/ui/controls/arrange.hpp"
#include "hm/ui/controls/measure.hpp"
#include "hm/ui/layout/arith.hpp"

namespace hm::ui {
using namespace sat;
namespace {

bool hidden(const UiNode& n) { return (n.flags & kHidden) != 0; }

// A missing sprite counts as zero by zero, so callers can add and compare sizes without testing
// for it.
Size sprite_size(const std::optional<UiSprite>& s) { return s ? Size{s->width, s->height} : Size{}; }

// Fills ribbon.cell_sizes, which arrange_ribbon later reads by child index, and returns the
// ribbon's own size. Along the axis the sizes add up, across it the largest counts. For a
// horizontal uniform ribbon with children 30, 50 and 40 wide and a spacing of 4, the cells become
// 50 each and the width is 150 + 8 = 158.
Size measure_ribbon(UiContext& ctx, UiNode& node, RibbonNode& ribbon) {
    std::vector<std::int32_t> cells;
    cells.reserve(node.children.size());
    std::int32_t counted = 0, sum_w = 0, sum_h = 0, max_w = 0, max_h = 0;
    for (const NodeId child : node.children) {
        if (hidden(ctx.nodes[child])) {
            // A hidden child still gets a cell, because arrange_ribbon looks cells up by the
            // child's position in node.children. Without it the later cells would shift by one.
            cells.push_back(0);
            continue;
        }
        const Size o = outer_size(ctx, child);
        max_w = std::max(max_w, o.width);
        max_h = std::max(max_h, o.height);
        cells.push_back(ribbon.vertical ? o.height : o.width);
        sum_w = add(sum_w, o.width);
        sum_h = add(sum_h, o.height);
        // Children with an empty side take no spacing. arrange_ribbon makes the same test when it
        // moves on, and the two must agree or the children would not fill the measured size.
        if (o.width > 0 && o.height > 0) ++counted;
    }
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(node.children.size(), INT32_MAX));
    if (ribbon.uniform) {
        std::fill(cells.begin(), cells.end(), ribbon.vertical ? max_h : max_w);
        sum_w = mul(max_w, n);
        sum_h = mul(max_h, n);
    }
    const std::int32_t gaps = counted > 1 ? mul(ribbon.spacing, counted - 1) : 0;
    ribbon.cell_sizes = std::move(cells);
    return ribbon.vertical ? Size{max_w, add(sum_h, gaps)} : Size{add(sum_w, gaps), max_h};
}

// The icon and the text are laid side by side for placements 0 and 1 and stacked for the others.
// With a gap of 4, a 16x16 icon and 40x12 text, placement 0 gives 60x16 and placement 2 gives
// 40x32. The gap is added even when there is no icon.
Size measure_label(const UiContext& ctx, LabelNode& label) {
    fit_text(ctx.resources, label.text);
    const std::int32_t tw = label.text.layout.width;
    const std::int32_t th = label.text.layout.height;
    // The minimum text width holds for a label that has text. An empty one keeps the width of its
    // layout.
    const std::int32_t text_w = label.text.text.empty() ? tw : std::max(tw, label.min_text_width);
    Size icon = sprite_size(label.icon);
    // A positive override replaces the sprite's side, and it reserves room even when the label has
    // no icon sprite.
    if (label.icon_width > 0) icon.width = label.icon_width;
    if (label.icon_height > 0) icon.height = label.icon_height;
    if (label.icon_placement == 0 || label.icon_placement == 1) {
        return {add(add(label.gap, icon.width), text_w), std::max(icon.height, th)};
    }
    return {std::max(icon.width, text_w), add(add(label.gap, icon.height), th)};
}

Size measure_button(UiContext& ctx, const UiNode& node, const ButtonNode& button) {
    HM_ASSERT(button.state <= 3, "button state beyond 3");
    Size label;
    if (button.label) label = outer_size(ctx, *button.label);
    // Every face is measured, though the state's alone sizes the button:
    // painting shows the disabled face of a button that is not enabled, and
    // an unmeasured face would be arranged with no size.
    for (const auto& each : button.faces)
        if (each) (void)outer_size(ctx, *each);
    // The face of the current state sizes the button, and face 0 stands in when that state has
    // none. The assertion above keeps the index within the four states.
    std::optional<NodeId> face = button.faces[button.state];
    if (!face) face = button.faces[0];
    Size f;
    if (face) f = outer_size(ctx, *face);
    // Label and face lie over each other, so the larger side counts and not the sum: an 80x20
    // label on a 64x32 face gives 80x32.
    return {std::max({label.width, f.width, node.min_width}), std::max({label.height, f.height, node.min_height})};
}

// Gives the size of the content alone. measure_node raises it to the node's minimum and outer_size
// adds the margins. Kinds that hold text or cells also store their layout on the way, which is why
// the node is not const.
Size measure_content(UiContext& ctx, NodeId id, UiNode& node) {
    if (std::holds_alternative<GroupNode>(node.kind)) {
        Size out;
        for (const NodeId child : node.children) {
            if (hidden(ctx.nodes[child])) continue;
            const Size o = outer_size(ctx, child);
            out.width = std::max(out.width, o.width);
            out.height = std::max(out.height, o.height);
        }
        return out;
    }
    if (auto* ribbon = node_as<RibbonNode>(node)) return measure_ribbon(ctx, node, *ribbon);
    if (const auto* border = node_as<BorderNode>(node)) {
        const auto& s = border->slices;
        const Size tl = sprite_size(s[0]), tr = sprite_size(s[2]), bl = sprite_size(s[6]), br = sprite_size(s[8]);
        // The corner sprites must fit next to each other, so the wider of the top and bottom pairs
        // and the taller of the left and right pairs count. Corners 8 and 8 wide above 10 and 4
        // give 16.
        return {std::max(add(tl.width, tr.width), add(bl.width, br.width)),
                std::max(add(tl.height, bl.height), add(tr.height, br.height))};
    }
    if (const auto* image = node_as<ImageNode>(node)) {
        const Size s = sprite_size(image->sprite);
        return {image->fixed_width > 0 ? image->fixed_width : s.width,
                image->fixed_height > 0 ? image->fixed_height : s.height};
    }
    if (const auto* anim = node_as<AnimationNode>(node)) {
        Size s;
        // A frame index past the end leaves the size at zero, unless a fixed side is set.
        if (anim->frame < anim->frames.size()) s = sprite_size(anim->frames[anim->frame]);
        return {anim->fixed_width > 0 ? anim->fixed_width : s.width,
                anim->fixed_height > 0 ? anim->fixed_height : s.height};
    }
    if (const auto* button = node_as<ButtonNode>(node)) return measure_button(ctx, node, *button);
    if (auto* text = node_as<TextNode>(node)) {
        fit_text(ctx.resources, text->text);
        return {text->text.layout.width, text->text.layout.height};
    }
    if (auto* label = node_as<LabelNode>(node)) return measure_label(ctx, *label);
    if (const auto* lines = node_as<LinesNode>(node)) return {lines->width, lines->height};
    if (node_as<ViewportNode>(node) || node_as<ListNode>(node) || node_as<PictureNode>(node)) {
        // The children are measured because arrange_node places them later, but they do not affect
        // the size, which is the node's minimum.
        for (const NodeId child : node.children) measure_node(ctx, child);
        return {node.min_width, node.min_height};
    }
    if (node_as<ControlNode>(node)) return measure_control(ctx, id);
    return {};
}

// The list's scroll brought to its selected row once it has a height.
void scroll_to_selection(UiNode& node, ListNode& list) {
    const std::int32_t height = sub(node.rect.bottom, node.rect.top);
    // The request stays set while the list has no height or no selection, so a later arrange pass
    // can still carry it out.
    if (!list.scroll_to_selection || height <= 0 || !list.selected) return;
    // The product is taken in 64 bits, as a large index times the row height may not fit in 32.
    const std::int64_t t = static_cast<std::int64_t>(*list.selected) * list.row_height;
    const std::int64_t rh = list.row_height;
    // Scrolls by the least that shows the whole row. With rows of 20 in a height of 100 and scroll
    // 0, row 10 starts at 200 and ends at 220, so the scroll becomes 120. With scroll 60, row 2
    // starts at 40, and the scroll becomes 40.
    if (t < list.scroll) {
        list.scroll = clamp32(t);
    } else if (t + rh > static_cast<std::int64_t>(list.scroll) + height) {
        list.scroll = clamp32(t + rh - height);
    }
    // Cleared even when the row was in view already, so that later passes leave the scroll where
    // it is.
    list.scroll_to_selection = false;
}

// Places the children one after another in the cells of the last measure pass, each across the
// ribbon's full other side. With left 10, spacing 4 and cells 30, 0 and 40, the children start at
// 10, 44 and 44: the empty one adds no gap.
void arrange_ribbon(UiContext& ctx, const UiNode& node, const RibbonNode& ribbon) {
    const Rect r = node.rect;
    const bool stretched = (node.flags & (ribbon.vertical ? kStretchHeight : kStretchWidth)) != 0;
    std::int32_t offset = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const NodeId child = node.children[i];
        if (hidden(ctx.nodes[child])) continue;
        const std::int32_t size = i < ribbon.cell_sizes.size() ? ribbon.cell_sizes[i] : 0;
        // In a ribbon stretched along its axis, the child at the last index runs to the far edge
        // instead of ending with its cell.
        const bool last = i + 1 == node.children.size();
        if (ribbon.vertical) {
            const std::int32_t top = add(r.top, offset);
            arrange_node(ctx, child, {r.left, top, r.right, stretched && last ? r.bottom : add(top, size)});
        } else {
            const std::int32_t left = add(r.left, offset);
            arrange_node(ctx, child, {left, r.top, stretched && last ? r.right : add(left, size), r.bottom});
        }
        offset = add(offset, size);
        const Size o = outer_size(ctx, child);
        if (o.width > 0 && o.height > 0) offset = add(offset, ribbon.spacing);
    }
}

// The offered box less the margins. The node's measured size and alignment play no part, so groups
// and borders fill what they are given.
Rect inset(const UiNode& n, Rect o) {
    return {add(o.left, n.margin_left), add(o.top, n.margin_top), sub(o.right, n.margin_right),
            sub(o.bottom, n.margin_bottom)};
}

}  // namespace

void next_layout_generation(UiContext& ctx) {
    ++ctx.layout_generation;
    // Zero is skipped when the counter wraps, so a node stamped 0 counts as unmeasured in any pass
    // started here.
    if (ctx.layout_generation == 0) ctx.layout_generation = 1;
}

// Shapes the text again only when one of the inputs listed in ShapedFor has changed, so calling it
// in each measure pass is cheap. A change to the block that affects shaping must be part of that
// list, or the old layout stays.
void fit_text(const UiResources& res, TextBlock& block) {
    TextBlock::ShapedFor inputs{block.font,       block.text,      block.wrap_width,
                                block.text_align, block.max_width, block.wrap};
    if (block.shaped_for == inputs) return;
    if (!block.font) {
        block.layout = TextLayout{};
    } else if (!block.wrap && block.max_width > 0) {
        const auto cut = ellipsis_cut(res, *block.font, block.text, block.max_width);
        if (!cut) {
            block.layout = shape_text(res, *block.font, block.text, block.wrap, block.wrap_width, block.text_align);
        } else {
            // The shortened string goes into the layout alone and block.text stays whole. A cut at
            // 5 turns "Settings menu" into "Setti...".
            const std::string shown = block.text.substr(0, *cut) + "...";
            block.layout = shape_text(res, *block.font, shown, block.wrap, block.wrap_width, block.text_align);
        }
    } else {
        block.layout = shape_text(res, *block.font, block.text, block.wrap, block.wrap_width, block.text_align);
    }
    block.shaped_for = std::move(inputs);
}

// Measures a node at most once per generation and leaves the result in width and height. A change
// made to a node after that shows no effect until next_layout_generation has been called.
void measure_node(UiContext& ctx, NodeId id) {
    UiNode& node = ctx.nodes[id];
    if (node.layout_stamp == ctx.layout_generation) return;
    // Stamped first, so that a tree an application linked into a loop ends.
    node.layout_stamp = ctx.layout_generation;
    const Size content = measure_content(ctx, id, node);
    node.width = std::max(content.width, node.min_width);
    node.height = std::max(content.height, node.min_height);
    // The background does not add to the node's size, but arrange_node places it too and needs its
    // measure.
    if (node.background) measure_node(ctx, *node.background);
}

// The room a node asks of its parent, measuring it first if this generation has not. Margins of 5
// and 5 around a width of 40 with a minimum of 60 give 70, since the minimum is applied before the
// margins. The screen flags replace the whole side, margins included.
Size outer_size(UiContext& ctx, NodeId id) {
    measure_node(ctx, id);
    const UiNode& n = ctx.nodes[id];
    const std::int32_t w = (n.flags & kScreenWidth) != 0
                               ? ctx.screen_width
                               : std::max(add(add(n.margin_left, n.width), n.margin_right), n.min_width);
    const std::int32_t h = (n.flags & kScreenHeight) != 0
                               ? ctx.screen_height
                               : std::max(add(add(n.margin_top, n.height), n.margin_bottom), n.min_height);
    return {w, h};
}

// Sets node.rect from the measured size, the alignment and the stretch flags, so measure_node must
// have run. The extra flags add to the node's own for this call and are not stored.
void place_node(UiContext& ctx, NodeId id, Rect o, std::uint32_t extra_flags) {
    UiNode& n = ctx.nodes[id];
    const std::uint32_t f = n.flags | extra_flags;
    std::int32_t w = n.width;
    std::int32_t h = n.height;
    // A node too wide for the box is moved left until its right side meets the box's: 120 in a box
    // from 0 to 100 starts at -20. The height is treated likewise below.
    std::int32_t x = o.right < add(o.left, w) ? sub(o.right, w) : o.left;
    x = add(x, n.margin_left);
    std::int32_t y = o.bottom < add(o.top, h) ? sub(o.bottom, h) : o.top;
    y = add(y, n.margin_top);
    const std::int32_t xr = sub(o.right, n.margin_right);
    const std::int32_t yb = sub(o.bottom, n.margin_bottom);
    const std::int32_t aw = sub(xr, x);
    const std::int32_t ah = sub(yb, y);
    if ((f & kStretchWidth) != 0) w = aw;
    if ((f & kStretchHeight) != 0) h = ah;
    // The alignment counts through a grid of three columns and three rows: the remainder picks
    // left, centre or right, the quotient top, middle or bottom. Alignment 5 is thus right and
    // middle.
    switch (n.alignment % 3) {
        case 1:
            // The two halves are rounded separately. From x 10, with 101 available and a width of
            // 50, the result is 10 + 50 - 25 = 35.
            x = sub(add(x, aw >> 1), w >> 1);
            break;
        case 2:
            x = sub(xr, w);
            break;
        default:
            break;
    }
    switch (n.alignment / 3) {
        case 1:
            y = sub(add(y, ah >> 1), h >> 1);
            break;
        case 2:
            y = sub(yb, h);
            break;
        default:
            break;
    }
    n.rect = {x, y, add(x, w), add(y, h)};
}

// Sets the rectangle of a node and then of what it holds, using sizes from the measure pass. It
// does not test the node itself for hiding; the loops over children do that before calling.
void arrange_node(UiContext& ctx, NodeId id, Rect o) {
    UiNode& node = ctx.nodes[id];
    if (const auto* control = node_as<ControlNode>(node)) {
        std::uint32_t extra = 0;
        // A scroll control fills the box along its own axis even when its node carries no stretch
        // flag.
        if (const auto* scroll = std::get_if<ScrollControl>(&control->control)) {
            extra = scroll->vertical ? kStretchHeight : kStretchWidth;
        }
        place_node(ctx, id, o, extra);
        arrange_control(ctx, id);
    } else if (std::holds_alternative<GroupNode>(node.kind)) {
        node.rect = inset(node, o);
        for (const NodeId child : node.children) {
            if (!hidden(ctx.nodes[child])) arrange_node(ctx, child, node.rect);
        }
    } else if (node_as<ImageNode>(node) || node_as<AnimationNode>(node) || node_as<ViewportNode>(node) ||
               node_as<ListNode>(node) || node_as<LinesNode>(node) || node_as<PictureNode>(node)) {
        place_node(ctx, id, o, 0);
        // place_node stretches from its shifted x, which lies outside the box when the node is
        // wider than it. Here the span is taken from the box itself: a 120 wide node in 0 to 100
        // without margins gets 0 to 100, not -20 to 100.
        if ((node.flags & kStretchWidth) != 0) {
            node.rect.left = add(o.left, node.margin_left);
            node.rect.right = sub(o.right, node.margin_right);
        }
        if ((node.flags & kStretchHeight) != 0) {
            node.rect.top = add(o.top, node.margin_top);
            node.rect.bottom = sub(o.bottom, node.margin_bottom);
        }
        // This must follow the placement, since the list's final height decides how far to scroll.
        if (auto* list = node_as<ListNode>(node)) scroll_to_selection(node, *list);
        for (const NodeId child : node.children) {
            if (!hidden(ctx.nodes[child])) arrange_node(ctx, child, node.rect);
        }
    } else if (const auto* ribbon = node_as<RibbonNode>(node)) {
        place_node(ctx, id, o, 0);
        arrange_ribbon(ctx, node, *ribbon);
    } else if (node_as<BorderNode>(node)) {
        node.rect = inset(node, o);
    } else if (const auto* button = node_as<ButtonNode>(node)) {
        place_node(ctx, id, o, 0);
        for (const auto& face : button->faces) {
            if (face) arrange_node(ctx, *face, node.rect);
        }
        if (button->label) arrange_node(ctx, *button->label, node.rect);
    } else {
        place_node(ctx, id, o, 0);  // text, label, unsupported
    }
    // The background is given the offered box and not node.rect, so it is placed by its own
    // margins and alignment.
    if (node.background) arrange_node(ctx, *node.background, o);
}

// Starts a new generation, so that the whole subtree is measured afresh, and then arranges it in
// the offered box.
void relayout_subtree(UiContext& ctx, NodeId root, Rect offered) {
    next_layout_generation(ctx);
    measure_node(ctx, root);
    UiNode& node = ctx.nodes[root];
    if (!std::holds_alternative<GroupNode>(node.kind)) {
        arrange_node(ctx, root, offered);
        return;
    }
    // A group at the root keeps its measured size and is aligned, whereas arrange_node would let
    // it fill the box. A 300x200 group without margins, with alignment 4, offered 0, 0 to 800,
    // 600, lands at 250, 200 to 550, 400. Its background follows that rectangle.
    place_node(ctx, root, offered, 0);
    if (node.background) arrange_node(ctx, *node.background, node.rect);
    for (const NodeId child : node.children) {
        if (!hidden(ctx.nodes[child])) arrange_node(ctx, child, node.rect);
    }
}

}  // namespace hm::ui
