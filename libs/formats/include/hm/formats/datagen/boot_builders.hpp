// The interface resources that the boot of the game shows before the main
// menu, written with the project's own writers: the splash dialog, the loading
// dialog with its detail line, the string tables they read, the small font and
// sheets they draw with, and the three lists of the global game data. The demo
// data set and the tests' boot packages are made with these.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kSplashDialogKey = "Dialog/CorvelForge.rsc:resource";
inline constexpr std::string_view kLoadingDialogKey = "Dialog/Loading.rsc:resource";
inline constexpr std::string_view kLoadingDetailsKey = "Dialog/StringTable.rsc:loadingDetails";
inline constexpr std::string_view kBootStringsKey = "Dialog/StringTable.rsc:boot";
inline constexpr std::string_view kClimateListKey = "Game/Climate/ClimateList.rsc:resource";
inline constexpr std::string_view kStartConditionListKey = "Game/StartCondition/StartConditions.rsc:resource";
inline constexpr std::string_view kTerrainListKey = "Game/Terrain/TerrainList.rsc:resource";

// The cursors by number, each written as "Cursor/{name}.rsc:cursor".
inline constexpr std::string_view kBootCursorNames[] = {"Arrow", "Hand", "Hourglass", "Move", "Query", "Place"};

// The texts of the loading dialog's detail line, in the order of the group:
// the first is never drawn (it stands while nothing has been drawn yet).
std::vector<std::pair<std::string, std::string>> boot_loading_details();

// Every interface resource of the boot, by resource key, in writing order:
// the font and its glyph sheet, the interface sheet, the boot string table,
// the loading details, the six cursors with their images, the splash and the
// loading dialog (whose text node "descText" shows the detail line).
std::vector<std::pair<std::string, Resource>> boot_interface_resources();
void put_boot_interface(ResourceSet& set);
UiPackageBuilder& add_boot_interface(UiPackageBuilder& b);

// The three list resources of the global game data, each naming the given
// description keys in order.
struct GlobalLists {
    std::vector<std::string> climates;
    std::vector<std::string> start_conditions;
    std::vector<std::string> terrains;
};
std::vector<std::pair<std::string, Resource>> global_list_resources(const GlobalLists& lists);

// What the demo data set boots with: the boot interface and the lists of the
// demo's climates ("Cold", "Fair"), start conditions ("Easy", "Medium",
// "Hard") and terrain ("Valleys"), which the rest of the demo data writes;
// the defaults stand second in their lists, where the new-game dialog
// selects them.
void put_demo_boot_data(ResourceSet& set);

}  // namespace hm::datagen
