// The town hall's window of the demo and of the tests, written with the
// project's own writers: the town hall page (an element of tabs: the town's
// people, its professions, its stock, its goods and crops, its history),
// the string tables it reads, and the window description that puts it into
// the entity window beside the waiting nomads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kTownHallPageElement = "Dialog\\TownHall.rsc:townHallPage";
inline constexpr std::string_view kTownHallStringsKey = "Dialog\\StringTable.rsc:townHall";
inline constexpr std::string_view kMonthsTableKey = "Dialog\\StringTable.rsc:months";
// The stock table's rows: the first stock categories, in category order.
inline constexpr std::size_t kTownHallStockRows = 6;
// The crop slots of "agriTable".
inline constexpr std::size_t kTownHallCropSlots = 4;

// The page's elements and its string tables ("graphYears", "inventoryType",
// "graphTypes", "graphKeys", the months and the page's own texts). The
// rating rows and the entity window they go into come from the entity
// windows' resources.
std::vector<std::pair<std::string, Resource>> town_hall_resources();

// The window description of the template at `path` ("Template\\TownHall.rsc"):
// the status icons, the nomads' page and the town hall page.
Resource town_hall_window_description();

void put_town_hall_window(ResourceSet& set, std::string_view path);

}  // namespace hm::datagen
