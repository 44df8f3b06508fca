// Reading the toolbar's entries, building its panels, and turning clicks
// into actions.
#include "hm/app/ui/toolbar/toolbar.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "hm/core/sort.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

// Helpers of this file only; named apart from the other ui sources, which
// share its translation unit in a unity build.
namespace toolbar_detail {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) { return core::ascii_iequals(a, b); }

// Whether a parent reference names the entry: '/' read as '\', ASCII
// letters compared without case.
bool names_entry(std::string_view parent, const ToolbarEntry& entry) {
    // The parent is converted but entry.name is not, so entry names are expected to be stored with
    // '\' already. "a/B.rsc:x" then matches an entry named "A\b.rsc:x".
    std::string p = core::backslashed_name(parent);
    return ascii_equal_ignoring_case(p, entry.name);
}

// Without a parent index this picks the top level: shown entries that have no parent reference. An
// entry whose reference names no entry is therefore in no panel.
bool is_toolbar_child(const std::vector<ToolbarEntry>& entries, std::size_t i, std::optional<std::size_t> parent) {
    const formats::Toolbar& r = entries[i].record;
    if (!r.shown) return false;
    if (!parent) return !r.parent.has_value();
    return r.parent && names_entry(*r.parent, entries[*parent]);
}

// The hot keys a panel hands out, in ascending action order.
std::vector<std::int32_t> hot_key_pool(const std::vector<ToolbarEntry>& entries, std::optional<std::size_t> parent) {
    std::int32_t first = kToolbarKeysFirst, last = kToolbarKeysLast;
    if (parent) {
        // The parent entry's own parent decides the depth. The root panel uses the toolbar keys, a
        // flyout of a top-level entry the tool keys, and a flyout one level further down the
        // camera keys.
        const formats::CrsReference& grandparent = entries[*parent].record.parent;
        const bool deeper = grandparent && std::any_of(entries.begin(), entries.end(), [&](const ToolbarEntry& e) {
                                return names_entry(*grandparent, e);
                            });
        first = deeper ? kCameraKeysFirst : kToolKeysFirst;
        last = deeper ? kCameraKeysLast : kToolKeysLast;
    }
    std::vector<std::int32_t> pool;
    // Both ends of the range belong to the pool.
    for (std::int32_t a = first; a <= last; ++a) pool.push_back(a);
    return pool;
}

std::string_view element_of_kind(std::uint32_t kind) {
    switch (kind) {
        case kToolbarMenu: return "Dialog\\Toolbar.rsc:checkToolbar";
        case kToolbarBuild: return "Dialog\\Toolbar.rsc:checkToolbar2";
        case kToolbarSpeedText: return "Dialog\\Toolbar.rsc:textSpeed";
        default: return "Dialog\\Toolbar.rsc:buttonToolbar";
    }
}

// "{target up to its first ':'}:toolbar" with every '\' as '/'.
std::string description_key(std::string_view target) {
    // "Object\Well.rsc:entity" becomes "Object/Well.rsc:toolbar". Without a ':' find gives npos,
    // and substr then keeps the whole target.
    std::string key = core::slashed_name(target.substr(0, target.find(':')));
    return key + ":toolbar";
}

