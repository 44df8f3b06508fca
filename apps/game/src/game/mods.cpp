// The mod list until the mod packages library is connected.
#include "hm/app/game/mods.hpp"

#include <atomic>

#include "hm/core/unbuilt.hpp"

namespace hm::app {

std::vector<ModFile> scan_mod_packages(const std::filesystem::path&) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "scan_mod_packages: the mod packages are not scanned");
    return {};
}

ModList load_enabled_mods(std::vector<ModFile> files, const Settings&) {
    static std::atomic<bool> seen{false};
    if (!files.empty()) core::note_unbuilt(seen, "load_enabled_mods: the mod packages are not read");
    return {};
}

std::vector<std::string> enabled_mod_names(const ModList& list) {
    std::vector<std::string> out;
    for (const ModPackage& m : list.mods)
        if (m.enabled) out.push_back(m.name);
    return out;
}

std::vector<const ModPackage*> enabled_mods_last_first(const ModList& list) {
    std::vector<const ModPackage*> out;
    for (auto it = list.mods.rbegin(); it != list.mods.rend(); ++it)
        if (it->enabled) out.push_back(&*it);
    return out;
}

}  // namespace hm::app
