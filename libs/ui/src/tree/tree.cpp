// Tree operations over the node arena.
#include "hm/ui/tree/tree.hpp"

#include <algorithm>
#include <unordered_set>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/overloaded.hpp"

namespace hm::ui {
namespace {

constexpr std::string_view kInterfaceSheet = "Dialog\\SpriteSheet.rsc:resource";

template <class T>
void push_present(std::vector<NodeId>& out, const std::optional<T>& id) {
    if (id) out.push_back(*id);
}

}  // namespace

std::string_view node_kind_name(const NodeKind& kind) {
    // Looked up by the variant's index, so the names must stay in the order of NodeKind's
    // alternatives; a new kind needs its name at the same position.
    static constexpr std::string_view kNames[] = {"group",  "ribbon",  "border",  "image",      "animation",
                                                  "button", "text",    "label",   "viewport",   "list",
                                                  "lines",  "picture", "control", "unsupported"};
    return kNames[kind.index()];
}

std::string_view control_kind_name(const ControlKind& kind) {
    // Must follow the order of ControlKind's alternatives in the same way.
    static constexpr std::string_view kNames[] = {"slider",  "scroll", "progress", "edit",      "graph", "table",
                                                  "layout",  "tabs",   "clip",     "container", "check", "combo",
                                                  "spinner", "page",   "radio",    "document"};
    return kNames[kind.index()];
}

UiContext new_ui_context(std::shared_ptr<const formats::ResourceIndex> packages) {
    UiContext ctx;
    ctx.resources = new_ui_resources(std::move(packages));
    return ctx;
}

UiNode make_node(NodeKind kind) {
    UiNode node;
    node.kind = std::move(kind);
    return node;
}

// Clears the layout stamp whatever the caller passed in, and counts the node towards the running
// load when one is in progress.
NodeId push_node(UiContext& ctx, UiNode node) {
    node.layout_stamp = 0;
    if (ctx.load_depth > 0) ++ctx.load_nodes;
    return ctx.nodes.push(std::move(node));
}

// Collects the nodes a control holds in its own fields and not in the node's child list. The last,
// generic handler accepts any other kind without a compile error, so a new control that owns nodes
// must be added here by hand. Otherwise name search, descendant tests and release_tree would pass
// over its parts.
std::vector<NodeId> control_parts(const ControlKind& control) {
    std::vector<NodeId> out;
    std::visit(core::Overloaded{
                   [&](const SliderControl& c) { push_present(out, c.value_label); },
                   [&](const ProgressControl& c) { push_present(out, c.fill); },
                   [&](const ClipControl& c) { push_present(out, c.content); },
                   [&](const TableControl& c) {
                       for (const TableCell& cell : c.cells) out.push_back(cell.node);
                   },
                   [&](const LayoutControl& c) {
                       for (const LayoutItem& item : c.items) out.push_back(item.node);
                   },
                   [&](const TabsControl& c) {
                       for (const auto& b : c.backdrops) push_present(out, b);
                       for (const auto& [button, page] : c.tabs) {
                           out.push_back(button);
                           out.push_back(page);
                       }
                   },
                   [&](const ContainerControl& c) {
                       push_present(out, c.content);
                       push_present(out, c.horizontal_bar);
                       push_present(out, c.vertical_bar);
                   },
                   [&](const CheckControl& c) {
                       out.push_back(c.button);
                       push_present(out, c.mark);
                   },
                   [&](const ComboControl& c) {
                       out.push_back(c.button);
                       out.push_back(c.list);
                   },
                   [&](const SpinnerControl& c) {
                       push_present(out, c.edit);
                       push_present(out, c.up);
                       push_present(out, c.down);
                   },
                   [&](const PageControl& c) { out.insert(out.end(), c.pages.begin(), c.pages.end()); },
                   [&](const RadioControl& c) { out.insert(out.end(), c.options.begin(), c.options.end()); },
                   [](const auto&) {},
               },
               control);
    return out;
}

// The one definition of what lies below a node, shared by the tree walks in this code. The order
// is children, background, then control parts or button faces and label, and it decides which node
// a name search meets first. The result is a copy, so changing the tree does not disturb a
// caller's loop.
std::vector<NodeId> node_children(const UiContext& ctx, NodeId id) {
    const UiNode& node = ctx.nodes[id];
    std::vector<NodeId> out = node.children;
    push_present(out, node.background);
    if (const auto* control = node_as<ControlNode>(node)) {
        const auto parts = control_parts(control->control);
        out.insert(out.end(), parts.begin(), parts.end());
    } else if (const auto* button = node_as<ButtonNode>(node)) {
        for (const auto& face : button->faces) push_present(out, face);
        push_present(out, button->label);
    }
    return out;
}

// The start node itself is tested too, and of several nodes with one name the first in pre-order
// wins. For children A and B the stack receives B, then A, so A and everything below it is visited
// before B. No visited set is kept, so the links must not form a cycle.
std::optional<NodeId> find_node_by_name(const UiContext& ctx, NodeId start, std::string_view name) {
    // Pre-order with an explicit stack: children pushed in reverse pop in order.
    std::vector<NodeId> stack{start};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        if (ctx.nodes[id].name == name) return id;
        const auto children = node_children(ctx, id);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

// A node counts as its own descendant: the result is true when both ids are equal.
bool is_descendant_of(const UiContext& ctx, NodeId ancestor, NodeId node) {
    std::vector<NodeId> stack{ancestor};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        if (id == node) return true;
        const auto children = node_children(ctx, id);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return false;
}

// Only the parent's list changes. No check is made for a child already listed here or under
// another parent.
void append_child(UiContext& ctx, NodeId parent, NodeId child) { ctx.nodes[parent].children.push_back(child); }

// Follows the forwarding links to the node that really holds the text. A combo box leads to its
// button, and a button with a label leads to that label, so callers can pass the outer control's
// id.
void set_node_text(UiContext& ctx, NodeId id, std::string text) {
    // Forwardings always lead to a node made before the one forwarding (ids
    // fall), so the walk ends.
    for (;;) {
        UiNode& node = ctx.nodes[id];
        // A button without a label is not forwarded and ends in the warning below.
        if (const auto* button = node_as<ButtonNode>(node); button && button->label) {
            id = *button->label;
            continue;
        }
        if (const auto* check = control_as<CheckControl>(node)) {
            id = check->button;
            continue;
        }
        if (const auto* combo = control_as<ComboControl>(node)) {
            id = combo->button;
            continue;
        }
        if (auto* t = node_as<TextNode>(node)) {
            t->text.text = std::move(text);
        } else if (auto* l = node_as<LabelNode>(node)) {
            l->text.text = std::move(text);
        } else if (auto* e = control_as<EditControl>(node)) {
            e->text.text = std::move(text);
            // The caret counts characters, not bytes, and goes to the end of the new text; with a
            // max_length of 0 it goes to the start.
            e->caret = e->max_length != 0 ? utf8_char_count(e->text.text) : 0;
        } else if (auto* d = control_as<DocumentControl>(node)) {
            d->document.text = std::move(text);
        } else {
            const auto& log = HM_LOGGER(kTreeLogTarget);
            HM_LOG(log, warn, "set_text on non-text node {}", node.name);
        }
        return;
    }
}

// Selection, hovered row, scroll position and row cache all describe the old rows, so they are
// reset together with the items. The styles may be fewer than the items; select_combo_item checks
// for that.
void set_list_items(UiContext& ctx, NodeId id, std::vector<std::string> items,
                    std::vector<std::optional<UiSprite>> styles) {
    auto* list = node_as<ListNode>(ctx.nodes[id]);
    if (!list) return;
    list->items = std::move(items);
    list->styles = std::move(styles);
    list->selected.reset();
    list->hovered_row.reset();
    list->scroll = 0;
    list->row_cache.clear();
}

void set_list_texts(UiContext& ctx, NodeId id, std::vector<std::string> texts,
                    std::vector<std::optional<UiSprite>> icons) {
    NodeId target = id;
    if (const auto* combo = control_as<ComboControl>(ctx.nodes[id])) target = combo->list;
    // Checked before the node is read, because the combo's list id may no longer name a live node.
    // A live node that is not a list is then ignored by set_list_items.
    if (!ctx.nodes.contains(target)) return;
    set_list_items(ctx, target, std::move(texts), std::move(icons));
}

// Marks the row in the drop-down list and shows its text, and its style if it has one, on the
// combo's button. An index past the items changes nothing.
void select_combo_item(UiContext& ctx, NodeId combo_id, std::size_t index) {
    const auto* combo = control_as<ComboControl>(ctx.nodes[combo_id]);
    if (!combo) return;
    const NodeId button = combo->button;
    auto* list = node_as<ListNode>(ctx.nodes[combo->list]);
    if (!list || index >= list->items.size()) return;
    list->selected = index;
    list->scroll_to_selection = true;
    // A copy, because set_node_text takes its string over while the list must keep its item.
    std::string text = list->items[index];
    const std::optional<UiSprite> style = index < list->styles.size() ? list->styles[index] : std::nullopt;
    set_node_text(ctx, combo_id, std::move(text));
    if (!style) return;
    // Reversed so that the first child is popped first, as in find_node_by_name. Every label met
    // below the button gets the icon, and the walk does not go on below a label.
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

NodeId new_list_node(UiContext& ctx, std::string_view font) {
    ListNode list;
    // Loading may fail, so the font can be empty. The row height is then a fixed 16; otherwise it
    // is the line height plus 4, so a line height of 12 also gives 16.
    list.font = load_font(ctx.resources, font);
    list.row_height =
        list.font ? core::saturating_add(ctx.resources.fonts[*list.font].font.line_height, std::int32_t{4}) : 16;
    list.highlight = find_sprite(ctx.resources, std::string(kInterfaceSheet), "White");
    return push_node(ctx, make_node(std::move(list)));
}

// A node that is not a tabs control is left alone. The button and page become parts of the
// control, so release_tree on it takes them too.
void add_tab(UiContext& ctx, NodeId tabs_id, NodeId button, NodeId page) {
    if (auto* tabs = control_as<TabsControl>(ctx.nodes[tabs_id])) tabs->tabs.emplace_back(button, page);
}

// Gathers the whole subtree first and releases it at the end, because node_children can read only
// live nodes. The parent's link to root is not touched, so a caller that goes on using the parent
// must remove that link itself.
void release_tree(UiContext& ctx, NodeId root) {
    if (!ctx.nodes.contains(root)) return;
    std::unordered_set<NodeId> seen{root};
    std::vector<NodeId> stack{root};
    std::vector<NodeId> doomed;
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        doomed.push_back(id);
        for (const NodeId child : node_children(ctx, id)) {
            // Skips links to nodes already released, and the seen set keeps a node reachable by
            // two links from being gathered twice.
            if (ctx.nodes.contains(child) && seen.insert(child).second) stack.push_back(child);
        }
    }
    // The context's own references into the subtree are cleared before the nodes go, so later
    // input handling does not follow an id that is no longer live.
    const auto forget = [&](std::optional<NodeId>& ref) {
        if (ref && seen.contains(*ref)) ref.reset();
    };
    forget(ctx.hovered);
    forget(ctx.pressed);
    forget(ctx.focused);
    forget(ctx.pointer_root);
    // A tooltip involves two nodes, and losing either one ends it.
    if (ctx.tooltip && (seen.contains(ctx.tooltip->first) || seen.contains(ctx.tooltip->second))) ctx.tooltip.reset();
    if (ctx.tooltip_opened && (seen.contains(ctx.tooltip_opened->target) || seen.contains(ctx.tooltip_opened->root))) {
        ctx.tooltip_opened.reset();
    }
    for (const NodeId id : doomed) ctx.nodes.release(id);
}

}  // namespace hm::ui
