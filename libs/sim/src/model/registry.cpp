// The storage list, the storages' item lists and the cleared roads' markers.
#include "hm/sim/model/registry.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/sim/model/placing.hpp"

namespace hm::sim {

void sync_storage_list(game::Town& town) {
    for (const game::StorageListEvent& event : std::exchange(town.storage_events, {})) {
        auto& list = town.storages;
        if (!event.added) {
            std::erase_if(list, [&](const game::StorageListEntry& s) { return s.placed == event.placed; });
            continue;
        }
        const auto site = town.sites.find(event.placed);
        if (site == town.sites.end()) continue;
        if (std::any_of(list.begin(), list.end(), [&](const game::StorageListEntry& s) { return s.placed == event.placed; }))
            continue;
        HM_ASSERT(event.placed < town.placed.size(), "storage event for an entity beyond the placed list");
        const std::uint64_t t = town.placed[event.placed].template_index;
        HM_ASSERT(t < town.templates.size(), "template index outside the template list");
        const game::EntityTemplate& tt = town.templates[t];
        const bool radius = tt.market_location && tt.radius_value.present != 0;
        list.push_back({radius ? static_cast<float>(tt.radius_value.value) : 0.0f, event.placed, site->second.inventory,
                        std::bit_cast<std::int32_t>(tt.storage_location.value)});
    }
}

std::vector<game::Inventory> collect_entity_item_lists(const std::vector<game::StorageListEntry>& storages,
                                                       const game::Town& town) {
    std::vector<game::Inventory> out;
    out.reserve(storages.size());
    for (const game::StorageListEntry& s : storages) {
        HM_ASSERT(s.inventory < town.inventories.size(), "storage inventory outside the inventory list");
        out.push_back(town.inventories[s.inventory]);
    }
    return out;
}

void create_cleared_road_markers(SimState& sim, const formats::ResourceIndex& resources) {
    if (!sim.town) return;
    for (const auto& [cell, marker] : std::exchange(sim.town->changes.cleared_roads, {}))
        create_cell_entity(sim, resources, cell, marker);
}

}  // namespace hm::sim