std::string_view after_last_colon(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_check(const ui::NodeArena& nodes, ui::NodeId id) {
    return nodes.contains(id) && ui::control_as<ui::CheckControl>(nodes[id]) != nullptr;
}

// A node that is gone or is not a check counts as unticked, so callers need not test the kind
// first.
bool checked(const ui::NodeArena& nodes, ui::NodeId id) {
    if (!nodes.contains(id)) return false;
    const auto* c = ui::control_as<ui::CheckControl>(nodes[id]);
    return c != nullptr && c->ticked;
}

// Does nothing for a missing node or one without a check control, which lets callers run it over
// all entries of a panel.
void set_checked(ui::NodeArena& nodes, ui::NodeId id, bool on) {
    if (!nodes.contains(id)) return;
    if (auto* c = ui::control_as<ui::CheckControl>(nodes[id])) c->ticked = on;
}

// Depth first from the node itself, each node's children from the last to
// the first.
std::optional<ui::NodeId> first_text_node(const ui::UiContext& ui, ui::NodeId start) {
    std::vector<ui::NodeId> stack{start};
    while (!stack.empty()) {
        const ui::NodeId id = stack.back();
        stack.pop_back();
        if (!ui.nodes.contains(id)) continue;
        // A node is tested before its children are pushed, so a text node given as the start is
        // returned itself.
        if (ui::node_as<ui::TextNode>(ui.nodes[id])) return id;
        // Pushed first to last, so the last child is visited first.
        for (const ui::NodeId child : ui::node_children(ui, id)) stack.push_back(child);
    }
    return std::nullopt;
}

// An empty query counts as zero entities: build entries with a positive limit then stay enabled,
// while the town info entry is disabled.
std::int32_t count_of(const TemplateCountQuery& count, std::string_view target) {
    return count ? count(target) : 0;
}

bool entry_enabled(const ToolbarEntry& e, bool paused, const TemplateCountQuery& count) {
    const formats::Toolbar& r = e.record;
    switch (r.action) {
        case kToolbarBuild:
            // A negative limit means no limit. With a limit of 3 the entry is enabled at 2
            // entities and disabled at 3; a limit of 0 keeps it disabled.
            if (r.entity_template && e.description && e.description->limit >= 0)
                return count_of(count, *r.entity_template) < e.description->limit;
            return true;
        case kToolbarTownInfo: return r.entity_template && count_of(count, *r.entity_template) > 0;
        // Pause and play are enabled in opposite states, so one of the two can be used at any
        // time.
        case kToolbarPause: return !paused;
        case kToolbarPlay: return paused;
        default: return true;
    }
}

std::int32_t clamp_to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The flyout above a button that stood at b: centred on it, held inside the
// screen's right edge, its bottom on the root panel's top.
void place_flyout_at(ToolbarState& state, ui::UiContext& ui, const ui::Rect& b) {
    // The flyout hangs on the root panel, so without both panels and their nodes there is nothing
    // to place it against.
    if (!state.root_panel || !state.flyout) return;
    if (!ui.nodes.contains(state.flyout->dialog_root) || !ui.nodes.contains(state.root_panel->dialog_root)) return;
    const std::int64_t width = ui.screen_width;
    const std::int64_t height = ui.screen_height;
    const std::int32_t top = ui.nodes[state.root_panel->dialog_root].rect.top;
    ui::UiNode& root = ui.nodes[state.flyout->dialog_root];
    // Widened before adding, so that the sum of two large coordinates cannot overflow 32 bits.
    const std::int64_t centre = (static_cast<std::int64_t>(b.left) + b.right) / 2;
    root.margin_left = 0;
    root.margin_top = 0;
    // The position is given as a distance from the right edge. On a screen 1920 wide, a button
    // from 100 to 140 has its centre at 120, and a flyout 300 wide gets 1920 - 270 = 1650. A
    // button from 1880 to 1920 would give -130, which is raised to 0, so the flyout touches the
    // edge.
    root.margin_right = clamp_to_i32(std::max<std::int64_t>(0, width - (centre + root.width / 2)));
    // The distance from the screen's bottom to the root panel's top: with a height of 1080 and a
    // top at 1000 the margin is 80.
    root.margin_bottom = clamp_to_i32(height - top);
}

// The panel and position of the first entry whose node is the node or holds
// it: the root panel's entries first.
struct EntryHit {
    // An index into ToolbarState::entries, not a position within the panel.
    std::size_t entry = 0;
    ui::NodeId node = 0;
};
// The node returned is the entry's own, even when the click landed on a part inside it. Entries
// whose node no longer exists are passed over.
std::optional<EntryHit> entry_at(const ToolbarState& state, const ui::UiContext& ui, ui::NodeId node) {
    for (const std::optional<ToolbarPanel>* panel : {&state.root_panel, &state.flyout}) {
        if (!*panel) continue;
        for (const auto& [entry_node, entry] : (*panel)->entry_nodes) {
            if (ui.nodes.contains(entry_node) && ui::is_descendant_of(ui, entry_node, node))
                return EntryHit{entry, entry_node};
        }
    }
    return std::nullopt;
}

}  // namespace toolbar_detail

using namespace toolbar_detail;

