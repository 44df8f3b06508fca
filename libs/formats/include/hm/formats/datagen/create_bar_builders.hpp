// The create bar of the demo and of the tests, written with the project's
// own writers: "Dialog/CreateBar.rsc" with the building's icon and title,
// four cost labels ("labelBuild0" ... "labelBuild3"), the note that many can
// be placed at once, the size and the status line, and its string table.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kCreateBarDialogKey = "Dialog/CreateBar.rsc:resource";
inline constexpr std::string_view kCreateBarStringsKey = "Dialog\\StringTable.rsc:createBar";
inline constexpr std::size_t kCreateBarCostLabels = 4;

std::vector<std::pair<std::string, Resource>> create_bar_resources();
void put_create_bar(ResourceSet& set);

}  // namespace hm::datagen
