// The town's registry of storages and what the registry sync completes after
// the pending changes: the storage list kept in step with its queued events,
// the storages' item lists for the statistics and the HUD, and the one-cell
// markers of cleared roads.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// Carries out the queued storage-list events in order and empties the queue:
// an added storage with a site joins the list once (its template's market
// radius when it is a market location, its site's inventory, its storage
// location value); an entity without a site is skipped; a removal takes
// every entry of the entity out, the others keeping their order.
void sync_storage_list(game::Town& town);

// A copy of each listed storage's inventory, in list order. An inventory
// index outside the town's list stops the program.
std::vector<game::Inventory> collect_entity_item_lists(const std::vector<game::StorageListEntry>& storages,
                                                       const game::Town& town);
// The same copies written into `out`, which a caller keeps from step to step
// so that a steady town copies into the room of the last step's lists.
void collect_entity_item_lists(const std::vector<game::StorageListEntry>& storages, const game::Town& town,
                               std::vector<game::Inventory>& out);

// Per profession (at least one entry when the town has none): the workers,
// counting every citizen present, grown (the rule's adult age) and in no
// school whose profession is listed, and the places, the worker limits of
// the enabled workplaces serving it (the player's limit, else the default).
struct ProfessionCounts {
    std::vector<std::uint32_t> workers;
    std::vector<std::uint32_t> slots;
    bool operator==(const ProfessionCounts&) const = default;
};
ProfessionCounts count_workers_by_profession(const game::Town& town);

// Creates the markers of the roads cleared since the last sync, in order,
// and empties their queue (see `create_cell_entity`).
void create_cleared_road_markers(SimState& sim, const formats::ResourceIndex& resources);

}  // namespace hm::sim
