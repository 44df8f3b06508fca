// The stand-ins of the mod manager and the browse panes' picks.
#include "hm/app/loops/unbuilt_mod_dialog.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "hm/core/unbuilt.hpp"

namespace hm::app {

ModDialogAnswer mod_dialog_event_unbuilt(UnbuiltModDialog&, ui::NodeId) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "mod_dialog_event");
    return ModDialogAnswer::Nothing;
}

void reload_mod_settings_unbuilt(UnbuiltModDialog&) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "reload_mod_settings");
}

void mod_install_poll_unbuilt(ModBrowserPane&) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "mod_install_poll");
}

void refresh_installed_mods_unbuilt(ModBrowserPane&) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "refresh_installed_mods");
}

bool mod_browse_pick(UnbuiltModDialog& state, const ui::UiContext& ui, ui::NodeId node, std::uint64_t item) {
    if (state.installing || state.reading) return false;
    for (ModBrowserPane& pane : state.panes) {
        if (pane.sort_combo && ui::is_descendant_of(ui, *pane.sort_combo, node)) {
            pane.sort = static_cast<std::uint8_t>(std::min<std::uint64_t>(item, 2));
            pane.page = 0;
            refresh_installed_mods_unbuilt(pane);
            return true;
        }
        if (pane.page_combo && ui::is_descendant_of(ui, *pane.page_combo, node) && pane.page != item) {
            pane.page = static_cast<std::uint32_t>(std::min<std::uint64_t>(item, UINT32_MAX));
            refresh_installed_mods_unbuilt(pane);
            return true;
        }
    }
    return false;
}

}  // namespace hm::app
