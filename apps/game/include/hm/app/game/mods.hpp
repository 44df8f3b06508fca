// The application's view of the mod packages: the files found in the data
// folder, the list of installed mods in load order and what the context
// mounts of it. The mod packages library fills this list; until it is
// connected the list stays empty (scan_mod_packages and load_enabled_mods
// are named stand-ins that say so once), so every run mounts the base
// packages alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/settings/settings.hpp"

namespace hm::app {

// A scanned .pkm file: its stem and its whole contents.
struct ModFile {
    std::string name;
    std::vector<std::uint8_t> contents;
};

struct ModPackage {
    std::string name;   // the file stem
    std::string title;  // the first text of its table of contents
    std::shared_ptr<const std::vector<std::uint8_t>> contents;
    bool enabled = false;
    std::int32_t load_index = 0;
};

struct ModList {
    std::vector<ModPackage> mods;  // by load index
    bool changed = false;          // the selection changed since the packages were mounted
};

// The .pkm files of the data folder, in name order.
std::vector<ModFile> scan_mod_packages(const std::filesystem::path& folder);

// Every mod with its enabled flag and load index from the settings.
ModList load_enabled_mods(std::vector<ModFile> files, const Settings& settings);

// The enabled mods' names in list order, and the enabled mods from the last
// to the first (the mounting order).
std::vector<std::string> enabled_mod_names(const ModList& list);
std::vector<const ModPackage*> enabled_mods_last_first(const ModList& list);

}  // namespace hm::app
