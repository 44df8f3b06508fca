// The mod dialog's browse tab: the tab strip over the installed mods and the
// browse group, the browse panel with its search, sort, pages and result
// table, a result row, and the dialog's progress area, written with the
// project's own writers for the demo data and the tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

// Adds the parts to the mod dialog's resources; gives the keys of the tab
// strip (the installed mods' table as its first page) and of the progress
// area, which the dialog's column shows.
struct ModBrowserParts {
    std::string tabs;
    std::string progress;
};
ModBrowserParts add_mod_browser_parts(std::vector<std::pair<std::string, Resource>>& out, const std::string& mods_table);

// The texts of the parts, for the dialog's string table.
std::vector<std::pair<std::string, std::string>> mod_browser_strings();

}  // namespace hm::datagen
