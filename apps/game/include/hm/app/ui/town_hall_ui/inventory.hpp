// The town hall's stock table (each stock category in store, used and
// produced this year and over the past years) and inventory table (the goods
// held in storage, trading posts or homes, sorted by name or amount).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/app/ui/town_hall_ui/pages.hpp"

namespace hm::app {

// One line of the inventory table while it is built.
struct InventoryItem {
    std::string name;
    std::optional<std::string> icon_image;
    std::string icon_sprite;
    std::int32_t amount = 0;
    std::optional<ui::UiSprite> icon;  // found once per window
};

enum class InventoryOrder : std::uint8_t { ByName, ByAmount };

// The lines in the table's order (the program's quicksort, which is not
// stable): by name ascending, or larger amount first and equal amounts by
// name. Names compare as C strings of signed bytes.
void town_hall_sort_rows(std::span<InventoryItem> items, InventoryOrder order);

// The history steps that the stock table sums: this year's from `this_year`
// to `now`, the past years' from `past` to `past_end` (all clamped to the
// history as it is summed).
struct StockPeriods {
    std::int64_t this_year = 0;
    std::int64_t now = 0;
    std::int64_t past = 0;
    std::int64_t past_end = 0;
};
// For the calendar's year, the time within the year and N past years; the
// indices are computed in 64 bits, so that a year near the i32 limit gives
// them without overflow.
StockPeriods stock_periods(std::int32_t year, float seconds_in_year, std::int32_t past_years);
// The wrapping 32-bit sum of samples from .. min(to, length - 1); 0 for a
// missing series or an empty range.
std::int32_t history_sum(const game::TownHistory& history, std::size_t series, std::int64_t from, std::int64_t to);
// The number of past years that the production list chooses.
std::int32_t past_years_of(const TownHallPage& page, const ui::UiContext& ui);

void refresh_stock_table(const TownHallPage& page, ui::UiContext& ui, const sim::SimState& sim,
                         const TownHallData& data);

// What each raw material holds in the chosen kind of place (0 storage, 1
// trading posts, 2 and more homes), by material index.
std::vector<std::int32_t> inventory_amounts(const game::Town& town, std::uint64_t place_kind);

void refresh_inventory_table(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                             const game::Town& town);

}  // namespace hm::app
