// The per-save tables and the lookups that every writer shares.
#include "hm/sim/save/context.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SavePtr;

// Builds the tables that the save writers share and resolves through them the ids a save uses. The
// path runs from an index in the simulation to an object id (table_object), from there to a
// component object of a given type (find_component_object), and from a resource name to its
// reference id (save_resource_ref). Component lists are read from the save once per entity and
// then kept in the context, so code that adds a component must add it to both. The last functions
// edit the entity list, the scheduling records and the class lists, whose positions refer to each
// other.
SaveContext make_save_context(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save) {
    return make_save_context(sim, resources, save, sim.save_link ? &*sim.save_link : nullptr);
}

SaveContext make_save_context(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save,
                              const SaveLink* link) {
    HM_ASSERT(sim.town.has_value(), "a save needs a town");
    const game::Town& town = *sim.town;
    SaveContext ctx{sim, town, resources, save};
    ctx.link = link;
    ctx.lookup = build_resource_lookup(save);
    // Both tables have one entry per entity and citizen, link or not: new
    // entities of a game never loaded get their records like any other.
    if (ctx.link != nullptr) {
        const auto& objects = ctx.link->entity_objects;
        // Only positions that exist on both sides are copied. With 5 linked objects and 8 placed
        // entities, 5 ids are copied here and the resize below adds 3 more slots; with 8 and 5,
        // the last 3 ids are dropped.
        ctx.entities.assign(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(objects.size(), town.placed.size())));
        const std::size_t n = std::min(ctx.link->citizen_objects.size(), town.citizens.size());
        ctx.citizens.reserve(town.citizens.size());
        for (std::size_t k = 0; k < n; ++k) ctx.citizens.emplace_back(ctx.link->citizen_objects[k]);
    }
    ctx.entities.resize(town.placed.size());
    ctx.citizens.resize(town.citizens.size());
    return ctx;
}

Fields* object_fields(LoadedSave& save, std::uint32_t id) {
    const auto it = save.objects.find(id);
    return it == save.objects.end() ? nullptr : &it->second.fields;
}

const Fields* object_fields(const LoadedSave& save, std::uint32_t id) {
    const auto it = save.objects.find(id);
    return it == save.objects.end() ? nullptr : &it->second.fields;
}

// Null covers three cases: no such entity object, no component field, or a field that is not a
// list. An empty list is returned as a list, so callers can tell "no components" from "nothing to
// read".
const SaveList* entity_component_list(const LoadedSave& save, std::uint32_t entity) {
    const Fields* fields = object_fields(save, entity);
    if (fields == nullptr) return nullptr;
    const auto* list = formats::fields_find_path(*fields, saved_path::kEntityComponents);
    return list != nullptr ? std::get_if<SaveList>(list) : nullptr;
}

namespace {

const formats::SavedObject* object_of(const LoadedSave& save, std::uint32_t id) {
    const auto it = save.objects.find(id);
    return it == save.objects.end() ? nullptr : &it->second;
}

// The first listed component of the type whose object exists; an object that
// was missing is looked for again, since a later one may have taken its id.
std::optional<std::uint32_t> first_of_type(const LoadedSave& save, std::span<ListedComponent> listed,
                                           std::string_view type_name) {
    for (ListedComponent& c : listed) {
        const formats::SavedObject* object = listed_object(save, c);
        if (object != nullptr && object->type_name == type_name) return c.id;
    }
    return std::nullopt;
}

// Items without an id are left out, but an id whose object is missing is kept with a null pointer,
// so that listed_object can find the object later.
std::optional<std::vector<ListedComponent>> read_listed_components(const LoadedSave& save, std::uint32_t entity) {
    const SaveList* items = entity_component_list(save, entity);
    if (items == nullptr) return std::nullopt;
    std::vector<ListedComponent> out;
    out.reserve(items->items.size());
    for (const Fields& item : items->items) {
        if (const auto id = formats::fields_get_ptr(item, "component")) out.push_back({*id, object_of(save, *id)});
    }
    return out;
}

}  // namespace

