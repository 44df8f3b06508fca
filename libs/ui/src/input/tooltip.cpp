// Tooltips.
#include "hm/ui/input/tooltip.hpp"

#include <algorithm>
#include <vector>

#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/input/input_nodes.hpp"
#include "hm/ui/layout/arith.hpp"
#include "hm/ui/layout/layout.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::ui {
namespace {

// The left and top edges count as inside, the right and bottom edges as outside, so two rectangles
// that share an edge never both match. With left 10 and right 20, a pointer at x 10 hits and one
// at x 20 misses.
bool under_pointer(const UiContext& ctx, NodeId id) {
    const Rect& r = ctx.nodes[id].rect;
    return r.left <= ctx.pointer_x && ctx.pointer_x < r.right && r.top <= ctx.pointer_y && ctx.pointer_y < r.bottom;
}

// Does nothing when no node below root has the name, so callers can offer text for nodes that a
// given dialog may lack.
void fill_named(UiContext& ctx, NodeId root, std::string_view name, std::uint64_t index, const std::string& text) {
    if (const auto id = find_node_by_name(ctx, root, name)) {
        const PlaceholderArg args[] = {{index, text}};
        fill_text_placeholders(ctx, *id, args);
    }
}

// The tooltip dialog at its measured size, bottom-left corner at the pointer.
void place_tooltip(UiContext& ctx, NodeId tip) {
    next_layout_generation(ctx);
    measure_node(ctx, tip);
    const std::int32_t w = ctx.nodes[tip].width;
    const std::int32_t h = ctx.nodes[tip].height;
    const std::int32_t x = ctx.pointer_x;
    const std::int32_t y = ctx.pointer_y;
    // The rectangle is left, top, right, bottom. With the pointer at (100, 50) and a measured size
    // of 80 by 30 it becomes {100, 20, 180, 50}. The saturating arithmetic keeps extreme values
    // from overflowing.
    relayout_subtree(ctx, tip, {x, sat::sub(y, h), sat::add(x, w), y});
}

}  // namespace

std::optional<NodeId> tooltip_target(const UiContext& ctx, NodeId root) {
    std::vector<NodeId> scope;
    collect_input_nodes(ctx, root, scope);
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        const auto* combo = control_as<ComboControl>(ctx.nodes[*it]);
        if (!combo || !combo->open || !under_pointer(ctx, combo->list)) continue;
        std::vector<NodeId> list_scope;
        collect_input_nodes(ctx, combo->list, list_scope);
        // Once the pointer is over an open combo's list, only nodes inside that list can be
        // targets. Replacing scope invalidates the iterators of this loop, so the break must
        // follow at once.
        scope = std::move(list_scope);
        break;
    }
    std::vector<NodeId> candidates;
    for (const NodeId id : scope) {
        if (under_pointer(ctx, id)) candidates.push_back(id);
    }
    if (candidates.empty()) return std::nullopt;
    const NodeId last = candidates.back();
    // Nodes without tooltip text are passed over, and one with text counts only if it is the last
    // candidate or tied to it by descent.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (ctx.nodes[*it].tooltip_text.empty()) continue;
        if (*it == last || is_descendant_of(ctx, *it, last)) return *it;
    }
    return std::nullopt;
}

void update_tooltip(UiContext& ctx, NodeId root) {
    const auto t = tooltip_target(ctx, root);
    // Having no target leaves ctx.tooltip as it was; tooltip_shown is what then reports it as not
    // shown.
    if (!t) return;
    if (ctx.tooltip && ctx.tooltip->first == *t) {
        place_tooltip(ctx, ctx.tooltip->second);
        return;
    }
    const UiNode& target = ctx.nodes[*t];
    if (!target.tooltip_dialog) return;
    const std::string dialog_name = *target.tooltip_dialog;
    auto loaded = load_dialog(ctx, dialog_name);
    // The load comes before the old tooltip is closed, so a failed load leaves the old one and its
    // records untouched.
    if (!loaded) return;
    // The tooltip before this one is closed: opening one per target change
    // would otherwise grow the arena with every hover of a session.
    if (ctx.tooltip_load) {
        close_dialog(ctx, LoadedDialog{std::nullopt, {}, {}, ctx.tooltip_load->root, ctx.tooltip_load->first_node,
                                       ctx.tooltip_load->end_node});
        ctx.tooltip_load.reset();
    }
    const NodeId tip = loaded->root;
    const UiNode& filled_for = ctx.nodes[*t];
    const std::string tooltip_text = filled_for.tooltip_text;
    const std::optional<std::string> hot_key_text = filled_for.hot_key_text;
    const auto caption = filled_for.tooltip_caption;
    std::vector<std::uint32_t> controllers;
    for (const ControllerHost& host : loaded->hosts) controllers.push_back(host.controller);
    const auto has = [&](std::uint32_t c) { return std::find(controllers.begin(), controllers.end(), c) != controllers.end(); };

    for (const std::string_view name : {"textToolTip", "text", "textDescription"}) {
        if (find_node_by_name(ctx, tip, name)) {
            fill_named(ctx, tip, name, 0, tooltip_text);
            break;
        }
    }
    // The hot key goes to placeholder 1 of textToolTip, because placeholder 0 there takes the
    // tooltip text, but to placeholder 0 of textHotKey.
    if (has(kTooltipKeyController) && hot_key_text) {
        fill_named(ctx, tip, "textToolTip", 1, *hot_key_text);
        fill_named(ctx, tip, "textHotKey", 0, *hot_key_text);
    }
    if (has(kTooltipCaptionController) && caption) {
        fill_named(ctx, tip, "textTitle", 0, caption->first);
        fill_named(ctx, tip, "textDesc", 0, caption->second);
    }
    ctx.tooltip = std::pair{*t, tip};
    ctx.tooltip_load = TooltipLoad{tip, loaded->first_node, loaded->end_node};
    ctx.tooltip_opened = TooltipOpened{*t, tip, std::move(controllers)};
    // Placed after the texts are filled in, so that the measured size includes them.
    place_tooltip(ctx, tip);
}

bool tooltip_shown(const UiContext& ctx) {
    if (ctx.button_down || !ctx.tooltip || !ctx.pointer_root || !ctx.nodes.contains(*ctx.pointer_root)) return false;
    // The target is worked out afresh from the current pointer. An empty result compares unequal
    // to a node id, so no target means not shown.
    return tooltip_target(ctx, *ctx.pointer_root) == ctx.tooltip->first;
}

}  // namespace hm::ui
