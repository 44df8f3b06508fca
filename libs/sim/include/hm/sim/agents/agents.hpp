// The driver's agent passes over the simulation's town: the shared
// animations, the sound triggers, the animals pass and the view update with
// the commute cycle. Each has the
// shape of its slot in `SimPasses`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hm/sim/base/passes.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// `shared_animations_update`: the town's shared clips advance by the step;
// the step's length is kept for the rest of the town step.
void agents_shared_animations_update(SimState& sim, std::int64_t dt_us);
// `update_character_sounds`: templates added since the last step are taken
// into the sound triggers.
void agents_update_character_sounds(SimState& sim);
// `update_animals`: the animals pass with the step kept by the shared
// animations pass (the temperature is not read); its sounds join the step's.
void agents_update_animals(SimState& sim, float temperature);
// `update_views`: path map, view targets, adult flags and the commute cycle.
void agents_update_views(SimState& sim, std::span<const std::optional<std::size_t>> characters, std::int64_t dt_us);

// Puts the four passes above and the frame's registry sync into their slots.
void add_agent_passes(SimPasses& passes);

}  // namespace hm::sim
