// The trading post's window of the demo and of the tests, written with the
// project's own writers: the trade page (tabs: the trade with its sell and
// buy tables, totals, warnings and buttons; the goods the post keeps; the
// orders and standing purchases), its string tables, and the window
// description that puts it into the entity window.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kTradePageElement = "Dialog\\Trade.rsc:tradePage";
inline constexpr std::string_view kTradeStringsKey = "Dialog\\StringTable.rsc:trade";
// The rows of the standing purchase table and the cells of the order table
// (two columns).
inline constexpr std::size_t kTradePurchaseRows = 4;
inline constexpr std::size_t kTradeOrderCells = 6;
// The window settings size of the trading post's and the town hall's
// windows: room for their tab and combo choices.
inline constexpr std::int32_t kKeptWindowSettingsSize = 64;

// The page's elements and string tables.
std::vector<std::pair<std::string, Resource>> trade_resources();

// The window description of a trading post's template: the status icons and
// the trade page, with the settings size above.
Resource trade_window_description();

void put_trade_window(ResourceSet& set, std::string_view path);

}  // namespace hm::datagen
