// Painting of control nodes.
#include <algorithm>
#include <cmath>

#include "hm/core/overloaded.hpp"
#include "hm/formats/ui_capture/capture.hpp"
#include "hm/ui/controls/paint.hpp"
#include "hm/ui/input/input_nodes.hpp"
#include "hm/ui/layout/arith.hpp"
#include "points.hpp"

namespace hm::ui {
using namespace sat;
namespace {

using Slots = std::array<std::optional<UiSprite>, 3>;

// Slots first .. first + 2 of a sprite list; those past its end are absent.
Slots slots_from(const std::vector<std::optional<UiSprite>>& sprites, std::size_t first) {
    Slots out;
    for (std::size_t i = 0; i < 3; ++i) {
        if (first + i < sprites.size()) out[i] = sprites[first + i];
    }
    return out;
}

const std::optional<UiSprite>& slot(const std::vector<std::optional<UiSprite>>& sprites, std::size_t i) {
    // Returned by reference, so the empty value has to outlive the call.
    static const std::optional<UiSprite> kNone;
    return i < sprites.size() ? sprites[i] : kNone;
}

// A constant colour multiplied into e channel by channel; e's alpha.
std::uint32_t tint(std::uint32_t e, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return multiply_colour(e, 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
}

Rect screen_bound(const UiContext& ctx, const Clip& q) {
    return clip_within(Rect{0, 0, ctx.screen_width, ctx.screen_height}, q);
}

void paint_slider(const UiContext& ctx, const Rect& r, const SliderControl& s, std::uint32_t e, const Clip& q,
                  std::vector<DrawItem>& out) {
    const auto& sp = s.sprites;
    // The track needs at least one of its three sprites. Its height comes from the middle one, or
    // is 4 without it.
    if (slot(sp, 0) || slot(sp, 1) || slot(sp, 2)) {
        const std::int32_t th = slot(sp, 1) ? slot(sp, 1)->height : 4;
        const std::int32_t top = add(r.top, s.label_offset);
        draw_three_slice(out, slots_from(sp, 0), 3, {r.left, top, r.right, add(top, th)}, e, q, 0);
    }
    // Equal bounds would divide by zero, so they put the slider at its start. Reversed bounds work
    // out: value 2.5 with minimum 10 and maximum 0 gives 0.75.
    const bool flat = s.maximum == s.minimum;
    const float u = flat ? 0.0f : (s.value - s.minimum) / (s.maximum - s.minimum);
    const float f = flat || std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    const std::optional<UiSprite>& thumb = s.thumb_hovered ? slot(sp, 4) : slot(sp, 3);
    if (thumb) {
        // The width comes from the normal thumb even while the hovered one is drawn, so hovering
        // does not move it. Halving and doubling rounds odd widths down: 15 counts as 14.
        const std::int32_t w3 = slot(sp, 3) ? mul(slot(sp, 3)->width / 2, 2) : 12;
        const std::int32_t track = sub(sub(sub(r.right, r.left), mul(2, s.margin)), w3);
        // With a slider 200 wide, margin 10 and a thumb of 14, the track is 166, so a value half
        // way puts the thumb at left + 10 + 83.
        const std::int32_t x = add(add(r.left, s.margin), trunc32(static_cast<double>(u * static_cast<float>(track))));
        push_sprite(out, *thumb, {x, r.top, add(x, thumb->width), add(r.top, thumb->height)}, e, q);
        return;
    }
    // Without a thumb sprite the slider is drawn from plain rectangles, in the order bar, filled
    // part, knob, so that each covers the one before.
    const auto white = find_white_sprite(ctx.resources);
    if (!white) return;
    // Computed in 64 bits, as the difference of two i32 edges may not fit in 32.
    const std::int32_t cy = clamp32(r.top + (static_cast<std::int64_t>(r.bottom) - r.top) / 2);
    const std::int32_t from = add(r.left, s.margin);
    const std::int32_t to = sub(r.right, s.margin);
    if (from < to) push_sprite(out, *white, {from, sub(cy, 3), to, add(cy, 3)}, tint(e, 73, 69, 63), q);
    const std::int32_t filled = trunc32(static_cast<double>(static_cast<float>(sub(to, from)) * f));
    push_sprite(out, *white, {from, sub(cy, 3), add(from, filled), add(cy, 3)}, tint(e, 199, 175, 97), q);
    // The distance the 14 wide knob can travel between the margins. With a width of 200 and margin
    // 10 it is 166, so at full value the knob spans 176 to 190, ending where the bar ends.
    const std::int32_t room = std::max(sub(sub(r.right, r.left), add(mul(2, s.margin), 14)), 0);
    const std::int32_t knob_left = add(from, trunc32(static_cast<double>(f * static_cast<float>(room))));
    // Centres the 18 high knob; in a lower slider it starts at the top edge.
    const std::int32_t knob_top = add(r.top, std::max(sub(sub(r.bottom, r.top), 18), 0) / 2);
    push_sprite(out, *white, {knob_left, knob_top, add(knob_left, 14), add(knob_top, 18)}, tint(e, 233, 224, 200), q);
}

void paint_scroll(const UiContext& ctx, NodeId id, const Rect& r, const ScrollControl& s, std::uint32_t e,
                  const Clip& q, std::vector<DrawItem>& out) {
    const int axis = s.vertical ? 1 : 0;
    draw_three_slice(out, slots_from(s.sprites, 0), 3, r, e, q, axis);
    const std::int32_t start = s.vertical ? r.top : r.left;
    const std::int32_t end = s.vertical ? r.bottom : r.right;
    const std::int32_t a = add(start, s.margin);
    // The thumb moves within this length, which leaves the margin free at both ends.
    const std::int32_t l = sub(sub(end, s.margin), a);
    std::int32_t least = 0;
    // The sum of the three normal thumb sprites along the axis is the least thumb length, so the
    // thumb does not shrink below its pictures.
    for (std::size_t i = 3; i < 6; ++i) {
        if (const auto& t = slot(s.sprites, i)) least = add(least, s.vertical ? t->height : t->width);
    }
    const float fraction = std::isnan(s.visible_fraction) ? 0.0f : std::clamp(s.visible_fraction, 0.0f, 1.0f);
    const float position = std::isnan(s.position) ? 0.0f : std::clamp(s.position, 0.0f, 1.0f);
    const float m = std::max(fraction * static_cast<float>(l), static_cast<float>(least));
    // Position 1 has to bring the far end of the thumb to the end of the track, so the travel is
    // the track less the thumb. With a track of 200, fraction 0.25 and position 0.5, the thumb is
    // 50 long and starts 75 in.
    const float o = position * (static_cast<float>(l) - m);
    const std::int32_t near = add(a, trunc32(static_cast<double>(o)));
    const std::int32_t far = add(near, trunc32(static_cast<double>(m)));
    const Rect thumb = s.vertical ? Rect{r.left, near, r.right, far} : Rect{near, r.top, far, r.bottom};
    // A bar whose content fits entirely does not react to the pointer.
    const bool hovered = s.visible_fraction < 1.0f && ctx.hovered == id;
    // The thumb keeps its own colour and takes only the fade from e: alphas 128 and 128 give 64.
    const std::uint32_t alpha = ((s.thumb_colour >> 24) * (e >> 24) / 255) << 24;
    const std::uint32_t colour = (s.thumb_colour & 0x00FFFFFFu) | alpha;
    // Clipping to r cuts off a thumb whose least length is greater than the bar.
    draw_three_slice(out, slots_from(s.sprites, hovered ? 6 : 3), 3, thumb, colour, clip_within(r, q), axis);
}

void paint_progress(const Rect& r, const ProgressControl& p, std::uint32_t e, const Clip& q,
                    std::vector<DrawItem>& out) {
    // Slots 3 to 5 are the background and 0 to 2 the fill, drawn over it.
    draw_three_slice(out, slots_from(p.sprites, 3), 3, r, e, q, 0);
    // Written as a negated comparison so that NaN also draws no fill.
    if (!(p.value > 0)) return;
    const float width = static_cast<float>(static_cast<std::int64_t>(r.right) - r.left);
    const Rect filled{r.left, r.top, add(r.left, trunc32(static_cast<double>(std::min(p.value, 1.0f) * width))),
                      r.bottom};
    draw_three_slice(out, slots_from(p.sprites, 0), 3, filled, e, clip_within(filled, q), 0);
}

void paint_edit(const UiContext& ctx, NodeId id, const Rect& r, const EditControl& edit, std::uint32_t e, const Clip& q,
                std::vector<DrawItem>& out) {
    const Clip k = clip_within(r, q);
    TextBlock masked;
    // One '*' per character, not per byte, so the caret's character index fits the masked text as
    // well.
    if (edit.masked) masked = reshape_text_block(edit.text, ctx, std::string(code_points(edit.text.text).size(), '*'));
    const TextBlock& shown = edit.masked ? masked : edit.text;
    draw_text_block(ctx, shown, r.left, r.top, e, k, out);
    // The caret needs the focus, a non-zero max_length and the visible phase of its blinking.
    if (ctx.focused != id || edit.max_length == 0 || !edit.caret_visible) return;
    // The byte size is a loose upper limit for an index in characters; the next line turns the
    // index into bytes so the cut cannot fall inside a character.
    const std::size_t caret = static_cast<std::size_t>(std::min<std::uint64_t>(edit.caret, shown.text.size()));
    const std::string_view before = std::string_view(shown.text).substr(0, utf8_prefix_bytes(shown.text, caret));
    const std::int32_t w = shown.font ? shape_text(ctx.resources, *shown.font, before, false, 0, 0).width : 0;
    // The caret is a '|' shaped in the edit's own font and drawn one unit left of the end of the
    // text before it.
    draw_text_block(ctx, reshape_text_block(edit.text, ctx, "|"), sub(add(r.left, w), 1), r.top, e, k, out);
}

void paint_graph(const UiContext& ctx, const Rect& r, const GraphControl& g, std::uint32_t e, const Clip& q,
                 std::vector<DrawItem>& out) {
    const Rect bound = screen_bound(ctx, q);
    const auto line = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) {
        draw_line(g.sprite, q, bound, out, x0, y0, x1, y1, colour);
    };
    // The frame. Its bottom and right lines start at r.bottom and r.right, just past the
    // rectangle's area.
    line(r.left, r.top, r.left, r.bottom, e);
    line(r.left, r.top, r.right, r.top, e);
    line(r.left, r.bottom, r.right, r.bottom, e);
    line(r.right, r.top, r.right, r.bottom, e);
    const float height = static_cast<float>(static_cast<std::int64_t>(r.bottom) - r.top);
    const float width = static_cast<float>(static_cast<std::int64_t>(r.right) - r.left);
    // A count of n rows draws n + 1 lines. With 0 rows the step is a division by zero, but it is
    // added only after the single line at the top has been drawn.
    if (g.grid_rows >= 0) {
        const float step = height / static_cast<float>(g.grid_rows);
        float yk = static_cast<float>(r.top);
        // A 64-bit counter, because a 32-bit one could not go past a count equal to the largest
        // i32 and the loop would not end.
        for (std::int64_t k = 0; k <= g.grid_rows; ++k, yk += step) {
            const std::int32_t y = trunc32(static_cast<double>(yk + 0.5f));
            // The line starts left of the frame, so its outer part serves as the tick mark.
            line(sub(r.left, g.tick_length), y, r.right, y, e);
        }
    }
    if (g.sample_count >= 0) {
        const float step = width / static_cast<float>(g.sample_count);
        float xk = static_cast<float>(r.left);
        for (std::int64_t k = 0; k <= g.sample_count; ++k, xk += step) {
            const std::int32_t x = trunc32(static_cast<double>(xk + 0.5f));
            line(x, r.bottom, x, add(r.bottom, g.tick_length), e);
        }
    }
    for (const GraphSeries& series : g.series) {
        const std::size_t n = series.values.size();
        // One point makes no segment, and n - 1 would be a zero divisor below.
        if (n < 2) continue;
        // Scales max_value to the full height: with max_value 50 and height 100, a value of 25
        // lies 50 above the bottom. Larger values are not limited and rise above the frame, up to
        // the clip.
        const float s = height * (1.0f / g.max_value);
        const float step = width / static_cast<float>(n - 1);
        float x = static_cast<float>(r.left);
        std::int32_t px = 0, py = 0;
        for (std::size_t k = 0; k < n; ++k, x += step) {
            const std::int32_t qx = trunc32(static_cast<double>(x));
            const std::int32_t qy =
                sub(r.bottom, trunc32(static_cast<double>(static_cast<float>(series.values[k]) * s)));
            // The first point has no predecessor and only sets the start of the next segment.
            if (k > 0) line(px, py, qx, qy, series.colour);
            px = qx;
            py = qy;
        }
    }
}

}  // namespace

// Cuts the rectangle along one axis into first cap, middle and last cap. The caps keep their
// sprite's length while there is room and the middle is stretched over the rest; across the axis
// the pieces fill the rectangle.
void draw_three_slice(std::vector<DrawItem>& out, std::span<const std::optional<UiSprite>> slots, std::size_t count,
                      const Rect& rect, std::uint32_t colour, const Clip& clip, int axis) {
    const bool vertical = axis == 1;
    const std::int32_t s = vertical ? rect.top : rect.left;
    const std::int32_t t = vertical ? rect.bottom : rect.right;
    const std::int32_t n = std::max(sub(t, s), 0);
    const auto along = [&](std::size_t i) -> std::optional<std::int32_t> {
        // A piece outside the count, past the slots or without a sprite has no length and is not
        // drawn. A missing cap leaves its room to the middle.
        if (i >= count || i >= slots.size() || !slots[i]) return std::nullopt;
        return vertical ? slots[i]->height : slots[i]->width;
    };
    const std::int32_t a = along(0) ? std::min(*along(0), n) : 0;
    // The first cap is served before the last: in a length of 40 with caps of 30 and 30, they get
    // 30 and 10 and the middle nothing.
    const std::int32_t z = count >= 3 && along(2) ? std::min(sub(n, a), *along(2)) : 0;
    // With a length of 100 and caps of 20 and 30 the cuts fall at 0, 20, 70 and 100 from the
    // start.
    const std::int32_t bounds[4] = {s, add(s, a), sub(t, z), t};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!along(i)) continue;
        const Rect piece = vertical ? Rect{rect.left, bounds[i], rect.right, bounds[i + 1]}
                                    : Rect{bounds[i], rect.top, bounds[i + 1], rect.bottom};
        push_sprite(out, *slots[i], piece, colour, clip);
    }
}

