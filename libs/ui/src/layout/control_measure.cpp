// Control measurement and the relative layout's item rectangles.
#include <algorithm>
#include <unordered_map>

#include "hm/core/overloaded.hpp"
#include "hm/ui/controls/measure.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/layout/arith.hpp"

namespace hm::ui {
using namespace sat;
namespace {

using Sprites = std::vector<std::optional<UiSprite>>;

// Works out how large a control wants to be and resolves layout items that are positioned relative
// to each other. measure_control first measures the control's parts and keeps the largest width
// and height, then a visitor for the control type combines these with sprites, text, fixed sizes
// or fallback minimums. Tables and tabs also store their measured tracks and strip height in the
// control, where arranging reads them. resolve_layout_items serves both measuring and arranging,
// so the two agree as long as item sizes and anchors stay the same.
std::int32_t sum_widths(const Sprites& s, std::size_t count) {
    std::int32_t out = 0;
    for (std::size_t i = 0; i < std::min(count, s.size()); ++i) {
        // Absent sprites add nothing, and a list shorter than count is simply summed to its end.
        if (s[i]) out = add(out, s[i]->width);
    }
    return out;
}
std::int32_t sum_heights(const Sprites& s, std::size_t count) {
    std::int32_t out = 0;
    for (std::size_t i = 0; i < std::min(count, s.size()); ++i) {
        if (s[i]) out = add(out, s[i]->height);
    }
    return out;
}
// The tallest present sprite, or none.
std::optional<std::int32_t> tallest(const Sprites& s) {
    std::optional<std::int32_t> out;
    for (const auto& sprite : s) {
        // The first sprite present seeds the maximum. With none the result stays empty, which lets
        // each caller choose its own fallback height.
        if (sprite) out = std::max(out.value_or(sprite->height), sprite->height);
    }
    return out;
}

Size outer_or_zero(UiContext& ctx, const std::optional<NodeId>& id) { return id ? outer_size(ctx, *id) : Size{}; }

Size measure_table(UiContext& ctx, TableControl& t) {
    // Old sizes are cleared first because the loop only ever raises them; without this a column
    // could not shrink. The vectors keep their length, and a track with no visible cell stays 0
    // and so loses its spacing.
    std::fill(t.column_widths.begin(), t.column_widths.end(), 0);
    std::fill(t.row_heights.begin(), t.row_heights.end(), 0);
    for (const TableCell& cell : t.cells) {
        if (!table_cell_in_range(t, cell) || (ctx.nodes[cell.node].flags & kHidden) != 0) continue;
        const Size o = outer_size(ctx, cell.node);
        t.column_widths[cell.column] = std::max(t.column_widths[cell.column], o.width);
        t.row_heights[cell.row] = std::max(t.row_heights[cell.row], o.height);
    }
    return {sum_with_spacing(t.column_widths, t.spacing), sum_with_spacing(t.row_heights, t.spacing)};
}

Size measure_tabs(UiContext& ctx, TabsControl& t) {
    std::int32_t row = 0, tab_h = 0, page_w = 0, page_h = 0;
    for (const auto& [button, page] : t.tabs) {
        const Size b = outer_size(ctx, button);
        row = add(row, add(b.width, t.margin));
        tab_h = std::max(tab_h, b.height);
        const Size p = outer_size(ctx, page);
        page_w = std::max(page_w, p.width);
        page_h = std::max(page_h, p.height);
    }
    const std::int32_t margins = mul(t.margin, 2);
    // arrange_tabs uses this stored height to place the buttons and the page. With tab height 20,
    // margin 5 and page height 100, the strip is 30 and the total height 100 + 10 + 30 = 140.
    t.strip_height = add(tab_h, margins);
    return {add(std::max(row, page_w), margins), add(add(page_h, margins), t.strip_height)};
}

}  // namespace

std::int32_t sum_with_spacing(std::span<const std::int32_t> values, std::int32_t spacing) {
    std::int32_t sum = 0;
    std::int32_t positive = 0;
    for (const std::int32_t v : values) {
        sum = add(sum, v);
        if (v > 0) ++positive;
    }
    // Gaps lie between positive values only: {50, 0, 30} with spacing 4 gives 84. One positive
    // value or none gets no spacing.
    return positive > 1 ? add(sum, mul(spacing, positive - 1)) : sum;
}

std::vector<Rect> resolve_layout_items(UiContext& ctx, std::span<const LayoutItem> items) {
    const std::size_t n = items.size();
    std::vector<Size> sizes(n);
    for (std::size_t i = 0; i < n; ++i) sizes[i] = outer_size(ctx, items[i].node);
    // The first item of each name, once, instead of a search per anchor.
    std::unordered_map<std::string_view, std::size_t, KeyedStringHash, std::equal_to<>> by_name;
    // emplace keeps the existing entry, so the first of several items with the same name is the
    // anchor. The keys are views of the item names, which must stay unchanged while the map is in
    // use.
    for (std::size_t i = 0; i < n; ++i) by_name.emplace(items[i].name, i);
    const auto anchor = [&](const std::string& name) -> std::optional<std::size_t> {
        // An empty name means no anchor, even if some item has an empty name. An unknown name ends
        // the same way, and the item is then placed against a default Rect.
        if (name.empty()) return std::nullopt;
        const auto it = by_name.find(name);
        return it == by_name.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    };
    // Returns the start coordinate along one axis. For near 100, far 200 and size 40, modes 1 to 5
    // give 100, 200, 60, 160 and 130. Any other mode ignores the anchor and gives 0. Mode 5 adds
    // in 64 bits so that near + far cannot overflow.
    const auto place = [](std::uint32_t mode, std::int32_t near, std::int32_t far, std::int32_t size) -> std::int32_t {
        switch (mode) {
            case 1:
                return near;
            case 2:
                return far;
            case 3:
                return sub(near, size);
            case 4:
                return sub(far, size);
            case 5:
                return clamp32((static_cast<std::int64_t>(near) + far - size) / 2);
            default:
                return 0;
        }
    };

    // An item is marked InProgress as it is pushed, so it enters the stack once and cycles end. If
    // A and B anchor to each other, B is worked out against A's still default rectangle, and A
    // then uses B's result.
    enum class State : std::uint8_t { Unvisited, InProgress, Done };
    std::vector<State> state(n, State::Unvisited);
    std::vector<Rect> rects(n);
    // An item's horizontal reference is resolved before its vertical one is
    // looked up; the walk keeps its own stack, since anchors can chain through
    // every item.
    struct Frame {
        std::size_t item;
        int phase;
        std::int32_t x;
    };
    std::vector<Frame> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start] != State::Unvisited) continue;
        state[start] = State::InProgress;
        stack.push_back({start, 0, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const LayoutItem& item = items[f.item];
            if (f.phase == 0) {
                // The phase moves on before the push, because push_back may reallocate the stack
                // and leave f dangling. The continue then fetches the new top frame, and this one
                // resumes at the next phase.
                f.phase = 1;
                if (const auto h = anchor(item.horizontal_anchor); h && state[*h] == State::Unvisited) {
                    state[*h] = State::InProgress;
                    stack.push_back({*h, 0, 0});
                    continue;
                }
            }
            if (f.phase == 1) {
                const auto h = anchor(item.horizontal_anchor);
                const Rect ref = h ? rects[*h] : Rect{};
                // Kept in the frame, since the vertical anchor's chain may be resolved before this
                // item is finished.
                f.x = place(item.horizontal_mode, ref.left, ref.right, sizes[f.item].width);
                f.phase = 2;
                if (const auto v = anchor(item.vertical_anchor); v && state[*v] == State::Unvisited) {
                    state[*v] = State::InProgress;
                    stack.push_back({*v, 0, 0});
                    continue;
                }
            }
            const auto v = anchor(item.vertical_anchor);
            const Rect ref = v ? rects[*v] : Rect{};
            const std::int32_t y = place(item.vertical_mode, ref.top, ref.bottom, sizes[f.item].height);
            const std::int32_t left = add(f.x, item.horizontal_offset);
            const std::int32_t top = add(y, item.vertical_offset);
            rects[f.item] = {left, top, add(left, sizes[f.item].width), add(top, sizes[f.item].height)};
            state[f.item] = State::Done;
            stack.pop_back();
        }
    }
    // The code below reads rects[0], so an empty list has to leave here.
    if (n == 0) return rects;
    std::int32_t min_left = rects[0].left, min_top = rects[0].top;
    for (const Rect& r : rects) {
        min_left = std::min(min_left, r.left);
        min_top = std::min(min_top, r.top);
    }
    // Shifts the whole group so that its smallest left and top become 0: lefts of -20 and 30
    // become 0 and 50. Distances between items do not change.
    for (Rect& r : rects) {
        r.left = sub(r.left, min_left);
        r.right = sub(r.right, min_left);
        r.top = sub(r.top, min_top);
        r.bottom = sub(r.bottom, min_top);
    }
    return rects;
}

