// The reading rules of saved values and the resolution of saved references.
#include "hm/sim/load/context.hpp"

#include "hm/sim/base/saved_paths.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

// An interning without a template_index function knows no names: the result is empty, the same
// answer callers already handle for a name that does not resolve. Testing first keeps an unset
// function from being called.
std::optional<std::uint64_t> intern_template(const LoadInterning& interning, std::string_view name) {
    if (!interning.template_index) return std::nullopt;
    return interning.template_index(name);
}

// Follows the same rule as intern_template: no function set means no name resolves.
std::optional<std::uint64_t> intern_raw_material(const LoadInterning& interning, std::string_view name) {
    if (!interning.raw_material_index) return std::nullopt;
    return interning.raw_material_index(name);
}

// Compares whole names in saved order, so of two fields with the same name the first wins. The
// pointer leads into the given fields and is valid only as long as they are.
const SaveValue* first_field(const Fields& fields, std::string_view name) {
    for (const formats::SaveField& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}

namespace {

// A flag may be a bool or an 8-bit integer, where every value but 0 is true: an int8 of -1 reads
// true. A wider integer gives none rather than false.
std::optional<bool> bool_value(const SaveValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const auto* b = std::get_if<bool>(value)) return *b;
    if (const auto* i = std::get_if<std::int8_t>(value)) return *i != 0;
    return std::nullopt;
}

}  // namespace

// Folds "absent" and "not a flag" into false. Use read_bool_field where the caller has to tell a
// missing flag from a false one.
bool flag_value(const SaveValue* value) { return bool_value(value).value_or(false); }

std::optional<bool> read_bool_field(const Fields& fields, std::string_view path) {
    return bool_value(formats::fields_find_path(fields, path));
}

std::optional<std::int32_t> find_integer(const Fields& fields, std::string_view path) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    return v != nullptr ? formats::read_int_value(*v) : std::nullopt;
}

// Accepts a stored float and nothing else; an integer at the path gives none and is not converted.
std::optional<float> find_f32(const Fields& fields, std::string_view path) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    const auto* x = v != nullptr ? std::get_if<float>(v) : nullptr;
    if (x == nullptr) return std::nullopt;
    return *x;
}

// The list must hold exactly three floats. Two or four give none, so a vector is never built from
// part of a list.
std::optional<game::Vec3> find_triple(const Fields& fields, std::string_view path) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    const auto* p = v != nullptr ? std::get_if<std::vector<float>>(v) : nullptr;
    if (p == nullptr || p->size() != 3) return std::nullopt;
    return game::Vec3{(*p)[0], (*p)[1], (*p)[2]};
}

std::optional<std::uint32_t> read_ref(const Fields& fields, std::string_view path) {
    return formats::fields_get_ptr(fields, path);
}

// The span views the items inside the saved value without copying them, so it must not outlive the
// save. A null value or one that is not a list gives an empty span, which callers can loop over
// without a check.
std::span<const Fields> list_items(const SaveValue* value) {
    const auto* list = value != nullptr ? std::get_if<formats::SaveList>(value) : nullptr;
    if (list == nullptr) return {};
    return list->items;
}

const std::string* resource_name_of_id(const LoadedSave& save, std::uint32_t id) {
    const auto it = save.references.find(id);
    return it == save.references.end() ? nullptr : &it->second;
}

// Text is saved as a SaveExt id, which is then looked up in the save's reference table. A plain
// string at the path gives null, and so does an id the table lacks.
const std::string* read_text_field(const LoadedSave& save, const Fields& fields, std::string_view path) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    const auto* ext = v != nullptr ? std::get_if<formats::SaveExt>(v) : nullptr;
    if (ext == nullptr) return nullptr;
    return resource_name_of_id(save, ext->id);
}

// Follows a reference to a component back to its owner: with ref 7, object 7 is looked up, its
// base entity field gives, say, 3, and entities[3] is the answer. Any missing link gives none.
// Owners that were not placed have no entry in the map, so they give none too.
std::optional<game::EntityId> resolve_component_entity(const LoadedSave& save, const EntityIdMap& entities,
                                                       std::optional<std::uint32_t> ref) {
    if (!ref || entities.empty()) return std::nullopt;
    const auto object = save.objects.find(*ref);
    if (object == save.objects.end()) return std::nullopt;
    const auto owner = read_ref(object->second.fields, saved_path::kBaseEntity);
    if (!owner) return std::nullopt;
    const auto it = entities.find(*owner);
    if (it == entities.end()) return std::nullopt;
    return it->second;
}

// Tries the reference as an entity first and as a component second, so an id present in the entity
// map never reaches the object table.
std::optional<game::EntityId> resolve_entity_ref(const LoadedSave& save, const EntityIdMap& entities,
                                                   std::optional<std::uint32_t> ref) {
    if (!ref) return std::nullopt;
    if (const auto it = entities.find(*ref); it != entities.end()) return it->second;
    return resolve_component_entity(save, entities, ref);
}

// Takes direct entity references only. One that names a component gives none here;
// resolve_entity_ref is the reader that follows those.
std::optional<game::EntityId> read_entity_field(const Fields& fields, const EntityIdMap& entities,
                                                std::string_view path) {
    const auto ref = read_ref(fields, path);
    if (!ref) return std::nullopt;
    const auto it = entities.find(*ref);
    if (it == entities.end()) return std::nullopt;
    return it->second;
}

std::optional<game::CitizenIndex> citizen_at_path(const Fields& fields, const CitizenIdMap& citizens,
                                                  std::string_view path) {
    const auto ref = read_ref(fields, path);
    if (!ref) return std::nullopt;
    const auto it = citizens.find(*ref);
    if (it == citizens.end()) return std::nullopt;
    return it->second;
}

}  // namespace hm::sim
