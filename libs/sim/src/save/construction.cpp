// The construction and work state of the town: every site's machine, build,
// work, clearing, workplace and storage components, every pile's, and the
// town's building lists and counters.
#include <limits>

#include "hm/core/numeric.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

std::optional<std::int32_t> template_worker_limit(const game::Town& town, const game::Site& site) {
    if (site.template_index >= town.site_templates.size()) return std::nullopt;
    const game::SiteTemplate& t = town.site_templates[site.template_index];
    const std::int32_t n = t.workers;
    if (!t.per_area) return n;
    // The footprint scales the count (the rule of the workplaces' own
    // limit): n × (area ÷ reference area) + 1 in single precision, at most
    // n and at least 1.
    const game::PlacedEntity* p = site.entity < town.placed.size() ? &town.placed[site.entity] : nullptr;
    const std::int64_t cells = p != nullptr ? static_cast<std::int64_t>(p->w) * p->h : 0;
    const float x = static_cast<float>(n) * (static_cast<float>(cells) / static_cast<float>(t.reference_area)) + 1.0f;
    const std::int32_t e = core::sat_f32_to_i32(x);
    return e > n ? n : std::max(e, 1);
}

// An entity placed since the save was made has one object per component its
// template lists, and the templates do not list every component the loader
// takes the entity's state from:
// - no template lists the state machine: without it, the site's machine state
//   would not be saved and the loader, which takes only entities with a state
//   machine for buildings, would find no building there (nor its works);
// - a good's template need not list a map or work component: without them, a
//   pile dropped since would have no place to load back to, and neither would
//   its pick-up work nor a citizen's pick-up of it;
// - a building's or a good's template need not list a model: without it, the
//   entity would load back at the map's origin with no heading;
// - the citizen's template need not list its thinking or its status icon:
//   without them, a loaded citizen would start over with no goal, no
//   cool-downs and no status bits.
std::optional<std::uint32_t> ensure_component(SaveContext& ctx, std::uint32_t entity, std::string_view type) {
    if (const auto found = find_component_object(ctx, entity, type)) return found;
    std::vector<ListedComponent>* listed = listed_components(ctx, entity);
    if (listed == nullptr) return std::nullopt;
    LoadedSave& save = ctx.save;
    Fields* entity_fields = object_fields(save, entity);
    auto* list = entity_fields != nullptr ? formats::fields_get_path(*entity_fields, saved_path::kEntityComponents)
                                          : nullptr;
    auto* components = list != nullptr ? std::get_if<SaveList>(list) : nullptr;
    if (components == nullptr) return std::nullopt;
    const auto id = formats::save_new_object(save, type);
    if (!id) return std::nullopt;
    Fields& fields = *object_fields(save, *id);
    formats::fields_replace(fields, saved_path::kBaseEntity, SavePtr{entity});
    formats::fields_write_int(fields, saved_path::kBaseFlags, static_cast<std::int32_t>(component_base_flags(type)));
    // The pointers into the object map stay valid: it is a node map.
    components->items.push_back(Fields{{"component", SavePtr{*id}}});
    listed->push_back({*id, &save.objects.at(*id)});
    if (const auto flags = entity_flags_from_components(ctx, entity))
        formats::fields_write_int(*entity_fields, saved_path::kEntityFlags, static_cast<std::int32_t>(*flags));
    return id;
}

