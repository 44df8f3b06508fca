// Opening, stacking, closing, laying out and pointing into a screen's dialogs.
#include "hm/app/loops/dialog_host.hpp"

#include <algorithm>

#include "hm/app/loops/screens.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/input/pointer.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::app {

namespace {

// The backdrop image stretches over the screen.
constexpr std::uint32_t kBackdropFlags = 12;

// A missing node here means the stack and the arena no longer agree, which is a programming error
// and not a case to handle.
ui::UiNode& node_at(ui::UiContext& ui, ui::NodeId id) {
    HM_ASSERT(ui.nodes.contains(id), "a dialog stack's node lies inside the arena");
    return ui.nodes[id];
}

const ui::UiNode& node_at(const ui::UiContext& ui, ui::NodeId id) {
    HM_ASSERT(ui.nodes.contains(id), "a dialog stack's node lies inside the arena");
    return ui.nodes[id];
}

bool contains_point(const ui::Rect& r, std::int32_t x, std::int32_t y) {
    // The right and bottom edges lie outside: a box from 0 to 10 contains 9 but not 10, so boxes
    // side by side never share a point.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool hidden(const ui::UiNode& n) { return (n.flags & ui::kHidden) != 0; }

// The backdrop layer's image, given back to the arena.
void drop_backdrop(DialogStack& stack, ui::UiContext& ui) {
    ui::UiNode& layer = node_at(ui, stack.backdrop_layer);
    // The children are detached before they are released, so the layer never lists a node that is
    // gone.
    const std::vector<ui::NodeId> old = std::move(layer.children);
    layer.children.clear();
    for (const ui::NodeId id : old) ui::release_tree(ui, id);
    stack.backdrop_owner.reset();
}

}  // namespace

// The last modal dialog opened takes all input; with none open, input goes to the whole screen.
ui::NodeId input_root(const DialogStack& stack) {
    return stack.modal_roots.empty() ? stack.root : stack.modal_roots.back();
}

DialogStack new_dialog_state(ui::UiContext& ui) {
    // The three cover the screen, so that the backdrop stretches over it.
    const auto layer = [&] {
        ui::UiNode n = ui::make_node(ui::GroupNode{});
        n.flags = ui::kStretchWidth | ui::kStretchHeight;
        return ui::push_node(ui, std::move(n));
    };
    DialogStack s;
    s.root = layer();
    s.backdrop_layer = layer();
    s.dialog_layer = layer();
    // The backdrop precedes the dialogs, and the dialogs have a layer to themselves so that layout
    // and pointer search can handle them apart.
    ui.nodes[s.root].children = {s.backdrop_layer, s.dialog_layer};
    return s;
}

// The dialog goes to two places: at the end of `dialogs`, in order of opening, and into the
// layer's children at the stacking position. The returned index refers to `dialogs` and can shift
// once another dialog closes.
OpenResult open_dialog(DialogStack& stack, ui::UiContext& ui, std::string_view name) {
    auto loaded = ui::load_dialog(ui, name);
    if (!loaded) {
        const auto& log = HM_LOGGER(kLoopsLog);
        HM_LOG(log, err, "cannot load dialog {}", name);
        return {};
    }
    // There is one backdrop at a time, so a new one replaces the old. The owner is noted so that
    // only closing that dialog removes it.
    if (loaded->backdrop) {
        drop_backdrop(stack, ui);
        ui::UiNode image = ui::make_node(ui::ImageNode{*loaded->backdrop, 0, 0});
        image.flags = kBackdropFlags;
        const ui::NodeId id = ui::push_node(ui, std::move(image));
        node_at(ui, stack.backdrop_layer).children = {id};
        stack.backdrop_owner = loaded->root;
    }
    std::vector<ui::NodeId>& layer = node_at(ui, stack.dialog_layer).children;
    // insert_at is capped at the number of dialogs. With A and B in the layer and insert_at 1, C
    // lands between them.
    const std::size_t at = std::min(layer.size(), stack.insert_at);
    layer.insert(layer.begin() + static_cast<std::ptrdiff_t>(at), loaded->root);
    stack.dialogs.push_back(std::move(*loaded));
    return {true, stack.dialogs.size() - 1};
}

OpenResult open_modal_dialog(DialogStack& stack, ui::UiContext& ui, std::string_view name) {
    const OpenResult r = open_dialog(stack, ui, name);
    if (!r.opened) return r;
    stack.modal_roots.push_back(stack.dialogs[r.index].root);
    // Pointer and focus state may still refer to nodes below the new dialog. Clearing it, with the
    // waiting events, keeps a press begun there from ending after the modal dialog has taken over.
    ui.hovered.reset();
    ui.pressed.reset();
    ui.focused.reset();
    ui.pointer_root.reset();
    ui.tooltip.reset();
    ui.button_down = false;
    ui.events.clear();
    return r;
}

// Every mention of the dialog is removed from the stack before its nodes are released, since a
// leftover id would fail the check in node_at.
void close_dialog_at(DialogStack& stack, ui::UiContext& ui, std::size_t index) {
    HM_ASSERT(index < stack.dialogs.size(), "close_dialog_at names an open dialog");
    const OpenDialog dialog = std::move(stack.dialogs[index]);
    stack.dialogs.erase(stack.dialogs.begin() + static_cast<std::ptrdiff_t>(index));
    if (stack.backdrop_owner == dialog.root) drop_backdrop(stack, ui);

    std::vector<ui::NodeId>& layer = node_at(ui, stack.dialog_layer).children;
    if (const auto it = std::find(layer.begin(), layer.end(), dialog.root); it != layer.end()) {
        const auto position = static_cast<std::size_t>(it - layer.begin());
        layer.erase(it);
        // Removing a dialog below the insertion point moves that point down too: with insert_at 2,
        // closing position 0 makes it 1, still just before the same dialog.
        if (position < stack.insert_at) --stack.insert_at;
    }
    // If this was the top modal dialog, input falls back to the one opened before it, or to the
    // screen's root.
    std::erase(stack.modal_roots, dialog.root);
    // Nothing reaches the dialog's nodes any more: their storage goes back
    // to the arena (their ids are never handed out again).
    ui::close_dialog(ui, dialog);
}

std::optional<std::size_t> dialog_index_of_root(const DialogStack& stack, ui::NodeId root) {
    for (std::size_t i = 0; i < stack.dialogs.size(); ++i)
        if (stack.dialogs[i].root == root) return i;
    return std::nullopt;
}

void layout_screen_dialogs(DialogStack& stack, ui::UiContext& ui, std::uint32_t width, std::uint32_t height) {
    // The rectangles hold signed numbers, so larger sizes are capped before the cast.
    const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX));
    const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX));
    ui.screen_width = w;
    ui.screen_height = h;
    // The dialogs are taken out of the tree while the screen's root is laid out, then each is laid
    // out on its own against the full screen. They must be put back at the end, or they would
    // vanish from the screen's tree.
    std::vector<ui::NodeId> dialogs = std::move(node_at(ui, stack.dialog_layer).children);
    ui.nodes[stack.dialog_layer].children.clear();
    const ui::Rect screen{0, 0, w, h};
    ui::relayout_subtree(ui, stack.root, screen);
    for (const ui::NodeId root : dialogs) {
        // Called only for its check that the dialog's root still exists.
        node_at(ui, root);
        ui::relayout_subtree(ui, root, screen);
    }
    ui.nodes[stack.dialog_layer].children = std::move(dialogs);
}

