// Pointer input.
#include "hm/ui/input/pointer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "hm/ui/controls/values.hpp"
#include "hm/ui/input/keyboard.hpp"
#include "hm/ui/input/tooltip.hpp"
#include "hm/ui/layout/arith.hpp"
#include "hm/ui/text/shaping.hpp"

namespace hm::ui {
namespace {

// Right and bottom are outside, so of two rectangles that share an edge only one contains a point
// on it.
bool contains_point(const Rect& r, std::int32_t x, std::int32_t y) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}
// Includes the right and bottom edges. The thumbs of sliders and scroll bars are tested this way.
bool contains_inclusive(const Rect& r, std::int32_t x, std::int32_t y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}
// Rectangles that do not overlap give a right below the left or a bottom below the top, and
// contains_point is false everywhere for such a result.
Rect meet(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}
// No clip means unlimited, not empty.
Rect narrowed(const Rect& r, const std::optional<Rect>& clip) { return clip ? meet(r, *clip) : r; }

// Page size of a slider: its range over its steps, or a hundredth of it.
float slider_step(const SliderControl& s) {
    return s.steps >= 1 ? (s.maximum - s.minimum) / static_cast<float>(s.steps) : std::fabs(s.maximum - s.minimum) / 100;
}

// Goes from the back, so the last of several overlapping nodes gets the hit.
std::optional<NodeId> hit_last_first(const UiContext& ctx, const std::vector<NodeId>& ids, std::int32_t x,
                                     std::int32_t y, const std::optional<Rect>& clip) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (auto hit = hit_test(ctx, *it, x, y, clip)) return hit;
    }
    return std::nullopt;
}

// The caret before the character under the pointer.
std::uint64_t caret_at(const UiContext& ctx, const UiNode& node, const EditControl& edit, std::int32_t x) {
    const std::int64_t rel = std::int64_t{x} - node.rect.left;
    const std::string_view text = edit.text.text;
    const std::size_t n = utf8_char_count(text);
    if (rel < 0) return n;
    // Measures longer and longer beginnings of the text and stops at the first that reaches the
    // pointer. With widths 5, 11 and 18 and rel = 8, the second is wide enough, so the caret is 1,
    // before the second character. Past the whole text it goes to the end.
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t w =
            edit.text.font ? line_width(ctx.resources, *edit.text.font, text.substr(0, utf8_prefix_bytes(text, i + 1)))
                           : 0;
        if (w >= rel) return i;
    }
    return n;
}

// A press beside the thumb moves the slider by one step, and a press on it starts a drag. The
// event goes out through result, which pointer_update returns, and not through ctx.events.
void press_slider(UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y, NodeId root,
                  std::optional<UiEvent>& result) {
    const UiNode& node = ctx.nodes[id];
    const auto& s = *control_as<SliderControl>(node);
    const Rect thumb = slider_thumb_rect(node);
    // Only x decides whether the press is beside the thumb. Straight above or below a thumb lower
    // than the slider, neither branch applies and nothing happens.
    if (x < thumb.left || x > thumb.right) {
        const float step = slider_step(s);
        set_control_value(ctx, id, x < thumb.left ? s.value - step : s.value + step);
        ctx.sound_cues.push_back(kCueButtonDown);
        result = translate_event(ctx, root, changed_event(id));
    } else if (thumb.top <= y && y <= thumb.bottom) {
        auto& grab = *control_as<SliderControl>(ctx.nodes[id]);
        grab.dragging = true;
        // The starting value and x are what drag_update reckons from and what a cancelled drag
        // returns to. Grabbing the thumb does not change the value yet.
        grab.drag_start_value = grab.value;
        grab.drag_start_x = x;
        ctx.sound_cues.push_back(kCueButtonDown);
    }
}