void draw_line(const std::optional<UiSprite>& sprite, const Clip& clip, const Rect& bound, std::vector<DrawItem>& out,
               std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) {
    if (!sprite) return;
    // Straight lines need a single stretched quad. The far end is not included, and two equal
    // points end up here as a quad without width.
    if (y0 == y1) {
        push_sprite(out, *sprite, {std::min(x0, x1), y0, std::max(x0, x1), add(y0, 1)}, colour, clip);
        return;
    }
    if (x0 == x1) {
        push_sprite(out, *sprite, {x0, std::min(y0, y1), add(x0, 1), std::max(y0, y1)}, colour, clip);
        return;
    }
    const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
    const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
    // A slanted line is made of 1 by 1 quads, stepped along the longer axis so that it has no
    // gaps. Equal end points were handled above, so n is at least 1.
    const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
    detail::for_line_points(x0, y0, dx, dy, n, n - 1, bound, [&](std::int64_t x, std::int64_t y) {
        const auto px = static_cast<std::int32_t>(x);
        const auto py = static_cast<std::int32_t>(y);
        push_sprite(out, *sprite, {px, py, px + 1, py + 1}, colour, clip);
    });
}

TextBlock reshape_text_block(const TextBlock& block, const UiContext& ctx, std::string text) {
    TextBlock out = block;
    out.text = std::move(text);
    out.layout = out.font ? shape_text(ctx.resources, *out.font, out.text, false, 0, 0) : TextLayout{};
    // The copied record describes the old text, so keeping it would pass off the new layout as
    // shaped for other inputs.
    out.shaped_for.reset();
    return out;
}

