// Entity and citizen reference lists of a saved town.
#include "hm/sim/load/ref_lists.hpp"

namespace hm::sim {

namespace {

// Keeps only the references that resolve, in saved order. An item without the key, or with an id
// the rule rejects, leaves no gap, so positions in the result do not match positions in the items.
// Repeated references stay repeated. The element type comes from the optional the rule returns.
template <class Resolve>
auto filtered(SavedItems items, std::string_view key, Resolve&& resolve) {
    using Id = typename std::invoke_result_t<Resolve&, std::optional<std::uint32_t>>::value_type;
    std::vector<Id> out;
    for (const formats::Fields& item : items)
        if (const auto id = resolve(read_ref(item, key))) out.push_back(*id);
    return out;
}

// The counterpart of filtered for lists whose positions matter: there is one element per item, and
// nullopt marks a reference that is absent or does not resolve. For saved ids 7, 9, 4 with 9
// unknown, this gives three elements with an empty middle one, where filtered gives two.
template <class Resolve>
auto slots(SavedItems items, std::string_view key, Resolve&& resolve) {
    using Id = typename std::invoke_result_t<Resolve&, std::optional<std::uint32_t>>::value_type;
    std::vector<std::optional<Id>> out;
    out.reserve(items.size());
    for (const formats::Fields& item : items) out.push_back(resolve(read_ref(item, key)));
    return out;
}

// Turns a saved citizen id into the town's citizen index. The lambda holds the map by reference,
// so it must not outlive the caller's map; the readers below use it up within one call.
auto citizen_rule(const CitizenIdMap& citizens) {
    return [&citizens](std::optional<std::uint32_t> ref) -> std::optional<game::CitizenIndex> {
        if (!ref) return std::nullopt;
        const auto it = citizens.find(*ref);
        if (it == citizens.end()) return std::nullopt;
        return it->second;
    };
}

auto entity_rule(const LoadedSave& save, const EntityIdMap& entities) {
    return [&](std::optional<std::uint32_t> ref) { return resolve_entity_ref(save, entities, ref); };
}

// Has the same shape as entity_rule but goes through resolve_component_entity, for lists whose
// references are resolved by way of a component.
auto component_rule(const LoadedSave& save, const EntityIdMap& entities) {
    return [&](std::optional<std::uint32_t> ref) { return resolve_component_entity(save, entities, ref); };
}

}  // namespace

std::vector<game::EntityId> read_entity_refs(SavedItems items, const LoadedSave& save, const EntityIdMap& entities) {
    return filtered(items, "entity", entity_rule(save, entities));
}

// Reads the same "entity" key as read_entity_refs and differs only in the rule. Swapping the two
// would still compile, so choose by what the saved list refers to.
std::vector<game::EntityId> read_owner_refs(SavedItems items, const LoadedSave& save,
                                                      const EntityIdMap& entities) {
    return filtered(items, "entity", component_rule(save, entities));
}

std::vector<game::EntityId> read_animal_refs(SavedItems items, const LoadedSave& save, const EntityIdMap& entities) {
    return filtered(items, "animal", entity_rule(save, entities));
}

std::vector<game::EntityId> read_part_refs(SavedItems items, const LoadedSave& save, const EntityIdMap& entities) {
    return filtered(items, "part", entity_rule(save, entities));
}

std::vector<game::CitizenIndex> read_citizen_refs(SavedItems items, const CitizenIdMap& citizens) {
    return filtered(items, "citizen", citizen_rule(citizens));
}

std::vector<game::CitizenIndex> read_worker_refs(SavedItems items, const CitizenIdMap& citizens) {
    return filtered(items, "worker", citizen_rule(citizens));
}

std::vector<std::optional<game::CitizenIndex>> citizen_slot_list(SavedItems items, const CitizenIdMap& citizens) {
    return slots(items, "citizen", citizen_rule(citizens));
}

// Keeps an empty slot for a well that does not resolve, so the index of a well in the saved list
// still holds here.
std::vector<std::optional<game::EntityId>> read_wells(SavedItems items, const LoadedSave& save,
                                                            const EntityIdMap& entities) {
    return slots(items, "entity", component_rule(save, entities));
}

std::vector<SavedFieldCell> read_field_cells(SavedItems items, const LoadedSave& save, const EntityIdMap& entities) {
    std::vector<SavedFieldCell> out;
    out.reserve(items.size());
    for (const formats::Fields& item : items) {
        // An entity that does not resolve stays in the cell as nullopt and does not drop the cell.
        // A missing flag counts as false.
        out.push_back(SavedFieldCell{resolve_entity_ref(save, entities, read_ref(item, "entity")),
                                     read_int_field(item, "x"), read_int_field(item, "y"),
                                     read_bool_field(item, "flag").value_or(false)});
    }
    return out;
}

// Pairs each id, still as saved and not mapped to a town entity, with its object. The pointers
// lead into save.objects, so the save must outlive the result. Ids without an object are skipped.
std::vector<std::pair<std::uint32_t, const formats::SavedObject*>> saved_object_list(SavedItems items,
                                                                                    const LoadedSave& save) {
    std::vector<std::pair<std::uint32_t, const formats::SavedObject*>> out;
    for (const formats::Fields& item : items) {
        const auto ref = read_ref(item, "entity");
        if (!ref) continue;
        const auto it = save.objects.find(*ref);
        if (it != save.objects.end()) out.emplace_back(*ref, &it->second);
    }
    return out;
}

// Unknown members are dropped, but a family left empty keeps its place. Two saved families, the
// first with no known member, give an empty list followed by the second family. load_residence
// relies on the outer list being empty only when no family was saved.
std::vector<std::vector<game::CitizenIndex>> read_families(SavedItems items, const CitizenIdMap& citizens) {
    std::vector<std::vector<game::CitizenIndex>> out;
    out.reserve(items.size());
    for (const formats::Fields& family : items)
        out.push_back(read_citizen_refs(read_list_field(family, "members"), citizens));
    return out;
}

}  // namespace hm::sim
