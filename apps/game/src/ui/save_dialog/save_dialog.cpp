// The save/load dialog's list, grid, date texts, busy phases and the save
// and delete actions.
#include "hm/app/ui/save_dialog/save_dialog.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/core/log.hpp"
#include "hm/core/text.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Fills the save and load dialog's three-column grid and carries its slower work through timed
// phases. Files found in the folder become dialog rows, and fill_save_list spreads them over
// d.listed, d.saves and d.rows, which are used with the same index. Clicks and results leave
// requests in the dialog's state, and save_dialog_refresh, called with the elapsed time, takes
// them up in a fixed order and reports when the dialog closes or a save is loaded. Writing a save
// is left to the caller, which answers through save_dialog_save_result.
std::shared_ptr<spdlog::logger> dialog_log() { return HM_LOGGER(kSaveDialogLog); }

void set_hidden(ui::UiContext& ui, std::optional<ui::NodeId> node, bool hidden) {
    if (!node || !ui.nodes.contains(*node)) return;
    std::uint32_t& flags = ui.nodes[*node].flags;
    flags = hidden ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
}

void set_colour(ui::UiContext& ui, std::optional<ui::NodeId> node, std::uint32_t colour) {
    if (node && ui.nodes.contains(*node)) ui.nodes[*node].colour = colour;
}

// Counts in ten-millionths of a second from the epoch that kUnixEpochTicks is measured from. Times
// before 1970 are clamped to that constant, since a negative count would wrap in the unsigned sum.
std::uint64_t ticks_of(std::chrono::system_clock::time_point t) {
    const auto since = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
        t.time_since_epoch());
    return kUnixEpochTicks + static_cast<std::uint64_t>(std::max<std::int64_t>(since.count(), 0));
}

// Four zero bytes for each pixel, so the buffer agrees with the width and height set below.
DialogRow blank_row() {
    DialogRow row;
    row.preview.assign(std::size_t{kBlankPreviewWidth} * kBlankPreviewHeight * 4, 0);
    row.width = kBlankPreviewWidth;
    row.height = kBlankPreviewHeight;
    return row;
}

// Starts from a blank row, so a file without a readable summary still has a name, a time and a
// preview that can be drawn.
DialogRow row_of(SaveFileRow file) {
    DialogRow row = blank_row();
    row.file_name = std::move(file.file_name);
    row.modified = file.modified;
    if (!file.summary) return row;  // corrupt: status 0
    formats::SaveSummary& s = *file.summary;
    row.summary_name = std::move(s.name);
    row.mods = std::move(s.entries);
    row.status = s.summary_word;
    // A preview whose sizes do not match its bytes stays blank rather than
    // being read past its end.
    if (preview_fits(s.preview_width, s.preview_height, s.preview.size())) {
        row.preview = std::move(s.preview);
        row.width = s.preview_width;
        row.height = s.preview_height;
    }
    return row;
}

// The save's name as the folder gives it: the file name without ".sav".
std::string listed_name(const DialogRow& row) {
    // The size check keeps the subtraction below from wrapping on a name shorter than the four
    // characters it removes.
    if (!row.file_name || row.file_name->size() < 4) return {};
    return row.file_name->substr(0, row.file_name->size() - 4);
}

