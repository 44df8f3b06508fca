// What every reader of a saved town shares: the loader's two id maps, the
// interning of templates and raw materials that the town model lends the
// readers, and the reading rules of saved values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hm/game/model/ids.hpp"
#include "hm/sim/base/save_values.hpp"

namespace hm::sim {

// Saved entity object id -> the placed entity it became.
using EntityIdMap = std::map<std::uint32_t, game::EntityId>;
// Saved `CitizenComponent` object id -> citizen index.
using CitizenIdMap = std::map<std::uint32_t, game::CitizenIndex>;

// The town model's interning, handed to the readers from above. Each callable
// may read resources and grow the town's lists; a name that cannot be read or
// built gives none. A callable that is not set resolves nothing.
struct LoadInterning {
    // A resource name or key -> index in the entity-template list.
    std::function<std::optional<std::uint64_t>(std::string_view)> template_index;
    // A resource name or key -> index in the raw-material list.
    std::function<std::optional<std::uint64_t>(std::string_view)> raw_material_index;
    // Position in the raw-material kind list -> the resource key of the
    // entity template that the entry names; none past the end of the list.
    std::function<std::optional<std::string_view>(std::size_t)> material_kind_key;
};

// Interning through a callable that may be unset.
std::optional<std::uint64_t> intern_template(const LoadInterning& interning, std::string_view name);
std::optional<std::uint64_t> intern_raw_material(const LoadInterning& interning, std::string_view name);

// --- Reading rules of saved values. ---

// The first field named exactly `name` in the list itself (no descent into
// blocks), or null. A later field of that name is never considered.
const formats::SaveValue* first_field(const formats::Fields& fields, std::string_view name);

// The value at a dotted path, read as the reading rules have it.
// Integer: I8 and I16 sign-extended, I32, U32 and Ext as 32 bits; every other
// kind (U16 included) and a missing value give the fallback.
inline std::int32_t read_int_field(const formats::Fields& fields, std::string_view path, std::int32_t fallback = 0) {
    return formats::fields_read_int(fields, path, fallback);
}
// Flag: a Bool as stored, an I8 that is not 0; none for a missing value or
// one of another kind.
std::optional<bool> read_bool_field(const formats::Fields& fields, std::string_view path);
// The same reading of a value; false where the field reader gives none.
bool flag_value(const formats::SaveValue* value);
// Present readings: none for a missing value or one of another kind.
std::optional<std::int32_t> find_integer(const formats::Fields& fields, std::string_view path);
std::optional<float> find_f32(const formats::Fields& fields, std::string_view path);
// An F32s of exactly three values.
std::optional<game::Vec3> find_triple(const formats::Fields& fields, std::string_view path);
// Reference: the object id of a Ptr that holds one; none otherwise.
std::optional<std::uint32_t> read_ref(const formats::Fields& fields, std::string_view path);
// The items of a List value; none for a missing value or another kind.
std::span<const formats::Fields> list_items(const formats::SaveValue* value);
inline std::span<const formats::Fields> read_list_field(const formats::Fields& fields, std::string_view path) {
    return list_items(formats::fields_find_path(fields, path));
}
// The resource name that an Ext at the path names in the save's reference
// table; none for another kind or an id the table lacks.
const std::string* read_text_field(const LoadedSave& save, const formats::Fields& fields, std::string_view path);
const std::string* resource_name_of_id(const LoadedSave& save, std::uint32_t id);

// --- Saved references. ---

// The entity that a saved reference names: an entity object of the map, or
// a component object whose `base.entity` is one.
std::optional<game::EntityId> resolve_entity_ref(const LoadedSave& save, const EntityIdMap& entities,
                                                   std::optional<std::uint32_t> ref);
// The same through a component object only: a reference to the entity
// object itself gives none.
std::optional<game::EntityId> resolve_component_entity(const LoadedSave& save, const EntityIdMap& entities,
                                                       std::optional<std::uint32_t> ref);
// The entity at `path` when the id is a key of the map (no component step).
std::optional<game::EntityId> read_entity_field(const formats::Fields& fields, const EntityIdMap& entities,
                                                std::string_view path);
std::optional<game::CitizenIndex> citizen_at_path(const formats::Fields& fields, const CitizenIdMap& citizens,
                                                  std::string_view path);

}  // namespace hm::sim
