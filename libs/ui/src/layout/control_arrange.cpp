// Arrangement of the parts of control nodes.
#include <algorithm>
#include <cmath>

#include "hm/core/overloaded.hpp"
#include "hm/ui/controls/arrange.hpp"
#include "hm/ui/controls/measure.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/layout/arith.hpp"

namespace hm::ui {
using namespace sat;
namespace {

// Places the parts of a control node inside the rectangle that the control already holds.
// arrange_control picks a routine by control type; the routine takes part sizes from outer_size or
// from stored node sizes, works out a Rect and hands it to arrange_node. Tables and tabs also rely
// on the column widths, row heights and strip height that measuring stored in the control, so
// measuring has to come first. Some routines write state back as well: clamped scroll offsets,
// scroll bar positions, tab button states and radio ticks.
void arrange_slider(UiContext& ctx, const Rect& r, const SliderControl& s) {
    if (!s.value_label) return;
    const std::int32_t lw = outer_size(ctx, *s.value_label).width;
    const std::int32_t tw = s.sprites.size() >= 4 && s.sprites[3] ? s.sprites[3]->width : 0;
    float f = 0;
    // Equal limits leave f at 0 and avoid a division by zero. A reversed range still works: value
    // 2 with minimum 10 and maximum 0 gives -8 / -10 = 0.8.
    if (s.minimum != s.maximum) {
        f = (s.value - s.minimum) / (s.maximum - s.minimum);
        // std::clamp passes NaN through, so NaN needs its own test before f becomes a pixel
        // offset.
        f = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    }
    const std::int32_t avail = std::max(sub(r.right, add(add(r.left, tw), mul(2, s.margin))), 0);
    const std::int32_t offset = trunc32(static_cast<float>(avail) * f);
    std::int32_t x;
    // The label goes to the right of the fourth sprite's span if this test passes, otherwise to
    // the left. With left 0, right 200, margin 5, sprite width 10 and label width 30, f = 0.5
    // gives offset 90, 135 < 200 and x = 110; f = 1 gives offset 180, 225 fails and x = 155.
    if (add(add(add(add(r.left, s.margin), offset), tw), lw) < r.right) {
        x = add(add(add(r.left, offset), tw), mul(2, s.margin));
    } else {
        x = sub(add(add(r.left, s.margin), offset), lw);
    }
    arrange_node(ctx, *s.value_label, {x, add(r.top, s.label_offset), add(x, lw), r.bottom});
}

// Column (or row) starts: each previous width plus one spacing per width above 0.
std::vector<std::int32_t> starts(const std::vector<std::int32_t>& sizes, std::int32_t spacing) {
    std::vector<std::int32_t> out(sizes.size(), 0);
    std::int32_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        out[i] = at;
        at = add(at, sizes[i]);
        // A column of width 0 adds no spacing and shares its start with the next: {50, 0, 30} with
        // spacing 4 gives 0, 54, 54. sum_with_spacing follows the same rule, so its total of 84
        // matches the last column's end.
        if (sizes[i] > 0) at = add(at, spacing);
    }
    return out;
}

void arrange_table(UiContext& ctx, const Rect& r, const TableControl& t) {
    const auto xs = starts(t.column_widths, t.spacing);
    const auto ys = starts(t.row_heights, t.spacing);
    for (const TableCell& cell : t.cells) {
        // Must come before the indexing below, which is unchecked; a cell that fails the test is
        // left unplaced.
        if (!table_cell_in_range(t, cell)) continue;
        const std::int32_t x = add(r.left, xs[cell.column]);
        const std::int32_t y = add(r.top, ys[cell.row]);
        arrange_node(ctx, cell.node, {x, y, add(x, t.column_widths[cell.column]), add(y, t.row_heights[cell.row])});
    }
}

void arrange_tabs(UiContext& ctx, const Rect& r, const TabsControl& t) {
    const std::int32_t strip_bottom = add(r.top, t.strip_height);
    for (std::size_t i = 0; i < 3; ++i) {
        // Backdrop 0 covers the button strip, while 1 and 2 share the area below it.
        if (!t.backdrops[i]) continue;
        arrange_node(
            ctx, *t.backdrops[i],
            i == 0 ? Rect{r.left, r.top, r.right, strip_bottom} : Rect{r.left, strip_bottom, r.right, r.bottom});
    }
    std::int32_t x = add(r.left, t.margin);
    for (const auto& [button, page] : t.tabs) {
        const std::int32_t bw = outer_size(ctx, button).width;
        arrange_node(ctx, button, {x, add(r.top, t.margin), add(x, bw), strip_bottom});
        x = add(x, add(bw, t.margin));
    }
    for (std::size_t i = 0; i < t.tabs.size(); ++i) {
        const NodeId button = t.tabs[i].first;
        if (auto* b = node_as<ButtonNode>(ctx.nodes[button])) {
            // Selection wins over hovering, so the selected button stays pressed while the pointer
            // is on it.
            b->state = i == t.selected ? kStatePressed : (ctx.hovered == button ? kStateHovered : kStateNormal);
        }
    }
    // Only the selected page is placed. An index past the end places no page, and the loop above
    // then marks no button as pressed.
    if (t.selected < t.tabs.size()) {
        arrange_node(ctx, t.tabs[t.selected].second,
                     {add(r.left, t.margin), add(add(r.top, t.margin), t.strip_height), sub(r.right, t.margin),
                      sub(r.bottom, t.margin)});
    }
}

void arrange_container(UiContext& ctx, const Rect& r, ContainerControl& c) {
    const Size content = c.content ? outer_size(ctx, *c.content) : Size{};
    // Dereferences the optional bar, so the callers below test that the bar exists first.
    const auto bar_width = [&] { return add(ctx.nodes[*c.vertical_bar].width, c.bar_gap); };
    const auto bar_height = [&] { return add(ctx.nodes[*c.horizontal_bar].height, c.bar_gap); };
    const std::int32_t width = sub(r.right, r.left);
    const std::int32_t height = sub(r.bottom, r.top);
    // Two passes, because one bar takes room that can make the other necessary. In a 100 by 100
    // area with content 95 by 150 and bars that take 12 each, the first pass finds only the
    // vertical bar; the second sees 100 - 12 = 88 < 95 and adds the horizontal one. The viewport
    // ends up 88 by 88.
    std::int32_t vs = c.vertical_bar && height < content.height ? bar_width() : 0;
    std::int32_t hs = c.horizontal_bar && width < content.width ? bar_height() : 0;
    const bool need_h = c.horizontal_bar && sub(width, vs) < content.width;
    const bool need_v = c.vertical_bar && sub(height, hs) < content.height;
    vs = need_v ? bar_width() : 0;
    hs = need_h ? bar_height() : 0;
    c.viewport = {r.left, r.top, std::max(sub(r.right, vs), r.left), std::max(sub(r.bottom, hs), r.top)};

    struct Axis {
        std::int32_t extent, content;
        // Refers to the control's own scroll field, so the clamp in the loop changes the control,
        // and the content rectangle after the loop uses the clamped value.
        std::int32_t& scroll;
        std::optional<NodeId> bar;
        bool need;
        Rect place;
    };
    Axis axes[] = {
        {sub(c.viewport.right, c.viewport.left),
         content.width,
         c.scroll_x,
         c.horizontal_bar,
         need_h,
         {r.left, add(sub(r.bottom, hs), c.bar_gap), sub(r.right, vs), r.bottom}},
        {sub(c.viewport.bottom, c.viewport.top),
         content.height,
         c.scroll_y,
         c.vertical_bar,
         need_v,
         {add(sub(r.right, vs), c.bar_gap), r.top, r.right, sub(r.bottom, hs)}},
    };
    for (Axis& a : axes) {
        const std::int32_t view = std::max(a.extent, 0);
        const std::int32_t over = sub(a.content, view);
        // Content 150 in a view of 88 leaves 62 to scroll, so a stored 80 becomes 62, position 1
        // and visible fraction 88 / 150. Content that fits resets the scroll to 0.
        a.scroll = std::clamp(a.scroll, 0, std::max(over, 0));
        if (!a.bar) continue;
        if (auto* bar = control_as<ScrollControl>(ctx.nodes[*a.bar])) {
            bar->position = over > 0 ? static_cast<float>(a.scroll) / static_cast<float>(over) : 0.0f;
            bar->visible_fraction =
                a.content > 0 ? std::min(static_cast<float>(view) / static_cast<float>(a.content), 1.0f) : 1.0f;
        }
        arrange_node(ctx, *a.bar, a.need ? a.place : Rect{});
    }
    // Content smaller than the area left by the bars is stretched to fill it; larger content keeps
    // its measured size and is shifted by the scroll.
    if (c.content) {
        const std::int32_t left = sub(r.left, c.scroll_x);
        const std::int32_t top = sub(r.top, c.scroll_y);
        arrange_node(ctx, *c.content,
                     {left, top, add(left, std::max(sub(sub(r.right, vs), r.left), content.width)),
                      add(top, std::max(sub(sub(r.bottom, hs), r.top), content.height))});
    }
}

void arrange_combo(UiContext& ctx, const Rect& r, const ComboControl& c) {
    arrange_node(ctx, c.button, r);
    // Makes the button's rect exactly r, whatever arrange_node stored; the list gets the same
    // treatment below.
    ctx.nodes[c.button].rect = r;
    std::int32_t lh = 20;
    if (const auto* list = node_as<ListNode>(ctx.nodes[c.list])) {
        // The height covers at most 10 rows and at least one: with 18 per row, 25 items give 180
        // and an empty list gives 18.
        const auto rows = static_cast<std::int32_t>(std::min<std::size_t>(list->items.size(), 10));
        lh = std::max(mul(rows, list->row_height), list->row_height);
    }
    // Opens downwards unless that would pass the screen's bottom edge. On a screen 600 high, a
    // control at 560 to 580 with a list of 54 reaches 634, so the list takes 506 to 560. The
    // upward position stops at 0.
    const std::int32_t top = add(r.bottom, lh) <= ctx.screen_height ? r.bottom : std::max(sub(r.top, lh), 0);
    const Rect list_rect{r.left, top, r.right, add(top, lh)};
    arrange_node(ctx, c.list, list_rect);
    ctx.nodes[c.list].rect = list_rect;
}

void arrange_spinner(UiContext& ctx, const Rect& r, const SpinnerControl& s) {
    const std::int32_t ew = s.edit ? outer_size(ctx, *s.edit).width : 0;
    if (s.edit) arrange_node(ctx, *s.edit, {r.left, r.top, add(r.left, ew), r.bottom});
    // The subtraction is done in 64 bits so that extreme edges cannot overflow. For an odd height
    // the lower button gets the extra pixel: 0 to 21 splits at 10.
    const std::int32_t mid = clamp32(r.top + (static_cast<std::int64_t>(r.bottom) - r.top) / 2);
    if (s.up) arrange_node(ctx, *s.up, {add(r.left, ew), r.top, r.right, mid});
    if (s.down) arrange_node(ctx, *s.down, {add(r.left, ew), mid, r.right, r.bottom});
}

}  // namespace

