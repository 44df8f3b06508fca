// The storage list, the storages' item lists and the cleared roads' markers.
#include "hm/sim/model/registry.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/life/context.hpp"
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
    collect_entity_item_lists(storages, town, out);
    return out;
}

void collect_entity_item_lists(const std::vector<game::StorageListEntry>& storages, const game::Town& town,
                               std::vector<game::Inventory>& out) {
    // Copy-assigned in place: an inventory keeps the room of its item list.
    out.resize(storages.size());
    for (std::size_t i = 0; i < storages.size(); ++i) {
        const game::StorageListEntry& s = storages[i];
        HM_ASSERT(s.inventory < town.inventories.size(), "storage inventory outside the inventory list");
        out[i] = town.inventories[s.inventory];
    }
}

ProfessionCounts count_workers_by_profession(const game::Town& town) {
    const std::size_t n = std::max<std::size_t>(1, town.profession_settings.professions.size());
    ProfessionCounts out{std::vector<std::uint32_t>(n, 0), std::vector<std::uint32_t>(n, 0)};
    const float adult = game::rule_value(town.rules, game::RuleKey::AdultAge);
    const std::size_t citizens = std::min(town.citizens.size(), town.agents.citizen_records.size());
    for (std::size_t i = 0; i < citizens; ++i) {
        const game::CitizenBase& life = town.citizens[i];
        if (!life.alive || !(life.age >= adult) || life.school_copy) continue;
        const std::uint64_t profession = town.agents.citizen_records[i].profession;
        if (profession < n) ++out.workers[profession];
    }
    for (const auto& [profession, places] : town.professions.profession_workplaces) {
        if (profession >= n) continue;
        for (const game::EntityId place : places) {
            const auto w = town.professions.workplaces.find(place);
            if (w == town.professions.workplaces.end() || !w->second.enabled) continue;
            const std::int32_t limit = w->second.limit != 0 ? w->second.limit : w->second.default_limit;
            out.slots[profession] += static_cast<std::uint32_t>(std::max(0, limit));
        }
    }
    return out;
}

void create_cleared_road_markers(SimState& sim, const formats::ResourceIndex& resources) {
    if (!sim.town) return;
    for (const auto& [cell, marker] : std::exchange(sim.town->changes.cleared_roads, {}))
        create_cell_entity(sim, resources, cell, marker);
}

}  // namespace hm::sim
