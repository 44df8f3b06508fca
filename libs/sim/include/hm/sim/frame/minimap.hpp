// The small map of the town that the game screen shows: painted from the
// placed entities alone.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/sim/base/state.hpp"

namespace hm::sim {

// W × W pixels for a map of W × W cells, four bytes each (red, green, blue,
// alpha), the top row showing the map's last row. Every living entity whose
// template's map part has its minimap flag fills its cells on the map with
// the template's colour, later entities over earlier ones; the rest stays
// 0. Empty without a town.
std::vector<std::uint8_t> minimap_render(const SimState& sim);

}  // namespace hm::sim
