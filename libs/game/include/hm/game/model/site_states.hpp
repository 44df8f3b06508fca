// The state ids of the buildings' state machines. The machine kinds share
// them: state 2 is "in service" and state 3 "taken out of service" in every
// kind that has them.
#pragma once

#include <cstdint>

namespace hm::game {

enum class SiteState : std::uint8_t {
    // The ground is cleared (the first state of every site).
    Clearing = 0,
    // Set up for use; in the construction kind, gathering the materials.
    Preparing = 1,
    InService = 2,
    // Taken out of service: what follows a demolition request.
    OutOfService = 3,
    Emptying = 4,
    Demolishing = 5,
    Collapsing = 6,
    Collapsed = 7,
    Building = 8,
    // Crop fields and orchards.
    LayingOut = 9,
    Growing = 10,
    Harvesting = 11,
    Planting = 12,
    // Producers work in 13 (13 plus the produce selector) and idle in 14.
    Working = 13,
    Idle = 14,
    // Immigration.
    ImmigrationCounting = 15,
    ImmigrationWave = 16,
    NewcomersArrived = 17,
    // Trade: the merchant is on the way, then visiting.
    MerchantComing = 18,
    MerchantVisiting = 19,
    OrchardClearing = 20,
    // Cleared once more, after a crop field's harvest.
    Recleared = 21,
};

// The id as the machine keeps it (`machine.state`, `machine.pending`).
constexpr std::int8_t state_id(SiteState state) { return static_cast<std::int8_t>(state); }

}  // namespace hm::game