void press_scroll(UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y) {
    UiNode& node = ctx.nodes[id];
    auto& s = *control_as<ScrollControl>(node);
    // With everything visible there is nothing to scroll. The test also keeps 1 - visible_fraction
    // below from being zero.
    if (s.visible_fraction >= 1) return;
    const Rect thumb = scroll_thumb_rect(node);
    if (contains_inclusive(thumb, x, y)) {
        s.dragging = true;
        s.drag_start_position = s.position;
        s.drag_start_coordinate = s.vertical ? y : x;
        ctx.sound_cues.push_back(kCueButtonDown);
        return;
    }
    int direction = 0;
    if (s.vertical) {
        // A vertical bar looks at both axes, so a press to the right of the thumb pages forward
        // and one to its left pages back.
        if (x > thumb.right || y > thumb.bottom) direction = 1;
        else if (x < thumb.left || y < thumb.top) direction = -1;
    } else {
        if (x > thumb.right) direction = 1;
        else if (x < thumb.left) direction = -1;
    }
    if (direction == 0) return;
    // The position runs over the hidden part only, so one view is worth more than the visible
    // fraction. At 0.25 a page is 0.25 / 0.75, a third of the way.
    const float page = s.visible_fraction / (1 - s.visible_fraction);
    set_control_value(ctx, id, direction > 0 ? s.position + page : s.position - page);
    ctx.sound_cues.push_back(kCueButtonDown);
    ctx.events.push_back(changed_event(id));
    // The container takes its offset from the bar and has to be told after each change of the
    // position.
    sync_scroll_from_bar(ctx, id);
}

// Chooses the nodes for which pointer_update itself plays the button-down cue. Sliders and scroll
// bars are left out because their press functions push the cue themselves.
bool takes_button_down(const UiNode& node) {
    if (!is_interactive(node) || (node.flags & kInputOff) != 0 || !node.enabled) return false;
    if (node_as<ListNode>(node)) return false;
    return !(control_as<SliderControl>(node) || control_as<ScrollControl>(node) || control_as<EditControl>(node));
}

// The press of these nodes ends when the pointer leaves them. Sliders and scroll bars are not
// among them unless flagged interactive, because a drag has to go on outside their rectangle.
bool abandons_press(const UiNode& node) {
    return node_as<ButtonNode>(node) || control_as<CheckControl>(node) || control_as<ComboControl>(node) ||
           (node.flags & kInteractive) != 0;
}

// The button-state part of the sweeps, for one node.
void button_state_of(UiContext& ctx, NodeId id, UiNode& node) {
    // A check or combo is hovered and pressed under its own id, but its look belongs to the button
    // inside, so the state is worked out for one node and stored on the other.
    NodeId face_owner = id;
    if (const auto* check = control_as<CheckControl>(node)) face_owner = check->button;
    else if (const auto* combo = control_as<ComboControl>(node)) face_owner = combo->button;
    else if (!node_as<ButtonNode>(node)) return;
    std::uint8_t state = kStateNormal;
    if (!node.enabled || (node.flags & kInputOff) != 0) {
        state = kStateDisabled;
    } else if (ctx.hovered == id || ctx.focused == id) {
        // The pressed look needs the button still held and the node hovered or focused.
        state = ctx.pressed == id && ctx.button_down ? kStatePressed : kStateHovered;
    }
    if (auto* button = node_as<ButtonNode>(face_owner == id ? node : ctx.nodes[face_owner])) button->state = state;
}

}  // namespace

// Returns the deepest node that takes the pointer at this point. Parts are asked before their
// parent, and passive nodes answer none, so that whatever lies behind them gets its turn.
std::optional<NodeId> hit_test(const UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y,
                               const std::optional<Rect>& clip) {
    const UiNode& node = ctx.nodes[id];
    if ((node.flags & kHidden) != 0 || !node.enabled) return std::nullopt;
    if (clip && !contains_point(*clip, x, y)) return std::nullopt;
    std::optional<NodeId> below;
    if (const auto* control = node_as<ControlNode>(node)) {
        if (const auto* doc = std::get_if<DocumentControl>(&control->control)) {
            // Link rectangles are relative to the document's top left corner. A document is hit
            // only on a link, not on the text between.
            const std::int64_t rx = std::int64_t{x} - node.rect.left;
            const std::int64_t ry = std::int64_t{y} - node.rect.top;
            for (const DocumentLink& link : doc->document.links) {
                if (link.left <= rx && rx < link.right && link.top <= ry && ry < link.bottom) return id;
            }
            return std::nullopt;
        }
        if (const auto* container = std::get_if<ContainerControl>(&control->control)) {
            // The bars come before the content so that they win where it runs under them, and they
            // are not held to the viewport.
            for (const auto& bar : {container->vertical_bar, container->horizontal_bar}) {
                if (!bar) continue;
                if (auto hit = hit_test(ctx, *bar, x, y, clip)) return hit;
            }
            if (!container->content) return std::nullopt;
            // Content scrolled out of the viewport cannot be hit. Nested containers narrow the
            // clip further at each level.
            return hit_test(ctx, *container->content, x, y, narrowed(container->viewport, clip));
        }
        if (const auto* combo = std::get_if<ComboControl>(&control->control)) {
            if (combo->open) {
                // The open list is tried without a clip, since it may hang out of the container
                // that holds the combo. A point outside the clip has already been refused above,
                // which is why pointer_move tries the open lists before the tree.
                if (auto hit = hit_test(ctx, combo->list, x, y, std::nullopt)) return hit;
            }
            // Combo and check answer as a whole, and the button inside them is not reported as the
            // hit.
            return contains_point(node.rect, x, y) ? std::optional<NodeId>(id) : std::nullopt;
        }
        if (std::holds_alternative<CheckControl>(control->control)) {
            return contains_point(node.rect, x, y) ? std::optional<NodeId>(id) : std::nullopt;
        }
        const std::optional<Rect> inner =
            std::holds_alternative<ClipControl>(control->control) ? std::optional<Rect>(narrowed(node.rect, clip)) : clip;
        below = hit_last_first(ctx, active_parts(node), x, y, inner);
    } else {
        below = hit_last_first(ctx, node.children, x, y, clip);
    }
    if (below) return below;
    // No part took the point, so the node itself gets it if it reacts to input.
    if (is_interactive(node) && contains_point(node.rect, x, y)) return id;
    return std::nullopt;
}

