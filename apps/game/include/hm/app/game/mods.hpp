// The application's view of the mod packages: the files found in the data
// folder and the list of installed mods in load order, as the mod packages
// library keeps them, read with the application's settings.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hm/app/settings/settings.hpp"
#include "hm/mods/packages/mod_package.hpp"

namespace hm::app {

using mods::ModFile;
using mods::ModList;
using mods::ModPackage;

// The usable .pkm files of the data folder, in name order.
std::vector<ModFile> scan_mod_packages(const std::filesystem::path& folder);

// Every mod with its enabled flag and load index from the settings.
ModList load_enabled_mods(const std::vector<ModFile>& files, const Settings& settings);

// The enabled mods' names in list order, and the enabled mods from the last
// to the first (the mounting order).
std::vector<std::string> enabled_mod_names(const ModList& list);
std::vector<const ModPackage*> enabled_mods_last_first(const ModList& list);

}  // namespace hm::app
