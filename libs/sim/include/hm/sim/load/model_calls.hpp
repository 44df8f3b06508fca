// The town model's own services behind the loader's calls, for the game and
// the simulation set up from a save.
#pragma once

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

// The town model's interning, its construction of a town (with the citizen
// template's household numbers, their defaults when it has none) and its
// site templates. The resource index and the mods are borrowed: they must
// outlive every load that uses the calls.
TownModelCalls production_town_model_calls(const formats::ResourceIndex& resources, const SimResources& mods = {});

}  // namespace hm::sim