Rect slider_thumb_rect(const UiNode& node) {
    const auto* s = control_as<SliderControl>(node);
    if (!s) return {};
    const Rect& r = node.rect;
    std::int32_t tw = 12;
    std::int32_t th = sat::sub(r.bottom, r.top);
    if (s->sprites.size() >= 4 && s->sprites[3]) {
        tw = s->sprites[3]->width;
        th = s->sprites[3]->height;
    }
    // The room the thumb's left edge can travel, as in slider_track. From 100 to 300 with margin 5
    // and a thumb of 12 it is 178. At 25 of 0 to 100 the offset is 44.5, cut to 44, and the thumb
    // starts at 100 + 5 + 44 = 149.
    const std::int32_t track =
        sat::sub(sat::sub(sat::sub(r.right, r.left), sat::mul(2, s->margin)), sat::mul(2, tw / 2));
    // Thumb offsets beyond the i32 range saturate; NaN gives 0.
    const std::int32_t offset =
        s->maximum == s->minimum
            ? 0
            : sat::trunc32(static_cast<double>((s->value - s->minimum) / (s->maximum - s->minimum) *
                                               static_cast<float>(track)));
    const std::int32_t left = sat::add(sat::add(r.left, s->margin), offset);
    return {left, r.top, sat::add(left, tw), sat::add(r.top, th)};
}

Rect scroll_thumb_rect(const UiNode& node) {
    const auto* s = control_as<ScrollControl>(node);
    if (!s) return {};
    const Rect& r = node.rect;
    const std::int32_t start = s->vertical ? r.top : r.left;
    const std::int32_t end = s->vertical ? r.bottom : r.right;
    std::int32_t min_len = 0;
    // The lengths of sprites 3 to 5 along the bar add up to the shortest thumb, so that these
    // pieces still fit on it.
    for (std::size_t i = 3; i < 6 && i < s->sprites.size(); ++i) {
        if (const auto& t = s->sprites[i]) min_len = sat::add(min_len, s->vertical ? t->height : t->width);
    }
    const std::int32_t length = sat::sub(sat::sub(end, start), sat::mul(2, s->margin));
    // NaN needs its own test, because std::clamp would pass it through.
    const float fraction = std::isnan(s->visible_fraction) ? 0.0f : std::clamp(s->visible_fraction, 0.0f, 1.0f);
    const float position = std::isnan(s->position) ? 0.0f : std::clamp(s->position, 0.0f, 1.0f);
    // On a length of 200, a fraction of 0.25 gives a thumb of 50. A fraction of 0.05 would give
    // 10, and pieces that add up to 30 keep it at 30.
    const float thumb_len = std::max(fraction * static_cast<float>(length), static_cast<float>(min_len));
    // The position is spread over what the thumb leaves free: at 0.5, with a thumb of 50 on 200,
    // the offset is 75.
    const float offset = position * (static_cast<float>(length) - thumb_len);
    const std::int32_t near = sat::trunc32(static_cast<double>(static_cast<float>(sat::add(start, s->margin)) + offset));
    const std::int32_t far = sat::trunc32(static_cast<double>(static_cast<float>(near) + thumb_len));
    return s->vertical ? Rect{r.left, near, r.right, far} : Rect{near, r.top, far, r.bottom};
}

