// The save and load dialog: opening, control states and confirmation pages.
#include "hm/app/loops/save_load.hpp"

#include <fmt/format.h>

#include "hm/app/loops/dialog_utils.hpp"
#include "hm/core/assert.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace {

// Opens the save and load dialog and brings its controls in line with the SaveLoadDialog record.
// save_load_dialog looks the controls up once and keeps their ids; set_save_load_mode sets
// visibility, page and enabled state from the record, so a change to the record shows only after
// another call. A confirmation page is a further modal dialog on the same stack, remembered in
// pending_confirmation. The setters skip an absent id or a removed node, so a layout may leave
// controls out.
void save_set_hidden(ui::UiContext& ui, std::optional<ui::NodeId> node, bool hidden) {
    if (!node || !ui.nodes.contains(*node)) return;
    std::uint32_t& flags = ui.nodes[*node].flags;
    flags = hidden ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
}

void save_set_enabled(ui::UiContext& ui, std::optional<ui::NodeId> node, bool enabled) {
    if (node && ui.nodes.contains(*node)) ui.nodes[*node].enabled = enabled;
}

void save_set_page(ui::UiContext& ui, std::optional<ui::NodeId> node, std::size_t value) {
    if (!node || !ui.nodes.contains(*node)) return;
    // A node that is not a page control is left as it is.
    if (auto* page = ui::control_as<ui::PageControl>(ui.nodes[*node])) page->current = value;
}

const SaveDialogEntry* save_selected_entry(const SaveLoadDialog& d) {
    // A negative selection means none. An index past the list, as after the list got shorter,
    // gives null as well.
    if (d.selected < 0 || static_cast<std::size_t>(d.selected) >= d.saves.size()) return nullptr;
    return &d.saves[static_cast<std::size_t>(d.selected)];
}

}  // namespace

bool save_load_busy(const SaveLoadDialog& d) {
    // The idle phase alone is not enough: a list still pending or a relist asked for also keeps
    // the controls locked.
    return d.phase != kSavePhaseIdle || d.list_pending || d.relist_requested || d.committed || d.operation_running;
}

std::optional<SaveLoadDialog> save_load_dialog(ui::UiContext& ui, DialogStack& stack, bool load_mode,
                                               bool confirm_load) {
    const OpenResult opened = open_modal_dialog(stack, ui, kSaveLoadDialog);
    if (!opened.opened) return std::nullopt;
    SaveLoadDialog d;
    d.root = stack.dialogs[opened.index].root;
    const auto find = [&](std::string_view name) { return ui::find_node_by_name(ui, d.root, name); };
    d.labelLoad = find("labelLoad");
    d.labelSave = find("labelSave");
    d.buttonSave = find("buttonSave");
    d.buttonLoad = find("buttonLoad");
    d.buttonCancel = find("buttonCancel");
    d.buttonDelete = find("buttonDelete");
    d.mainPage = find("mainPage");
    d.textLoading = find("textLoading");
    d.textSaving = find("textSaving");
    d.textPleaseWait = find("textPleaseWait");
    d.loadingImage = find("loadingImage");
    d.tableSaveList = find("tableSaveList");
    d.load_mode = load_mode;
    d.confirm_load = confirm_load;
    // Needs the ids and load_mode in place, so it comes last.
    set_save_load_mode(d, ui);
    return d;
}

void set_save_load_mode(const SaveLoadDialog& d, ui::UiContext& ui) {
    // The load and save controls share one layout; the mode shows one pair and hides the other.
    save_set_hidden(ui, d.labelLoad, !d.load_mode);
    save_set_hidden(ui, d.buttonLoad, !d.load_mode);
    save_set_hidden(ui, d.labelSave, d.load_mode);
    save_set_hidden(ui, d.buttonSave, d.load_mode);

    if (save_load_busy(d)) {
        if (d.loadingImage && ui.nodes.contains(*d.loadingImage)) ui.nodes[*d.loadingImage].rotation = d.spin_angle;
        save_set_page(ui, d.mainPage, 0);
        // Cancel is locked too, so none of the four buttons works until the operation is over.
        for (const auto button : {d.buttonLoad, d.buttonSave, d.buttonCancel, d.buttonDelete})
            save_set_enabled(ui, button, false);
        // Phase 3 never reaches the controls: nothing sets it.
        HM_ASSERT(d.phase != 3, "save dialog phase 3 in the view update");
        // In another phase, such as idle with a list pending, the three texts keep the visibility
        // they last had.
        if (d.phase == kSavePhasePleaseWait || d.phase == kSavePhaseLoading || d.phase == kSavePhaseSaving) {
            save_set_hidden(ui, d.textPleaseWait, d.phase != kSavePhasePleaseWait);
            save_set_hidden(ui, d.textLoading, d.phase != kSavePhaseLoading);
            save_set_hidden(ui, d.textSaving, d.phase != kSavePhaseSaving);
        }
        // The selection and the rows are left untouched while busy.
        return;
    }
    save_set_page(ui, d.mainPage, 1);
    const SaveDialogEntry* entry = save_selected_entry(d);
    // Loading needs a loadable save, while deleting below needs only a file, so a save that cannot
    // be loaded can still be removed.
    save_set_enabled(ui, d.buttonLoad, entry && entry->loadable);
    // Saving does not depend on a selected entry.
    save_set_enabled(ui, d.buttonSave, true);
    save_set_enabled(ui, d.buttonCancel, true);
    save_set_enabled(ui, d.buttonDelete, entry && entry->has_file);
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const bool is_selected = d.selected >= 0 && static_cast<std::size_t>(d.selected) == i;
        // A row has one node for each look, and one of the two is shown. With selected at -1 every
        // row shows the normal one.
        save_set_hidden(ui, d.rows[i].normal, is_selected);
        save_set_hidden(ui, d.rows[i].selected, !is_selected);
    }
}

void open_save_confirm_page(SaveLoadDialog& d, ui::UiContext& ui, DialogStack& stack, std::string_view page,
                            std::array<std::uint64_t, 2> words, std::span<const std::string> texts) {
    const OpenResult opened = open_modal_dialog(stack, ui, fmt::format("Dialog/SaveLoad.rsc:{}", page));
    // If the page does not open, the record keeps the confirmation it had.
    if (!opened.opened) return;
    const ui::NodeId root = stack.dialogs[opened.index].root;
    if (!texts.empty()) {
        std::vector<ui::PlaceholderArg> args;
        args.reserve(texts.size());
        // Text i fills placeholder i: the first goes to "@0", the second to "@1".
        for (std::size_t i = 0; i < texts.size(); ++i) args.emplace_back(i, texts[i]);
        for (const ui::NodeId id : text_nodes_under(ui, root, 0, ui.nodes.next_id())) {
            const auto* text = ui::node_as<ui::TextNode>(ui.nodes[id]);
            // Only texts that contain "@0" are filled; one with just "@1" stays as written.
            if (!text || text->text.text.find("@0") == std::string::npos) continue;
            // One pass over the text as written: a save named "Farm@1" keeps
            // its name instead of getting the next text pasted into it.
            ui::set_node_text(ui, id, ui::fill_placeholders_once(text->text.text, args));
        }
    }
    // Stored only once the page is open, so the root kept with the words is that of a dialog on
    // the stack.
    d.pending_confirmation = SaveConfirmation{words, root};
}

}  // namespace hm::app
