// A kit town moved into a simulation, as a town's construction leaves it:
// the kit's terrain, generator and town, every placed entity scheduled under
// its template's bucket in index order and every living citizen in the
// citizens' bucket. The kit keeps what the town points at (name tables).
#pragma once

#include "hm/sim/base/state.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::testkit {

sim::SimState sim_from_kit(TownKit& kit);

}  // namespace hm::testkit
