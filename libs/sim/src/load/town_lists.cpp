// The town lists pass of a town load: building lists, workplaces by
// profession, known materials and templates, stock and town-wide numbers.
#include <algorithm>

#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/ref_lists.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

namespace {

// Storages and markets wait in the storage-list events until they are
// registered: a building with a site that the list does not hold yet joins it
// with its site's inventory. A template's storage kind (0 storage, any other a
// market) is the entry's location.
void register_pending_storages(game::Town& town) {
    for (const game::StorageListEvent& event : town.storage_events) {
        if (!event.added) continue;
        const auto site = town.sites.find(event.placed);
        if (site == town.sites.end()) continue;
        const bool listed = std::any_of(town.storages.begin(), town.storages.end(),
                                        [&](const game::StorageListEntry& s) { return s.placed == event.placed; });
        if (listed) continue;
        const game::EntityTemplate& t = loaded_at(town.templates, loaded_at(town.placed, event.placed).template_index);
        const std::int32_t location = t.storage_flag == 2 ? 0 : t.storage_flag;
        town.storages.push_back({0.0f, event.placed, site->second.inventory, location});
    }
    town.storage_events.clear();
}

// `town.stock`: per material category, what the town used and made; the
// blocks past the last category are ignored.
game::ProductionCounters read_town_stock(const formats::Fields& block) {
    game::ProductionCounters counters;
    const auto stock = read_list_field(block, saved_path::kTownStock);
    for (std::size_t i = 0; i < std::min(stock.size(), game::kMaterialCategories); ++i) {
        counters.category_usage[i] = read_int_field(stock[i], "used");
        counters.category_production[i] = read_int_field(stock[i], "made");
    }
    return counters;
}

}  // namespace

void load_town_lists(TownLoad& load, game::Town& town) {
    const formats::Fields& block = load.save.town;
    const auto entity_list = [&](std::string_view path) {
        return read_entity_refs(read_list_field(block, path), load.save, load.entities);
    };
    for (const std::string_view path : {saved_path::kTownStorages, saved_path::kTownMarkets})
        for (const game::EntityId e : entity_list(path)) town.storage_events.push_back({e, true});
    register_pending_storages(town);

    town.constructions = entity_list(saved_path::kTownSites);
    town.professions.residences = entity_list(saved_path::kTownResidences);
    town.healers = entity_list(saved_path::kTownHealers);
    town.cemeteries = entity_list(saved_path::kTownCemeteries);
    town.happiness_places = entity_list(saved_path::kTownHappiness);
    town.trading_posts = entity_list(saved_path::kTownTradingPosts);

    for (const formats::Fields& group : read_list_field(block, saved_path::kTownWorkplaces)) {
        const formats::SaveValue* v = formats::fields_find_path(group, "profession");
        const auto number = v != nullptr ? formats::read_int_value(*v) : std::nullopt;
        if (!number) continue;
        const std::string* path = resource_name_of_id(load.save, static_cast<std::uint32_t>(*number));
        if (path == nullptr) continue;
        const auto profession = find_profession_slot(town, *path);
        if (!profession) continue;
        town.professions.profession_workplaces.try_emplace(*profession);
        for (const formats::Fields& item : read_list_field(group, "entities")) {
            const auto entity = read_entity_field(item, load.entities, "entity");
            if (entity) game::profession_entry(town.professions, *entity, *profession);
        }
    }

    town.known_materials = read_known_materials(u32s_at(block, saved_path::kTownKnownMaterials), load.save, load.interning);
    town.known = read_known_templates(u32s_at(block, saved_path::kTownKnown), load.save, load.interning);

    town.production_counters = read_town_stock(block);

    town.trade_peak.risk = formats::fields_read_f32(block, saved_path::kTownVisitorRisk, 0.0f);
    town.trade_peak.time = formats::fields_read_time(block, saved_path::kTownVisitorTime);
    town.statistics.trade_value = read_int_field(block, saved_path::kTownTradeValue);
    town.changes.nomads_admitted = read_int_field(block, saved_path::kTownNomadsAdmitted);
    town.commute.timer = formats::fields_read_time(block, saved_path::kTownCommuteTime);
}

}  // namespace hm::sim