// Makes one grid cell and places it in the table. Cells past the last row are blanked and add
// nothing to d.rows, so they cannot be selected; with 4 rows in a grid of 6, cells 4 and 5 are
// such fillers.
void fill_cell(SaveLoadDialog& d, ui::UiContext& ui, std::size_t index, std::size_t rows) {
    const std::optional<ui::NodeId> cell = ui::instantiate_element(ui, kSaveIconElement);
    if (!cell) return;
    ui::set_table_cell(ui, *d.tableSaveList, index, *cell);
    const auto find = [&](std::string_view name) { return ui::find_node_by_name(ui, *cell, name); };
    const auto name_label = find("labelSaveName");
    const auto date_label = find("labelSaveDate");
    const auto icon = find("imageSaveIcon");
    const auto border = find("borderSave");
    const auto select = find("selectSave");
    const auto corrupt = find("imageCorrupt");
    if (index >= rows) {
        set_hidden(ui, select, true);
        set_hidden(ui, corrupt, true);
        set_colour(ui, border, kEmptyCellBorder);
        set_colour(ui, icon, kEmptyCellIcon);
        set_label_value(ui, name_label, "");
        set_label_value(ui, date_label, "");
        return;
    }
    const DialogRow& row = d.listed[index];
    // Without this flag the icon would not be reported as the clicked node, which is what row
    // selection compares against.
    if (icon) ui.nodes[*icon].flags |= kReportsClicks;
    // The row for a new save has no file: its labels are emptied and it is not marked corrupt, but
    // it can still be clicked.
    if (!row.file_name) {
        set_hidden(ui, corrupt, true);
        set_label_value(ui, name_label, "");
        set_label_value(ui, date_label, "");
    } else {
        // The pixels are stored b, g, r, a; the image cache takes r, g, b, a.
        std::vector<std::uint8_t> rgba(row.preview.size());
        for (std::size_t i = 0; i + 3 < row.preview.size(); i += 4) {
            rgba[i] = row.preview[i + 2];
            rgba[i + 1] = row.preview[i + 1];
            rgba[i + 2] = row.preview[i];
            // The stored fourth byte is ignored and every pixel is made opaque, so a blank preview
            // of zeros shows as solid black.
            rgba[i + 3] = 255;
        }
        // The modified time is part of the key, so a save written again under the same file name
        // gets a new key and not the one of its old picture.
        const std::string key = fmt::format("save:{}:{}", *row.file_name, row.modified);
        const auto sprite = ui::add_ui_image_pixels(ui.resources, key, std::max(row.width, 0), std::max(row.height, 0),
                                                    std::move(rgba));
        if (icon && sprite)
            if (auto* image = ui::node_as<ui::ImageNode>(ui.nodes[*icon])) image->sprite = *sprite;
        std::string date;
        // Status 2 marks a loadable save. For other values the date gives way to the corrupt text
        // and the corrupt mark is left showing.
        if (row.status == 2) {
            set_hidden(ui, corrupt, true);
            date = format_save_date(row.modified);
        } else {
            set_colour(ui, icon, kCorruptIcon);
            date = ui::string_table_text(ui.resources, std::string(kGlobalNamesTable), "Corrupt");
        }
        set_label_value(ui, date_label, date);
        set_label_value(ui, name_label, row.summary_name);
    }
    // Added in cell order, which lets an index in d.rows stand for the same row in d.listed.
    d.rows.push_back(SaveDialogRow{border, select, icon});
}

void rebuild_list(SaveLoadDialog& d, ui::UiContext& ui) { fill_save_list(d, ui, list_dialog_rows(!d.load_mode)); }

// Parses the chosen save's bytes, or logs why it cannot be loaded and marks
// its row corrupt so the player sees it failed.
void take_pending_read(SaveLoadDialog& d, ui::UiContext& ui) {
    // Moved out and reset first, so the result is handled once, whichever way this function
    // returns.
    auto read = std::move(*d.pending_read);
    d.pending_read.reset();
    std::string error;
    if (!read) {
        error = std::move(read.error());
    } else if (auto save = sim::parse_save_file(*read); !save) {
        error = save.error().to_string();
    } else {
        d.parsed = std::make_shared<const sim::SaveFile>(std::move(*save));
        // The raw bytes are kept only on request; otherwise they are dropped once the save is
        // parsed.
        if (d.keep_bytes) d.kept_bytes = std::move(*read);
        return;
    }
    const auto log = dialog_log();
    HM_LOG(log, err, "load: {}", error);
    // Ends the loading phase at once, so the dialog is usable again without waiting for the timer.
    d.phase = kSavePhaseIdle;
    d.phase_time = 0;
    if (d.selected >= 0 && static_cast<std::size_t>(d.selected) < d.listed.size()) {
        const std::size_t i = static_cast<std::size_t>(d.selected);
        DialogRow& row = d.listed[i];
        row.status = 0;
        // d.listed and d.saves both record whether a row can be loaded, so both change here; the
        // grid is patched in place and not rebuilt.
        if (i < d.saves.size()) d.saves[i].loadable = false;
        if (i < d.rows.size()) {
            set_colour(ui, d.rows[i].icon, kCorruptIcon);
            // The cell's date label lies beside its icon in the same instance.
            if (d.tableSaveList)
                if (const auto* table = ui::control_as<ui::TableControl>(ui.nodes[*d.tableSaveList]))
                    for (const ui::TableCell& cell : table->cells)
                        if (cell.row * 3 + cell.column == i) {
                            if (const auto date = ui::find_node_by_name(ui, cell.node, "labelSaveDate"))
                                ui::set_node_text(ui, *date, ui::string_table_text(ui.resources,
                                                                                   std::string(kGlobalNamesTable), "Corrupt"));
                            set_hidden(ui, ui::find_node_by_name(ui, cell.node, "imageCorrupt"), false);
                        }
        }
    }
}

