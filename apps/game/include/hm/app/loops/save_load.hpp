// The save and load dialog ("Dialog/SaveLoad.rsc"): one dialog in two modes,
// saving the running game under a name or loading a saved one. This is its
// opening, the showing, hiding and enabling of its controls for the mode and
// the busy phases, and its confirmation pages; the save list, the phases'
// timing and the confirmed actions work on the same record elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kSaveLoadDialog = "Dialog/SaveLoad.rsc:resource";
inline constexpr float kSaveLoadFirstPhaseSeconds = 0.75f;

// Busy phases; 5 counts as idle for the controls.
inline constexpr std::uint8_t kSavePhaseIdle = 0;
inline constexpr std::uint8_t kSavePhasePleaseWait = 1;
inline constexpr std::uint8_t kSavePhaseLoading = 2;
inline constexpr std::uint8_t kSavePhaseSaving = 4;

// One save offered: whether it has a file, and whether it can be loaded.
struct SaveDialogEntry {
    bool has_file = false;
    bool loadable = false;
};

// One shown row: the look it has while not selected and while selected.
struct SaveDialogRow {
    std::optional<ui::NodeId> normal;
    std::optional<ui::NodeId> selected;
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
