// The town's registry of storages and what the registry sync completes after
// the pending changes: the storage list kept in step with its queued events,
// the storages' item lists for the statistics and the HUD, and the one-cell
// markers of cleared roads.
#pragma once

#include <cstdint>
#include <span>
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

// Worker places per profession 0 .. n-1: each enabled workplace listed for
// the profession adds its limit, or its default limit when the limit is 0.
std::vector<std::int32_t> profession_capacity(const game::Town& town, std::size_t professions);

// The health of each living citizen, or its happiness for statistic kind 3,
// over the shorter of the two lists.
std::vector<float> citizen_stat_values(std::span<const game::CitizenBase> lives,
                                       std::span<const game::CitizenRecord> records, std::uint32_t kind);

// Per profession (at least one entry when the town has none): the workers,
// counting every citizen present, grown (the rule's adult age) and in no
// school whose profession is listed, and the places (`profession_capacity`,
// none below 0).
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
