// The working state of one save: the running town read, the save copy being
// patched, the tables that turn the town's entities and citizens into saved
// object ids, and the counts of what could not be saved. Also the lookups
// that every writer shares: components by type name, resource ids by name,
// the save's entity list by object id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// Resource key (`resource_path_key` form) -> resource id of the save.
using ResourceLookup = std::map<std::string, std::uint32_t, std::less<>>;
// Per placed entity (or per citizen), its saved object, if any.
using ObjectTable = std::vector<std::optional<std::uint32_t>>;

// One component that a template makes: its type, its description's key and,
// for a particle component whose description could be read, its slot count.
struct TemplateComponent {
    std::string_view type;
    std::string key;
    std::optional<std::size_t> particle_slots;
};
// Template key -> its components, so that one save reads each template and
// description once however many entities it creates from them.
using TemplateCache = std::map<std::string, std::vector<TemplateComponent>, std::less<>>;

// What a save could not write. The save still completes; the file format has
// no place for these, so the caller logs or shows them.
struct SaveCounts {
    // Placed entities and citizens whose records could not be created (the
    // schema lacks the entity type): they are missing from the save.
    std::uint32_t entities_not_created = 0;
    std::uint32_t citizens_not_created = 0;
    // Actions of a kind that the schema has no object type for: their stack
    // position holds an empty reference.
    std::uint32_t actions_not_written = 0;
    // Jobs of a kind that the schema has no object type for.
    std::uint32_t jobs_not_written = 0;
    // Actions written with an empty reference that the loader requires: the
    // loader drops that character's whole stack.
    std::uint32_t actions_with_empty_reference = 0;
    bool operator==(const SaveCounts&) const = default;
    bool any() const {
        return entities_not_created + citizens_not_created + actions_not_written + jobs_not_written +
                   actions_with_empty_reference !=
               0;
    }
};

// One entry of an entity object's `entity.components` list: the object id it
// names, and that object (null while the save holds no object of that id).
struct ListedComponent {
    std::uint32_t id = 0;
    const formats::SavedObject* object = nullptr;
};
// Entity object id -> the components its list names, in list order; none for
// an entity whose `entity.components` is no List.
using ComponentIndex = std::unordered_map<std::uint32_t, std::optional<std::vector<ListedComponent>>>;

struct SaveContext {
    SaveContext(const SimState& s, const game::Town& t, const formats::ResourceIndex& r, LoadedSave& out)
        : sim(s), town(t), resources(r), save(out) {}

    const SimState& sim;
    const game::Town& town;
    const formats::ResourceIndex& resources;
    LoadedSave& save;
    // Null for a town that was never loaded.
    const SaveLink* link = nullptr;
    ResourceLookup lookup;
    ObjectTable entities;  // one entry per placed entity
    ObjectTable citizens;  // one entry per citizen
    SaveCounts counts;
    // Action objects of the base save already rewritten by this save: a
    // damaged save may name one object from two stacks, and each object
    // takes one action only.
    std::set<std::uint32_t> reused_actions;
    TemplateCache templates;
    // Inventory index -> the lowest site entity that holds it, built on the
    // first use.
    std::optional<std::map<std::uint64_t, game::EntityId>> inventory_sites;
    // Each entity's components, read from its list on the first look-up and
    // kept by ensure_component: a save looks components up tens of thousands
    // of times, and a walk of the list through the object map each time was
    // most of the cost of a town's save.
    ComponentIndex components;
};

// Steps 1 and 2 of a save: the resource lookup and both object tables, sized
// to the town's placed entities and citizens with or without a link (the link
// fills what it knows). `sim.town` must hold a town.
SaveContext make_save_context(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save);
// The same with `link` in place of the state's own: none writes every entity
// and citizen as a new object (a new game's save of any town).
SaveContext make_save_context(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save,
                              const SaveLink* link);

// The fields of an object, or null.
formats::Fields* object_fields(LoadedSave& save, std::uint32_t id);
const formats::Fields* object_fields(const LoadedSave& save, std::uint32_t id);

// The first component that the entity object lists in `entity.components`
// whose type name is `type_name` (byte for byte); none when the entity is
// missing, the list is no List or nothing matches.
std::optional<std::uint32_t> find_component_object(const LoadedSave& save, std::uint32_t entity,
                                                   std::string_view type_name);
// The same through the context's index.
std::optional<std::uint32_t> find_component_object(SaveContext& ctx, std::uint32_t entity,
                                                   std::string_view type_name);

// The components that the entity object lists, each with its object when the
// save holds it, kept in the context's index (an entity that the save lacks is
// not kept, since it may be made later); objects that were missing when the
// list was read are looked for again. Null when the entity is missing or its
// list is no List. Whoever adds to an entity's list adds to this one too.
std::vector<ListedComponent>* listed_components(SaveContext& ctx, std::uint32_t entity);
// The object of a listed component, looked for again while it is missing.
const formats::SavedObject* listed_object(const LoadedSave& save, ListedComponent& listed);

// The entity object's `entity.components` list; null when the entity is
// missing or the field is no List.
const formats::SaveList* entity_component_list(const LoadedSave& save, std::uint32_t entity);

// Key form of every name (the higher id wins a shared key).
ResourceLookup build_resource_lookup(const LoadedSave& save);

// The resource id of a name, adding the name's key under a new id when the
// save does not name it yet. A new id is one above the highest; at the top of
// the range it is the lowest id not in use. 0xFFFFFFFF (an Ext's none) and an
// id in use are never handed out.
std::uint32_t save_resource_ref(ResourceLookup& lookup, LoadedSave& save, std::string_view name);

// Object id -> its position in the save's entity list (the later position
// when it is listed twice).
std::map<std::uint32_t, std::size_t> index_entity_list(const LoadedSave& save);

// Per index: the entity's component of that type, or none when the index is
// past the context's entity table, has no object there, or lacks the
// component (looked up through the context's index).
std::vector<std::optional<std::uint32_t>> component_refs_of(std::span<const game::EntityId> indices, SaveContext& ctx,
                                                            std::string_view type_name);

// Per item: the object of its `action` field when that is a Ptr, else none.
std::vector<std::optional<std::uint32_t>> action_refs_of_list(std::span<const formats::Fields> items);

// The table's object for an index: none when the index is absent, past the
// table, or has no object there.
std::optional<std::uint32_t> table_object(const ObjectTable& table, std::optional<std::uint64_t> index);
formats::SavePtr table_ref(const ObjectTable& table, std::optional<std::uint64_t> index);

// Removes an entity from the save's entity index: its place in the entity
// list and its record (the last ones move into the hole), and its place in
// its class list (the list's last id moves in, its record follows). Its
// objects stay in the save.
void save_remove_entity_index(LoadedSave& save, std::uint32_t entity);

// Writes the scheduling record of entity-list position `position`, padding a
// record list that is shorter (a damaged base save) with unscheduled records
// so that records and entity positions stay aligned.
void put_entity_record(LoadedSave& save, std::size_t position, const formats::SchedulingEntry& record);

}  // namespace hm::sim
