// The growing town of the step benchmarks, for the benchmarks of other
// passes over the same towns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hm/sim/base/state.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::bench_sim {

// Tiles of 32 × 32 cells per side of the map of `citizens` citizens.
std::int32_t tiles_per_side(std::size_t citizens);
// A town of `citizens` citizens on (32·k)² cells, about 300 a tile.
testkit::TownKit growing_town(std::size_t citizens);
// The kit town moved into a simulation as the town model leaves a new town.
sim::SimState step_state(testkit::TownKit kit);

}  // namespace hm::bench_sim
