// Turns the notices that the rules queued during the steps into entries of the
// town's notification log, composing their texts through the caller's source.
#pragma once

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/text.hpp"

namespace hm::sim {

// Both take the whole queue; without a town they leave it as it is. A notice
// whose citizen or entity no longer exists is dropped.
void post_citizen_notices(SimState& sim, TextLookup& text, bool alert);
void post_building_notices(SimState& sim, const formats::ResourceIndex& resources, TextLookup& text, bool alert);

}  // namespace hm::sim
