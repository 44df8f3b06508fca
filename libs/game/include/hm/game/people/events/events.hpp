// The town's notification log and the per-step statistics of stored goods,
// with the warnings (shortages, nearly full storage) derived from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/game/model/events.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/stock.hpp"

namespace hm::game {

// Packed colour of a severity (alpha in the top byte).
std::uint32_t event_color(std::int32_t severity);
// Icon of an event kind; -1 for none.
std::int32_t event_icon(std::uint32_t kind);
// Category of an event kind (12 or 13 for kinds 26 to 29); -1 otherwise.
std::int32_t event_category(std::uint32_t kind);

// Appends an event; with `alert`, kinds 11, 12, 30 and 31 raise the log's
// alert flag. Nothing here lowers it.
void push_town_event(EventLog& log, std::uint32_t kind, std::int32_t severity, std::int32_t cell, std::uint64_t month,
                     std::int32_t year, std::array<std::string, 3> texts, bool alert);

// Materials whose flags carry any of these bits count as special goods.
inline constexpr std::uint32_t kSpecialGoodsFlags =
    bits_of(MaterialFlag::Fuel, MaterialFlag::Category0, MaterialFlag::Category1, MaterialFlag::Category2);
// The warnings cannot repeat for the same category or storage class sooner.
inline constexpr Micros kStockWarningInterval = 120'000'000;

// The statistics snapshot: the previous stock by category, the stock now,
// and the stored goods and capacity of general and special goods (record 0
// general, 1 special). The warning timers are left as they are.
void snapshot_town_statistics(StockTable& snapshot, const std::vector<Inventory>& inventories,
                              const std::vector<RawMaterial>& materials);

// Runs the warning timers down by `elapsed` and lists the warning kinds due:
// shortages of categories 0 to 5 (kinds 17 to 22), then general (23) and
// special (24) storage nearly full.
std::vector<std::uint32_t> end_step_events(StockTable& snapshot, Micros elapsed);

}  // namespace hm::game
