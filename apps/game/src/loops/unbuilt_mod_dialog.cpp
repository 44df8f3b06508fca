// The stand-ins of the mod browser and the browse panes' picks.
#include "hm/app/loops/unbuilt_mod_dialog.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "hm/core/unbuilt.hpp"

namespace hm::app {

// Stores what is picked in the sort and page boxes of the browse panes. mod_browse_pick finds the
// pane whose box holds the node and changes its record; the two unbuilt functions leave the pane
// alone and only report their call through note_unbuilt.
void mod_install_poll_unbuilt(ModBrowserPane&) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "mod_install_poll");
}

void refresh_installed_mods_unbuilt(ModBrowserPane&) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "refresh_installed_mods");
}

bool mod_browse_pick(std::span<ModBrowserPane> panes, bool busy, const ui::UiContext& ui, ui::NodeId node,
                     std::uint64_t item) {
    if (busy) return false;
    for (ModBrowserPane& pane : panes) {
        if (pane.sort_combo && ui::is_descendant_of(ui, *pane.sort_combo, node)) {
            // Limited to 2 before narrowing: item 256 becomes 2, where a bare cast would make it
            // 0.
            pane.sort = static_cast<std::uint8_t>(std::min<std::uint64_t>(item, 2));
            // A new order starts again from the first page.
            pane.page = 0;
            refresh_installed_mods_unbuilt(pane);
            return true;
        }
        // Picking the page already shown is no change and does not count as handled.
        if (pane.page_combo && ui::is_descendant_of(ui, *pane.page_combo, node) && pane.page != item) {
            pane.page = static_cast<std::uint32_t>(std::min<std::uint64_t>(item, UINT32_MAX));
            refresh_installed_mods_unbuilt(pane);
            return true;
        }
    }
    return false;
}

}  // namespace hm::app