// Reads data only and opens no dialog; set_toolbar_bindings builds the root panel afterwards.
// Panels refer to entries by index, so the entries must not be reordered or removed while a panel
// stands.
ToolbarState build_toolbar_contents(const formats::ResourceIndex& resources, const formats::ResourceRegistry& registry,
                                    std::vector<InputBinding> default_bindings, KeyNameFn key_name) {
    ToolbarState state;
    state.bindings = std::move(default_bindings);
    state.key_name = std::move(key_name);
    for (std::string& name : formats::registry_names_of_type(registry, formats::crs_type_id("Toolbar"))) {
        auto bytes = formats::pkg_read_by_key(resources, name);
        // An unreadable or malformed toolbar resource is left out and the rest still load.
        if (!bytes) continue;
        auto record = formats::parse_toolbar(*bytes);
        if (!record) continue;
        ToolbarEntry entry{std::move(name), std::move(*record), std::nullopt};
        if (entry.record.entity_template) {
            // The description is optional: if it is missing or does not parse, the entry is kept
            // without one, and so has no build limit and takes its texts from its own record.
            if (auto desc_bytes = formats::pkg_read_by_key(resources, description_key(*entry.record.entity_template))) {
                if (auto desc = formats::parse_toolbar_description(*desc_bytes)) entry.description = std::move(*desc);
            }
        }
        state.entries.push_back(std::move(entry));
    }
    return state;
}

void set_toolbar_bindings(ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs,
                          const std::vector<InputBinding>& bindings) {
    // Stored first, because build_toolbar_panel takes the key texts from state.bindings. Each call
    // opens a new root dialog; sync_toolbar_bindings is the way to change the keys of panels that
    // already stand.
    state.bindings = bindings;
    state.root_panel = build_toolbar_panel(state, ui, dialogs, std::nullopt);
}

// Returns indices into entries, sorted by the record's order. The position in the result becomes
// the table cell in build_toolbar_panel and decides who takes a hot key first.
std::vector<std::size_t> toolbar_children(const std::vector<ToolbarEntry>& entries,
                                          std::optional<std::size_t> parent) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (is_toolbar_child(entries, i, parent)) kept.push_back(i);
    core::qsort(kept, [&](std::size_t a, std::size_t b) {
        return core::qsort_compare_i32(entries[a].record.order, entries[b].record.order);
    });
    return kept;
}

// The parent is an entry index, or empty for the root panel. The panel is returned and not stored;
// the caller puts it into root_panel or flyout.
std::optional<ToolbarPanel> build_toolbar_panel(const ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs,
                                                std::optional<std::size_t> parent) {
    const OpenResult opened = open_dialog(dialogs, ui, kToolbarDialog);
    if (!opened.opened) return std::nullopt;
    const ui::NodeId root = dialogs.dialogs[opened.index].root;
    const std::optional<ui::NodeId> content = ui::find_node_by_name(ui, root, kToolbarContent);
    if (!content) return std::nullopt;

    std::vector<std::int32_t> pool = hot_key_pool(state.entries, parent);
    ToolbarPanel panel;
    panel.parent_entry = parent;
    panel.dialog_root = root;
    const std::vector<std::size_t> children = toolbar_children(state.entries, parent);
    for (std::size_t cell = 0; cell < children.size(); ++cell) {
        const std::size_t index = children[cell];
        const ToolbarEntry& entry = state.entries[index];
        const formats::Toolbar& r = entry.record;

        // Keys are taken in display order, also by entries whose element
        // then fails to build.
        // The speed text never takes one.
        ToolbarHotKey key;
        if (r.action != kToolbarSpeedText && r.auto_key) {
            // An automatic entry takes the lowest action still in the pool. Once the pool is
            // empty, the remaining automatic entries get no key.
            if (!pool.empty()) {
                key = {true, pool.front()};
                pool.erase(pool.begin());
            }
        } else if (r.action != kToolbarSpeedText) {
            key = {true, static_cast<std::int32_t>(r.key_action)};
            // A fixed key leaves the pool so that no later automatic entry gets it. With the pool
            // 20, 21, 22 and the entries automatic, fixed 21, automatic, the keys are 20, 21 and
            // 22.
            std::erase(pool, key.action);
        }

        const std::optional<ui::NodeId> node = ui::instantiate_element(ui, element_of_kind(r.action));
        // The cell number comes from the child's position, so a failed element leaves its cell
        // empty and the others keep their places.
        if (!node) continue;
        ui.nodes[*node].name = std::string(after_last_colon(entry.name));

        // Build and utility entries show the text and icon of the thing they stand for, when its
        // description was read; other kinds use their own record.
        const bool from_description = entry.description && (r.action == kToolbarBuild || r.action == kToolbarUtility);
        const formats::CrsReference& table = from_description ? entry.description->string_table : r.string_table;
        const std::string& text_key = from_description ? entry.description->tooltip : r.text;
        const formats::CrsReference& sheet = from_description ? entry.description->sheet : r.sheet;
        const std::string& icon = from_description ? entry.description->sprite : r.sprite;

        if (!text_key.empty()) ui.nodes[*node].tooltip_text = ui::string_table_text(ui.resources, table, text_key);
        if (key.has) ui.nodes[*node].hot_key_text = key_binding_text(ui, state.bindings, key.action, state.key_name);
        if (!icon.empty() && sheet) {
            if (const auto sprite = ui::find_sprite(ui.resources, sheet, icon)) ui::visit_descendants(ui, *node, *sprite);
        }
        if (r.action == kToolbarSpeedText) panel.speed_text = *node;
        ui::set_table_cell(ui, *content, cell, *node);
        // entry_nodes and hot_keys must be pushed together: sync_toolbar_bindings pairs them by
        // position.
        panel.entry_nodes.emplace_back(*node, index);
        panel.hot_keys.push_back(key);
    }
    return panel;
}

