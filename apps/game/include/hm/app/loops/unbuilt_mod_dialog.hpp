// The mod manager as the main menu and the game screen see it until the mod
// dialogs land: the record of an open one (its browse panes and busy
// markers), its answers, and its handlers, each of which does nothing and
// says so once. The screens' routing into it stays in place for the real
// dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// One mod-browser pane of the mod manager: its view (sort) and page lists.
struct ModBrowserPane {
    std::optional<ui::NodeId> sort_combo;
    std::optional<ui::NodeId> page_combo;
    std::uint8_t sort = 0;  // 0, 1 or 2
    std::uint32_t page = 0;
};
struct UnbuiltModDialog {
    ui::NodeId root = 0;
    bool installing = false;  // the two busy markers: the reload question, the details window
    bool reading = false;
    std::vector<ModBrowserPane> panes;
};
// Closed: the dialog is done; Apply (ClosedReload): done, and the new mod
// choice asks for a reload.
enum class ModDialogAnswer : std::uint8_t { Nothing, Closed, ClosedReload };

ModDialogAnswer mod_dialog_event_unbuilt(UnbuiltModDialog& state, ui::NodeId node);
void reload_mod_settings_unbuilt(UnbuiltModDialog& state);
void mod_install_poll_unbuilt(ModBrowserPane& pane);
void refresh_installed_mods_unbuilt(ModBrowserPane& pane);

// A pick in the browse panes, nothing while the dialog is busy: the first
// pane whose view list holds the node takes view 0, 1 or 2 (for item 0, 1,
// any later) and page 0; else the first whose page list holds it takes the
// item as its page when that differs. The taking pane refreshes its list.
// True when a pane took the pick.
bool mod_browse_pick(UnbuiltModDialog& state, const ui::UiContext& ui, ui::NodeId node, std::uint64_t item);

}  // namespace hm::app
