// What a game screen keeps for the refresh between updates: the particle
// view, and the map's ambience as far as the refresh moves and feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hm/app/audio/ambience.hpp"
#include "hm/app/view/particles.hpp"
#include "hm/core/random.hpp"

namespace hm::app {


}  // namespace hm::app
