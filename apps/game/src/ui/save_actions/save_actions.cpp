// The save/load dialog's click handler and its confirmations.
#include "hm/app/ui/save_actions/save_actions.hpp"

#include <array>
#include <string>

#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/app/ui/save_dialog/save_dialog.hpp"

namespace hm::app {

namespace {

// Routes clicks in the save and load dialog. An open confirmation takes every click first;
// otherwise a busy dialog ignores them, and an idle one tries the grid icons and then its buttons.
// Loading goes through load_selected_row, which may ask further questions and leaves the bytes it
// read, or the error, in d.pending_read for the dialog's refresh to take up.
bool clicked_inside(const ui::UiContext& ui, std::optional<ui::NodeId> control, ui::NodeId clicked) {
    return control && ui::is_descendant_of(ui, *control, clicked);
}

// The question names the save it is about.
void ask(SaveLoadDialog& d, ui::UiContext& ui, DialogStack& dialogs, std::string_view key, std::uint64_t kind) {
    std::array<std::string, 1> texts{};
    // Without a selected row the name stays empty and the question is still asked.
    if (const DialogRow* row = selected_dialog_row(d)) texts[0] = row->summary_name;
    open_save_confirm_page(d, ui, dialogs, key, {kind, 0}, texts);
    set_save_load_mode(d, ui);
}

}  // namespace

// A fresh load passes 0 as resume. When load_selected_save asks a question, its resume number
// travels in the confirmation's second word and comes back here after "buttonYes", so loading goes
// on from that question.
void load_selected_row(SaveLoadDialog& d, ui::UiContext& ui, DialogStack& dialogs, const mods::ModList& mods,
                       std::size_t resume) {
    const DialogRow* row = selected_dialog_row(d);
    std::optional<SelectedSaveRow> selected;
    if (row) {
        selected.emplace();
        selected->mods = row->mods;
        if (row->file_name) {
            // The listed file itself: "x.SAV" is never read as "x.sav".
            auto path = listed_save_path(*row->file_name);
            if (!path) {
                // A bad path is handed on as a failed read, so the refresh logs it and marks the
                // row just as it does for a file that cannot be read.
                d.pending_read = std::unexpected(std::move(path.error()));
                d.phase = kSaveDialogLoading;
                d.phase_time = kSaveDialogLoadingSeconds;
                set_save_load_mode(d, ui);
                return;
            }
            selected->file = std::move(*path);
        }
    }
    // The null pointer stands for no selected row. A row without a file is still passed, with its
    // mods but no path.
    LoadStep step = load_selected_save(selected ? &*selected : nullptr, mods, resume);
    if (auto* asked = std::get_if<load_step::Ask>(&step)) {
        open_save_confirm_page(d, ui, dialogs, asked->key, {kConfirmLoad, asked->resume}, asked->args);
    } else if (auto* read = std::get_if<load_step::Read>(&step)) {
        d.pending_read = std::move(read->bytes);
        d.operation_running = true;
        d.phase = kSaveDialogLoading;
        d.phase_time = kSaveDialogLoadingSeconds;
    }
    set_save_load_mode(d, ui);
}

SaveDialogOutcome handle_save_confirm(SaveLoadDialog& d, ui::UiContext& ui, DialogStack& dialogs,
                                      const mods::ModList& mods, ui::NodeId clicked) {
    if (d.pending_confirmation) {
        const SaveConfirmation confirm = *d.pending_confirmation;
        // Cleared before acting on the answer, because load_selected_row may open another
        // confirmation, and a later reset would wipe that one. The copy above keeps the root and
        // the words usable.
        d.pending_confirmation.reset();
        std::optional<std::string_view> pressed;
        for (const std::string_view name : {"buttonYes", "buttonNo", "buttonOk", "buttonCancel"}) {
            if (clicked_inside(ui, ui::find_node_by_name(ui, confirm.root, name), clicked)) {
                pressed = name;
                break;
            }
        }
        if (!pressed) {
            // The click missed the four buttons, so the question is put back and stays open.
            d.pending_confirmation = confirm;
            return save_outcome::Nothing{};
        }
        close_dialog_by_root(dialogs, ui, confirm.root);
        if (*pressed != "buttonYes") {
            set_save_load_mode(d, ui);
            return save_outcome::Nothing{};
        }
        switch (confirm.words[0]) {
        case kConfirmLoad: load_selected_row(d, ui, dialogs, mods, static_cast<std::size_t>(confirm.words[1])); break;
        case kConfirmDelete:
            delete_selected_save(d);
            set_save_load_mode(d, ui);
            break;
        // Saving returns its own outcome, which carries the name the caller has to write.
        case kConfirmSave: return save_selected_slot(d, ui);
        default: break;
        }
        return save_outcome::Nothing{};
    }
    if (save_load_busy(d)) return save_outcome::Nothing{};

    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        // The icon itself must be the clicked node. Its index in d.rows is also the row's index in
        // d.listed.
        if (!d.rows[i].icon || *d.rows[i].icon != clicked) continue;
        // Compared before the selection changes, so clicking the selected row again makes no
        // sound.
        if (static_cast<std::int64_t>(i) != d.selected) ui.sound_cues.push_back(kSelectSound);
        d.selected = static_cast<std::int32_t>(i);
        set_save_load_mode(d, ui);
        return save_outcome::Nothing{};
    }
    if (clicked_inside(ui, d.buttonCancel, clicked)) {
        close_save_dialog(d, ui, dialogs);
        return save_outcome::Closed{};
    }
    if (clicked_inside(ui, d.buttonSave, clicked)) {
        const DialogRow* row = selected_dialog_row(d);
        // Only a row with a file would be overwritten and needs the question; the new-save row is
        // saved at once.
        if (row && row->file_name) {
            ask(d, ui, dialogs, "confirmSave", kConfirmSave);
            return save_outcome::Nothing{};
        }
        return save_selected_slot(d, ui);
    }
    if (clicked_inside(ui, d.buttonLoad, clicked)) {
        if (d.confirm_load) ask(d, ui, dialogs, "confirmLoad", kConfirmLoad);
        else load_selected_row(d, ui, dialogs, mods, 0);
        return save_outcome::Nothing{};
    }
    if (clicked_inside(ui, d.buttonDelete, clicked)) ask(d, ui, dialogs, "confirmDelete", kConfirmDelete);
    return save_outcome::Nothing{};
}

}  // namespace hm::app
