// The town's shared-animation registry as a saved town keeps it
// (`animations.entries`), one entry per registry slot.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hm/game/model/character_store.hpp"
#include "hm/sim/load/ref_lists.hpp"

namespace hm::sim {

// The animation groups that shared clips can belong to, by the group's
// resource key.
using AnimationGroupMap = std::map<std::string, game::AnimationSet>;

// One entry per element, in element order, so that each keeps its slot. An
// element whose clip is negative or missing, whose group names no group of
// the map, whose `instances` is no list, or whose clip lies outside its group
// gives a free entry. Each instance's first clip state gives a copy's clock
// (elapsed 0 and speed 1.0 without one).
std::vector<game::SharedAnimationEntry> read_shared_animation_entries(SavedItems items, const LoadedSave& save,
                                                                      const AnimationGroupMap& groups);

}  // namespace hm::sim