void update_button_states(UiContext& ctx) {
    ctx.nodes.for_each([&](NodeId id, UiNode& node) { button_state_of(ctx, id, node); });
}

// Stores the root and position that pointer_update and pointer_wheel read later, so a move has to
// come before the press or wheel that belongs to it.
void pointer_move(UiContext& ctx, std::int32_t x, std::int32_t y, NodeId root) {
    ctx.pointer_root = root;
    ctx.pointer_x = x;
    ctx.pointer_y = y;
    std::vector<NodeId> inputs;
    collect_input_nodes(ctx, root, inputs);
    std::vector<NodeId> open_lists;
    for (const NodeId id : inputs) {
        if (const auto* combo = control_as<ComboControl>(ctx.nodes[id]); combo && combo->open) {
            open_lists.push_back(combo->list);
        }
    }
    // Open lists lie over the rest of the dialog and may reach past the clip of their container,
    // so they are tried first and without a clip.
    ctx.hovered = hit_last_first(ctx, open_lists, x, y, std::nullopt);
    if (!ctx.hovered) ctx.hovered = hit_test(ctx, root, x, y);

    if (ctx.button_down && ctx.pressed) {
        const NodeId p = *ctx.pressed;
        // Does nothing unless the pressed node is a slider or scroll bar whose thumb was grabbed.
        drag_update(ctx, p, x, y);
        // Once dropped, the press does not come back: returning to the button with the mouse still
        // down and releasing there activates nothing.
        if (abandons_press(ctx.nodes[p]) && ctx.hovered != p) ctx.pressed.reset();
    }

    // Slider thumbs, button looks and hover marks in one walk over the live
    // nodes: each depends only on its own node, so the order of the three
    // sweeps does not matter, and closed dialogs have given their storage back.
    ctx.nodes.for_each([&](NodeId id, UiNode& node) {
        if (auto* s = control_as<SliderControl>(node)) s->thumb_hovered = contains_inclusive(slider_thumb_rect(node), x, y);
        button_state_of(ctx, id, node);
        if (auto* list = node_as<ListNode>(node)) list->hovered_row.reset();
        if (auto* doc = control_as<DocumentControl>(node)) doc->document.hovered_link.reset();
    });
    // The walk above cleared the hover marks of all lists and documents, so only the hovered node
    // has one afterwards.
    if (ctx.hovered) {
        UiNode& h = ctx.nodes[*ctx.hovered];
        if (auto* list = node_as<ListNode>(h)) {
            // With y = 130, top 100, scroll 15 and rows 20 high, the offset is 45 and the row 45 /
            // 20 = 2. A row height of 0 counts as 1 to avoid dividing by zero, and below the last
            // row no row is marked.
            const std::int32_t offset = sat::add(sat::sub(y, h.rect.top), list->scroll);
            const std::int32_t row = std::max(0, offset / std::max(1, list->row_height));
            if (static_cast<std::size_t>(row) < list->items.size()) list->hovered_row = static_cast<std::size_t>(row);
        } else if (auto* doc = control_as<DocumentControl>(h)) {
            const std::int64_t rx = std::int64_t{x} - h.rect.left;
            const std::int64_t ry = std::int64_t{y} - h.rect.top;
            const auto& links = doc->document.links;
            for (std::size_t i = 0; i < links.size(); ++i) {
                if (links[i].left <= rx && rx < links[i].right && links[i].top <= ry && ry < links[i].bottom) {
                    doc->document.hovered_link = i;
                    break;
                }
            }
        }
    }
    // Comes last, when the hovered node and the pointer position are settled.
    update_tooltip(ctx, root);
}

