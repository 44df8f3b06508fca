// The utility windows of the demo and of the tests, written with the
// project's own writers: the status bar (a window whose one slot holds a
// panel with every control the status bar fills) and a limits window with
// two limit editors, each window a resource with its "{}:ui" and its
// "{}:toolbar" title; their dialogs, elements and limit resources; the
// seasons' string table; and the toolbar entries that open them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

// The windows as toolbar targets name them.
inline constexpr std::string_view kStatusBarWindow = "Game\\UI\\StatusBar.rsc:resource";
inline constexpr std::string_view kLimitsWindow = "Game\\UI\\Limits.rsc:resource";
inline constexpr std::string_view kStatusBarDialogKey = "Dialog/StatusBar.rsc:resource";
inline constexpr std::string_view kLimitsDialogKey = "Dialog/Limits.rsc:resource";
inline constexpr std::string_view kUtilityStringsKey = "Dialog\\StringTable.rsc:utility";
// "Month0" .. "Month11", in month order.
inline constexpr std::string_view kSeasonsStringsKey = "Dialog\\StringTable.rsc:seasons";
// The material categories of the limits window's two editors.
inline constexpr std::uint32_t kFirstLimitCategory = 0;   // wood
inline constexpr std::uint32_t kSecondLimitCategory = 5;  // food

// Which stock rows the status bar has: all 21 categories, or the eleven
// named ones (a game without goods of the custom categories).
enum class StatusStock : std::uint8_t { All, Named };

// The dialogs, their elements, the string tables, the window descriptions
// and titles and the limit resources.
std::vector<std::pair<std::string, Resource>> utility_window_resources(StatusStock stock = StatusStock::All);

// The toolbar entries "utilityStatus" and "utilityLimits" at the top level
// from `order` on, their targets' toolbar descriptions (under the windows'
// "{}:toolbar", which also titles the windows) and their tooltips.
void add_utility_toolbar_entries(std::vector<ToolbarEntryResource>& entries,
                                 std::vector<ToolbarTargetResource>& targets,
                                 std::vector<std::pair<std::string, std::string>>& texts, std::int32_t order);

void put_utility_windows(ResourceSet& set, StatusStock stock = StatusStock::All);

}  // namespace hm::datagen
