// Saving a town: the running town written into a copy of the save that it
// came from (or of a new game's state), component by component, so that every
// object and field the saver does not understand survives unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/save/context.hpp"

namespace hm::sim {

// The objects a town save wrote for the town: the `ComponentEntity` object of
// each placed entity (by placed index) and the `CitizenComponent` object of
// each citizen (by citizen index); none where it wrote none. The application's
// own record of the save names entities and citizens by these.
struct SavedTownObjects {
    ObjectTable entities;
    ObjectTable citizens;
    bool operator==(const SavedTownObjects&) const = default;
};

// Patches `save` with the town of `sim`, with the save link's scheduled
// objects. Nothing happens without a town. `objects`, when given, receives
// the objects written.
SaveCounts town_save(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save,
                     SavedTownObjects* objects = nullptr);

// Patches `save` with the town, whose further scheduled objects are `extra`
// (scheduler slot id, object id), through `link` (the save link of the save
// that `save` copies; none for a new game's state). Logs one warning when
// something could not be saved, and gives the counts back.
SaveCounts town_save_components(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save,
                                std::span<const std::pair<std::uint64_t, std::uint32_t>> extra,
                                const SaveLink* link, SavedTownObjects* objects = nullptr);

// "Game\Disease\Diseases.rsc:resource" as a list of names; empty when it
// cannot be read.
std::vector<std::string> save_disease_names(const formats::ResourceIndex& resources);

}  // namespace hm::sim
