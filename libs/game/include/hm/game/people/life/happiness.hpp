// Happiness periods: life events push happiness, then it moves toward a
// target set by the citizen's circumstances.
#pragma once

#include <cstdint>

#include "hm/game/people/life/context.hpp"

namespace hm::game {

void happiness_periods(LifeContext& ctx, CitizenIndex c);

float happiness_step(const RuleTables& rules, std::uint32_t flags, float happiness, std::int32_t work_counter,
                     std::int32_t food_count, bool has_home, std::int32_t home_quality, bool has_church);

// The quality of a housed citizen's home (draws once for its cell).
std::int32_t home_quality(LifeContext& ctx, EntityId home);

}  // namespace hm::game
