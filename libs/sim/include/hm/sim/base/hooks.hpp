// The rule hooks' seat in the simulation: an interface that the mods layer
// fills from above and the driver calls once per step, and the view of the
// town that the driver hands it. (The rules' own `game::RuleHooks` table is
// another thing.)
#pragma once

#include <array>
#include <cstdint>

#include "hm/core/random.hpp"
#include "hm/game/model/events.hpp"

namespace hm::sim {

inline constexpr std::size_t kHookStockCounts = 21;

// What a hook set may read and change after one step: the calendar, the 21
// stock counts, the town's generator (hooks draw on it) and its event log
// (their messages go there). Called the rule-hook context where the driver's
// step names it.
struct HookTownView {
    std::int64_t time_in_year = 0;  // microseconds within the year
    std::int64_t year_length = 0;
    std::int32_t year = 0;
    // The town's stock counts per category.
    std::array<std::int32_t, kHookStockCounts> stock{};
    core::Mt19937& rng;
    game::EventLog& log;
    std::uint64_t month = 0;     // 0..11
    std::uint64_t citizens = 0;  // present citizens
};

class RuleHookSet {
public:
    virtual ~RuleHookSet() = default;
    // Runs every hook's after-iteration export, in the set's order.
    virtual void run_after_iteration(HookTownView& view) = 0;
};

}  // namespace hm::sim
