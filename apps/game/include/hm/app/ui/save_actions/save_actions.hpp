// What a click does in the save/load dialog: selecting a save by its
// preview, the four buttons, the confirmations and the three actions that
// follow them (saving over the chosen file or under a new name, loading
// through the mods check, deleting the chosen file).
#pragma once

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// The confirmation kinds, as the first word of a pending confirmation.
inline constexpr std::uint64_t kConfirmSave = 0;
inline constexpr std::uint64_t kConfirmLoad = 1;
inline constexpr std::uint64_t kConfirmDelete = 2;

// The UI event sound of a new selection (the button-down sound).
inline constexpr std::uint64_t kSelectSound = 4;

// One click routed to the dialog; the owner applies the outcome at once.
SaveDialogOutcome handle_save_confirm(SaveLoadDialog& dialog, ui::UiContext& ui, DialogStack& dialogs,
                                      const mods::ModList& mods, ui::NodeId clicked);

// Goes on with loading the selected save from this mod entry: a mismatch
// asks (a load confirmation), else the file is read for the next refresh.
void load_selected_row(SaveLoadDialog& dialog, ui::UiContext& ui, DialogStack& dialogs, const mods::ModList& mods,
                       std::size_t resume);

}  // namespace hm::app
