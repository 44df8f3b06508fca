// The mod list of the application, read through the mod packages library.
#include "hm/app/game/mods.hpp"

#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/scan.hpp"
#include "hm/mods/packages/settings.hpp"

namespace hm::app {

std::vector<ModFile> scan_mod_packages(const std::filesystem::path& folder) {
    return mods::scan_mod_packages(folder);
}

ModList load_enabled_mods(const std::vector<ModFile>& files, const Settings& settings) {
    return mods::load_enabled_mods(files, mods::MapSettingsLookup(settings.entries));
}

std::vector<std::string> enabled_mod_names(const ModList& list) { return mods::enabled_mod_names(list.mods); }

std::vector<const ModPackage*> enabled_mods_last_first(const ModList& list) {
    std::vector<const ModPackage*> out;
    for (const ModPackage& m : mods::enabled_mods_last_first(list.mods)) out.push_back(&m);
    return out;
}

}  // namespace hm::app