// Derived anew from the two load results, so the flag drops by itself once neither a read nor a
// parsed save is waiting.
void sync_operation(SaveLoadDialog& d) { d.operation_running = d.parsed != nullptr || d.pending_read.has_value(); }

}  // namespace

std::vector<SaveFileRow> list_save_files() {
    std::vector<SaveFileRow> out;
    for (SaveListEntry& e : list_saves())
        out.push_back(SaveFileRow{std::move(e.name), std::move(e.file_name), std::move(e.summary), ticks_of(e.modified)});
    return out;
}

// Save mode leaves out the "Auto" save and puts a row without a file first, for a new save. The
// files follow from newest to oldest, and the stable sort keeps files with equal times in their
// listed order.
std::vector<DialogRow> list_dialog_rows(std::vector<SaveFileRow> files, bool save_mode) {
    if (save_mode) std::erase_if(files, [](const SaveFileRow& f) { return f.name == "Auto"; });
    std::stable_sort(files.begin(), files.end(),
                     [](const SaveFileRow& a, const SaveFileRow& b) { return a.modified > b.modified; });
    std::vector<DialogRow> rows;
    rows.reserve(files.size() + 1);
    if (save_mode) {
        DialogRow fresh = blank_row();
        // Counts as loadable so that it is not taken for a corrupt save, although it has no file.
        fresh.status = 2;
        rows.push_back(std::move(fresh));
    }
    for (SaveFileRow& f : files) rows.push_back(row_of(std::move(f)));
    return rows;
}

std::vector<DialogRow> list_dialog_rows(bool save_mode) { return list_dialog_rows(list_save_files(), save_mode); }

