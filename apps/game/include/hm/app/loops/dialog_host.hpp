// The dialog host: a screen's open dialogs in the node arena, under three
// fixed nodes (the screen's root, its backdrop layer and its dialog layer),
// with the dialog that owns the backdrop and the modal dialogs that take the
// input. Closing a dialog gives its nodes back to the arena, so a session of
// opening and closing windows keeps the arena's memory flat; ids are never
// handed out again, so an id kept elsewhere never names another node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hm/ui/dialog/dialog.hpp"

namespace hm::app {

// One dialog resource opened into the arena.
using OpenDialog = ui::LoadedDialog;

struct DialogStack {
    std::optional<ui::NodeId> backdrop_owner;  // root of the dialog whose backdrop shows
    std::vector<OpenDialog> dialogs;           // in opening order
    std::vector<ui::NodeId> modal_roots;       // most recent last
    ui::NodeId root = 0;
    ui::NodeId backdrop_layer = 0;  // holds at most the backdrop image
    ui::NodeId dialog_layer = 0;    // the dialog roots in stacking order, last on top
    std::size_t insert_at = 0;      // where the next dialog's root goes in the dialog layer
};

// The last modal root, else the screen's root: where pointer and key input go.
ui::NodeId input_root(const DialogStack& stack);

// Three new group nodes: the root with the backdrop layer and the dialog
// layer as its children.
DialogStack new_dialog_state(ui::UiContext& ui);

struct OpenResult {
    bool opened = false;
    std::size_t index = 0;  // the dialog's position in `dialogs` when opened
};

// Loads the resource into the arena and stacks it at insert_at; a resource
// that cannot be loaded is logged ("cannot load dialog {}") and leaves the
// stack unchanged. A dialog with a backdrop takes the backdrop layer.
OpenResult open_dialog(DialogStack& stack, ui::UiContext& ui, std::string_view name);

// open_dialog, and the dialog becomes the input root: the framework's hover,
// press, focus, pointer root, tooltip and drag state and its queued events
// are cleared.
OpenResult open_modal_dialog(DialogStack& stack, ui::UiContext& ui, std::string_view name);

// Unlinks the dialog at index from the layers and the modal list and releases
// its nodes (and its backdrop image when it owns the backdrop). An index that
// names no open dialog is a broken invariant.
void close_dialog_at(DialogStack& stack, ui::UiContext& ui, std::size_t index);

// The index of the open dialog with that root, if any.
std::optional<std::size_t> dialog_index_of_root(const DialogStack& stack, ui::NodeId root);

// Sets the UI's screen size and lays out the screen's root and, each on its
// own, every dialog in (0, 0, width, height).
void layout_screen_dialogs(DialogStack& stack, ui::UiContext& ui, std::uint32_t width, std::uint32_t height);

// The cursor number under (x, y): the topmost visible dialog whose rectangle
// holds the point answers with its deepest visible node's cursor there; none
// gives 0 (which callers take as the arrow).
std::int32_t dialog_cursor(const DialogStack& stack, const ui::UiContext& ui, std::int32_t x, std::int32_t y);

// Closes every dialog and gives the stack's own three nodes back: what a
// screen does with its stack when it is left.
void close_all_dialogs(DialogStack& stack, ui::UiContext& ui);

}  // namespace hm::app
