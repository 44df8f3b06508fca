// Painting of the node kinds other than controls, the tree walk with its
// colours and clips, the interface scale and the text dump.
#include "hm/ui/draw/draw.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/ui/controls/paint.hpp"
#include "hm/ui/input/input_nodes.hpp"
#include "hm/ui/input/tooltip.hpp"
#include "hm/ui/layout/arith.hpp"
#include "points.hpp"

namespace hm::ui {
using namespace sat;
namespace {

// Reorders a packed colour from alpha, red, green, blue (alpha in the top byte) into the red,
// green, blue, alpha byte order that a DrawItem stores: 0xC0C9A24A becomes {201, 162, 74, 192}.
std::array<std::uint8_t, 4> unpack(std::uint32_t argb) {
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
}

std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Multiplies the parent's colour into the node's own, channel by channel, on a 0 to 255 scale with
// the fraction cut off. Each result stays at or below 255, so the shifts can't spill into a
// neighbouring channel. The value goes on to the children, so tints and fading build up with
// depth.
std::uint32_t effective_colour(std::uint32_t parent, const UiNode& node) {
    const std::uint32_t c = node.colour;
    // Doubling the divisor halves the alpha: two opaque alphas give 255 * 255 / 510 = 127, and a
    // faded opaque child of that node gets 127 * 255 / 510 = 63.
    const std::uint32_t alpha_div = (node.flags & kFaded) != 0 ? 510 : 255;
    const std::uint32_t a = channel(parent, 24) * channel(c, 24) / alpha_div;
    const std::uint32_t r = channel(parent, 16) * channel(c, 16) / 255;
    const std::uint32_t g = channel(parent, 8) * channel(c, 8) / 255;
    const std::uint32_t b = channel(parent, 0) * channel(c, 0) / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Inverted rectangles count as empty too, which matters because intersect returns one when its
// inputs do not overlap.
bool empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

Rect screen_rect(const UiContext& ctx) { return {0, 0, ctx.screen_width, ctx.screen_height}; }

DrawItem sprite_item(const UiSprite& s, const Rect& r, std::uint32_t colour, const Clip& clip) {
    DrawItem item;
    item.kind = kItemSprite;
    item.sheet = s.sheet;
    item.left = static_cast<float>(r.left);
    item.top = static_cast<float>(r.top);
    item.right = static_cast<float>(r.right);
    item.bottom = static_cast<float>(r.bottom);
    item.tex_left = s.left;
    item.tex_top = s.top;
    item.tex_right = s.right;
    item.tex_bottom = s.bottom;
    // Without has_clip the item is unclipped; a clip that is present but empty is still recorded,
    // so the two cases stay distinct.
    if (clip) {
        item.has_clip = 1;
        item.clip = *clip;
    }
    item.colour = unpack(colour);
    return item;
}

Rect sized(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) { return {x, y, add(x, w), add(y, h)}; }

// Cuts the rectangle into three rows of three pieces, numbered left to right and top to bottom.
// Corners keep their sprite's size, edges stretch along one axis and the centre along both. With 8
// by 8 corners in a rectangle 100 wide, piece 1 spans 8 to 92.
void draw_border(const BorderNode& border, const Rect& r, std::uint32_t e, const Clip& q, std::vector<DrawItem>& out) {
    const auto& s = border.slices;
    // A missing slice measures 0, so its neighbours grow into its place: without slice 0 the top
    // edge starts at r.left.
    const auto w = [&](std::size_t i) { return s[i] ? s[i]->width : 0; };
    const auto h = [&](std::size_t i) { return s[i] ? s[i]->height : 0; };
    const Rect pieces[9] = {
        {r.left, r.top, add(r.left, w(0)), add(r.top, h(0))},
        {add(r.left, w(0)), r.top, sub(r.right, w(2)), add(r.top, h(1))},
        {sub(r.right, w(2)), r.top, r.right, add(r.top, h(2))},
        {r.left, add(r.top, h(0)), add(r.left, w(3)), sub(r.bottom, h(6))},
        {add(r.left, w(3)), add(r.top, h(1)), sub(r.right, w(5)), sub(r.bottom, h(7))},
        {sub(r.right, w(5)), add(r.top, h(2)), r.right, sub(r.bottom, h(8))},
        {r.left, sub(r.bottom, h(6)), add(r.left, w(6)), r.bottom},
        {add(r.left, w(6)), sub(r.bottom, h(7)), sub(r.right, w(8)), r.bottom},
        {sub(r.right, w(8)), sub(r.bottom, h(8)), r.right, r.bottom},
    };
    for (std::size_t i = 0; i < 9; ++i) {
        // When the rectangle is narrower than its two side slices, the middle pieces come out
        // inverted and push_sprite drops them.
        if (s[i]) push_sprite(out, *s[i], pieces[i], e, q);
    }
}

// Draws the face for the current state and then the label over it. Both are nodes of their own and
// go through draw_node, so their hidden flags, colours and children count as well.
void draw_button(const UiContext& ctx, const UiNode& node, const ButtonNode& button, std::uint32_t e, const Clip& q,
                 std::vector<DrawItem>& out) {
    const bool disabled = !node.enabled || (node.flags & kInputOff) != 0;
    // Being disabled overrides the stored state, and the cap at 3 keeps a larger stored value from
    // indexing past the state arrays.
    const std::size_t state = disabled ? kStateDisabled : std::min<std::size_t>(button.state, 3);
    // A state without its own face falls back to face 0; if that is unset too, only the label is
    // drawn.
    const std::optional<NodeId> face = button.faces[state] ? button.faces[state] : button.faces[0];
    if (face) draw_node(ctx, *face, e, q, out);
    if (button.label) {
        // A label colour of 0 means no tint for this state, so the label then takes the button's
        // colour unchanged.
        const std::uint32_t label_colour = button.label_colours[state];
        draw_node(ctx, *button.label, label_colour != 0 ? multiply_colour(e, label_colour) : e, q, out);
    }
}

// Places the icon against one side of the rectangle, takes its size and the gap off the text area,
// then aligns the text in what is left. With a 16 wide icon on the left and a gap of 4, the text
// area starts at r.left + 20.
void draw_label(const UiContext& ctx, const UiNode& node, const LabelNode& label, std::uint32_t e, const Clip& q,
                std::vector<DrawItem>& out) {
    const Rect r = node.rect;
    // A positive size on the label overrides the sprite's own; with neither, the icon takes no
    // room, though the gap is still taken off.
    const std::int32_t iw = label.icon_width > 0 ? label.icon_width : (label.icon ? label.icon->width : 0);
    const std::int32_t ih = label.icon_height > 0 ? label.icon_height : (label.icon ? label.icon->height : 0);
    const std::int32_t g = label.gap;
    Rect area = r;
    std::int32_t ix = 0, iy = 0;
    // Half of the free space, worked out in 64 bits so the subtraction can't overflow. It goes
    // negative when the content is larger: 16 in a span of 10 gives -3, so the content sticks out
    // equally on both sides.
    const auto half = [](std::int32_t a, std::int32_t b, std::int32_t c) {
        return clamp32((static_cast<std::int64_t>(a) - b - c) / 2);
    };
    switch (label.icon_placement) {
        case 0:
            ix = sub(r.right, iw);
            iy = add(r.top, half(r.bottom, r.top, ih));
            area.right = sub(sub(r.right, iw), g);
            break;
        case 1:
            ix = r.left;
            iy = add(r.top, half(r.bottom, r.top, ih));
            area.left = add(add(r.left, iw), g);
            break;
        case 3:
            ix = add(r.left, half(r.right, r.left, iw));
            iy = r.top;
            area.top = add(add(r.top, ih), g);
            break;
        default:
            ix = add(r.left, half(r.right, r.left, iw));
            iy = sub(r.bottom, ih);
            area.bottom = sub(sub(r.bottom, ih), g);
            break;
    }
    const std::int32_t tw = label.text.layout.width;
    const std::int32_t th = label.text.layout.height;
    std::int32_t tx = area.left;
    std::int32_t ty = area.top;
    // label_align packs both axes into one number: the remainder by 3 picks left, centre or right,
    // and the quotient picks top, middle or bottom. A value of 4 centres both ways.
    switch (label.label_align % 3) {
        case 1:
            tx = add(area.left, half(area.right, area.left, tw));
            break;
        case 2:
            tx = sub(area.right, tw);
            break;
        default:
            break;
    }
    switch (label.label_align / 3) {
        case 1:
            ty = add(area.top, half(area.bottom, area.top, th));
            break;
        case 2:
            ty = sub(area.bottom, th);
            break;
        default:
            break;
    }
    // The icon is painted with icon_colour as it stands; only the text takes the inherited colour
    // e.
    if (label.icon && iw > 0 && ih > 0) push_sprite(out, *label.icon, sized(ix, iy, iw, ih), label.icon_colour, q);
    draw_text_block(ctx, label.text, tx, ty, e, q, out);
}

// Draws only the rows that can show, so the cost follows the visible height and not the number of
// items. Rows cut by the top or bottom edge are trimmed by list_clip.
void draw_list(const UiContext& ctx, const UiNode& node, const ListNode& list, std::uint32_t e, const Clip& q,
               std::vector<DrawItem>& out) {
    const Rect r = node.rect;
    const Rect list_clip = clip_within(r, q);
    const std::int64_t rh = list.row_height;
    // Keeps the divisions below away from zero when the row height is 0 or less.
    const std::int64_t divisor = rh < 2 ? 1 : rh;
    const std::int64_t height = static_cast<std::int64_t>(r.bottom) - r.top;
    const std::int64_t count = static_cast<std::int64_t>(list.items.size());
    const std::int64_t first = std::max<std::int64_t>(list.scroll / divisor, 0);
    // The extra 2 covers partly visible rows at both ends. With rows of 20, a height of 100 and a
    // scroll of 30, first is 1 and end is at most 8; row 1 starts 10 above the top edge.
    const std::int64_t end = std::min(count, first + height / divisor + 2);
    for (std::int64_t i = first; i < end; ++i) {
        const std::int32_t y = clamp32(r.top + rh * i - list.scroll);
        const Rect row{r.left, y, r.right, clamp32(static_cast<std::int64_t>(y) + rh)};
        const auto index = static_cast<std::size_t>(i);
        if (list.highlight) {
            // Selection wins over hover, so a row that is both gets only the selection colour.
            // These colours are fixed and ignore e.
            if (list.selected == index) {
                push_sprite(out, *list.highlight, row, 0xC0C9A24Au, list_clip);
            } else if (list.hovered_row == index) {
                push_sprite(out, *list.highlight, row, 0x40FFFFFFu, list_clip);
            }
        }
        if (!list.font) continue;
        TextBlock text;
        text.font = list.font;
        text.text = list.items[index];
        text.layout = shape_text(ctx.resources, *list.font, text.text, false, 0, 0);
        std::int32_t text_x = add(r.left, 6);
        // styles may be shorter than items, hence the bounds check before indexing.
        if (index < list.styles.size() && list.styles[index]) {
            const UiSprite& style = *list.styles[index];
            // The style sprite shrinks to the row height but never grows beyond its own height,
            // and its width follows in proportion. A 32 by 64 sprite in a row of 20 becomes 10 by
            // 20, so the text starts at r.left + 20. The floor of 1 keeps it from vanishing.
            const std::int32_t ih = std::max(std::min(list.row_height, style.height), 1);
            const std::int32_t iw =
                std::max(clamp32(static_cast<std::int64_t>(ih) * style.width / std::max(style.height, 1)), 1);
            push_sprite(out, style, sized(add(r.left, 6), clamp32(y + (rh - ih) / 2), iw, ih), e, list_clip);
            text_x = add(add(r.left, 10), iw);
        }
        draw_text_block(ctx, text, text_x, clamp32(y + (rh - text.layout.height) / 2), e, list_clip, out);
    }
    const std::int64_t total = count * rh;
    // The scroll thumb appears only when the rows overflow the view, which also keeps total -
    // height above zero for the division below.
    if (list.highlight && total > height && total > 0 && height > 0) {
        // The thumb takes the visible share of the track, but at least 12. For a total of 1000 in
        // a height of 100 the share would be 10, so it is 12; a scroll of 450 out of 900 then puts
        // it 88 * 450 / 900 = 44 below the top.
        const std::int64_t length = std::max<std::int64_t>(height * height / total, 12);
        const std::int64_t top = r.top + (height - length) * list.scroll / (total - height);
        push_sprite(out, *list.highlight, {sub(r.right, 4), clamp32(top), r.right, clamp32(top + length)}, 0x80FFFFFFu,
                    list_clip);
    }
}

// Turns each segment into a run of 1 by 1 sprites. Segment coordinates are relative to the node's
// top left corner.
void draw_lines(const UiContext& ctx, const UiNode& node, const LinesNode& lines, std::uint32_t e, const Clip& q,
                std::vector<DrawItem>& out) {
    if (!lines.sprite) return;
    const Rect r = node.rect;
    const Rect clip = clip_within(r, q);
    // Points outside the clip or the screen are never seen: a segment of
    // any length makes at most the pixels of what is visible.
    const Rect bound = intersect(clip, screen_rect(ctx));
    for (const LineSegment& s : lines.segments) {
        const std::int64_t dx = static_cast<std::int64_t>(s.x1) - s.x0;
        const std::int64_t dy = static_cast<std::int64_t>(s.y1) - s.y0;
        // The step count is the longer axis distance, and at least 1 so that a segment whose ends
        // coincide still has a valid count.
        const std::int64_t n = std::max({std::abs(dx), std::abs(dy), std::int64_t{1}});
        detail::for_line_points(static_cast<std::int64_t>(r.left) + s.x0, static_cast<std::int64_t>(r.top) + s.y0, dx,
                                dy, n, n, bound, [&](std::int64_t x, std::int64_t y) {
                                    const auto px = static_cast<std::int32_t>(x);
                                    const auto py = static_cast<std::int32_t>(y);
                                    out.push_back(sprite_item(*lines.sprite, {px, py, px + 1, py + 1}, e, clip));
                                });
    }
}

// Fits the picture inside the node with its proportions kept, centred, and enlarged at most 4
// times. A 100 by 100 picture in 300 by 200 gets the scale 2 and starts 50 from the left. No
// colour is passed in, so the item keeps DrawItem's default one.
void draw_picture(const UiNode& node, const PictureNode& picture, const Clip& q, std::vector<DrawItem>& out) {
    // A picture without a size draws nothing, which also rules out dividing by zero below.
    if (picture.picture_width < 1 || picture.picture_height < 1) return;
    const Rect r = node.rect;
    const float w = static_cast<float>(static_cast<std::int64_t>(r.right) - r.left);
    const float h = static_cast<float>(static_cast<std::int64_t>(r.bottom) - r.top);
    const float pw = static_cast<float>(picture.picture_width);
    const float ph = static_cast<float>(picture.picture_height);
    const float sw = w / pw;
    const float sh = h / ph;
    const float s = std::min(std::isnan(sh) ? sw : std::min(sw, sh), 4.0f);
    DrawItem item;
    item.kind = kItemTexture;
    item.texture_id = picture.texture_id;
    item.left = static_cast<float>(r.left) + (w - pw * s) / 2;
    item.top = static_cast<float>(r.top) + (h - ph * s) / 2;
    item.right = item.left + pw * s;
    item.bottom = item.top + ph * s;
    if (q) {
        item.has_clip = 1;
        item.clip = *q;
    }
    out.push_back(item);
}

// Paints just the node itself, picking the painter by its type; draw_node handles the background
// and children around this call. A node that matches no type adds nothing.
void draw_own(const UiContext& ctx, NodeId id, const UiNode& node, std::uint32_t e, const Clip& q,
              std::vector<DrawItem>& out) {
    if (const auto* border = node_as<BorderNode>(node)) {
        draw_border(*border, node.rect, e, q, out);
    } else if (const auto* image = node_as<ImageNode>(node)) {
        // The empty test is made here instead of in push_sprite because the rotation is written to
        // out.back(), which must be the item just added.
        if (image->sprite && !empty(node.rect)) {
            out.push_back(sprite_item(*image->sprite, node.rect, e, q));
            if (node.rotation != 0) out.back().rotation = node.rotation;
        }
    } else if (const auto* anim = node_as<AnimationNode>(node)) {
        // A frame index past the end, or a frame without a sprite, draws nothing.
        if (anim->frame < anim->frames.size() && anim->frames[anim->frame]) {
            push_sprite(out, *anim->frames[anim->frame], node.rect, e, q);
        }
    } else if (const auto* button = node_as<ButtonNode>(node)) {
        draw_button(ctx, node, *button, e, q, out);
    } else if (const auto* text = node_as<TextNode>(node)) {
        const Rect& r = node.rect;
        const std::int32_t width = text->text.layout.width;
        std::int32_t x = r.left;
        // Alignment 1 centres and 2 aligns right, using the measured layout width; any other value
        // stays left. The text always starts at the top of the rectangle.
        if (text->text.text_align == 1) {
            x = add(r.left, clamp32((static_cast<std::int64_t>(r.right) - r.left - width) / 2));
        } else if (text->text.text_align == 2) {
            x = sub(r.right, width);
        }
        draw_text_block(ctx, text->text, x, r.top, e, q, out);
    } else if (const auto* label = node_as<LabelNode>(node)) {
        draw_label(ctx, node, *label, e, q, out);
    } else if (const auto* list = node_as<ListNode>(node)) {
        draw_list(ctx, node, *list, e, q, out);
    } else if (const auto* lines = node_as<LinesNode>(node)) {
        draw_lines(ctx, node, *lines, e, q, out);
    } else if (const auto* picture = node_as<PictureNode>(node)) {
        draw_picture(node, *picture, q, out);
    } else if (node_as<ControlNode>(node)) {
        paint_control(ctx, id, e, q, out);
    }
}

std::string rect_text(float l, float t, float r, float b) { return fmt::format("{},{},{},{}", l, t, r, b); }

}  // namespace

// Unlike effective_colour this ignores node flags and treats all four channels alike. Opaque white
// leaves the other colour unchanged, since 255 * x / 255 is x.
std::uint32_t multiply_colour(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) out |= (channel(a, shift) * channel(b, shift) / 255) << shift;
    return out;
}

// Inputs that do not overlap give an inverted rectangle, not a zero one: 0 to 10 against 20 to 30
// yields left 20 and right 10. Test the result with empty rather than by its width.
Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// An absent clip means no limit, so the rectangle alone becomes the clip.
Rect clip_within(const Rect& r, const Clip& q) { return q ? intersect(r, *q) : r; }

void push_sprite(std::vector<DrawItem>& out, const UiSprite& sprite, const Rect& rect, std::uint32_t colour,
                 const Clip& clip) {
    if (empty(rect)) return;
    out.push_back(sprite_item(sprite, rect, colour, clip));
}

// Emits one sprite per glyph, with x and y as the origin that the layout's glyph offsets are added
// to. A block without a font, or a font without a sheet, draws nothing.
void draw_text_block(const UiContext& ctx, const TextBlock& block, std::int32_t x, std::int32_t y, std::uint32_t colour,
                     const Clip& clip, std::vector<DrawItem>& out) {
    if (!block.font) return;
    const FontEntry& font = ctx.resources.fonts[*block.font];
    if (!font.sheet) return;
    if (block.shadow) {
        // The shadow is the same text one unit right and down, in black with the original alpha.
        // It is added first so the real text covers it, and clearing the flag on the copy stops
        // the recursion after one level.
        TextBlock plain = block;
        plain.shadow = false;
        draw_text_block(ctx, plain, add(x, 1), add(y, 1), colour & 0xFF000000u, clip, out);
    }
    const std::size_t sheet = *font.sheet;
    const auto& sprites = ctx.resources.sheets[sheet].sheet.sprites;
    for (const PlacedGlyph& g : block.layout.glyphs) {
        // Glyph numbers index the font sheet's sprites directly, so one beyond the sheet is
        // skipped.
        if (g.glyph >= sprites.size()) continue;
        const formats::Sprite& s = sprites[g.glyph];
        const std::int32_t gx = add(x, g.x);
        const std::int32_t gy = add(y, g.y);
        out.push_back(sprite_item(ui_sprite_of(s, sheet), sized(gx, gy, s.width, s.height), colour, clip));
    }
}

// Items are appended back to front: background, the node itself, then children in order, so later
// ones cover earlier ones. The clip is handed down unchanged; a node's rectangle does not clip its
// children. The recursion has no guard against cycles, so a node must not reach itself through its
// children, background or button parts.
void draw_node(const UiContext& ctx, NodeId id, std::uint32_t parent_colour, const Clip& clip,
               std::vector<DrawItem>& out) {
    const UiNode& node = ctx.nodes[id];
    // Returning here skips the background and the whole subtree as well.
    if ((node.flags & kHidden) != 0) return;
    const std::uint32_t e = effective_colour(parent_colour, node);
    if (node.background) draw_node(ctx, *node.background, e, clip, out);
    draw_own(ctx, id, node, e, clip, out);
    for (const NodeId child : node.children) draw_node(ctx, child, e, clip, out);
}

// Builds the item list in layers: the tree, then the lists of open combos, then the tooltip. The
// later layers start from white with no clip, so they escape the clips and colours of the nodes
// they belong to.
std::vector<DrawItem> paint_tree(const UiContext& ctx, NodeId root) {
    std::vector<DrawItem> out;
    draw_node(ctx, root, 0xFFFFFFFFu, std::nullopt, out);
    std::vector<NodeId> inputs;
    collect_input_nodes(ctx, root, inputs);
    const auto white = find_white_sprite(ctx.resources);
    for (const NodeId id : inputs) {
        const auto* combo = control_as<ComboControl>(ctx.nodes[id]);
        if (!combo || !combo->open) continue;
        const Rect list_rect = ctx.nodes[combo->list].rect;
        // An opaque backing keeps the tree from showing through the list. Without a white sprite
        // the list is still drawn, only without this backing.
        if (white && !empty(list_rect)) push_sprite(out, *white, list_rect, 0xFF30281Fu, std::nullopt);
        draw_node(ctx, combo->list, 0xFFFFFFFFu, std::nullopt, out);
    }
    // The tooltip above everything, while the pointer rests on its target.
    if (tooltip_shown(ctx)) draw_node(ctx, ctx.tooltip->second, 0xFFFFFFFFu, std::nullopt, out);
    return out;
}

// Scales the items in place, so it must run once per freshly painted list. Texture coordinates and
// rotation stay as they are. A factor of exactly 1 returns early and leaves fractional positions
// unrounded.
void scale_draw_items(std::vector<DrawItem>& items, float f) {
    if (f == 1.0f) return;
    for (DrawItem& item : items) {
        const float left = std::round(f * item.left);
        const float top = std::round(f * item.top);
        // The size is rounded apart from the position, so sprites of equal size stay equal
        // wherever they stand. At 1.5, an item from 1 to 4 becomes 2 to 7: the width 4.5 rounds to
        // 5, while rounding the right edge itself would give 6.
        const float right = left + std::round(f * (item.right - item.left));
        const float bottom = top + std::round(f * (item.bottom - item.top));
        // Written back only after all four values are computed, because the sizes above need the
        // unscaled left and top.
        item.left = left;
        item.top = top;
        item.right = right;
        item.bottom = bottom;
        if (item.has_clip != 0) {
            // Clip edges are rounded one by one, so clips that share an edge still share it
            // afterwards. The saturating conversion matters because a plain cast of a float
            // outside the int32 range is undefined.
            const auto scale = [f](std::int32_t v) {
                return core::sat_f32_to_i32(std::round(f * static_cast<float>(v)));
            };
            item.clip = {scale(item.clip.left), scale(item.clip.top), scale(item.clip.right), scale(item.clip.bottom)};
        }
    }
}

// Writes one line per item in painting order. Texture items show their id and no texture
// coordinates; clip and rotation appear only when set.
std::string dump_draw_items(const std::vector<DrawItem>& items, const UiResources* res) {
    std::string out;
    for (const DrawItem& item : items) {
        if (item.kind == kItemTexture) {
            out += fmt::format("texture {}", item.texture_id);
        } else {
            out += fmt::format("sprite {}", item.sheet);
            // res may be null, and a sheet index beyond its list is printed without a name.
            if (res && item.sheet < res->sheets.size()) out += fmt::format(" {}", res->sheets[item.sheet].name);
            out += " tex " + rect_text(item.tex_left, item.tex_top, item.tex_right, item.tex_bottom);
        }
        out += " rect " + rect_text(item.left, item.top, item.right, item.bottom);
        if (item.has_clip != 0) {
            out += fmt::format(" clip {},{},{},{}", item.clip.left, item.clip.top, item.clip.right, item.clip.bottom);
        }
        out += fmt::format(" rgba {},{},{},{}", item.colour[0], item.colour[1], item.colour[2], item.colour[3]);
        if (item.rotation != 0) out += fmt::format(" rot {}", item.rotation);
        out += '\n';
    }
    return out;
}

}  // namespace hm::ui
