// The mod list dialog: its rows, their refresh, its events, the cancel input,
// and the package previews that both mod dialogs show.
#include "hm/app/ui/mods/mods.hpp"

#include <limits>

#include <fmt/format.h>

#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/loops/dialog_utils.hpp"
#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/preview/preview.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Accepts a click on a part inside the control, and treats a control that is unset or already
// released as not hit.
bool hit(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui.nodes.contains(node) && ui::is_descendant_of(ui, *control, node);
}

void set_row_control_hidden(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool hidden) {
    if (!node || !ui.nodes.contains(*node)) return;
    std::uint32_t& flags = ui.nodes[*node].flags;
    flags = hidden ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
}

// The templates take a span of values, so the single value is wrapped in an array of one.
void fill_row_text(ui::UiContext& ui, const std::optional<TemplatedText>& text, std::string value) {
    const std::string values[] = {std::move(value)};
    set_templated_text(ui, text, values);
}

// A disabled mod has no active conflict, whatever the others do. The names come from the mod's own
// conflict list and count when an enabled mod bears one of them.
bool enabled_conflict(std::span<const mods::ModPackage> mods, const mods::ModPackage& mod) {
    if (!mod.enabled) return false;
    for (const std::string& name : mod.conflicts)
        for (const mods::ModPackage& other : mods)
            if (other.enabled && other.name == name) return true;
    return false;
}

void close_root(DialogStack& host, ui::UiContext& ui, ui::NodeId root) { close_dialog_by_root(host, ui, root); }

// Undoes edits by applying the stored settings to the list again, so it relies on the settings not
// having been changed by the dialog in the meantime.
void discard_edits(mods::ModList& list, const Settings& settings) {
    mods::apply_mod_settings(list, mods::MapSettingsLookup(settings.entries));
}

// Exchanges the mod at d with its upper neighbour until it is first; the
// mods above it each move down one place.
void move_to_top(mods::ModList& list, std::size_t d) {
    // Going step by step keeps the order of the others. With A, B, C, D and d = 2 the result is C,
    // A, B, D, whereas one direct exchange with the first would give C, B, A, D. For d = 0 nothing
    // happens.
    for (std::size_t i = d; i > 0; --i) mods::swap_mods(list, i, i - 1);
}

// Rows are tied to positions and not to mods. A move exchanges the mods in the list, and the
// refill then shows the new order in the same row nodes, so no row has to be rebuilt or moved.
ModDialogResult row_event(ModListDialog& dialog, ui::UiContext& ui, DialogStack& host, mods::ModList& list,
                          ui::NodeId node) {
    for (const ModListRow& row : dialog.rows) {
        const std::size_t d = row.position;
        if (hit(ui, row.check_loaded, node)) {
            list.changed = true;
            // The mod takes over the state of the check control and does not flip its own flag, so
            // the two cannot drift apart.
            const auto* check = ui::control_as<ui::CheckControl>(ui.nodes[*row.check_loaded]);
            if (d < list.mods.size()) list.mods[d].enabled = check && check->ticked;
        } else if (hit(ui, row.button_up, node)) {
            // The first mod has no upper neighbour, and d - 1 would wrap for 0.
            if (d > 0) mods::swap_mods(list, d, d - 1);
        } else if (hit(ui, row.button_down, node)) {
            mods::swap_mods(list, d, d + 1);
        } else if (hit(ui, row.button_details, node)) {
            const std::optional<ui::NodeId> details = open_mod_details_dialog(ui, host, list, d);
            dialog.details_open = details.has_value();
            // The root has a meaning only while details_open is true, so the 0 stored when opening
            // failed is not used as a node.
            dialog.details_root = details.value_or(0);
            return ModDialogResult::Stay;
        } else if (hit(ui, row.button_top, node)) {
            if (d < list.mods.size()) move_to_top(list, d);
        } else {
            // Goes on to the next row, so the refill below is reached only after one of the
            // controls was hit.
            continue;
        }
        // All rows are refilled, because a tick or a move can change the conflict mark of rows
        // other than the one clicked.
        fill_mod_list_rows(dialog.rows, ui, list.mods);
        return ModDialogResult::Stay;
    }
    return ModDialogResult::Stay;
}

}  // namespace

std::string_view reload_question(bool game_running) { return game_running ? kReloadQuestionGame : kReloadQuestionMenu; }