// Menu clicks are dealt with here by opening or closing the flyout and return nothing. The other
// kinds change at most some ticks, and the returned action is for the caller to carry out.
std::optional<ToolbarAction> toolbar_event(ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs,
                                           ui::NodeId node) {
    const std::optional<EntryHit> hit = entry_at(state, ui, node);
    if (!hit) return std::nullopt;
    const formats::Toolbar& r = state.entries[hit->entry].record;
    using A = ToolbarAction;
    switch (r.action) {
        case kToolbarMenu: {
            // Read before a flyout closes: the entry may stand in it, and its
            // node goes with it.
            const ui::Rect button = ui.nodes[hit->node].rect;
            if (state.flyout) {
                // Read before the flyout closes, since its parent entry is lost with it. A click
                // on the menu that owns the open flyout closes it and opens nothing new.
                const bool own = state.flyout->parent_entry == hit->entry;
                close_toolbar_flyout(state, ui, dialogs);
                if (own) return std::nullopt;
            }
            // Must follow the close, which unticks the checks of the root panel. If the entry
            // stood in the closed flyout, its node may be gone and set_checked skips it.
            set_checked(ui.nodes, hit->node, true);
            state.flyout = build_toolbar_panel(state, ui, dialogs, hit->entry);
            place_flyout_at(state, ui, button);
            return std::nullopt;
        }
        case kToolbarBuild: {
            // The tick as it stands now tells whether the tool is being taken up or put down.
            const bool on = checked(ui.nodes, hit->node);
            if (state.flyout) {
                // Keeps at most one entry of the flyout ticked, by clearing all but the clicked
                // one.
                for (const auto& [other, entry] : state.flyout->entry_nodes)
                    if (other != hit->node) set_checked(ui.nodes, other, false);
            }
            // An unticked entry, or one without a template, gives a Build action with no template,
            // which tells the caller that no tool is chosen.
            return A{A::Build{on && r.entity_template ? r.entity_template : std::nullopt}};
        }
        case kToolbarUtility:
            if (!r.entity_template) return std::nullopt;
            return A{A::Utility{*r.entity_template}};
        case kToolbarOptions: return A{A::Options{}};
        case kToolbarTownInfo: return A{A::TownInfo{}};
        case kToolbarCamera: return A{A::Camera{r.camera}};
        case kToolbarSlower: return A{A::Slower{}};
        case kToolbarPause: return A{A::Pause{}};
        case kToolbarPlay: return A{A::Play{}};
        case kToolbarFaster: return A{A::Faster{}};
        default: return std::nullopt;
    }
}

void close_toolbar_flyout(ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs) {
    const std::optional<ToolbarPanel> flyout = std::move(state.flyout);
    // Moving from an optional leaves it engaged, so it is reset explicitly. This happens before
    // the dialog closes, so the state no longer refers to nodes about to go.
    state.flyout.reset();
    if (flyout) {
        // The dialog is looked up by its root node, because its position in the stack may have
        // changed since it was opened. If it has already been closed, nothing is done.
        if (const auto index = dialog_index_of_root(dialogs, flyout->dialog_root)) close_dialog_at(dialogs, ui, *index);
    }
    // Runs even when no flyout was open, so a call also clears ticks left on the root panel.
    if (state.root_panel) {
        for (const auto& [node, entry] : state.root_panel->entry_nodes)
            if (is_check(ui.nodes, node)) set_checked(ui.nodes, node, false);
    }
}

