// Saved lists whose items point at other saved objects, turned into entity
// ids and citizen indices. A reference that does not resolve is left out of a
// filtered list, leaves its slot empty in a slot list and its entity empty in
// a cell list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hm/sim/load/context.hpp"

namespace hm::sim {

using SavedItems = std::span<const formats::Fields>;

// `entity` of each item, directly or through a component object
// (`town.storages`, `town.markets`, `town.sites`, ... `town.livestock`).
std::vector<game::EntityId> read_entity_refs(SavedItems items, const LoadedSave& save, const EntityIdMap& entities);
// `entity` through a component object only (`town.attendance`).
std::vector<game::EntityId> read_owner_refs(SavedItems items, const LoadedSave& save,
                                                      const EntityIdMap& entities);
// `animal` (`herd.animals`, `pasture.animals`).
std::vector<game::EntityId> read_animal_refs(SavedItems items, const LoadedSave& save, const EntityIdMap& entities);
// `part` (`multi.parts`).
std::vector<game::EntityId> read_part_refs(SavedItems items, const LoadedSave& save, const EntityIdMap& entities);
// `citizen` (`attendance.visitors`, family members, `build.citizens`).
std::vector<game::CitizenIndex> read_citizen_refs(SavedItems items, const CitizenIdMap& citizens);
// `worker` (`workplace.workers`).
std::vector<game::CitizenIndex> read_worker_refs(SavedItems items, const CitizenIdMap& citizens);
// `citizen`, one slot per item (`fishing.citizens`, `consume.citizens`).
std::vector<std::optional<game::CitizenIndex>> citizen_slot_list(SavedItems items, const CitizenIdMap& citizens);
// `entity` through a component object only, one slot per item (`town.wells`).
std::vector<std::optional<game::EntityId>> read_wells(SavedItems items, const LoadedSave& save,
                                                            const EntityIdMap& entities);

// One record per item of `field.cells` or `orchard.trees`.
struct SavedFieldCell {
    std::optional<game::EntityId> entity;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool flag = false;
    bool operator==(const SavedFieldCell&) const = default;
};
std::vector<SavedFieldCell> read_field_cells(SavedItems items, const LoadedSave& save, const EntityIdMap& entities);

// (object id, object) of each item whose `entity` names an object of the
// save (`town.citizens`).
std::vector<std::pair<std::uint32_t, const formats::SavedObject*>> saved_object_list(SavedItems items,
                                                                                    const LoadedSave& save);

// The members of each family of `residence.families`, in family order; a
// family none of whose members resolves keeps its (empty) place.
std::vector<std::vector<game::CitizenIndex>> read_families(SavedItems items, const CitizenIdMap& citizens);

}  // namespace hm::sim