void arrange_control(UiContext& ctx, NodeId id) {
    UiNode& node = ctx.nodes[id];
    const Rect r = node.rect;
    // The node must hold a ControlNode, or std::get throws. The control stays referenced while its
    // parts are arranged, so nothing called from here may move or remove this node.
    auto& control = std::get<ControlNode>(node.kind).control;
    std::visit(core::Overloaded{
                   [&](SliderControl& s) { arrange_slider(ctx, r, s); },
                   [&](ScrollControl&) {},
                   [&](GraphControl&) {},
                   [&](ProgressControl& p) {
                       if (p.fill) arrange_node(ctx, *p.fill, r);
                   },
                   [&](CheckControl& c) {
                       arrange_node(ctx, c.button, r);
                       if (c.ticked && c.mark) arrange_node(ctx, *c.mark, r);
                   },
                   [&](PageControl& p) {
                       if (p.current < p.pages.size()) arrange_node(ctx, p.pages[p.current], r);
                   },
                   [&](EditControl& e) { fit_text(ctx.resources, e.text); },
                   [&](TableControl& t) { arrange_table(ctx, r, t); },
                   [&](LayoutControl& l) {
                       // The item rectangles start at 0, 0, so they only need shifting by the
                       // control's corner; they are not stretched to its size.
                       const auto rects = resolve_layout_items(ctx, l.items);
                       for (std::size_t i = 0; i < l.items.size(); ++i) {
                           arrange_node(ctx, l.items[i].node,
                                        {add(r.left, rects[i].left), add(r.top, rects[i].top),
                                         add(r.left, rects[i].right), add(r.top, rects[i].bottom)});
                       }
                   },
                   [&](TabsControl& t) { arrange_tabs(ctx, r, t); },
                   [&](ClipControl& c) {
                       if (!c.content) return;
                       const UiNode& content = ctx.nodes[*c.content];
                       // The content covers at least the control's own area before the scroll
                       // shifts it. Unlike in arrange_container, the scroll is not clamped here.
                       const std::int32_t right = std::max(add(r.left, content.width), r.right);
                       const std::int32_t bottom = std::max(add(r.top, content.height), r.bottom);
                       arrange_node(ctx, *c.content,
                                    {sub(r.left, c.scroll_x), sub(r.top, c.scroll_y), sub(right, c.scroll_x),
                                     sub(bottom, c.scroll_y)});
                   },
                   [&](ContainerControl& c) { arrange_container(ctx, r, c); },
                   [&](ComboControl& c) { arrange_combo(ctx, r, c); },
                   [&](SpinnerControl& s) { arrange_spinner(ctx, r, s); },
                   [&](RadioControl& radio) {
                       for (std::size_t i = 0; i < radio.options.size(); ++i) {
                           // Options are not given separate shares: each receives the radio's
                           // whole rectangle.
                           arrange_node(ctx, radio.options[i], r);
                           if (auto* check = control_as<CheckControl>(ctx.nodes[radio.options[i]])) {
                               check->ticked = i == radio.selected;
                           }
                       }
                   },
                   [&](DocumentControl& d) {
                       // The width must be set before the layout call that uses it, and is kept at
                       // 1 or more even for an empty or inverted rectangle.
                       d.document.width = std::max(sub(r.right, r.left), 1);
                       layout_document(ctx, d.document);
                   },
               },
               control);
}

}  // namespace hm::ui
