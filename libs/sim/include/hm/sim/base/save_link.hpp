// The running town's link to the save it was loaded from: which saved object
// each placed entity and each citizen came from, and the further saved
// objects that the component scheduler runs. The loader fills it; the saver
// reads it to rewrite those objects in place. A town that was created as a
// new game and never loaded has none.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hm::sim {

struct SaveLink {
    // Per placed entity, in placed order: its `ComponentEntity` object.
    std::vector<std::optional<std::uint32_t>> entity_objects;
    // Per citizen, in citizen order: its `CitizenComponent` object.
    std::vector<std::uint32_t> citizen_objects;
    // (scheduler slot id, object id) of the scheduled saved objects that are
    // neither placed entities nor citizens (ambient emitters, placeholders of
    // entities the town does not rebuild).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> extra_objects;
    bool operator==(const SaveLink&) const = default;
};

}  // namespace hm::sim
