// The entity page data: what the pages of one window read of its entity,
// gathered by ordered-map lookups on the entity's index.
#include "hm/app/ui/entity_ui/info.hpp"

#include <algorithm>

#include "hm/app/game/stand_in.hpp"
#include "hm/game/model/town.hpp"

namespace hm::app {

namespace {

constexpr std::int8_t kNewcomersWaitingState = 17;

std::int32_t count_of(std::size_t n) { return static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX)); }

// The records that the page data gatherers fill (a work place's workers and
// limits, a site's construction and removal, the entity's own record, a
// home's residents); later work writes them, and until then they are absent.
void gather_building_records(const game::Town&, std::uint64_t, EntityPageData&) {
    HM_STAND_IN("the entity windows' building records (work_place_info, construction_info, site_state_info, "
                "find_entity_record, collect_entity_infos)");
}

std::optional<InventoryView> building_inventory(const game::Town& town, std::uint64_t entity) {
    const auto it = std::find_if(town.storages.begin(), town.storages.end(),
                                 [&](const game::StorageListEntry& s) { return s.placed == entity; });
    if (it == town.storages.end() || it->inventory >= town.inventories.size()) return std::nullopt;
    const game::Inventory& inventory = town.inventories[it->inventory];
    return InventoryView{inventory.items, inventory.capacity};
}

std::uint32_t building_status(const game::Town& town, std::uint64_t entity) {
    std::uint32_t bits = 0;
    if (const auto w = town.professions.workplaces.find(entity); w != town.professions.workplaces.end())
        bits |= w->second.flags;
    if (const auto r = town.building_records.find(entity); r != town.building_records.end())
        bits |= r->second.request_bits;
    return bits;
}

void gather_placed(const sim::SimState& sim, std::uint64_t entity, EntityPageData& data) {
    data.entity = entity;
    const game::Town& town = *sim.town;
    data.inventory = building_inventory(town, entity);
    data.status_bits = building_status(town, entity);
    gather_building_records(town, entity, data);
    data.production_lists = entity_production_lists(sim, entity);
    if (const auto a = town.attendances.find(entity); a != town.attendances.end())
        data.attendance = std::pair{count_of(a->second.visitors.size()), a->second.capacity};
    data.graves = cemetery_graves(sim, entity);
    if (const auto s = town.sites.find(entity); s != town.sites.end() && s->second.immigration) {
        data.nomad_state = site_state_code(s->second) == kNewcomersWaitingState ? 1 : 0;
        data.nomad_count = count_of(s->second.immigration->newcomers.size());
    }
}

void gather_citizen(const sim::SimState& sim, std::uint64_t citizen, EntityPageData& data) {
    const game::Town& town = *sim.town;
    data.citizen = game_citizen_info()(town, citizen);
    const auto& records = town.agents.citizen_records;
    if (citizen >= records.size()) return;
    const game::CitizenRecord& record = records[citizen];
    data.status_bits = record.status_bits;
    data.inventory = InventoryView{record.carried, record.capacity};
}

}  // namespace

EntityPageData gather_entity_page_data(const sim::SimState& sim, const EntityKey& key, std::int32_t pages_value,
                                       const ResourceLimits& limits, std::string_view town_name,
                                       std::optional<TownHallHistory> history) {
    EntityPageData data{sim};
    data.pages_value = pages_value;
    data.resource_limits = limits;
    data.town_name = town_name;
    data.history = history;
    if (!sim.town) return data;
    data.raw_materials = sim.town->raw_materials;
    if (key.citizen())
        gather_citizen(sim, key.id, data);
    else
        gather_placed(sim, key.id, data);
    return data;
}

EntityPageData gather_entity_event_data(const sim::SimState& sim, std::uint64_t entity) {
    EntityPageData data{sim};
    data.entity = entity;
    if (sim.town) gather_building_records(*sim.town, entity, data);
    return data;
}

}  // namespace hm::app
