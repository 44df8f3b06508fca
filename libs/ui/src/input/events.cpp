// Interface events and activation.
#include "hm/ui/input/events.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hm/ui/controls/values.hpp"
#include "hm/ui/input/input_nodes.hpp"
#include "hm/ui/layout/arith.hpp"
#include "hm/ui/text/shaping.hpp"
#include "hm/ui/text/value_text.hpp"

namespace hm::ui {
namespace {

// A control's value as a number: a slider's value, a scroll bar's position, a
// progress bar's value, an edit's text read as a number.
std::optional<float> control_number(const UiNode& node) {
    if (const auto* s = control_as<SliderControl>(node)) return s->value;
    if (const auto* s = control_as<ScrollControl>(node)) return s->position;
    if (const auto* p = control_as<ProgressControl>(node)) return p->value;
    if (const auto* e = control_as<EditControl>(node)) return read_float_text(e->text.text);
    // Other nodes hold no number. drag_update dereferences the result without a check, which holds
    // because it has already returned for anything but a slider or a scroll bar.
    return std::nullopt;
}

// The thumb width that the slider's track leaves room for.
std::int32_t slider_track(const UiNode& node, const SliderControl& s) {
    // The sum must stay the same as in slider_thumb_rect, or a dragged thumb drifts away from the
    // pointer. A slider 200 wide with margin 5 and the default thumb of 12 leaves 200 - 10 - 12 =
    // 178. An odd thumb width loses its last unit in tw / 2, so 13 also subtracts 12.
    const std::int32_t tw = s.sprites.size() >= 4 && s.sprites[3] ? s.sprites[3]->width : 12;
    const std::int32_t w = sat::sub(node.rect.right, node.rect.left);
    return sat::sub(sat::sub(w, sat::mul(2, s.margin)), sat::mul(2, tw / 2));
}

// True up to and including 32 units outside each edge: with left at 100, x = 68 is near and x = 67
// is not. The sums are 64-bit, so edges close to the i32 limits cannot overflow. The release
// branch of pointer_update uses the same band and has to change with it.
bool near_rect(const Rect& r, std::int32_t x, std::int32_t y) {
    const std::int64_t band = 32;
    return std::int64_t{r.left} - band <= x && x <= std::int64_t{r.right} + band && std::int64_t{r.top} - band <= y &&
           y <= std::int64_t{r.bottom} + band;
}

// Going through uint32 leaves the upper half zero for negative values: -1 becomes 4294967295 and
// not 2^64 - 1.
std::uint64_t low_bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The combo shows the chosen item: its text, and the item's style sprite on
// every label below its button.
void show_combo_item(UiContext& ctx, NodeId combo, NodeId button, const ListNode& list, std::uint64_t index) {
    // The index comes from an event and may lie past the items, which clears the combo's text. The
    // styles have their own bound check because that list can be shorter than the items.
    const bool within = index < list.items.size();
    std::string text = within ? list.items[index] : std::string();
    const std::optional<UiSprite> style = index < list.styles.size() ? list.styles[index] : std::nullopt;
    set_node_text(ctx, combo, std::move(text));
    // An item without a style leaves the labels with the icons they already have.
    if (!style) return;
    // Children go on the stack in reverse so that pop_back yields them in tree order, depth first.
    std::vector<NodeId> stack = node_children(ctx, button);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        if (auto* label = node_as<LabelNode>(ctx.nodes[id])) {
            label->icon = style;
            continue;
        }
        const auto children = node_children(ctx, id);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// The rule of one control for an event on node n; none when it does not
// match.
std::optional<UiEvent> translate_by(UiContext& ctx, NodeId id, const UiEvent& e) {
    const NodeId n = e.node;
    UiNode& node = ctx.nodes[id];
    if (auto* s = control_as<SpinnerControl>(node)) {
        std::optional<float> typed;
        // The text in the edit counts before the stored value, so a number typed but not yet taken
        // over is the base of the next step: with 40 typed, value 10 and step 5, the up button
        // gives 45.
        if (s->edit) typed = control_number(ctx.nodes[*s->edit]);
        s = control_as<SpinnerControl>(ctx.nodes[id]);
        std::int32_t delta = 0;
        if (s->up == n) delta = s->step;
        else if (s->down == n) delta = sat::sub(0, s->step);
        // A step of 0, or an event from neither button, leaves delta at 0 and goes on to the check
        // for the edit.
        if (delta != 0) {
            const std::int32_t base = typed ? sat::trunc32(*typed) : s->value;
            std::int32_t v = sat::add(base, delta);
            const std::optional<NodeId> edit_id = s->edit;
            if (edit_id) {
                if (const auto* edit = control_as<EditControl>(ctx.nodes[*edit_id]); edit && edit->numeric) {
                    const std::int32_t a = sat::trunc32(edit->range_start);
                    const std::int32_t b = sat::trunc32(edit->range_end);
                    // std::clamp needs its lower bound first, so the ends are ordered here and a
                    // range given as 10 to 0 works like 0 to 10.
                    v = std::clamp(v, std::min(a, b), std::max(a, b));
                }
            }
            control_as<SpinnerControl>(ctx.nodes[id])->value = v;
            // The edit shows the value exactly: through a float, values
            // beyond 2^24 would show a neighbour (2147483647 as 2147483600).
            if (edit_id) {
                if (auto* edit = control_as<EditControl>(ctx.nodes[*edit_id])) {
                    edit->text.text = std::to_string(v);
                    edit->caret = utf8_char_count(edit->text.text);
                } else {
                    set_control_value(ctx, *edit_id, static_cast<float>(v));
                }
            }
            return changed_event(id, low_bits(v));
        }
        // An event from the edit itself copies its number into the spinner, without the range
        // clamp that the buttons apply. Text that gives no number keeps the old value.
        if (s->edit == n) {
            const std::int32_t v = typed ? sat::trunc32(*typed) : s->value;
            s->value = v;
            return changed_event(id, low_bits(v));
        }
        return std::nullopt;
    }
    if (auto* g = control_as<TabsControl>(node)) {
        for (std::size_t i = 0; i < g->tabs.size(); ++i) {
            // The first of each pair is the tab's button and the second its page. Storing i is
            // what switches the page, since active_parts hands out only the selected one.
            if (g->tabs[i].first == n) {
                g->selected = i;
                return selected_event(id, i);
            }
        }
        return std::nullopt;
    }
    if (auto* k = control_as<CheckControl>(node)) {
        // hit_test answers with the check itself, so this rule serves events of the inner button,
        // such as one activated by its hot key. An event that activate_node made for the check
        // carries the check's own id, does not match here and is not ticked a second time.
        if (k->button != n) return std::nullopt;
        k->ticked = !k->ticked;
        return changed_event(id);
    }
    if (auto* m = control_as<ComboControl>(node)) {
        if (m->button == n) {
            m->open = !m->open;
            return clicked_event(id);
        }
        // Only a selection made in the combo's own list counts. The list closes, the chosen row is
        // shown on the combo, and the event is sent on under the combo's id with the same row
        // number.
        if (e.kind == kEventSelected && m->list == n) {
            m->open = false;
            const NodeId button = m->button;
            ctx.sound_cues.push_back(kCueButtonUp);
            // Setting texts and icons changes other nodes only: the list stays.
            if (const auto* list = node_as<ListNode>(ctx.nodes[n])) {
                show_combo_item(ctx, id, button, *list, e.value);
            } else {
                set_node_text(ctx, id, std::string());
            }
            return selected_event(id, e.value);
        }
        return std::nullopt;
    }
    if (auto* r = control_as<RadioControl>(node)) {
        for (std::size_t i = 0; i < r->options.size(); ++i) {
            if (r->options[i] == n) {
                r->selected = i;
                return selected_event(id, i);
            }
        }
    }
    // A radio group whose options do not include n ends here too, which lets translate_event ask
    // the next control.
    return std::nullopt;
}

}  // namespace

// The views point at string literals and stay valid for the whole run. An unknown cue number gives
// none, which the caller has to expect.
std::optional<std::string_view> sound_cue_resource(std::uint64_t cue) {
    switch (cue) {
        case kCueBeginDrag: return "Audio/UI/BeginDragEffect.rsc:resource";
        case kCueEndDrag: return "Audio/UI/EndDragEffect.rsc:resource";
        case kCueButtonDown: return "Audio/UI/ButtonDownEffect.rsc:resource";
        case kCueButtonUp: return "Audio/UI/ButtonUpEffect.rsc:resource";
        case kCueAlert: return "Audio/UI/AlertEffect.rsc:resource";
        default: return std::nullopt;
    }
}

// Targets are compared and not indices, so a link made of several rectangles is one link: pressing
// on its first piece and releasing on its second still follows it.
bool same_link_target(const Document& d) {
    // The hovered link is checked against the links as well: an index left
    // from an earlier layout must not be read past the list.
    return d.hovered_link && d.pressed_link && *d.pressed_link < d.links.size() && *d.hovered_link < d.links.size() &&
           d.links[*d.hovered_link].target == d.links[*d.pressed_link].target;
}

// Mouse release, Enter and Space, and hot keys all come through here. Combos and checks change
// their state at this point, and the event names the control itself, so a later translate_event,
// which looks for the inner button, does not toggle it back.
std::optional<UiEvent> activate_node(UiContext& ctx, NodeId id) {
    UiNode& node = ctx.nodes[id];
    if (!node.enabled || (node.flags & (kHidden | kInputOff)) != 0) return std::nullopt;
    // The flag is tested before the kind of control: a check or combo that carries it reports a
    // plain click and keeps its state.
    if ((node.flags & kInteractive) != 0) return clicked_event(id);
    if (node_as<ButtonNode>(node)) return clicked_event(id);
    if (auto* combo = control_as<ComboControl>(node)) {
        combo->open = !combo->open;
        return clicked_event(id);
    }
    if (auto* check = control_as<CheckControl>(node)) {
        check->ticked = !check->ticked;
        return changed_event(id);
    }
    if (const auto* doc = control_as<DocumentControl>(node)) {
        // Needs a link that is both pressed and hovered. pointer_update therefore clears
        // pressed_link only after it has called this.
        if (same_link_target(doc->document)) return link_event(id, *doc->document.hovered_link);
    }
    return std::nullopt;
}

// Asks the visible, enabled controls under root in tree order, outer before inner, and the first
// one with a matching rule wins. The result is not translated again, so an event rises by one
// control at most. The ids are collected beforehand because a rule may open a list or switch a
// page, which changes the active parts.
UiEvent translate_event(UiContext& ctx, NodeId root, UiEvent e) {
    std::vector<NodeId> inputs;
    collect_input_nodes(ctx, root, inputs);
    for (const NodeId id : inputs) {
        if (!node_as<ControlNode>(ctx.nodes[id])) continue;
        if (auto out = translate_by(ctx, id, e)) return *out;
    }
    // No control claimed the event, so the caller gets it as it came.
    return e;
}

// The new value is worked out from the value and pointer position at the start of the drag, not
// from the previous move. Rounding therefore does not add up, and bringing the pointer back to its
// start brings the value back.
void drag_update(UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y) {
    UiNode& node = ctx.nodes[id];
    const bool near = near_rect(node.rect, x, y);
    float v = 0;
    float old = 0;
    if (const auto* s = control_as<SliderControl>(node)) {
        if (!s->dragging) return;
        if (!near) {
            // Too far away, the slider returns to its starting value without an event. The
            // dragging mark stays set, so the drag resumes when the pointer comes near again.
            set_control_value(ctx, id, s->drag_start_value);
            return;
        }
        const float moved = static_cast<float>(std::int64_t{x} - s->drag_start_x);
        // With a range of 0 to 100 and a track of 178, moving 89 to the right adds 50.
        v = s->drag_start_value + (s->maximum - s->minimum) * moved / static_cast<float>(slider_track(node, *s));
        old = s->value;
    } else if (const auto* b = control_as<ScrollControl>(node)) {
        if (!b->dragging) return;
        const std::int64_t q = b->vertical ? y : x;
        const float length = static_cast<float>(b->vertical ? std::int64_t{node.rect.bottom} - node.rect.top
                                                             : std::int64_t{node.rect.right} - node.rect.left);
        // The pointer distance is measured against the part of the bar that the thumb leaves free.
        // A bar 200 long with a visible fraction of 0.25 has 150 free, so moving 75 adds 0.5 to
        // the position.
        v = near ? b->drag_start_position + static_cast<float>(q - b->drag_start_coordinate) /
                                                (length - b->visible_fraction * length)
                 : b->drag_start_position;
        old = b->position;
    } else {
        return;
    }
    set_control_value(ctx, id, v);
    // The value is read back from the control, so whatever set_control_value made of v is what
    // decides about the event. NaN on either side counts as a change.
    const float now = *control_number(ctx.nodes[id]);
    if (now != old || std::isnan(now) || std::isnan(old)) {
        ctx.events.push_back(changed_event(id));
        sync_scroll_from_bar(ctx, id);
    }
}

void sync_scroll_from_bar(UiContext& ctx, NodeId bar) {
    const UiNode& b = ctx.nodes[bar];
    const float v = (control_as<SliderControl>(b) || control_as<ScrollControl>(b) || control_as<ProgressControl>(b) ||
                     control_as<EditControl>(b))
                        ? control_number(b).value_or(0.0f)
                        : 0.0f;
    ContainerControl* owner = nullptr;
    ctx.nodes.for_each([&](NodeId, UiNode& n) {
        if (owner) return;
        auto* c = control_as<ContainerControl>(n);
        if (c && (c->horizontal_bar == bar || c->vertical_bar == bar)) owner = c;
    });
    // A bar that belongs to no container, such as a slider standing alone, has nothing to scroll.
    if (!owner) return;
    const bool horizontal = owner->horizontal_bar == bar;
    std::int32_t content = 0;
    if (owner->content) {
        const UiNode& c = ctx.nodes[*owner->content];
        content = horizontal ? c.width : c.height;
    }
    const std::int32_t view = horizontal ? sat::sub(owner->viewport.right, owner->viewport.left)
                                         : sat::sub(owner->viewport.bottom, owner->viewport.top);
    // Content that fits the view gives 0 and pins the offset to the start. Content 500 high in a
    // view of 200 overflows by 300, and a bar at 0.5 then scrolls to 150.
    const std::int32_t overflow = std::max(sat::sub(content, view), 0);
    // Only the whole offset is written. step_container_scroll notices that smooth_scroll_y no
    // longer agrees with it and starts again from here.
    const std::int32_t offset = sat::trunc32(static_cast<double>(v * static_cast<float>(overflow)));
    (horizontal ? owner->scroll_x : owner->scroll_y) = offset;
}

}  // namespace hm::ui