// Works on the position and the hovered node left by the last pointer_move. At most one event is
// returned, already translated; those of commits, scroll bars and drags go to ctx.events, so a
// caller has to look at both.
std::optional<UiEvent> pointer_update(UiContext& ctx, bool down, NodeId root) {
    std::optional<UiEvent> result;
    const std::int32_t x = ctx.pointer_x;
    const std::int32_t y = ctx.pointer_y;
    if (down) {
        std::vector<NodeId> inputs;
        collect_input_nodes(ctx, root, inputs);
        for (const NodeId id : inputs) {
            auto* combo = control_as<ComboControl>(ctx.nodes[id]);
            if (!combo || !combo->open) continue;
            // A press anywhere but on the combo, its button or its list closes it. A press on the
            // combo itself leaves it open here, so that activate_node can toggle it on release.
            if (ctx.hovered != id && ctx.hovered != combo->button && ctx.hovered != combo->list) combo->open = false;
        }
        ctx.button_down = true;
        ctx.pressed = ctx.hovered;
        // The edit is committed before the focus moves on, while a press within the same edit only
        // moves its caret.
        if (ctx.focused && ctx.focused != ctx.hovered && control_as<EditControl>(ctx.nodes[*ctx.focused])) {
            commit_edit(ctx, *ctx.focused);
        }
        // A press on nothing clears the focus.
        ctx.focused = ctx.hovered;
        if (ctx.hovered) {
            const NodeId h = *ctx.hovered;
            UiNode& node = ctx.nodes[h];
            if (takes_button_down(node)) ctx.sound_cues.push_back(kCueButtonDown);
            if (auto* list = node_as<ListNode>(node)) {
                // Lists select on the press and not on the release. The space below the last row
                // has no hovered row and selects nothing.
                if (list->hovered_row) {
                    const std::size_t r = *list->hovered_row;
                    list->selected = r;
                    result = translate_event(ctx, root, selected_event(h, r));
                }
            } else if (control_as<SliderControl>(node)) {
                press_slider(ctx, h, x, y, root, result);
            } else if (control_as<ScrollControl>(node)) {
                press_scroll(ctx, h, x, y);
            } else if (auto* edit = control_as<EditControl>(node)) {
                edit->caret = caret_at(ctx, node, *edit, x);
                // The blink starts over with the caret shown, so its new place is visible at once.
                edit->caret_visible = true;
                edit->blink_time = 0;
            } else if (auto* doc = control_as<DocumentControl>(node)) {
                // Kept until the release, when same_link_target compares it with the link then
                // hovered.
                doc->document.pressed_link = doc->document.hovered_link;
            } else {
                drag_update(ctx, h, x, y);
            }
        }
    } else {
        ctx.button_down = false;
        if (ctx.pressed) {
            const NodeId p = *ctx.pressed;
            UiNode& node = ctx.nodes[p];
            bool was_dragging = false;
            if (auto* s = control_as<SliderControl>(node)) {
                // Reads the mark and clears it in one step, so the drag ends whether or not it is
                // cancelled below.
                was_dragging = std::exchange(s->dragging, false);
            } else if (auto* b = control_as<ScrollControl>(node)) {
                was_dragging = std::exchange(b->dragging, false);
            }
            if (was_dragging) {
                const Rect& r = node.rect;
                // The same band of 32 as near_rect, again in 64 bits. Releasing beyond it cancels
                // the drag and restores the value from its start.
                const bool outside = std::int64_t{x} < std::int64_t{r.left} - 32 ||
                                     std::int64_t{x} > std::int64_t{r.right} + 32 ||
                                     std::int64_t{y} < std::int64_t{r.top} - 32 ||
                                     std::int64_t{y} > std::int64_t{r.bottom} + 32;
                if (outside) {
                    const auto* s = control_as<SliderControl>(node);
                    // was_dragging is set only for sliders and scroll bars, so a node that is no
                    // slider must be a scroll bar here.
                    const float start = s ? s->drag_start_value : control_as<ScrollControl>(node)->drag_start_position;
                    set_control_value(ctx, p, start);
                    sync_scroll_from_bar(ctx, p);
                } else {
                    ctx.sound_cues.push_back(kCueButtonUp);
                }
            }
            // A node is activated only if the release happens over the node that was pressed.
            if (ctx.hovered == p) {
                if (const auto e = activate_node(ctx, p)) {
                    ctx.sound_cues.push_back(kCueButtonUp);
                    result = translate_event(ctx, root, *e);
                }
            }
        }
        ctx.pressed.reset();
        // Has to come after activate_node, which still needs the pressed link.
        ctx.nodes.for_each([](NodeId, UiNode& node) {
            if (auto* doc = control_as<DocumentControl>(node)) doc->document.pressed_link.reset();
        });
    }
    // Hover, focus and press may all have changed, so the looks of the buttons are renewed at the
    // end.
    update_button_states(ctx);
    return result;
}