// Gives local time on a 12-hour clock: hour 0 becomes 12 AM and hour 13 becomes 1 PM. Times from
// the cutoff up, and times localtime_r cannot convert, give an empty text.
std::string format_save_date(std::uint64_t modified) {
    if (modified >= kSaveDateCutoff) return {};
    // Whole seconds, moved from the tick epoch to the Unix epoch that time_t uses.
    const auto seconds = static_cast<std::int64_t>(modified / 10'000'000) - 11644473600;
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    // POSIX does not require localtime_r to read the time zone settings, so they are loaded first.
    tzset();
    if (localtime_r(&t, &local) == nullptr) return {};
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    return fmt::format("{}/{}/{} {}:{:02} {}", local.tm_mon + 1, local.tm_mday, std::int64_t{local.tm_year} + 1900,
                       hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
}

void set_label_value(ui::UiContext& ui, std::optional<ui::NodeId> node, std::string_view value) {
    if (!node || !ui.nodes.contains(*node)) return;
    if (const auto* text = ui::node_as<ui::TextNode>(ui.nodes[*node])) {
        std::string out;
        const std::string& current = text->text.text;
        // Replaces every "@0" in the text the node shows now. The inserted value is not scanned
        // again, and the pattern is not kept, so a filled node cannot be filled a second time;
        // each rebuilt grid starts from fresh cells.
        for (std::size_t i = 0; i < current.size();) {
            if (current.compare(i, 2, "@0") == 0) {
                out += value;
                i += 2;
            } else {
                out.push_back(current[i++]);
            }
        }
        ui::set_node_text(ui, *node, std::move(out));
        return;
    }
    ui::set_node_text(ui, *node, "");
}

// At least two rows of three, then rounded up to full rows: 7 rows give 9 / 3 * 3 = 9 cells, and
// 10 give 12.
std::size_t save_grid_cells(std::size_t rows) { return rows < 7 ? 6 : (rows + 2) / 3 * 3; }

// The sides are checked before they are multiplied, so a negative one is never cast to a huge
// unsigned size. Four bytes a pixel must match exactly: 64 by 64 needs 16384.
bool preview_fits(std::int32_t width, std::int32_t height, std::size_t bytes) {
    if (width <= 0 || height <= 0 || width > kPreviewSideLimit || height > kPreviewSideLimit) return false;
    return std::size_t(width) * std::size_t(height) * 4 == bytes;
}

// Replaces the whole list, so pointers from selected_dialog_row do not survive this call.
void fill_save_list(SaveLoadDialog& d, ui::UiContext& ui, std::vector<DialogRow> rows) {
    d.listed = std::move(rows);
    // Keeps the selection inside a list that has become shorter; an empty list gives -1, which
    // means no selection.
    d.selected = std::min<std::int32_t>(d.selected, static_cast<std::int32_t>(d.listed.size()) - 1);
    d.saves.clear();
    for (const DialogRow& row : d.listed) d.saves.push_back(SaveDialogEntry{row.file_name.has_value(), row.status == 2});
    d.rows.clear();
    if (!d.tableSaveList || !ui.nodes.contains(*d.tableSaveList)) return;
    const std::size_t cells = save_grid_cells(d.listed.size());
    if (auto* table = ui::control_as<ui::TableControl>(ui.nodes[*d.tableSaveList])) {
        std::vector<ui::NodeId> old;
        // The old cells' nodes are noted before the table forgets them, so they can be released
        // after it no longer refers to them.
        for (const ui::TableCell& cell : table->cells) old.push_back(cell.node);
        table->cells.clear();
        table->column_widths.assign(3, 0);
        table->row_heights.assign(cells / 3, 0);
        for (const ui::NodeId node : old) ui::release_tree(ui, node);
    }
    for (std::size_t i = 0; i < cells; ++i) fill_cell(d, ui, i, d.listed.size());
}

// Takes up at most one step on each call, in this order: a finished read, the running phase, a
// relist, the list itself, closing after a save, handing over a loaded save. A save parsed during
// the loading phase is therefore held until that phase has run out.
SaveDialogOutcome save_dialog_refresh(SaveLoadDialog& d, ui::UiContext& ui, DialogStack& dialogs, float dt) {
    if (d.pending_read) take_pending_read(d, ui);
    sync_operation(d);
    if (d.phase != kSavePhaseIdle) {
        d.spin_angle += 180.0f * dt;
        d.phase_time -= dt;
        // A save waits for its owner's report however long the write takes.
        if (d.phase_time <= 0 && !d.pending_read && !d.awaiting_save) {
            d.phase = kSavePhaseIdle;
            d.phase_time = 0;
        } else {
            set_save_load_mode(d, ui);
            return save_outcome::Nothing{};
        }
    }
    // The wait notice is set up in one call and the list is read in a later one, after the
    // notice's phase has ended.
    if (d.relist_requested) {
        d.relist_requested = false;
        d.list_pending = true;
        d.phase = kSavePhasePleaseWait;
        d.phase_time = kSaveListingSeconds;
        set_save_load_mode(d, ui);
        return save_outcome::Nothing{};
    }
    if (d.list_pending) {
        rebuild_list(d, ui);
        d.list_pending = false;
        set_save_load_mode(d, ui);
        return save_outcome::Nothing{};
    }
    // Reached only after the saving phase has ended, which needs the owner's report; a failed save
    // has cleared this flag by then.
    if (d.committed) {
        close_save_dialog(d, ui, dialogs);
        return save_outcome::Closed{};
    }
    if (d.parsed) {
        close_save_dialog(d, ui, dialogs);
        SharedSave save = std::move(d.parsed);
        d.parsed.reset();
        sync_operation(d);
        return save_outcome::Load{std::move(save)};
    }
    set_save_load_mode(d, ui);
    return save_outcome::Nothing{};
}

// A report that nobody is waiting for is ignored, so a second one for the same save changes
// nothing.
void save_dialog_save_result(SaveLoadDialog& d, ui::UiContext& ui, const std::optional<std::string>& error) {
    if (!d.awaiting_save) return;
    d.awaiting_save = false;
    if (!error) return;  // written: the dialog closes once its notice has shown
    const auto log = dialog_log();
    HM_LOG(log, err, "save: {}", *error);
    // The list stays as it was; the notice says what failed, then the list
    // comes back so the player can try another name or folder.
    d.committed = false;
    d.phase = kSavePhaseSaving;
    d.phase_time = kSaveFailureSeconds;
    if (d.textSaving && ui.nodes.contains(*d.textSaving)) {
        // The original notice is kept only the first time; after a second failure the node could
        // already hold an error text, which must not replace it.
        if (const auto* text = ui::node_as<ui::TextNode>(ui.nodes[*d.textSaving]))
            if (!d.saving_text) d.saving_text = text->text.text;
        ui::set_node_text(ui, *d.textSaving, fmt::format("Save failed: {}", *error));
    }
    set_save_load_mode(d, ui);
}

// Null means no selection or one outside the list. The pointer refers into d.listed and is valid
// only until that list is replaced.
const DialogRow* selected_dialog_row(const SaveLoadDialog& d) {
    if (d.selected < 0 || static_cast<std::size_t>(d.selected) >= d.listed.size()) return nullptr;
    return &d.listed[static_cast<std::size_t>(d.selected)];
}

// Tries Save0, Save1 and so on until a name is free. Listed names are compared in lower case, so
// "SAVE0.sav" also takes Save0, and the folder is asked as well because the list can leave files
// out, such as "Auto" in save mode.
std::string new_save_name(const SaveLoadDialog& d) {
    for (std::uint64_t n = 0;; ++n) {
        std::string name = fmt::format("Save{}", n);
        const std::string lower = core::ascii_lower(name);
        const bool listed = std::any_of(d.listed.begin(), d.listed.end(), [&](const DialogRow& row) {
            return row.file_name && core::ascii_lower(listed_name(row)) == lower;
        });
        if (!listed && !save_name_in_folder(name)) return name;
    }
}

// Writes nothing itself: it returns the name to write and holds the dialog in its saving phase
// until save_dialog_save_result is called. Existing saves also pass on their exact file name.
SaveDialogOutcome save_selected_slot(SaveLoadDialog& d, ui::UiContext& ui) {
    save_outcome::Save out;
    if (const DialogRow* row = selected_dialog_row(d); row && row->file_name) {
        out.name = listed_name(*row);
        out.file_name = row->file_name;
    } else {
        out.name = new_save_name(d);
    }
    // Puts back the notice that an earlier failure replaced, and empties the stored copy so that
    // the next failure can store it again.
    if (d.saving_text && d.textSaving && ui.nodes.contains(*d.textSaving))
        ui::set_node_text(ui, *d.textSaving, *std::exchange(d.saving_text, std::nullopt));
    d.committed = true;
    d.awaiting_save = true;
    d.phase = kSavePhaseSaving;
    d.phase_time = kSaveSavingSeconds;
    set_save_load_mode(d, ui);
    return out;
}

void delete_selected_save(SaveLoadDialog& d) {
    if (const DialogRow* row = selected_dialog_row(d); row && row->file_name) delete_listed_save(*row->file_name);
    d.relist_requested = true;
    d.phase = kSavePhaseDeleting;
    // No time is given to this phase, so the next refresh ends it and goes straight on to the
    // relist, which reads the folder again.
    d.phase_time = 0;
}

// An open question is closed before the dialog it belongs to, so it is not left on the stack
// without its owner.
void close_save_dialog(SaveLoadDialog& d, ui::UiContext& ui, DialogStack& dialogs) {
    if (d.pending_confirmation) {
        close_dialog_by_root(dialogs, ui, d.pending_confirmation->root);
        d.pending_confirmation.reset();
    }
    close_dialog_by_root(dialogs, ui, d.root);
}

}  // namespace hm::app
