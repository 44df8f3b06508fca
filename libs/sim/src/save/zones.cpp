// Town-level lists rebuilt from the town: the zones, in the saved order of
// zones and of their members, and the water sources and wells.
#include "hm/sim/save/builders.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

namespace {

// One zone element {description, entities} per description id, in the given
// order; a zone that the save already lists keeps the saved order of its
// members.
std::vector<std::pair<std::uint32_t, Fields>> build_zone_list(
    std::span<const std::uint32_t> ids, std::map<std::uint32_t, std::vector<std::optional<std::uint32_t>>>& members,
    const SaveList* previous_list) {
    std::vector<std::pair<std::uint32_t, Fields>> zones;
    zones.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        SaveValue entities = SaveList{build_reference_list(members[id], "entity")};
        if (previous_list != nullptr) {
            for (const Fields& element : previous_list->items) {
                const SaveValue* d = formats::fields_find_path(element, "description");
                if (d == nullptr || !save_value_eq(*d, SaveExt{id})) continue;
                entities = keep_previous_order(formats::fields_find_path(element, "entities"), std::move(entities));
                break;
            }
        }
        zones.emplace_back(id, Fields{{"description", SaveExt{id}}, {"entities", std::move(entities)}});
    }
    return zones;
}

}  // namespace

void save_zones(SaveContext& ctx) {
    std::vector<std::uint32_t> ids;
    std::map<std::uint32_t, std::vector<std::optional<std::uint32_t>>> members;
    for (std::size_t i = 0; i < ctx.town.placed.size() && i < ctx.entities.size(); ++i) {
        const auto object = ctx.entities[i];
        if (ctx.town.placed[i].alive == 0 || !object) continue;
        if (!find_component_object(ctx, *object, "ZoneComponent")) continue;
        const auto key = template_key(ctx.town, ctx.town.placed[i].template_index);
        if (!key) continue;
        const std::uint32_t id = save_resource_ref(ctx.lookup, ctx.save, *key);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        members[id].push_back(object);
    }
    SaveValue* stored = formats::fields_get_path(ctx.save.town, saved_path::kTownZones);
    const auto* previous_list = stored != nullptr ? std::get_if<SaveList>(stored) : nullptr;
    std::vector<std::uint32_t> previous;
    if (previous_list != nullptr) previous = collect_ext_field(previous_list->items, "description");
    // A zone the save lists keeps its place, with no members when no entity
    // carries it any more.
    for (const std::uint32_t id : previous) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    std::vector<Fields> ordered = sort_by_previous_ids(build_zone_list(ids, members, previous_list), previous);
    if (stored != nullptr) *stored = SaveList{std::move(ordered)};
}

std::vector<Fields> build_pair_list(std::span<const std::pair<std::int32_t, std::int32_t>> pairs) {
    std::vector<Fields> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs) out.push_back(Fields{{"a", a}, {"b", b}});
    return out;
}

std::vector<Fields> build_well_reference_list(SaveContext& ctx,
                                              std::span<const std::optional<game::EntityId>> wells) {
    std::vector<std::optional<std::uint32_t>> ids;
    ids.reserve(wells.size());
    for (const auto& well : wells) {
        const auto object = table_object(ctx.entities, well);
        ids.push_back(object ? find_component_object(ctx, *object, "WellComponent") : std::nullopt);
    }
    return build_reference_list(ids, "entity");
}

void save_water(SaveContext& ctx) {
    // Written for loaded towns too: the town holds what its save held, and a
    // well registered after the load would otherwise be missing from the
    // next save.
    const game::FireFighting& water = ctx.town.fire_fighting;
    formats::fields_replace(ctx.save.town, saved_path::kTownWaterSources, SaveList{build_pair_list(water.water_sources)});
    formats::fields_replace(ctx.save.town, saved_path::kTownWells, SaveList{build_well_reference_list(ctx, water.well_entities)});
    formats::fields_replace(ctx.save.town, saved_path::kTownValues140, SaveList{build_count_values_list(water.wells)});
}

}  // namespace hm::sim
