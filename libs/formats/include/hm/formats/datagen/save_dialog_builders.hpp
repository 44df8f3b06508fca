// The save/load dialog's grid cell ("Dialog/SaveLoad.rsc:icon") with its six
// controls, the global string table ("Corrupt", "Autosave"), and the
// tutorial and scenario list dialogs with their row element, written with
// the project's own writers for the demo data and the tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kSaveIconKey = "Dialog/SaveLoad.rsc:icon";
inline constexpr std::string_view kGlobalNamesKey = "Dialog/StringTable.rsc:globalNames";
inline constexpr std::string_view kTutorialDialogKey = "Dialog/Tutorial.rsc:resource";
inline constexpr std::string_view kScenarioDialogKey = "Dialog/Scenario.rsc:resource";

// The cell, the string table and the two list dialogs by key.
std::vector<std::pair<std::string, Resource>> save_dialog_resources();

// The same, into a demo data set.
void put_demo_save_dialogs(ResourceSet& set);

}  // namespace hm::datagen
