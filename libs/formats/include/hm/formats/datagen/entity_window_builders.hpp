// The entity window of the demo and of the tests, written with the project's
// own writers: one dialog ("Dialog/EntityWindow.rsc") with a title, a pin, a
// close button, a row of status icons, a tabs slot, and a "pages" control
// whose first page holds a control slot and an upgrade slot; the small
// resources its slots name; and the window descriptions ("{}:ui") of a
// citizen, a house and a work place, with the work place's toolbar
// description for its title.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kEntityWindowDialogKey = "Dialog/EntityWindow.rsc:resource";
inline constexpr std::string_view kEntityWindowStringsKey = "Dialog\\StringTable.rsc:entityWindow";
// The slots' resources: the status icons' show flag (set), the work place's
// switch (setting 0 of its production) and the house's upgrade target.
inline constexpr std::string_view kIconsAlwaysKey = "Dialog\\EntityWindow.rsc:iconsAlways";
inline constexpr std::string_view kProductionControlKey = "Dialog\\EntityWindow.rsc:productionControl";
inline constexpr std::string_view kHouseUpgradeKey = "Dialog\\EntityWindow.rsc:houseUpgrade";
// The elements the slots put into the dialog.
inline constexpr std::string_view kTabInfoElement = "Dialog\\EntityWindow.rsc:tabInfo";
inline constexpr std::string_view kTabInfoLabelElement = "Dialog\\EntityWindow.rsc:tabInfoLabel";
inline constexpr std::string_view kControlElement = "Dialog\\EntityWindow.rsc:checkControl";
inline constexpr std::string_view kUpgradeElement = "Dialog\\EntityWindow.rsc:buttonUpgrade";
// The status icons of the dialog's "icons" row.
inline constexpr std::size_t kEntityWindowIcons = 3;

// The CRC-32 of a component's name in UTF-16LE: the kind a control page's
// resource names.
std::uint32_t component_kind(std::string_view name);

// The dialog, its elements and string table, and the slots' resources.
std::vector<std::pair<std::string, Resource>> entity_window_resources();

// The templates whose windows the descriptions make: "{path}:ui" for each,
// and "{work_place}:toolbar" (the house's toolbar description is the
// standard toolbar's); each further building a plain window and a toolbar
// description for its title. Paths as the templates are written
// ("Template\\House.rsc").
struct EntityWindowTemplates {
    std::string citizen;
    std::string house;
    std::string work_place;
    std::string upgrade_target;  // the house's upgrade (a template with a toolbar description)
    // Further buildings with a plain window (status icons and the tab):
    // path and the key of its title in the window's string table
    // ("townHall" and "shed" are there).
    std::vector<std::pair<std::string, std::string>> plain{};
};
std::vector<std::pair<std::string, Resource>> entity_window_descriptions(const EntityWindowTemplates& templates);

UiPackageBuilder& add_entity_windows(UiPackageBuilder& b, const EntityWindowTemplates& templates);
void put_entity_windows(ResourceSet& set, const EntityWindowTemplates& templates);

}  // namespace hm::datagen
