// The running town's link to the saved town it was loaded from: which saved
// object each placed entity and each citizen came from, and the saved entities
// that only the scheduler keeps. The loader fills it; the saver reads it and
// never changes it. A town that was created as a new game and never loaded
// has none.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hm::sim {

struct SaveLink {
    // One entry per placed entity, in the order of the town's placed list:
    // the id of the entity's `ComponentEntity` object in the save. None for
    // an entity that no saved object became.
    std::vector<std::optional<std::uint32_t>> entity_objects;
    // One entry per citizen, in the town's citizen order: the id of the
    // citizen's `CitizenComponent` object. None for a citizen without one
    // (when two `town.citizens` items name one object, only the later
    // citizen keeps it), so that a save never writes into an object that
    // belongs to someone else.
    std::vector<std::optional<std::uint32_t>> citizen_objects;
    // Saved entities that the loader did not rebuild but whose place in the
    // component scheduler it kept (placeholders), in the order they were
    // added: (scheduler slot id, object id of the saved entity).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> scheduled_objects;
    bool operator==(const SaveLink&) const = default;
};

}  // namespace hm::sim
