// The save and load dialog ("Dialog/SaveLoad.rsc"): one dialog in two modes,
// saving the running game under a name or loading a saved one. This is its
// opening, the showing, hiding and enabling of its controls for the mode and
// the busy phases, and its confirmation pages; the save list, the phases'
// timing and the confirmed actions work on the same record elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kSaveLoadDialog = "Dialog/SaveLoad.rsc:resource";
inline constexpr float kSaveLoadFirstPhaseSeconds = 0.75f;

// Busy phases; 5 counts as idle for the controls.
inline constexpr std::uint8_t kSavePhaseIdle = 0;
inline constexpr std::uint8_t kSavePhasePleaseWait = 1;
inline constexpr std::uint8_t kSavePhaseLoading = 2;
inline constexpr std::uint8_t kSavePhaseSaving = 4;
inline constexpr std::uint8_t kSavePhaseDeleting = 5;

// A parsed saved game, shared by every screen built from it; a later save
// starts from a copy of its field tree.
using SharedSave = std::shared_ptr<const sim::SaveFile>;

// What the save/load dialog hands back to the screen that owns it. A save
// over a listed file names that file (its own letter case kept), so that the
// write replaces exactly the save the player confirmed.
namespace save_outcome {
struct Nothing {};
struct Closed {};
struct Save {
    std::string name;
    std::optional<std::string> file_name = std::nullopt;
};
struct Load {
    SharedSave save;
};
}  // namespace save_outcome
using SaveDialogOutcome =
    std::variant<save_outcome::Nothing, save_outcome::Closed, save_outcome::Save, save_outcome::Load>;

// One listed save as the dialog shows it. A corrupt save and the new-save
// row have an empty name, no mods and a blank 172 x 128 preview.
struct DialogRow {
    std::string summary_name;
    std::vector<std::uint8_t> preview;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<formats::SaveSummaryEntry> mods;
    // The listed file's own name, ".sav" in the letter case it has; none for
    // the new-save row.
    std::optional<std::string> file_name;
    std::uint64_t modified = 0;  // 100 ns ticks since 1601
    std::uint32_t status = 0;    // 2: a save this program can load
};

// One save offered: whether it has a file, and whether it can be loaded.
struct SaveDialogEntry {
    bool has_file = false;
    bool loadable = false;
};

// One shown row: the look it has while not selected and while selected.
struct SaveDialogRow {
    std::optional<ui::NodeId> normal;
    std::optional<ui::NodeId> selected;
    std::optional<ui::NodeId> icon = std::nullopt;  // the preview, the one place a click selects the row
};

// An open confirmation page: the two words its opener gave (which action,
// which save) and the page's root.
struct SaveConfirmation {
    std::array<std::uint64_t, 2> words{};
    ui::NodeId root = 0;
};

struct SaveLoadDialog {
    std::optional<ui::NodeId> labelLoad, labelSave, buttonSave, buttonLoad, buttonCancel, buttonDelete, mainPage,
        textLoading, textSaving, textPleaseWait, loadingImage, tableSaveList;
    std::optional<SaveConfirmation> pending_confirmation;
    std::vector<SaveDialogEntry> saves;
    std::vector<SaveDialogRow> rows;
    ui::NodeId root = 0;
    std::int32_t selected = 0;
    std::uint8_t phase = kSavePhasePleaseWait;
    float phase_time = kSaveLoadFirstPhaseSeconds;
    float spin_angle = 0;
    bool load_mode = true;
    bool committed = false;
    bool list_pending = true;
    bool relist_requested = false;
    bool confirm_load = false;
    bool host_save_choice = false;
    // The refresh's own operation in progress.
    bool operation_running = false;

    // The listed saves, in the order shown; `saves` and `rows` mirror them
    // for the view.
    std::vector<DialogRow> listed;
    // The chosen save's bytes or the read's error, parsed by the next refresh.
    std::optional<std::expected<std::vector<std::uint8_t>, std::string>> pending_read;
    // The parsed save waiting to be handed over.
    SharedSave parsed;
    // The main menu keeps the file's bytes beside the parsed save.
    bool keep_bytes = false;
    std::optional<std::vector<std::uint8_t>> kept_bytes;
    // A save handed to the owner whose result has not come back: the dialog
    // stays in its saving state until its owner reports the write.
    bool awaiting_save = false;
    // The text of "textSaving" while it shows a failed save's error.
    std::optional<std::string> saving_text;
};

// Busy: a phase, a list to (re)build, a confirmed action or an operation.
bool save_load_busy(const SaveLoadDialog& dialog);

// Opens the dialog modally and finds its controls; none when it cannot be
// opened.
std::optional<SaveLoadDialog> save_load_dialog(ui::UiContext& ui, DialogStack& stack, bool load_mode,
                                               bool confirm_load);

// Brings the controls in line with the record.
void set_save_load_mode(const SaveLoadDialog& dialog, ui::UiContext& ui);

// Opens "Dialog/SaveLoad.rsc:{page}" modally, fills "@0", "@1", ... of its
// text nodes that hold "@0" with `texts` in one pass (an inserted save name
// is never scanned again), and records the page as pending.
void open_save_confirm_page(SaveLoadDialog& dialog, ui::UiContext& ui, DialogStack& stack, std::string_view page,
                            std::array<std::uint64_t, 2> words, std::span<const std::string> texts);

}  // namespace hm::app
