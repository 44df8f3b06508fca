// The scheduled agent pass: the agents that the town's scheduler made due in
// this step get their walking neighbour flag; due citizens also get a life
// step with the time since their last visit, characters for their newborns,
// their prey when a hunt waits, and a think step.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "hm/game/model/context.hpp"
#include "hm/game/passes/calls.hpp"

namespace hm::game {

// An agent made due by the scheduler and the time since its last visit.
struct ScheduledAgent {
    std::uint64_t id = 0;
    Micros elapsed = 0;
};

// Ids below this name animals; from it to kLastCitizenAgent, citizens.
inline constexpr std::uint64_t kCitizenAgentBase = 0x40000000;
inline constexpr std::uint64_t kLastCitizenAgent = 0x5FFFFFFF;

// Ground kinds a hunter may stand on; the search radius for prey.
inline constexpr std::int32_t kHuntKindMask = 0xE1F;
inline constexpr float kHuntRadius = 8.0f;

// The first started `HuntAnimal` of the top level, or none.
action::HuntAnimal* hunt_action_of(ActionStack& stack);

void update_agents_movement(TownContext& ctx, const PassCalls& calls, std::span<const ScheduledAgent> due);

// A newborn's character and AI record, appended to their lists; the
// newborn's carried goods and carrying limit come from the town's defaults.
void add_newborn_character(TownContext& ctx, const PassCalls& calls, CitizenIndex parent, CitizenIndex child);

}  // namespace hm::game
