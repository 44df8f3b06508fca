// The preference order in which some rules walk the citizens: those without a
// guardian first, then by sex, keeping the previous order among equals.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/citizen.hpp"

namespace hm::game {

// (guardian present ? 1 : 0) << 12 | sex << 8.
std::uint32_t citizen_order_key(const CitizenBase& base);

// Stable, ascending by the key. An index outside the records stops.
void sort_citizens_by_guardian_and_sex(std::vector<CitizenIndex>& citizens, const std::vector<CitizenBase>& bases);

}  // namespace hm::game