// A name of "abc" with content id 0x1f gives "mod:abc:0000001f". The content id is part of the key
// so that two packages with the same name but different ids get separate images.
std::string mod_preview_key(const mods::ModPackage& mod) { return fmt::format("mod:{}:{:08x}", mod.name, mod.content_id); }

// Does nothing for a mod without preview pixels or a node that is gone. Both the mod list rows and
// the details dialog show their picture through this.
void show_mod_preview(ui::UiContext& ui, std::optional<ui::NodeId> node, const mods::ModPackage& mod) {
    if (mod.preview_width == 0 || mod.preview_height == 0 || !node || !ui.nodes.contains(*node)) return;
    constexpr std::uint32_t kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // The image call takes signed 32-bit sides, and a larger value would turn negative in the
    // casts below.
    if (mod.preview_width > kMaxSide || mod.preview_height > kMaxSide) return;
    std::optional<ui::UiSprite> sprite =
        ui::add_ui_image_pixels(ui.resources, mod_preview_key(mod), static_cast<std::int32_t>(mod.preview_width),
                                static_cast<std::int32_t>(mod.preview_height), mods::mod_preview_to_rgba(mod.preview_pixels));
    if (auto* image = ui::node_as<ui::ImageNode>(ui.nodes[*node])) image->sprite = std::move(sprite);
}

// Copies the mods into the row nodes by position. It is used when the dialog opens and again after
// an edit, so it must set whatever an edit can change, including the tick and the conflict mark.
void fill_mod_list_rows(std::span<const ModListRow> rows, ui::UiContext& ui, std::span<const mods::ModPackage> mods) {
    for (const ModListRow& row : rows) {
        // The rows are made once, so a row beyond the end of a shorter list is left as it is.
        if (row.position >= mods.size()) continue;
        const mods::ModPackage& mod = mods[row.position];
        fill_row_text(ui, row.text_name, mod.title);
        fill_row_text(ui, row.text_author, mod.author);
        fill_row_text(ui, row.text_description, mod.description);
        fill_row_text(ui, row.text_version, fmt::format("{} ({})", mod.mod_version, format_version_number(mod.game_version)));
        if (row.check_loaded && ui.nodes.contains(*row.check_loaded))
            if (auto* check = ui::control_as<ui::CheckControl>(ui.nodes[*row.check_loaded])) check->ticked = mod.enabled;
        show_mod_preview(ui, row.image_icon, mod);
        set_row_control_hidden(ui, row.image_conflict, !enabled_conflict(mods, mod));
    }
}

// Builds the rows, then the browse panes, and fills the rows last. The result is empty when the
// dialog cannot be opened, and in vanilla mode its panes are empty.
std::optional<ModListDialog> open_mod_list_dialog(DialogStack& host, ui::UiContext& ui, const mods::ModList& list,
                                                  bool game_running, const Settings& settings,
                                                  const std::optional<std::filesystem::path>& windata) {
    const OpenResult opened = open_modal_dialog(host, ui, kModListDialog);
    if (!opened.opened) return std::nullopt;
    ModListDialog dialog;
    dialog.root = host.dialogs[opened.index].root;
    dialog.game_running = game_running;
    const std::optional<ui::NodeId> table = ui::find_node_by_name(ui, dialog.root, "tableMods");
    const std::size_t count = list.mods.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<ui::NodeId> root = ui::instantiate_element(ui, kModRowElement);
        if (!root) continue;
        // The table cell follows the number of rows made so far, while the row's position is the
        // index in the mod list. A row that could not be instantiated therefore leaves no gap in
        // the table, and the two numbers may differ.
        if (table) ui::set_table_cell(ui, *table, dialog.rows.size(), *root);
        const auto find = [&](std::string_view name) { return ui::find_node_by_name(ui, *root, name); };
        ModListRow row;
        row.position = i;
        row.image_icon = find("imageIcon");
        row.image_conflict = find("imageConflict");
        row.check_loaded = find("checkLoaded");
        row.button_top = find("buttonTop");
        row.button_up = find("buttonUp");
        row.button_down = find("buttonDown");
        row.button_details = find("buttonDetails");
        row.text_name = bind_templated_text(ui, *root, "textModName");
        row.text_author = bind_templated_text(ui, *root, "textModAuthor");
        row.text_version = bind_templated_text(ui, *root, "textModVersion");
        row.text_description = bind_templated_text(ui, *root, "textModDescription");
        // Hiding depends on the place in the list and not on the mod, so it stays right when mods
        // are moved between rows. With a single mod the up, top and down buttons are all hidden.
        if (i == 0) {
            set_row_control_hidden(ui, row.button_up, true);
            set_row_control_hidden(ui, row.button_top, true);
        }
        if (i + 1 == count) set_row_control_hidden(ui, row.button_down, true);
        dialog.rows.push_back(std::move(row));
    }
    dialog.panes = open_mod_browser_unless_vanilla(ui, dialog.root, settings, windata);
    dialog.button_ok = ui::find_node_by_name(ui, dialog.root, "buttonOk");
    dialog.button_cancel = ui::find_node_by_name(ui, dialog.root, "buttonCancel");
    fill_mod_list_rows(dialog.rows, ui, list.mods);
    return dialog;
}