// The items of the hovered link take the hover colour, or the pressed colour
// while that link is also the pressed one, and are underlined.
void paint_document(const UiContext& ctx, const Rect& r, const Document& doc, std::uint32_t e, const Clip& q,
                    std::vector<DrawItem>& out) {
    const Clip d = clip_within(r, q);
    // A new layout rebuilds the links, so a stored index may lie past their end and then counts as
    // no link.
    const DocumentLink* hovered = doc.hovered_link && *doc.hovered_link < doc.links.size()
                                      ? &doc.links[*doc.hovered_link]
                                      : nullptr;
    const DocumentLink* pressed = doc.pressed_link && *doc.pressed_link < doc.links.size()
                                      ? &doc.links[*doc.pressed_link]
                                      : nullptr;
    for (const DocumentItem& item : doc.items) {
        const std::int32_t px = add(r.left, item.x), py = add(r.top, item.y);
        std::uint32_t colour = item.colour;
        bool underlined = false;
        // Compared by target and not by index, so all the words of a link light up together, even
        // across a line break. An item without a link never matches.
        if (hovered && item.link == hovered->target) {
            colour = pressed && pressed->target == hovered->target ? doc.pressed_link_colour : doc.hover_link_colour;
            underlined = doc.underline_sprite.has_value();
        }
        // Replaces the item colour by its product with e, so a fade of the whole tree reaches the
        // text as well.
        colour = multiply_colour(e, colour);
        std::visit(core::Overloaded{
                       [&](const TextBlock& block) { draw_text_block(ctx, block, px, py, colour, d, out); },
                       [&](const UiSprite& sprite) {
                           push_sprite(out, sprite, {px, py, add(px, sprite.width), add(py, sprite.height)}, colour, d);
                       },
                       [&](const DocumentCapture& capture) {
                           Clip g = d;
                           for (const DocumentCaptureSprite& s : capture.sprites) {
                               const Rect at{add(px, s.left), add(py, s.top), add(px, s.right), add(py, s.bottom)};
                               // Some entries of a capture are markers that change the clip for
                               // the entries after them. A new clip rectangle is cut from d and
                               // not from the previous one, so the clips replace each other and do
                               // not nest.
                               if (s.sheet == formats::kCaptureClipEnd) {
                                   g = d;
                               } else if (s.sheet == formats::kCaptureClipRect) {
                                   g = clip_within(at, d);
                               } else if (s.sprite) {
                                   // Capture sprites use their own colour with e, so the link and
                                   // hover colours do not touch them.
                                   push_sprite(out, *s.sprite, at, multiply_colour(e, s.colour), g);
                               }
                           }
                       },
                       [](const DocumentSpace&) {},
                   },
                   item.content);
        if (underlined) {
            const std::int32_t bottom = add(py, item.height);
            // One unit high along the item's bottom edge. A word's width includes its trailing
            // space, so the underline runs on between words.
            push_sprite(out, *doc.underline_sprite, {px, sub(bottom, 1), add(px, item.width), bottom}, colour, d);
        }
    }
}

