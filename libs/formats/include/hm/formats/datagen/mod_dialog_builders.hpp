// The mod list dialog with its row element, the mod details dialog and the
// two reload questions ("Dialog/Mod.rsc", "Dialog/ModDetails.rsc",
// "Dialog/Reload.rsc") with their texts, written with the project's own
// writers for the demo data and the tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kModDialogKey = "Dialog/Mod.rsc:resource";
inline constexpr std::string_view kModLineKey = "Dialog/Mod.rsc:modLine";
inline constexpr std::string_view kModDetailsKey = "Dialog/ModDetails.rsc:resource";
inline constexpr std::string_view kReloadGameKey = "Dialog/Reload.rsc:game";
inline constexpr std::string_view kReloadMenuKey = "Dialog/Reload.rsc:menu";

// The dialogs, their elements and their string table by key.
std::vector<std::pair<std::string, Resource>> mod_dialog_resources();

// The same, into a demo data set.
void put_demo_mod_dialogs(ResourceSet& set);

}  // namespace hm::datagen