// Clicks go to the topmost dialog first: the details, then the reload question, then the browse
// panes and the list's own controls. While the details or the question are open, clicks that miss
// their buttons are swallowed with Stay, so the list underneath cannot change.
ModDialogResult mod_dialog_event(ModListDialog& dialog, ui::UiContext& ui, DialogStack& host, mods::ModList& list,
                                 const Settings& settings, ui::NodeId node) {
    if (dialog.details_open) {
        if (hit(ui, ui::find_node_by_name(ui, dialog.details_root, "buttonOk"), node)) {
            close_root(host, ui, dialog.details_root);
            dialog.details_open = false;
        }
        return ModDialogResult::Stay;
    }
    if (dialog.question_open) {
        const auto question = [&](std::string_view name) {
            return hit(ui, ui::find_node_by_name(ui, dialog.question_root, name), node);
        };
        // Accepts either pair of names, yes and no or ok and cancel, since the question opened
        // depends on whether a game is running.
        const bool yes = question("buttonYes") || question("buttonOk");
        const bool no = !yes && (question("buttonNo") || question("buttonCancel"));
        if (!yes && !no) return ModDialogResult::Stay;
        // The question lies above the list dialog and is closed first. Either answer closes both.
        close_root(host, ui, dialog.question_root);
        dialog.question_open = false;
        close_root(host, ui, dialog.root);
        // After a yes the edits stay in the list for the caller that carries out the reload. After
        // a no they are dropped, which makes it the same as cancelling the dialog.
        if (yes) return ModDialogResult::Reload;
        discard_edits(list, settings);
        return ModDialogResult::Closed;
    }
    // The panes come before the dialog's own buttons, and the first one that claims the click ends
    // the search.
    for (ModBrowserPane& pane : dialog.panes) {
        const BrowserEventAnswer answer = mod_browser_event(pane, ui, settings, list, node);
        if (answer == BrowserEventAnswer::Handled) return ModDialogResult::Stay;
        if (answer == BrowserEventAnswer::ReloadRequested) {
            close_root(host, ui, dialog.root);
            return ModDialogResult::Reload;
        }
    }
    if (hit(ui, dialog.button_cancel, node)) {
        dialog.details_open = dialog.question_open = false;
        // The list belongs to the caller and outlives the dialog, so its edits have to be taken
        // back here.
        discard_edits(list, settings);
        close_root(host, ui, dialog.root);
        return ModDialogResult::Closed;
    }
    if (hit(ui, dialog.button_ok, node)) {
        // Without a change there is nothing to reload, and the dialog closes without a question.
        if (!list.changed) {
            close_root(host, ui, dialog.root);
            return ModDialogResult::Closed;
        }
        const OpenResult question = open_modal_dialog(host, ui, reload_question(dialog.game_running));
        // If the question cannot be opened, the list dialog stays open with its edits, and the
        // user can press the button again.
        if (question.opened) {
            dialog.question_root = host.dialogs[question.index].root;
            dialog.question_open = true;
        }
        return ModDialogResult::Stay;
    }
    return row_event(dialog, ui, host, list, node);
}

// Handles the cancel input and returns true once the list dialog itself is closed. Open details
// take the input for themselves: only they close, the result is false, and the edits are kept.
bool reload_mod_settings(ModListDialog& dialog, ui::UiContext& ui, DialogStack& host, mods::ModList& list,
                         const Settings& settings) {
    if (dialog.details_open) {
        close_root(host, ui, dialog.details_root);
        dialog.details_open = false;
        return false;
    }
    // Unlike the details, an open question does not absorb the input. It is closed together with
    // the list dialog, and the edits are dropped as after a no.
    if (dialog.question_open) {
        close_root(host, ui, dialog.question_root);
        dialog.question_open = false;
    }
    discard_edits(list, settings);
    close_root(host, ui, dialog.root);
    return true;
}

}  // namespace hm::app