namespace {

void save_site_components(SaveContext& ctx, game::EntityId entity, const game::Site& site) {
    const auto object = table_object(ctx.entities, entity);
    if (!object) return;
    ensure_component(ctx, *object, "StateMachineComponent");
    const auto component = [&](std::string_view type) -> Fields* {
        const auto id = find_component_object(ctx, *object, type);
        return id ? object_fields(ctx.save, *id) : nullptr;
    };
    if (Fields* f = component("StateMachineComponent")) {
        formats::fields_write_int(*f, saved_path::kMachineState, site.machine.state);
        formats::fields_write_int(*f, saved_path::kMachineIndex, site.machine.state_index);
        formats::fields_write_int(*f, saved_path::kMachinePending, site.machine.pending);
        formats::fields_write_int(*f, saved_path::kMachineTransition, site.machine.transition);
    }
    if (Fields* f = component("BuildComponent")) {
        formats::fields_write_int(*f, saved_path::kBuildProgress, site.build_progress);
        formats::fields_write_int(*f, saved_path::kBuildStages, site.build_stages);
    }
    const auto& workplaces = ctx.town.professions.workplaces;
    const auto workplace = workplaces.find(entity);
    if (Fields* f = component("WorkComponent")) {
        formats::fields_write_int(*f, saved_path::kWorkWorkId, site.job);
        formats::fields_write_int(*f, saved_path::kWorkKeptPriority, site.kept_priority.value_or(std::numeric_limits<std::int32_t>::min()));
        if (workplace != workplaces.end()) {
            const game::Workplace& w = workplace->second;
            formats::fields_write_int(*f, saved_path::kWorkMostWorkers, w.limit != 0 ? w.limit : w.default_limit);
        } else if (const SaveValue* v = formats::fields_find_path(*f, saved_path::kWorkMostWorkers)) {
            // Kept unless the save holds 0: then the template's count.
            if (formats::read_int_value(*v) == 0) {
                if (const auto limit = template_worker_limit(ctx.town, site)) {
                    formats::fields_write_int(*f, saved_path::kWorkMostWorkers, *limit);
                }
            }
        }
    }
    if (Fields* f = component("ClearAreaComponent")) formats::fields_write_int(*f, saved_path::kClearTotal, site.clear_total);
    // The town keeps no decal states: `decal.alpha` and `decal.material`
    // stay as saved.
    if (workplace != workplaces.end()) {
        const game::Workplace& w = workplace->second;
        std::optional<std::int32_t> profession;
        if (w.profession && *w.profession < ctx.town.profession_settings.professions.size()) {
            profession = static_cast<std::int32_t>(
                save_resource_ref(ctx.lookup, ctx.save, ctx.town.profession_settings.professions[*w.profession].key));
        }
        if (Fields* f = component("WorkPlaceComponent")) {
            formats::fields_write_flag(*f, saved_path::kWorkplaceEnabled, w.enabled);
            if (profession) formats::fields_write_int(*f, saved_path::kWorkplaceProfession, *profession);
            std::vector<std::optional<std::uint32_t>> workers;
            workers.reserve(w.workers.size());
            for (const game::CitizenIndex c : w.workers) workers.push_back(table_object(ctx.citizens, c));
            formats::fields_replace(*f, saved_path::kWorkplaceWorkers, SaveList{build_reference_list(workers, "worker")});
        }
    }
    if (site.inventory < ctx.town.inventories.size()) {
        const game::Inventory& inventory = ctx.town.inventories[site.inventory];
        if (Fields* f = component("StorageComponent")) {
            formats::fields_replace(*f, saved_path::kStorageItems,
                                    SaveList{build_carried_goods_list(inventory.items, ctx.town, ctx.save, ctx.lookup)});
            formats::fields_write_int(*f, saved_path::kStorageCapacity, inventory.capacity);
            formats::fields_write_int(*f, saved_path::kStorageAccepts, static_cast<std::int32_t>(inventory.accepts));
        }
    }
}

}  // namespace

void save_building_components(SaveContext& ctx) {
    for (const auto& [entity, site] : ctx.town.sites) save_site_components(ctx, entity, site);
    for (const auto& [entity, pile] : ctx.town.piles) {
        const auto object = table_object(ctx.entities, entity);
        if (!object) continue;
        if (const auto id = ensure_component(ctx, *object, "MapComponent")) {
            if (Fields* f = object_fields(ctx.save, *id); f != nullptr && entity < ctx.town.placed.size()) {
                const game::PlacedEntity& e = ctx.town.placed[entity];
                formats::fields_write_int(*f, saved_path::kMapX, e.x);
                formats::fields_write_int(*f, saved_path::kMapY, e.y);
                formats::fields_write_int(*f, saved_path::kMapW, e.w);
                formats::fields_write_int(*f, saved_path::kMapH, e.h);
            }
        }
        ensure_component(ctx, *object, "WorkComponent");
        if (const auto id = find_component_object(ctx, *object, "RawMaterialComponent")) {
            if (Fields* f = object_fields(ctx.save, *id)) {
                formats::fields_write_int(*f, saved_path::kRawCount, pile.count);
                formats::fields_write_time(*f, saved_path::kRawAge, pile.age);
            }
        }
        if (const auto id = find_component_object(ctx, *object, "WorkComponent")) {
            if (Fields* f = object_fields(ctx.save, *id)) formats::fields_write_int(*f, saved_path::kWorkWorkId, pile.pickup_job);
        }
    }
}

namespace {

SaveValue entity_list(SaveContext& ctx, std::span<const game::EntityId> entities) {
    std::vector<std::optional<std::uint32_t>> ids;
    ids.reserve(entities.size());
    for (const game::EntityId e : entities) ids.push_back(table_object(ctx.entities, e));
    return SaveList{build_reference_list(ids, "entity")};
}

SaveValue component_list(SaveContext& ctx, std::span<const game::EntityId> entities, std::string_view type) {
    return SaveList{build_reference_list(component_refs_of(entities, ctx, type), "entity")};
}

}  // namespace