// Takes the button's present rectangle, so the button must still exist. toolbar_event instead
// passes a copy made before its button could disappear.
void place_toolbar_flyout(ToolbarState& state, ui::UiContext& ui, ui::NodeId button) {
    if (!ui.nodes.contains(button)) return;
    place_flyout_at(state, ui, ui.nodes[button].rect);
}

// Brings the speed text and the enabled state of both panels up to date. The count query may run
// once for each entry, so it should be cheap.
void refresh_toolbar_texts(ToolbarState& state, ui::UiContext& ui, std::int32_t steps_per_update, bool paused,
                           const TemplateCountQuery& count_template_entities) {
    for (const std::optional<ToolbarPanel>* panel : {&state.root_panel, &state.flyout}) {
        if (!*panel) continue;
        if (const auto speed = (*panel)->speed_text) {
            // The speed element may wrap its text, hence the search below it. A value of 4 is
            // shown as "4x".
            if (const auto text = first_text_node(ui, *speed)) ui::set_node_text(ui, *text, fmt::format("{}x", steps_per_update));
        }
        for (const auto& [node, entry] : (*panel)->entry_nodes) {
            if (!ui.nodes.contains(node)) continue;
            ui.nodes[node].enabled = entry_enabled(state.entries[entry], paused, count_template_entities);
        }
    }
}

// Rewrites the key texts in place. The action each entry was given when its panel was built stays
// the same; what changes is the key bound to that action.
void sync_toolbar_bindings(ToolbarState& state, ui::UiContext& ui, const std::vector<InputBinding>& bindings) {
    if (bindings == state.bindings) return;
    // Stored even when no panel is open, so that a flyout opened later shows the new keys.
    state.bindings = bindings;
    for (const std::optional<ToolbarPanel>* panel : {&state.root_panel, &state.flyout}) {
        if (!*panel) continue;
        for (std::size_t k = 0; k < (*panel)->entry_nodes.size(); ++k) {
            const ui::NodeId node = (*panel)->entry_nodes[k].first;
            const ToolbarHotKey key = (*panel)->hot_keys[k];
            if (!key.has || !ui.nodes.contains(node)) continue;
            ui.nodes[node].hot_key_text = key_binding_text(ui, state.bindings, key.action, state.key_name);
        }
    }
}

// Unticks the build entries of the flyout and leaves it open. The menu entry in the root panel
// keeps its tick, matching the flyout still shown.
void clear_toolbar_checks(ToolbarState& state, ui::NodeArena& nodes) {
    if (!state.flyout) return;
    for (const auto& [node, entry] : state.flyout->entry_nodes)
        if (state.entries[entry].record.action == kToolbarBuild) set_checked(nodes, node, false);
}

// The node must be the entry's own; unlike in toolbar_event, a part inside it does not match. The
// result holds copies, so it stays usable after the panel closes.
std::optional<std::pair<std::string, formats::ToolbarDescription>> toolbar_entry_tool(const ToolbarState& state,
                                                                                      ui::NodeId node) {
    for (const std::optional<ToolbarPanel>* panel : {&state.root_panel, &state.flyout}) {
        if (!*panel) continue;
        for (const auto& [entry_node, index] : (*panel)->entry_nodes) {
            if (entry_node != node) continue;
            const ToolbarEntry& e = state.entries[index];
            // The first match decides: an entry that is no build entry, or lacks its template or
            // description, ends the search with nothing.
            if (e.record.action != kToolbarBuild || !e.record.entity_template || !e.description) return std::nullopt;
            return std::pair{*e.record.entity_template, *e.description};
        }
    }
    return std::nullopt;
}

std::optional<std::string> key_binding_text(ui::UiContext& ui, const std::vector<InputBinding>& bindings,
                                            std::int32_t action, const KeyNameFn& key_name) {
    if (action < 0 || !key_name) return std::nullopt;
    std::optional<KeyBinding> primary;
    // The action is the index into the bindings. With 40 bindings, action 45 has no entry and
    // key_name receives an empty key, so the text for an unbound action is its decision. A
    // negative action gives no text at all.
    if (static_cast<std::size_t>(action) < bindings.size()) primary = bindings[static_cast<std::size_t>(action)].primary;
    return key_name(ui, primary);
}

}  // namespace hm::app