std::int32_t dialog_cursor(const DialogStack& stack, const ui::UiContext& ui, std::int32_t x, std::int32_t y) {
    const std::vector<ui::NodeId>& layer = node_at(ui, stack.dialog_layer).children;
    // Later children lie on top, so the search runs backwards. The first visible dialog under the
    // point decides alone, and those beneath it are not asked.
    for (auto it = layer.rbegin(); it != layer.rend(); ++it) {
        const ui::UiNode& n = node_at(ui, *it);
        if (hidden(n) || !contains_point(n.rect, x, y)) continue;
        // A number past the i32 range reads as negative: the arrow, as 0 does.
        return static_cast<std::int32_t>(ui::cursor_at_point(ui, *it, x, y));
    }
    return 0;
}

// Ends the stack's life: its root and layers are released too, so it cannot be used afterwards.
// The dialogs and the backdrop go first, because removing them still needs those layers.
void close_all_dialogs(DialogStack& stack, ui::UiContext& ui) {
    while (!stack.dialogs.empty()) close_dialog_at(stack, ui, stack.dialogs.size() - 1);
    drop_backdrop(stack, ui);
    for (const ui::NodeId id : {stack.dialog_layer, stack.backdrop_layer, stack.root})
        if (ui.nodes.contains(id)) ui.nodes.release(id);
}

}  // namespace hm::app
