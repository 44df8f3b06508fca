// The node arena and the UiContext that every dialog operation takes, with the
// tree operations: finding by name, listing children, ancestry, appending,
// texts and list items, and releasing the trees of closed dialogs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/nodes.hpp"

namespace hm::ui {

inline constexpr std::string_view kTreeLogTarget = "hollenmark_ui::tree";

// Nodes by id. Ids rise with every node pushed and are never handed out again;
// the storage of released nodes is given back, so opening and closing
// dialogs for a whole session keeps the arena's memory flat. Nodes live in
// pages of consecutive ids; a page goes once every id in it was handed out
// and released. A reference to a node stays valid until that node is released.
class NodeArena {
public:
    static constexpr std::size_t kPageSize = 64;

    NodeArena() = default;
    NodeArena(NodeArena&&) = default;
    NodeArena& operator=(NodeArena&&) = default;

    NodeId push(UiNode node);
    // An id never handed out, or released, is a broken invariant.
    UiNode& operator[](NodeId id) { return *slot(id); }
    const UiNode& operator[](NodeId id) const { return *slot(id); }
    bool contains(NodeId id) const;
    void release(NodeId id);

    NodeId next_id() const { return next_; }  // the arena's length: ids handed out so far
    std::size_t live_count() const { return live_; }
    std::size_t page_count() const { return pages_.size(); }

    // Every live node in id order.
    template <class F>
    void for_each(F&& f) {
        for (auto& [no, page] : pages_) {
            for (std::size_t i = 0; i < kPageSize; ++i) {
                if (page->slots[i]) f(no * kPageSize + i, *page->slots[i]);
            }
        }
    }
    template <class F>
    void for_each(F&& f) const {
        for (const auto& [no, page] : pages_) {
            for (std::size_t i = 0; i < kPageSize; ++i) {
                if (page->slots[i]) f(no * kPageSize + i, *page->slots[i]);
            }
        }
    }

private:
    struct Page {
        std::array<std::optional<UiNode>, kPageSize> slots;
        std::size_t live = 0;
    };
    Page* page(std::uint64_t no) const;
    UiNode* slot(NodeId id) const;

    std::map<std::uint64_t, std::unique_ptr<Page>> pages_;
    NodeId next_ = 0;
    std::size_t live_ = 0;
    // Walks visit neighbouring ids; the last page found answers most lookups.
    mutable std::uint64_t cached_no_ = ~std::uint64_t{0};
    mutable Page* cached_ = nullptr;
};

// Three words: kind, node, value (the events of dialog input).
struct UiEvent {
    std::uint64_t kind = ~std::uint64_t{0};
    std::uint64_t node = 0;
    std::uint64_t value = 0;
    bool operator==(const UiEvent&) const = default;
};

// Element replacements of a dialog being loaded: object name to replacement
// key, or to none for an element that is left out.
using ReferenceMap = detail::StringMap<std::optional<std::string>>;

struct TooltipOpened {
    NodeId target = 0;
    NodeId root = 0;
    std::vector<std::uint32_t> controllers;
};

// The ids of the open tooltip dialog's load, [first_node, end_node), so
// that the next tooltip closes it whole.
struct TooltipLoad {
    NodeId root = 0;
    NodeId first_node = 0;
    NodeId end_node = 0;
};

// One instantiation load: the nodes that one outermost instantiate_element
// call may create, however its elements nest or repeat (a table of tables,
// children listed many times). Beyond the budget elements are refused.
inline constexpr std::size_t kDefaultNodeBudget = 65536;

struct UiContext {
    NodeArena nodes;
    UiResources resources;
    std::optional<NodeId> hovered;
    std::optional<NodeId> pressed;
    std::optional<NodeId> focused;
    std::optional<NodeId> pointer_root;
    std::optional<std::pair<NodeId, NodeId>> tooltip;  // target, tooltip root
    std::optional<TooltipOpened> tooltip_opened;
    std::optional<TooltipLoad> tooltip_load;
    std::vector<std::uint64_t> sound_cues;
    std::vector<UiEvent> events;
    std::vector<std::string> instantiation_stack;  // innermost last
    std::vector<ReferenceMap> reference_maps;      // innermost last
    std::int32_t screen_width = 1280;
    std::int32_t screen_height = 720;
    std::int32_t pointer_x = -1;
    std::int32_t pointer_y = -1;
    std::uint32_t layout_generation = 1;
    bool button_down = false;

    std::size_t node_budget = kDefaultNodeBudget;
    std::size_t load_depth = 0;     // open NodeBudgetScopes
    std::size_t load_nodes = 0;     // nodes created by the current load
    bool load_over_budget = false;  // the current load has refused an element
    // Keys the current load has reported as recursive: a key repeated in many
    // places (a hostile dialog's thousands) is reported once per load.
    std::unordered_set<std::string, KeyedStringHash, std::equal_to<>> load_recursion_warned;
};

// One load's budget: the outermost scope starts the count, nested ones share it.
class NodeBudgetScope {
public:
    explicit NodeBudgetScope(UiContext& ctx) : ctx_(ctx) {
        if (ctx_.load_depth++ == 0) {
            ctx_.load_nodes = 0;
            ctx_.load_over_budget = false;
            ctx_.load_recursion_warned.clear();
        }
    }
    ~NodeBudgetScope() { --ctx_.load_depth; }
    NodeBudgetScope(const NodeBudgetScope&) = delete;
    NodeBudgetScope& operator=(const NodeBudgetScope&) = delete;

private:
    UiContext& ctx_;
};

UiContext new_ui_context(std::shared_ptr<const formats::ResourceIndex> packages);

// Appends a prepared node with its layout stamp reset; gives its id.
NodeId push_node(UiContext& ctx, UiNode node);

// A new node's fields as every creator starts them: no name, colour opaque
// white, enabled, the given kind.
UiNode make_node(NodeKind kind);

// Explicit children, then the background, then a control's parts, or a
// button's present faces in state order and its label.
std::vector<NodeId> node_children(const UiContext& ctx, NodeId id);
// The part nodes of a control, in the order node_children lists them.
std::vector<NodeId> control_parts(const ControlKind& control);

// Depth first, pre-order, from start itself; exact byte comparison.
std::optional<NodeId> find_node_by_name(const UiContext& ctx, NodeId start, std::string_view name);
bool is_descendant_of(const UiContext& ctx, NodeId ancestor, NodeId node);
void append_child(UiContext& ctx, NodeId parent, NodeId child);

// Buttons forward to their label, checks and combos to their button; text,
// label, edit and document nodes take the text; anything else logs
// "set_text on non-text node {}".
void set_node_text(UiContext& ctx, NodeId id, std::string text);
void set_list_items(UiContext& ctx, NodeId id, std::vector<std::string> items,
                    std::vector<std::optional<UiSprite>> styles);
// The items of a list, or of a combo box's drop-down list, with an icon
// each (absent icons: none); any other node is left as it is.
void set_list_texts(UiContext& ctx, NodeId id, std::vector<std::string> texts,
                    std::vector<std::optional<UiSprite>> icons = {});
void select_combo_item(UiContext& ctx, NodeId combo, std::size_t index);
// A combo pop-up list: rows of the font's line height + 4, or 16 without it.
NodeId new_list_node(UiContext& ctx, std::string_view font);
void add_tab(UiContext& ctx, NodeId tabs, NodeId button, NodeId page);

// Releases the storage of a tree that nothing shows any more: the node and
// everything node_children reaches from it. Input state that names a released
// node is cleared. Ids are never handed out again.
void release_tree(UiContext& ctx, NodeId root);

}  // namespace hm::ui
