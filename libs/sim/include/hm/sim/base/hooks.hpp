// The rule hooks' seat in the simulation: an interface that the mods layer
// fills from above and the driver calls once per step.
#pragma once

#include <cstdint>
#include <span>

#include "hm/core/random.hpp"
#include "hm/game/model/events.hpp"

namespace hm::sim {

// What a hook may read and change during one call.
struct RuleHookContext {
    float time_in_year = 0;  // seconds
    std::int64_t year_length = 0;
    std::int32_t year = 0;
    std::span<const float> stock;  // the first stock array, 21 values
    core::Mt19937& rng;
    game::EventLog& log;
    std::uint64_t month = 0;
    std::uint64_t citizens = 0;  // present citizens
};

class RuleHookSet {
public:
    virtual ~RuleHookSet() = default;
    // Runs every hook's after-iteration export, in the set's order.
    virtual void after_iteration(RuleHookContext& context) = 0;
};

}  // namespace hm::sim