void paint_control(const UiContext& ctx, NodeId id, std::uint32_t e, const Clip& q, std::vector<DrawItem>& out) {
    const UiNode& node = ctx.nodes[id];
    const Rect r = node.rect;
    // The node has to be a control: std::get throws for any other kind.
    const auto& control = std::get<ControlNode>(node.kind).control;
    // Cleared by the kinds that draw their children themselves; otherwise those would be drawn a
    // second time by the loop at the end.
    bool walk_parts = true;
    std::visit(core::Overloaded{
                   [&](const SliderControl& s) { paint_slider(ctx, r, s, e, q, out); },
                   [&](const ScrollControl& s) { paint_scroll(ctx, id, r, s, e, q, out); },
                   [&](const ProgressControl& p) { paint_progress(r, p, e, q, out); },
                   [&](const EditControl& edit) { paint_edit(ctx, id, r, edit, e, q, out); },
                   [&](const GraphControl& g) { paint_graph(ctx, r, g, e, q, out); },
                   [&](const ClipControl& c) {
                       walk_parts = false;
                       if (c.content) draw_node(ctx, *c.content, e, clip_within(r, q), out);
                   },
                   [&](const ContainerControl& c) {
                       walk_parts = false;
                       // The content is cut to the viewport, while the bars take the outer clip
                       // because they may lie beside it. They come last and so cover the content.
                       if (c.content) draw_node(ctx, *c.content, e, clip_within(c.viewport, q), out);
                       if (c.horizontal_bar) draw_node(ctx, *c.horizontal_bar, e, q, out);
                       if (c.vertical_bar) draw_node(ctx, *c.vertical_bar, e, q, out);
                   },
                   [&](const ComboControl& c) {
                       // The open list is drawn by paint_tree, above everything.
                       walk_parts = false;
                       draw_node(ctx, c.button, e, q, out);
                   },
                   [&](const DocumentControl& doc) { paint_document(ctx, r, doc.document, e, q, out); },
                   [&](const auto&) {},
               },
               control);
    if (!walk_parts) return;
    // Parts are drawn after the control's own picture, so they lie on top of it.
    for (const NodeId part : active_parts(node)) draw_node(ctx, part, e, q, out);
}

}  // namespace hm::ui