Size measure_control(UiContext& ctx, NodeId id) {
    UiNode& node = ctx.nodes[id];
    auto& control = std::get<ControlNode>(node.kind).control;
    Size parts;
    const auto measure_part = [&](NodeId part) {
        const Size o = outer_size(ctx, part);
        parts.width = std::max(parts.width, o.width);
        parts.height = std::max(parts.height, o.height);
    };
    // Table cells are filtered by range here, while other controls list their parts through
    // control_parts. Hidden cells are measured too, but measure_table leaves them out of the
    // table's size.
    if (const auto* table = std::get_if<TableControl>(&control)) {
        for (const TableCell& cell : table->cells) {
            if (table_cell_in_range(*table, cell)) measure_part(cell.node);
        }
    } else {
        for (const NodeId part : control_parts(control)) measure_part(part);
    }
    // These are the largest width and height over the parts, each taken separately, not sums.
    const std::int32_t pw = parts.width, ph = parts.height;
    return std::visit(
        core::Overloaded{
            [&](SliderControl& s) -> Size {
                // The label is added beside a track of at least 80: sprites of 10, 100 and 10 with
                // a label of 30 give 150, and no sprites give 110.
                return {add(pw, std::max(80, sum_widths(s.sprites, 3))), std::max(ph, tallest(s.sprites).value_or(16))};
            },
            [&](ScrollControl& s) -> Size {
                // The first sprite sets the bar's thickness, with 12 if it is absent. The length
                // is the sum of the first three, but at least 32.
                const std::optional<UiSprite> first = s.sprites.empty() ? std::nullopt : s.sprites[0];
                if (s.vertical) return {first ? first->width : 12, std::max(32, sum_heights(s.sprites, 3))};
                return {std::max(32, sum_widths(s.sprites, 3)), first ? first->height : 12};
            },
            [&](ProgressControl& p) -> Size {
                if (p.sprites.empty()) return {std::max(pw, 0), std::max(ph, 12)};
                return {std::max(pw, sum_widths(p.sprites, 3)), std::max(ph, tallest(p.sprites).value_or(12))};
            },
            [&](EditControl& e) -> Size {
                // Must run before the layout size is read. Empty text still gets a width of 24 and
                // the height of one line, or 16 without a font.
                fit_text(ctx.resources, e.text);
                const std::int32_t line = e.text.font ? ctx.resources.fonts[*e.text.font].font.line_height : 16;
                return {std::max(e.text.layout.width, 24), std::max(e.text.layout.height, line)};
            },
            [&](GraphControl& g) -> Size {
                return {g.fixed_width, g.fixed_height};
            },
            [&](TableControl& t) -> Size { return measure_table(ctx, t); },
            [&](LayoutControl& l) -> Size {
                // The smallest left and top are 0 after resolving, so the largest right and bottom
                // are the size itself.
                const auto rects = resolve_layout_items(ctx, l.items);
                if (rects.empty()) return {};
                Size out{rects[0].right, rects[0].bottom};
                for (const Rect& r : rects) out = {std::max(out.width, r.right), std::max(out.height, r.bottom)};
                return out;
            },
            [&](TabsControl& t) -> Size { return measure_tabs(ctx, t); },
            [&](ClipControl& c) -> Size {
                // Each axis is decided separately: fixed width 200 and fixed height 0 around
                // content of 500 by 300 gives 200 by 300.
                return {c.fixed_width > 0 ? c.fixed_width : pw, c.fixed_height > 0 ? c.fixed_height : ph};
            },
            [&](ContainerControl& c) -> Size {
                return {c.fixed_width > 0 ? c.fixed_width : pw, c.fixed_height > 0 ? c.fixed_height : ph};
            },
            [&](SpinnerControl& s) -> Size {
                // The buttons are stacked beside the edit field, as arrange_spinner places them:
                // an edit of 60 by 20 and two buttons of 16 by 12 give 76 by 24.
                const Size e = outer_or_zero(ctx, s.edit), u = outer_or_zero(ctx, s.up), d = outer_or_zero(ctx, s.down);
                return {add(e.width, std::max(u.width, d.width)), std::max(e.height, add(u.height, d.height))};
            },
            // At the width that the last arrange gave it, or its initial one.
            [&](DocumentControl& d) -> Size {
                layout_document(ctx, d.document);
                return {d.document.laid_width, d.document.content_height};
            },
            [&](auto&) -> Size {
                return {pw, ph};
            },  // check, combo, page, radio
        },
        control);
}

}  // namespace hm::ui
