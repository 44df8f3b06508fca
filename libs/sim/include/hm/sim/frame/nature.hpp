// The nature rules in the simulation's step: the natural animations and the
// scheduler's clock in the town step, the growth levels the models show
// after a run of steps.
#pragma once

#include "hm/sim/base/state.hpp"

namespace hm::sim {

// The driver's growth pass: advances the component scheduler's clock by the
// step, plays the placed entities' animations (their sounds join the step's
// animation sound requests) and removes the entities whose end is over.
// True when an animation ran or an entity went.
bool update_natural_growth(SimState& sim, float dt);

// The driver's smoothing after a run of steps: moves the shown growth of
// every growing entity toward its growth; true when a model's scale changed
// (false without a town or a map). Display only: no digest covers it.
bool smooth_ambient_levels(SimState& sim);

}  // namespace hm::sim
