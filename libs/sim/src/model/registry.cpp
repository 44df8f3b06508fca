// The storage list, the storages' item lists, the cleared roads' markers and the
// counts of the town's workers, places and citizen statistics.
#include "hm/sim/model/registry.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/sim/model/placing.hpp"

namespace hm::sim {

// Keeps the town's storage list in step with queued events and derives lists and counts from the
// town's records. Storage entries hold an inventory index, not goods, so the item lists are copied
// from the inventories on request, in the order of the storage list. Workplace limits are summed
// per profession, and the worker count uses those sums as its places. Both queues handled here,
// storage events and cleared roads, are emptied as they are taken, so each event is handled once.
void sync_storage_list(game::Town& town) {
    for (const game::StorageListEvent& event : std::exchange(town.storage_events, {})) {
        auto& list = town.storages;
        if (!event.added) {
            // Removal needs no site, so it also works when the entity's site is already gone.
            std::erase_if(list, [&](const game::StorageListEntry& s) { return s.placed == event.placed; });
            continue;
        }
        const auto site = town.sites.find(event.placed);
        // The inventory index comes from the site, so an addition whose site no longer exists is
        // dropped.
        if (site == town.sites.end()) continue;
        // A repeated addition leaves the first entry as it is, including its radius.
        if (std::any_of(list.begin(), list.end(), [&](const game::StorageListEntry& s) { return s.placed == event.placed; }))
            continue;
        HM_ASSERT(event.placed < town.placed.size(), "storage event for an entity beyond the placed list");
        const std::uint64_t t = town.placed[event.placed].template_index;
        HM_ASSERT(t < town.templates.size(), "template index outside the template list");
        const game::EntityTemplate& tt = town.templates[t];
        // The radius counts only for market locations that have one; other storages are listed
        // with 0.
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

// Entry i of the result belongs to storages[i], and entries beyond the storage count are cut off.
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

std::vector<std::int32_t> profession_capacity(const game::Town& town, std::size_t professions) {
    std::vector<std::int32_t> out(professions, 0);
    const auto& registry = town.professions;
    for (std::size_t p = 0; p < professions; ++p) {
        const auto list = registry.profession_workplaces.find(p);
        if (list == registry.profession_workplaces.end()) continue;
        std::int32_t sum = 0;
        for (const game::EntityId site : list->second) {
            const auto w = registry.workplaces.find(site);
            // A listed site without a workplace record, or with a disabled one, adds nothing.
            if (w == registry.workplaces.end() || !w->second.enabled) continue;
            // A limit of 0 means that the default applies: limits 3 and 0 with a default of 5 for
            // the second give 8.
            sum = core::wrapping_add(sum, w->second.limit != 0 ? w->second.limit : w->second.default_limit);
        }
        out[p] = sum;
    }
    return out;
}

std::vector<float> citizen_stat_values(std::span<const game::CitizenBase> lives,
                                       std::span<const game::CitizenRecord> records, std::uint32_t kind) {
    std::vector<float> out;
    const std::size_t n = std::min(lives.size(), records.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!lives[i].alive) continue;
        // Kind 3 selects happiness and other kinds health. The dead are left out, so a position
        // here is not a citizen index.
        out.push_back(kind == 3 ? records[i].happiness : records[i].health);
    }
    return out;
}

ProfessionCounts count_workers_by_profession(const game::Town& town) {
    // At least one slot exists even without professions, so number 0 can still be counted.
    const std::size_t n = std::max<std::size_t>(1, town.profession_settings.professions.size());
    ProfessionCounts out{std::vector<std::uint32_t>(n, 0), std::vector<std::uint32_t>(n, 0)};
    const float adult = game::rule_value(town.rules, game::RuleKey::AdultAge);
    const std::size_t citizens = std::min(town.citizens.size(), town.agents.citizen_records.size());
    for (std::size_t i = 0; i < citizens; ++i) {
        const game::CitizenBase& life = town.citizens[i];
        // The negated comparison also skips a citizen when either side is not a number, which a
        // plain "less than" would let through.
        if (!life.alive || !(life.age >= adult) || life.school_copy) continue;
        const std::uint64_t profession = town.agents.citizen_records[i].profession;
        // A profession number beyond the table is ignored rather than written outside the list.
        if (profession < n) ++out.workers[profession];
    }
    // A save can hold negative limits: a count below 0 shows as none, not as
    // four billion places.
    const std::vector<std::int32_t> places = profession_capacity(town, n);
    for (std::size_t p = 0; p < n; ++p) out.slots[p] = static_cast<std::uint32_t>(std::max(0, places[p]));
    return out;
}

void create_cleared_road_markers(SimState& sim, const formats::ResourceIndex& resources) {
    if (!sim.town) return;
    // The list is emptied before the first marker is created, so a road added to it meanwhile
    // waits for the next call.
    for (const auto& [cell, marker] : std::exchange(sim.town->changes.cleared_roads, {}))
        create_cell_entity(sim, resources, cell, marker);
}

}  // namespace hm::sim