bool pointer_wheel(UiContext& ctx, std::int32_t delta) {
    if (delta == 0) return false;
    std::optional<NodeId> target;
    std::int64_t best = 0;
    // The root of the last move may have been closed since, so it is looked up before use.
    if (ctx.pointer_root && ctx.nodes.contains(*ctx.pointer_root)) {
        std::vector<NodeId> inputs;
        collect_input_nodes(ctx, *ctx.pointer_root, inputs);
        for (const NodeId id : inputs) {
            const UiNode& node = ctx.nodes[id];
            if (!control_as<ContainerControl>(node) || !contains_point(node.rect, ctx.pointer_x, ctx.pointer_y)) continue;
            const std::int64_t area = (std::int64_t{node.rect.right} - node.rect.left) *
                                      (std::int64_t{node.rect.bottom} - node.rect.top);
            // The smallest container under the pointer wins, which is the inner one when they are
            // nested. Of equal areas the first in tree order stays.
            if (!target || area < best) {
                target = id;
                best = area;
            }
        }
    }
    if (target) {
        auto& c = *control_as<ContainerControl>(ctx.nodes[*target]);
        // Only the sign of delta counts: each call adds seven steps, upwards for a positive delta.
        // step_container_scroll works them off one per tick, which makes the movement smooth.
        c.wheel_steps = sat::add(c.wheel_steps, delta > 0 ? -7 : 7);
        return true;
    }
    // A list scrolls by itself only when no container lies under the pointer.
    if (ctx.hovered) {
        UiNode& h = ctx.nodes[*ctx.hovered];
        if (auto* list = node_as<ListNode>(h)) {
            // A saturated delta must not overflow: the sum saturates, then
            // clamps to the rows there are.
            const std::int32_t wanted = sat::sub(list->scroll, delta);
            const std::int32_t rows = sat::clamp32(static_cast<std::int64_t>(
                std::min<std::size_t>(list->items.size(), std::numeric_limits<std::int32_t>::max())));
            // The furthest offset that still fills the list: 30 rows of 20 are 600 high, and a
            // list 200 high stops at 400. If all rows fit, it is 0.
            const std::int32_t last = std::max(0, sat::sub(sat::mul(list->row_height, rows), sat::sub(h.rect.bottom, h.rect.top)));
            list->scroll = wanted < 0 ? 0 : std::min(wanted, last);
            return true;
        }
    }
    return false;
}

std::uint32_t cursor_at_point(const UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y) {
    const UiNode& node = ctx.nodes[id];
    std::uint32_t cursor = node.cursor;
    // Later children override earlier ones, so where several overlap the last visible one decides.
    // The child's cursor replaces the parent's even if the child itself does not take input.
    for (const NodeId child : node.children) {
        const UiNode& c = ctx.nodes[child];
        if ((c.flags & kHidden) == 0 && contains_point(c.rect, x, y)) cursor = cursor_at_point(ctx, child, x, y);
    }
    return cursor;
}

void step_container_scroll(UiContext& ctx) {
    ctx.nodes.for_each([&](NodeId, UiNode& node) {
        auto* c = control_as<ContainerControl>(node);
        // Steps of a container without a vertical bar or content are not used up but stay pending.
        if (!c || c->wheel_steps == 0 || !c->vertical_bar || !c->content) return;
        const std::int32_t view = sat::sub(c->viewport.bottom, c->viewport.top);
        const float overflow = static_cast<float>(ctx.nodes[*c->content].height) - static_cast<float>(view);
        if (!(overflow > 0)) return;
        // smooth_scroll_y keeps the fraction that scroll_y cuts off. If the two disagree,
        // something else has moved the content, such as a dragged bar, and scrolling goes on from
        // there.
        if (sat::trunc32(c->smooth_scroll_y) != c->scroll_y) c->smooth_scroll_y = static_cast<float>(c->scroll_y);
        const bool up = c->wheel_steps < 0;
        // Counts toward zero from either side.
        c->wheel_steps += up ? 1 : -1;
        // A view 210 high moves by 30 × 0.33 = 9.9 per step, so the seven steps of one wheel call
        // cover about a third of the view.
        const float magnitude = static_cast<float>(view) / 7.0f * 0.33f;
        // Clamped to the overflow, so the steps left at either end run out without moving the
        // content further.
        c->smooth_scroll_y = std::clamp(c->smooth_scroll_y + (up ? -magnitude : magnitude), 0.0f, overflow);
        c->scroll_y = sat::trunc32(c->smooth_scroll_y);
    });
}

}  // namespace hm::ui
