// The town frame's calls and steps whose rules are not written yet.
#pragma once

#include "hm/game/nature/nature.hpp"
#include "hm/game/passes/calls.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// The calls of the frame whose rules are not written yet (none at present).
void add_unbuilt_frame_calls(game::PassCalls& calls);

}  // namespace hm::sim
