// The entries of the town's notification log as a saved town keeps them.
#pragma once

#include <vector>

#include "hm/game/model/events.hpp"
#include "hm/sim/load/ref_lists.hpp"

namespace hm::sim {

// One event per element of `event_log.entries`, appended in order: kind,
// severity, colour (all 32 bits), cell (default -1), category, icon (default
// -1) and the saved sentence when `text` is a string. Everything else is
// empty or 0.
void read_event_log_entries(SavedItems items, std::vector<game::TownEvent>& out);

}  // namespace hm::sim
