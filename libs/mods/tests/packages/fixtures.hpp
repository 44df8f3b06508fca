// Shared helpers of the mod list tests: settings given as a map, and mods
// built from the test kit's .pkm writer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/settings.hpp"
#include "hm/testkit/mod_package_writer.hpp"

namespace hm::mods::test {

struct Settings {
    std::map<std::string, std::string> entries;
    MapSettingsLookup lookup{entries};
};

// A file per (name, entries) pair, each package otherwise plain.
inline std::vector<ModFile> files_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& mods) {
    std::vector<ModFile> files;
    for (const auto& [name, entries] : mods) {
        testkit::ModPkm pkm;
        pkm.title = "Title of " + name;
        pkm.entries = entries;
        files.push_back(testkit::mod_file(name, pkm));
    }
    return files;
}

inline std::vector<std::string> names_of(const ModList& list) {
    std::vector<std::string> names;
    for (const ModPackage& m : list.mods) names.push_back(m.name);
    return names;
}

}  // namespace hm::mods::test
