// The wildlife rules in the town frame: the visit of a wildlife entity and
// the flush of the animals removed during the frame.
#pragma once

#include "hm/game/model/ids.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

void frame_update_wildlife_entity(SimState& sim, game::EntityId entity, game::Micros elapsed);
bool frame_flush_removed_animals(SimState& sim);

}  // namespace hm::sim
