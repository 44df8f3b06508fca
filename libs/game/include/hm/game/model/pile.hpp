// Heaps of one raw material lying on the ground, each an entity of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/game/model/ids.hpp"

namespace hm::game {

struct Pile {
    std::optional<EntityId> owner{};
    std::optional<CitizenIndex> claimer{};  // `pickup.claimer`
    std::int32_t priority_mode = 0;
    std::int32_t requested_priority = 0;
    std::uint64_t material = 0;
    Micros age = 0;                       // `raw.age`
    std::int32_t count = 0;               // `raw.count`
    JobId pickup_job = kNoJob;
    std::uint32_t storage_class = 1;
    std::uint32_t state = 0;              // `pickup.state`, 0 when free
    // What its claimant takes on this trip when the pile is more than empty
    // hands hold; 0: the whole pile. Not saved: a trip loaded half-way
    // takes the whole pile.
    std::int32_t trip_count = 0;
    friend bool operator==(const Pile&, const Pile&) = default;
};

}  // namespace hm::game
