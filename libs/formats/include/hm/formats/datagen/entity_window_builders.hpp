// The entity window of the demo and of the tests, written with the project's
// own writers: one dialog ("Dialog/EntityWindow.rsc") with a title, a pin, a
// close button, a row of status icons, a tabs slot, and a "pages" control
// whose first page holds a control slot and an upgrade slot; the small
// resources its slots name; and the window descriptions ("{}:ui") of a
// citizen, a house and a work place, with the work place's toolbar
// description for its title.
#pragma once

#include <array>
#include <cstdint>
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
// The citizen window's home, work place, follow and centre buttons, and the
// house window's name edit (of kNameEditLength characters).
inline constexpr std::string_view kCitizenButtonsElement = "Dialog\\EntityWindow.rsc:citizenControls";
inline constexpr std::string_view kNameEditElement = "Dialog\\EntityWindow.rsc:editName";
inline constexpr std::int32_t kNameEditLength = 24;
// The status icons of the dialog's "icons" row.
inline constexpr std::size_t kEntityWindowIcons = 3;

// The pages' elements: a citizen's page, a home's residents table (four
// rows) and waiting nomads, a work place's counts and buttons, the gauges of
// a store, a school and a cemetery, and the removal page with its two bars.
inline constexpr std::string_view kCitizenPageElement = "Dialog\\EntityWindow.rsc:citizenPage";
inline constexpr std::string_view kResidencePageElement = "Dialog\\EntityWindow.rsc:residencePage";
inline constexpr std::string_view kNomadPageElement = "Dialog\\EntityWindow.rsc:nomadPage";
inline constexpr std::string_view kWorkPlacePageElement = "Dialog\\EntityWindow.rsc:workPlacePage";
inline constexpr std::string_view kStorageGaugeElement = "Dialog\\EntityWindow.rsc:storageGauge";
inline constexpr std::string_view kAttendanceGaugeElement = "Dialog\\EntityWindow.rsc:attendanceGauge";
inline constexpr std::string_view kCemeteryGaugeElement = "Dialog\\EntityWindow.rsc:cemeteryGauge";
inline constexpr std::string_view kRemovalPageElement = "Dialog\\EntityWindow.rsc:removalPage";
inline constexpr std::size_t kResidenceRows = 4;
inline constexpr std::size_t kRatingIcons = 5;
// The pages' pictures: "PortraitMale", "PortraitFemale", "HeartEmpty",
// "HeartWhole", "HeartHalf", "StarEmpty", "StarWhole", "StarHalf", and
// one icon per profession name of `kProfessionIconNames`. Here a sheet
// without a texture; the demo paints it.
inline constexpr std::string_view kEntityPicturesKey = "Dialog\\EntityPictures.rsc:resource";
inline constexpr std::array<std::string_view, 8> kEntityPictureNames = {
    "PortraitMale", "PortraitFemale", "HeartEmpty", "HeartWhole", "HeartHalf", "StarEmpty", "StarWhole", "StarHalf"};
inline constexpr std::array<std::string_view, 5> kProfessionIconNames = {"laborer", "builder", "carpenter",
                                                                         "woodcutter", "forager"};
// The sizes the pages draw them at.
inline constexpr std::int32_t kPortraitSize = 32;
inline constexpr std::int32_t kResidentPortraitSize = 16;
inline constexpr std::int32_t kRatingSize = 12;
inline constexpr std::int32_t kProfessionIconSize = 16;
inline constexpr std::string_view kClothingTableKey = "Dialog\\StringTable.rsc:clothing";
inline constexpr std::string_view kToolTypeTableKey = "Dialog\\StringTable.rsc:toolType";

// The CRC-32 of a component's name in UTF-16LE: the kind a control page's
// resource names.
std::uint32_t component_kind(std::string_view name);

// The dialog, its elements and string table, and the slots' resources.
std::vector<std::pair<std::string, Resource>> entity_window_resources();
// The pages' elements, their string tables ("entityPages", "clothing",
// "toolType", "citizenActions") and pictures; part of the above.
std::vector<std::pair<std::string, Resource>> entity_page_resources();

// The templates whose windows the descriptions make: "{path}:ui" for each,
// and "{work_place}:toolbar" (the house's toolbar description is the
// standard toolbar's); each further building a plain window and a toolbar
// description for its title. Paths as the templates are written
// ("Template\\House.rsc").
// The pages a further building's window carries besides the status icons
// and the tab.
enum class EntityPage : std::uint8_t {
    WorkPlace,
    StorageGauge,
    AttendanceGauge,
    CemeteryGauge,
    Nomads,
    Removal,
    Production,
    Workshop,
    Storage,
    Construction
};
struct PagedWindow {
    std::string path;
    // The key of its title in the window's string table; empty for a
    // building whose toolbar description is written elsewhere (the build
    // menu's), which then titles the window.
    std::string title;
    std::vector<EntityPage> pages{};
};
// The citizen's window carries the citizen page; the house's the residents
// and removal pages and its upgrade; the work place's its work place and
// removal pages and a switch.
struct EntityWindowTemplates {
    std::string citizen;
    std::string house;
    std::string work_place;
    std::string upgrade_target;  // the house's upgrade (a template with a toolbar description)
    // Further buildings: path, the key of its title in the window's string
    // table ("townHall", "shed", "storehouse", "foragersHut", "school" and
    // "cemetery" are there) and its pages; none for a plain window.
    std::vector<PagedWindow> plain{};
};
std::vector<std::pair<std::string, Resource>> entity_window_descriptions(const EntityWindowTemplates& templates);

UiPackageBuilder& add_entity_windows(UiPackageBuilder& b, const EntityWindowTemplates& templates);
void put_entity_windows(ResourceSet& set, const EntityWindowTemplates& templates);

}  // namespace hm::datagen
