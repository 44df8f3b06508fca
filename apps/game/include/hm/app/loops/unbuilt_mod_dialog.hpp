// The mod browser's panes inside the mod list dialog until the browser
// lands: their views and pages, their picks, and their handlers, each of
// which does nothing and says so once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// One mod-browser pane of the mod manager: its view (sort) and page lists.
struct ModBrowserPane {
    std::optional<ui::NodeId> sort_combo;
    std::optional<ui::NodeId> page_combo;
    std::uint8_t sort = 0;  // 0, 1 or 2
    std::uint32_t page = 0;
};
void mod_install_poll_unbuilt(ModBrowserPane& pane);
void refresh_installed_mods_unbuilt(ModBrowserPane& pane);

// A pick in the browse panes, nothing while the dialog is busy (its reload
// question or a mod's details open): the first
// pane whose view list holds the node takes view 0, 1 or 2 (for item 0, 1,
// any later) and page 0; else the first whose page list holds it takes the
// item as its page when that differs. The taking pane refreshes its list.
// True when a pane took the pick.
bool mod_browse_pick(std::span<ModBrowserPane> panes, bool busy, const ui::UiContext& ui, ui::NodeId node,
                     std::uint64_t item);

}  // namespace hm::app
