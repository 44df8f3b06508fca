// The interface of a running game that the toolbar, the pause menu and the
// event notifications show, written with the project's own writers: their
// dialogs and elements, the string tables these read, a standard set of
// toolbar entries with the toolbar descriptions of their targets, and the
// root list through which the resource registry finds the entries. The demo
// data set and the tests' packages are made with these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"

namespace hm::datagen {

inline constexpr std::string_view kToolbarDialogKey = "Dialog/Toolbar.rsc:resource";
inline constexpr std::string_view kPauseDialogKey = "Dialog/Pause.rsc:resource";
inline constexpr std::string_view kEventNotifyDialogKey = "Dialog/EventNotify.rsc:resource";
inline constexpr std::string_view kEventPopupDialogKey = "Dialog/EventPopup.rsc:resource";
// The root list of the resource registry's walk.
inline constexpr std::string_view kGameResourcesKey = "Game\\GameResources.rsc:resource";

inline constexpr std::string_view kToolbarStringsKey = "Dialog\\StringTable.rsc:toolbar";
inline constexpr std::string_view kPauseStringsKey = "Dialog\\StringTable.rsc:pause";
inline constexpr std::string_view kNotifyStringsKey = "Dialog\\StringTable.rsc:notify";

// The element keys a toolbar panel instantiates, by what the entry does.
inline constexpr std::string_view kToolbarMenuElement = "Dialog\\Toolbar.rsc:checkToolbar";
inline constexpr std::string_view kToolbarBuildElement = "Dialog\\Toolbar.rsc:checkToolbar2";
inline constexpr std::string_view kToolbarButtonElement = "Dialog\\Toolbar.rsc:buttonToolbar";
inline constexpr std::string_view kToolbarSpeedElement = "Dialog\\Toolbar.rsc:textSpeed";

// The tooltips of the toolbar's buttons: a text for every button; for a
// build button the building's icon, name, text and costs (the game's build
// tooltip fills them, found by its controller), with kBuildTooltipCosts cost
// labels.
inline constexpr std::string_view kToolbarTooltipKey = "Dialog/ToolbarTooltip.rsc:resource";
inline constexpr std::string_view kBuildTooltipKey = "Dialog/BuildTooltip.rsc:resource";
inline constexpr std::uint32_t kBuildTooltipController = 0xC3FEF549;
inline constexpr std::size_t kBuildTooltipCosts = 3;

// Sizes of the notification ribbon: the padding before the first slot and
// the width and height of each of its four slots. The ribbon rests beneath
// the toolbar's right end (40 high, the ribbon 2 above the screen's bottom),
// so it is lower than the toolbar and none of it shows above.
inline constexpr std::int32_t kNotifyPadding = 4;
inline constexpr std::int32_t kNotifySlotWidth = 40;
inline constexpr std::int32_t kNotifySlotHeight = 36;
inline constexpr std::size_t kNotifySlots = 4;

// "Dialog/Toolbar.rsc": a root anchored at the screen's bottom-right corner
// holding the table "toolbarContent" (16 columns, one row), and the four
// elements of the entry kinds.
std::vector<std::pair<std::string, Resource>> toolbar_dialog_resources();

// "Dialog/Pause.rsc": a centred column of the ten buttons "buttonResume",
// "buttonMenu", "buttonQuit", "buttonOptions", "buttonAchievement",
// "buttonGoal", "buttonMap", "buttonLoad", "buttonSave" and "buttonMod",
// each with a label.
std::vector<std::pair<std::string, Resource>> pause_dialog_resources();
// The pause menu's buttons, in the order of the column.
std::vector<std::string> pause_button_names();

// "Dialog/EventNotify.rsc": a root anchored at the bottom-right corner
// whose hidden group "ribbonNotify" holds "notifyContent", a row of four
// slots, each a group with the image "notifyImage" and the hidden button
// "notifyButton"; and "Dialog/EventPopup.rsc": "imageIcon", "textEvent"
// (the text "@0") and "buttonOk".
std::vector<std::pair<std::string, Resource>> event_notify_resources();

// A toolbar entry under its resource key.
struct ToolbarEntryResource {
    std::string key;  // "Game\Toolbar\Toolbar.rsc:buildMenu"
    formats::Toolbar record;
};
// A toolbar description under the key of the target it describes
// ("{target}:toolbar").
struct ToolbarTargetResource {
    std::string key;
    formats::ToolbarDescription description;
};

// The key of a toolbar entry: "Game\Toolbar\Toolbar.rsc:{object}".
std::string toolbar_entry_key(std::string_view object);

// The standard entries: at the top level the menu "buildMenu" (a flyout of
// "buildHouse", "buildStorehouse" and "buildWorkshop", the last with a
// limit of 1), the utility entry "utilityEvents", "options", "townInfo"
// (counting storehouses), the camera presets "cameraNorth" and
// "cameraSouth", and the speed row "slower", "pause", "speed" (the speed
// text), "play", "faster". Every entry but the speed text and the camera
// presets takes the next free key of its level; the presets are bound to
// Camera0 and Camera1.
std::vector<ToolbarEntryResource> standard_toolbar_entries();
// The toolbar descriptions of the standard entries' targets.
std::vector<ToolbarTargetResource> standard_toolbar_targets();

// An entry of the "buildMenu" flyout at a place in it, for the template at
// `template_path`, with the toolbar description of that target: its
// picture, the toolbar string table's text as title and tooltip, and a limit
// (-1: none).
struct BuildMenuEntry {
    ToolbarEntryResource entry;
    ToolbarTargetResource target;
};
BuildMenuEntry build_menu_entry(std::string_view object, std::string_view template_path, std::int32_t order,
                                std::string_view text_key, std::string_view icon, std::int32_t limit);

// The toolbar's string table: the standard texts, then `extra`.
Resource toolbar_strings(const std::vector<std::pair<std::string, std::string>>& extra = {});

// The entries, the targets' descriptions and the root list that names every
// entry (where the registry's walk starts), as resources.
std::vector<std::pair<std::string, Resource>> toolbar_entry_resources(
    const std::vector<ToolbarEntryResource>& entries, const std::vector<ToolbarTargetResource>& targets);

// The three dialogs with their string tables (no entries).
UiPackageBuilder& add_game_interface(UiPackageBuilder& b);

// What the demo data set plays with: the three dialogs, their string tables
// and the standard entries.
void put_demo_game_interface(ResourceSet& set);

}  // namespace hm::datagen