void save_town_building_lists(SaveContext& ctx) {
    const game::Town& town = ctx.town;
    Fields& f = ctx.save.town;
    std::vector<std::uint32_t> previous;
    if (const SaveValue* v = formats::fields_find_path(f, saved_path::kTownWorkplaces)) {
        if (const auto* list = std::get_if<SaveList>(v)) previous = collect_ext_field(list->items, "profession");
    }
    std::vector<std::pair<std::uint32_t, Fields>> groups;
    for (const auto& [profession, entities] : town.professions.profession_workplaces) {
        const auto& professions = town.profession_settings.professions;
        const std::uint32_t id = profession < professions.size()
                                     ? save_resource_ref(ctx.lookup, ctx.save, professions[profession].key)
                                     : 0xFFFFFFFFu;
        groups.emplace_back(id, Fields{{"profession", formats::SaveExt{id}}, {"entities", entity_list(ctx, entities)}});
    }
    std::vector<Fields> workplaces = sort_by_previous_ids(std::move(groups), previous);
    std::vector<std::uint32_t> known_materials = build_food_list(town.known_materials, town, ctx.save, ctx.lookup);
    std::vector<std::uint32_t> known;
    known.reserve(town.known.size());
    for (const std::uint64_t t : town.known) {
        const auto key = template_key(town, t);
        known.push_back(key ? save_resource_ref(ctx.lookup, ctx.save, *key) : 0xFFFFFFFFu);
    }

    // A storage list entry of location 0 is a storage, any other a market.
    std::vector<game::EntityId> storages, markets;
    for (const game::StorageListEntry& s : town.storages) (s.location == 0 ? storages : markets).push_back(s.placed);
    formats::fields_replace(f, saved_path::kTownStorages, entity_list(ctx, storages));
    formats::fields_replace(f, saved_path::kTownMarkets, entity_list(ctx, markets));
    formats::fields_replace(f, saved_path::kTownResidences, entity_list(ctx, town.professions.residences));
    formats::fields_replace(f, saved_path::kTownTradingPosts, entity_list(ctx, town.trading_posts));
    // The sites under construction.
    formats::fields_replace(f, saved_path::kTownSites, component_list(ctx, town.constructions, "BuildComponent"));
    formats::fields_replace(f, saved_path::kTownHealers, component_list(ctx, town.healers, "HealerComponent"));
    formats::fields_replace(f, saved_path::kTownCemeteries, component_list(ctx, town.cemeteries, "CemeteryComponent"));
    formats::fields_replace(f, saved_path::kTownHappiness, component_list(ctx, town.happiness_places, "HappinessComponent"));
    formats::fields_replace(f, saved_path::kTownAttendance,
                            component_list(ctx, town.attendance_buildings, "AttendanceComponent"));
    formats::fields_replace(f, saved_path::kTownWorkplaces, SaveList{std::move(workplaces)});
    formats::fields_write_int(f, saved_path::kTownKnownMaterialCount, static_cast<std::int32_t>(known_materials.size()));
    formats::fields_replace(f, saved_path::kTownKnownMaterials, std::move(known_materials));
    formats::fields_write_int(f, saved_path::kTownKnownCount, static_cast<std::int32_t>(known.size()));
    formats::fields_replace(f, saved_path::kTownKnown, std::move(known));
    formats::fields_write_f32(f, saved_path::kTownVisitorRisk, town.trade_peak.risk);
    formats::fields_write_time(f, saved_path::kTownVisitorTime, town.trade_peak.time);
    formats::fields_write_int(f, saved_path::kTownTradeValue, town.statistics.trade_value);
    formats::fields_write_int(f, saved_path::kTownNomadsAdmitted, town.changes.nomads_admitted);
    formats::fields_write_time(f, saved_path::kTownCommuteTime, town.commute.timer);
    // Rewritten in place: each stored element takes its class's counters
    // (0 past the 21 classes); the list is not rebuilt.
    if (SaveValue* v = formats::fields_get_path(f, saved_path::kTownStock)) {
        if (auto* list = std::get_if<SaveList>(v)) {
            const auto& counters = town.production_counters;
            for (std::size_t j = 0; j < list->items.size(); ++j) {
                const bool known_class = j < counters.category_usage.size();
                formats::fields_write_int(list->items[j], "used", known_class ? counters.category_usage[j] : 0);
                formats::fields_write_int(list->items[j], "made", known_class ? counters.category_production[j] : 0);
            }
        }
    }
}

void save_construction_components(SaveContext& ctx) {
    save_building_components(ctx);
    save_town_building_lists(ctx);
    const auto jobs = save_job_objects(ctx);
    save_job_registry_lists(ctx, jobs);
}

}  // namespace hm::sim
