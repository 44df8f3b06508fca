// The town's statistics of its stock and its yearly history.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"

namespace hm::game {

// Plain value records with no logic of their own; the rules that hold them do the updating.
// Equality is defaulted throughout, so two states match only if their cooldowns and timers match
// too.
struct CapacityRecord {
    std::int32_t used = 0;
    // Starts at 0, so a fill ratio must check for zero before dividing.
    std::int32_t capacity = 0;
    Micros cooldown = 0;
    friend bool operator==(const CapacityRecord&, const CapacityRecord&) = default;
};

// Production limits of a new town by category.
inline constexpr std::array<std::uint32_t, kMaterialCategories> kDefaultStockLimits{
    200, 200, 200, 200, 50, 5000, 100, 50, 500, 200, 200,
    1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};

// The arrays run in parallel: one index means the same material category in each.
struct StockTable {
    std::array<CapacityRecord, 2> capacity_records{};
    std::array<Micros, kMaterialCategories> cooldown{};
    std::array<std::int32_t, kMaterialCategories> count{};
    std::array<std::int32_t, kMaterialCategories> previous{};
    // Unsigned while `count` is signed: a negative count compared directly would convert to a huge
    // value.
    std::array<std::uint32_t, kMaterialCategories> limit = kDefaultStockLimits;
    friend bool operator==(const StockTable&, const StockTable&) = default;
};

inline constexpr std::size_t kHistorySeries = 71;

struct TownHistory {
    // Starts as 71 empty series, so indices 0 to 70 exist at once but hold no sample yet.
    std::vector<std::vector<std::int32_t>> series = std::vector<std::vector<std::int32_t>>(kHistorySeries);
    Micros timer = 0;
    friend bool operator==(const TownHistory&, const TownHistory&) = default;
};

// The town's counters that rules add to.
struct TownStatistics {
    std::array<std::int32_t, kMaterialCategories> by_category{};
    std::int32_t trade_value = 0;
    friend bool operator==(const TownStatistics&, const TownStatistics&) = default;
};

}  // namespace hm::game
