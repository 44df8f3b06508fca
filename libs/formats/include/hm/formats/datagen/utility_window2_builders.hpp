// More utility windows for the demo and the tests, written with the
// project's own writers: the event log (six notify check boxes, a table of
// five event rows and its scroll buttons), the professions window (a table
// the window fills with a row per profession), the minimap window (the map
// and overlay pictures under the camera's outline) and the help window (a
// topic combo, Back and Forward, and a scrolled document), each window a
// resource with its "{}:ui" description and "{}:toolbar" title; their
// dialogs, elements and texts; three help topics that link to each other;
// and the toolbar entries that open the last three.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

// The event log, as the toolbar's "utilityEvents" entry names it (the
// toolbar's writer also writes its "{}:toolbar" title).
inline constexpr std::string_view kEventLogWindowKey = "Game\\UI\\EventLog.rsc:resource";
inline constexpr std::string_view kEventLogDialogKey = "Dialog/EventLog.rsc:resource";
inline constexpr std::string_view kUtility2StringsKey = "Dialog\\StringTable.rsc:utility2";
inline constexpr std::size_t kEventLogRows = 5;
inline constexpr std::string_view kProfessionsWindowKey = "Game\\UI\\Professions.rsc:resource";
inline constexpr std::string_view kMinimapWindowKey = "Game\\UI\\Minimap.rsc:resource";
inline constexpr std::string_view kHelpWindowKey = "Game\\UI\\Help.rsc:resource";
// The help topics' list and their string tables, in list order: each with
// its "Title", "Text" and "Topic".
inline constexpr std::string_view kHelpTopicsKey = "Game\\Help\\HelpTopics.rsc:resource";
inline constexpr std::array<std::string_view, 3> kHelpTopicKeys = {
    "Game\\Help\\Topics.rsc:start", "Game\\Help\\Topics.rsc:building", "Game\\Help\\Topics.rsc:people"};
// The minimap's pictures keep this room whatever the map's size.
inline constexpr std::int32_t kMinimapSide = 128;

std::vector<std::pair<std::string, Resource>> utility_window2_resources();

// The toolbar entries "utilityProfessions", "utilityMinimap" and
// "utilityHelp" at the top level from `order` on, their windows' titles and
// their tooltips.
void add_utility2_toolbar_entries(std::vector<ToolbarEntryResource>& entries,
                                  std::vector<ToolbarTargetResource>& targets,
                                  std::vector<std::pair<std::string, std::string>>& texts, std::int32_t order);

void put_utility_windows2(ResourceSet& set);

}  // namespace hm::datagen
