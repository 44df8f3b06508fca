// The step's statistics: the stock snapshot of the town's storages, the
// history samples and the warnings that follow from the stock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/sim/base/passes.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// Copies the item lists of the town's storage list and takes the stock
// snapshot from them into the state's stock table.
void snapshot_stock_statistics(SimState& sim);

// Appends one history sample (population, the stock table's counts, the
// town's use and production counters) and starts the counters afresh.
void sample_town_history(SimState& sim, std::span<const HistorySample> samples, float health_scale,
                         float happiness_scale);

// Runs the stock warnings' timers down and lists the warning kinds due.
std::vector<std::uint32_t> stock_warnings_due(SimState& sim, std::int64_t dt_us);

// Puts the three into the driver's table.
void add_statistics_passes(SimPasses& passes);

}  // namespace hm::sim
