// The citizens' animation sets: the town model gives them to a new and a
// loaded town (hm/sim/model/citizen_animations.hpp); the names stay here for
// the run's callers.
#pragma once

#include "hm/sim/model/citizen_animations.hpp"

namespace hm::app {

using sim::animation_clip_of;
using sim::animation_set_of;
using sim::install_citizen_animations;

}  // namespace hm::app
