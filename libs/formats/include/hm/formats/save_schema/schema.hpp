// The field schema of a saved town's game state: static tables of field
// descriptors that fix, block by block, which named values the bytes hold, in
// which order and with which encoding; the registry of object types; the
// component list and the root tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/save_fields/fields.hpp"

namespace hm::formats {

// The order fixes the debug text; Sub and If add no entry of their own.
enum class FieldKind : std::uint8_t {
    Bool, I8, I16, U16, I32, U32, Time, F32, Times, F32s, U32s, I32sBy, F32sBy,
    Str, WStr, Ext, Ptr, List, Rest, Block, Sub, If,
};

struct FieldCondition {
    enum class Kind : std::uint8_t { VersionAtLeast, VersionBelow, Flag };
    Kind kind = Kind::VersionAtLeast;
    std::uint32_t version = 0;  // VersionAtLeast, VersionBelow
    std::string_view flag;      // Flag: the name of a field of the current list
};

struct FieldDescriptor;

// A view of a static array of descriptors; tables are never built at run time.
struct FieldTable {
    const FieldDescriptor* data = nullptr;
    std::size_t size = 0;

    constexpr const FieldDescriptor* begin() const { return data; }
    constexpr const FieldDescriptor* end() const;
    constexpr const FieldDescriptor& operator[](std::size_t i) const;
    constexpr bool empty() const { return size == 0; }
};

struct FieldDescriptor {
    FieldKind kind = FieldKind::Bool;
    std::string_view name;      // empty for Sub and If
    std::uint32_t count = 0;    // Times, F32s, U32s: the fixed element count
    std::string_view by;        // I32sBy, F32sBy: the earlier field that holds the count
    std::uint32_t version = 0;  // Block: the version of blocks built from defaults
    FieldTable fields;          // List, Rest, Block, Sub, If
    FieldCondition condition;   // If
};

constexpr const FieldDescriptor* FieldTable::end() const { return data + size; }
constexpr const FieldDescriptor& FieldTable::operator[](std::size_t i) const { return data[i]; }

// VersionAtLeast and VersionBelow test version; Flag tests the first field of
// list with that name: a true Bool or a non-zero I8. Without a list (building
// defaults) a Flag never holds.
bool field_condition_holds(const FieldCondition& condition, std::uint32_t version, const Fields* list);

// I32("count"), Times("cooldowns", 16), I32sBy("foods", "food_count"),
// Block("storage", 1, [...]), Sub([...]), If(VersionAtLeast(1), [...]).
std::string field_descriptor_debug(const FieldDescriptor& descriptor);
std::string field_condition_debug(const FieldCondition& condition);

// The block descriptors at the end of the root block: jobs, tools, calendar,
// event_log (root version 2 and later), environment, minimap.
FieldTable save_state_schema(std::uint32_t root_version);

// The root tables, one Block each.
FieldTable save_achievements_table();
FieldTable save_animations_table();
FieldTable save_town_table();

// One node of the game state's object graph.
struct SavedObject {
    std::uint32_t index = 0;
    // Carried by every reference to the object and written back unchanged;
    // equal to index for objects that the system creates.
    std::uint32_t second_index = 0;
    std::uint32_t type_id = 0;  // CRC-32 of the type name in UTF-16LE
    std::string_view type_name;
    Fields fields;
    bool operator==(const SavedObject&) const = default;
};
using SavedObjects = std::map<std::uint32_t, SavedObject>;

struct SchemaType {
    std::string_view name;
    FieldTable table;
    std::uint32_t type_id = 0;
};

// The registered object types, keyed by type id. Built once on first use
// (safe from several threads), read-only afterwards.
const std::map<std::uint32_t, SchemaType>& schema_registry();
std::optional<SchemaType> schema_registry_get(std::uint32_t type_id);
// By name: the type id is the CRC-32 of the name's UTF-16LE units, so the
// lookup is case-sensitive.
std::optional<SchemaType> schema_registry_find(std::string_view type_name);

}  // namespace hm::formats
