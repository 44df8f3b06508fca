// The save/load dialog's list and view: the saves of the save folder as a
// grid of previews with names and dates (newest first), the busy phases with
// their timers, the parsing of a chosen save, and the saving and deleting of
// the selected save. Every action names the listed file itself, so it
// touches exactly the save the player chose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kSaveDialogLog = "hollenmark::ui::save_dialog";
inline constexpr std::string_view kSaveIconElement = "Dialog\\SaveLoad.rsc:icon";
inline constexpr std::string_view kGlobalNamesTable = "Dialog/StringTable.rsc:globalNames";

// Modification times count 100 ns ticks since 1601-01-01 UTC.
inline constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;
// 9999-12-30 22:00:01 UTC: from here on a date is shown as empty.
inline constexpr std::uint64_t kSaveDateCutoff = 2650466808010000000ull;

// The blank preview of a corrupt save and of the new-save row, and the
// largest preview side the dialog shows.
inline constexpr auto kBlankPreviewWidth = static_cast<std::int32_t>(sim::kPreviewWidth);
inline constexpr auto kBlankPreviewHeight = static_cast<std::int32_t>(sim::kPreviewHeight);
inline constexpr std::int32_t kPreviewSideLimit = 1024;

inline constexpr float kSaveListingSeconds = 0.75f;
inline constexpr float kSaveSavingSeconds = 1.5f;
// How long a failed save's message stays before the list comes back.
inline constexpr float kSaveFailureSeconds = 4.0f;

// The colours of the grid (ARGB).
inline constexpr std::uint32_t kEmptyCellBorder = 0x80FFFFFFu;
inline constexpr std::uint32_t kEmptyCellIcon = 0x20FFFFFFu;
inline constexpr std::uint32_t kCorruptIcon = 0xFF808080u;
// The node flag that makes an image report clicks.
inline constexpr std::uint32_t kReportsClicks = 0x10000u;

// One save of the folder: its name, the file's own name, its summary (none
// when the file cannot be read or its summary not parsed) and its
// modification time in ticks, never before 1970.
struct SaveFileRow {
    std::string name;
    std::string file_name;
    std::optional<formats::SaveSummary> summary;
    std::uint64_t modified = kUnixEpochTicks;
};

// The saves of the save folder in folder order; empty without a folder or
// when it cannot be listed.
std::vector<SaveFileRow> list_save_files();

// The rows the dialog shows for these files: in save mode without the save
// named exactly "Auto" and after the new-save row; newest first, equal times
// in the given order.
std::vector<DialogRow> list_dialog_rows(std::vector<SaveFileRow> files, bool save_mode);
std::vector<DialogRow> list_dialog_rows(bool save_mode);

// The file's time in local time, "M/D/YYYY H:MM AM"; empty from the cut-off on.
std::string format_save_date(std::uint64_t modified);

// A text node's text with every "@0" replaced by the value; any other
// control gets the empty text.
void set_label_value(ui::UiContext& ui, std::optional<ui::NodeId> node, std::string_view value);

// The number of grid cells for n rows: 6 below 7 rows, else n rounded up to
// a multiple of 3.
std::size_t save_grid_cells(std::size_t rows);

// Whether the preview can be shown as stored: sides in 1..1024 and four
// bytes a pixel exactly. Any other preview is shown blank.
bool preview_fits(std::int32_t width, std::int32_t height, std::size_t bytes);

// Replaces the listed rows and fills the grid with them.
void fill_save_list(SaveLoadDialog& dialog, ui::UiContext& ui, std::vector<DialogRow> rows);

// One update of the dialog: the pending read, the busy timers, the relisting
// and the closing (Closed after a save, Load with a parsed save).
SaveDialogOutcome save_dialog_refresh(SaveLoadDialog& dialog, ui::UiContext& ui, DialogStack& dialogs, float dt);

// The owner's report of the save the dialog asked for: none when it was
// written, else the error. A failed save shows the error in "textSaving" and
// returns the dialog to its list, unchanged; a written one lets it close.
void save_dialog_save_result(SaveLoadDialog& dialog, ui::UiContext& ui, const std::optional<std::string>& error);

// The selected row when it is a listed save.
const DialogRow* selected_dialog_row(const SaveLoadDialog& dialog);

// "Save{n}" with the smallest n that neither a listed row nor, at this
// moment, a save of the folder answers to (names compared without letter
// case): a save made since the list was read is never replaced.
std::string new_save_name(const SaveLoadDialog& dialog);

// Saving over the selected save's own file, or under a new name; the dialog
// enters its saving state until its owner reports the result.
SaveDialogOutcome save_selected_slot(SaveLoadDialog& dialog, ui::UiContext& ui);

// Deletes the selected save's own file and relists after a pause.
void delete_selected_save(SaveLoadDialog& dialog);

// Closes a pending confirmation's message, if any, and the dialog.
void close_save_dialog(SaveLoadDialog& dialog, ui::UiContext& ui, DialogStack& dialogs);

}  // namespace hm::app