// A found pointer is kept in the entry and not looked up again. This relies on the object map
// being a node map, where insertions move nothing; erasing the object would leave the pointer
// dangling.
const formats::SavedObject* listed_object(const LoadedSave& save, ListedComponent& listed) {
    if (listed.object == nullptr) listed.object = object_of(save, listed.id);
    return listed.object;
}

std::vector<ListedComponent>* listed_components(SaveContext& ctx, std::uint32_t entity) {
    auto it = ctx.components.find(entity);
    if (it == ctx.components.end()) {
        // An unknown entity is not remembered, so an object created later under this id is still
        // read. An entity that exists without a readable list is remembered as such, and later
        // calls return null for it.
        if (object_fields(ctx.save, entity) == nullptr) return nullptr;
        it = ctx.components.emplace(entity, read_listed_components(ctx.save, entity)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// This overload walks the save itself on each call and so sees its present state. The one taking a
// context answers from the kept list, which knows later additions only if they were pushed there,
// as ensure_component does.
std::optional<std::uint32_t> find_component_object(const LoadedSave& save, std::uint32_t entity,
                                                   std::string_view type_name) {
    const SaveList* items = entity_component_list(save, entity);
    if (items == nullptr) return std::nullopt;
    for (const Fields& item : items->items) {
        const auto id = formats::fields_get_ptr(item, "component");
        if (!id) continue;
        const auto it = save.objects.find(*id);
        if (it != save.objects.end() && it->second.type_name == type_name) return *id;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> find_component_object(SaveContext& ctx, std::uint32_t entity,
                                                   std::string_view type_name) {
    std::vector<ListedComponent>* listed = listed_components(ctx, entity);
    return listed != nullptr ? first_of_type(ctx.save, *listed, type_name) : std::nullopt;
}

ResourceLookup build_resource_lookup(const LoadedSave& save) {
    ResourceLookup lookup;
    // Ascending ids: a later (higher) id of the same key replaces the earlier.
    for (const auto& [id, name] : save.references) lookup.insert_or_assign(resource_path_key(name), id);
    return lookup;
}

// Returns the id the name already has, or gives it a new one and records it in both
// save.references and the lookup. The two must change together: an id missing from the lookup
// would make the next call add the same resource again. What gets stored is the path key, not the
// name as passed.
std::uint32_t save_resource_ref(ResourceLookup& lookup, LoadedSave& save, std::string_view name) {
    std::string key = resource_path_key(name);
    if (const auto it = lookup.find(key); it != lookup.end()) return it->second;
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::uint32_t id = 1;
    if (!save.references.empty()) {
        const std::uint32_t highest = save.references.rbegin()->first;
        // The bound keeps highest + 1 at 0xFFFFFFFE or below, so it neither wraps around nor
        // equals kNone. A highest id of 41 gives 42, and an empty table gives 1.
        if (highest < kNone - 1) {
            id = highest + 1;
        } else {
            // The top of the range is taken: the lowest id not in use, so
            // that no id names two resources and none reads as "none".
            id = 1;
            // The walk needs the ids in ascending order. With 1, 2 and 4 in use, id moves to 2 and
            // then 3, and the loop stops at 4 with 3 free. An id of 0 is passed over by the first
            // test.
            for (const auto& [used, text] : save.references) {
                if (used < id) continue;
                if (used != id) break;
                ++id;
            }
            HM_ASSERT(id != kNone, "every resource id of the save is in use");
        }
    }
    // The key is copied here first, because the next line moves it away.
    save.references.insert_or_assign(id, key);
    lookup.emplace(std::move(key), id);
    return id;
}

// Maps each entity id to its position in the list; for a repeated id the last position wins. The
// positions are a snapshot, and save_remove_entity_index makes them stale because it moves the
// last entry.
std::map<std::uint32_t, std::size_t> index_entity_list(const LoadedSave& save) {
    std::map<std::uint32_t, std::size_t> out;
    for (std::size_t p = 0; p < save.entities.size(); ++p) {
        if (const auto& id = save.entities[p].index) out.insert_or_assign(*id, p);
    }
    return out;
}

std::optional<std::uint32_t> table_object(const ObjectTable& table, std::optional<std::uint64_t> index) {
    if (!index || *index >= table.size()) return std::nullopt;
    return table[*index];
}

SavePtr table_ref(const ObjectTable& table, std::optional<std::uint64_t> index) {
    return SavePtr{table_object(table, index)};
}

// The result has one element per input index, in the same order, with an empty one where the
// entity or its component is not found.
std::vector<std::optional<std::uint32_t>> component_refs_of(std::span<const game::EntityId> indices, SaveContext& ctx,
                                                            std::string_view type_name) {
    std::vector<std::optional<std::uint32_t>> out;
    out.reserve(indices.size());
    for (const game::EntityId index : indices) {
        const auto entity = table_object(ctx.entities, index);
        out.push_back(entity ? find_component_object(ctx, *entity, type_name) : std::nullopt);
    }
    return out;
}

std::vector<std::optional<std::uint32_t>> action_refs_of_list(std::span<const Fields> items) {
    std::vector<std::optional<std::uint32_t>> out;
    out.reserve(items.size());
    for (const Fields& item : items) {
        const auto* v = formats::fields_find_path(item, "action");
        const auto* p = v != nullptr ? std::get_if<SavePtr>(v) : nullptr;
        out.push_back(p != nullptr ? p->index : std::nullopt);
    }
    return out;
}

// Takes the entity out of the entity list, the scheduling records and its class list, each time by
// moving the last element into the gap. Entity list and records share positions, so both must lose
// the same index. The entity's object and its components stay in save.objects.
void save_remove_entity_index(LoadedSave& save, std::uint32_t entity) {
    auto& list = save.entities;
    const auto hit = std::find_if(list.begin(), list.end(), [&](const SavePtr& p) { return p.index == entity; });
    if (hit == list.end()) return;
    const auto i = static_cast<std::size_t>(hit - list.begin());
    list[i] = list.back();
    list.pop_back();
    // A damaged save may hold fewer records than entities: without its
    // record the entity's class place is unknown and stays as it is.
    auto& records = save.scheduling;
    if (i >= records.size()) return;
    // Copied before the slot is overwritten, since the class and the place in it are needed below.
    const formats::SchedulingEntry removed = records[i];
    records[i] = records.back();
    records.pop_back();
    // When the removed record was the last, i now equals the size and nothing has moved. Otherwise
    // the moved record must hold its new position.
    if (i < records.size()) records[i].word_1 = static_cast<std::uint32_t>(i);

    // A stored 0xFFFFFFFF becomes -1 here, which means the entity is in no class list.
    const auto class_position = static_cast<std::int32_t>(removed.word_2);
    if (class_position < 0 || removed.scheduler_class > 4) return;
    if (removed.scheduler_class >= save.class_lists.size()) return;
    auto& members = save.class_lists[removed.scheduler_class];
    const auto at = static_cast<std::size_t>(class_position);
    if (at >= members.size()) return;
    members[at] = members.back();
    members.pop_back();
    if (at >= members.size()) return;
    const auto moved = members[at].index;
    if (!moved) return;
    // The search runs on the already shortened list, so the position it finds is also that of the
    // moved member's record.
    const auto owner = std::find_if(list.begin(), list.end(), [&](const SavePtr& p) { return p.index == moved; });
    if (owner == list.end()) return;
    const auto position = static_cast<std::size_t>(owner - list.begin());
    if (position < records.size()) records[position].word_2 = static_cast<std::uint32_t>(at);
}

void put_entity_record(LoadedSave& save, std::size_t position, const formats::SchedulingEntry& record) {
    auto& records = save.scheduling;
    // Fills the gap so that the record lands at its position: with 3 records and position 5,
    // fillers go to 3 and 4. Their 0xFFFFFFFF reads as "in no class list" in
    // save_remove_entity_index.
    while (records.size() < position) {
        const auto p = static_cast<std::uint32_t>(records.size());
        records.push_back(formats::SchedulingEntry{p, 0xFFFFFFFFu, static_cast<std::uint32_t>(core::kBucketUnvisited),
                                                   record.value});
    }
    if (records.size() == position) {
        records.push_back(record);
    } else {
        records[position] = record;
    }
}

}  // namespace hm::sim
