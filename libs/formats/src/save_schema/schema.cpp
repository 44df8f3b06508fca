// Conditions, the descriptors' debug text and the registry of object types.
#include "hm/formats/save_schema/schema.hpp"

#include <fmt/format.h>

#include "hm/core/assert.hpp"
#include "hm/formats/crs/header.hpp"
#include "table_dsl.hpp"

namespace hm::formats {
namespace {

// field_descriptor_debug indexes this array with the numeric value of FieldKind, so the names must
// stand in the order of the enumerators, from 0 for Bool to 21 for If. A kind added to the enum
// alone would shift the names after it or read past the end.
constexpr std::string_view kKindNames[] = {
    "Bool", "I8",     "I16",    "U16", "I32",  "U32", "Time", "F32", "Times", "F32s", "U32s",
    "I32sBy", "F32sBy", "Str", "WStr", "Ext", "Ptr",  "List", "Rest", "Block", "Sub", "If",
};

// Quotes and backslashes get a backslash in front, so a"b prints as "a\"b" and the end of a name
// stays recognisable. Other characters, control characters included, pass through unchanged.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Recurses with field_descriptor_debug: each row prints itself, and a row with a nested table
// comes back here. An empty table prints as [].
std::string table_debug(FieldTable t) {
    std::string out = "[";
    for (std::size_t i = 0; i < t.size; ++i) {
        if (i) out += ", ";
        out += field_descriptor_debug(t[i]);
    }
    return out + "]";
}

}  // namespace

// The list is consulted for Flag conditions only; the two version tests work without one.
bool field_condition_holds(const FieldCondition& condition, std::uint32_t version, const Fields* list) {
    switch (condition.kind) {
        case FieldCondition::Kind::VersionAtLeast: return version >= condition.version;
        case FieldCondition::Kind::VersionBelow: return version < condition.version;
        case FieldCondition::Kind::Flag: {
            // Without a list, a flag counts as not set.
            if (list == nullptr) return false;
            for (const SaveField& f : *list) {
                // The first field with the flag's name decides, even when its value has an
                // unsuitable type; a later duplicate is not looked at.
                if (f.name != condition.flag) continue;
                if (const auto* b = std::get_if<bool>(&f.value)) return *b;
                // A flag may also be held as an 8-bit integer, where any nonzero value, -1
                // included, means set.
                if (const auto* i = std::get_if<std::int8_t>(&f.value)) return *i != 0;
                return false;
            }
            return false;
        }
    }
    return false;
}

std::string field_condition_debug(const FieldCondition& c) {
    switch (c.kind) {
        case FieldCondition::Kind::VersionAtLeast: return fmt::format("VersionAtLeast({})", c.version);
        case FieldCondition::Kind::VersionBelow: return fmt::format("VersionBelow({})", c.version);
        case FieldCondition::Kind::Flag: return "Flag(" + quoted(c.flag) + ")";
    }
    return {};
}

// Prints a descriptor as a constructor-like term holding just the members its kind uses:
// f_f32s("target", 3) gives F32s("target", 3). Sub and If rows print no name, because their
// constructors leave it empty.
std::string field_descriptor_debug(const FieldDescriptor& d) {
    const std::string_view kind = kKindNames[static_cast<std::size_t>(d.kind)];
    switch (d.kind) {
        case FieldKind::Times:
        case FieldKind::F32s:
        case FieldKind::U32s: return fmt::format("{}({}, {})", kind, quoted(d.name), d.count);
        case FieldKind::I32sBy:
        case FieldKind::F32sBy: return fmt::format("{}({}, {})", kind, quoted(d.name), quoted(d.by));
        case FieldKind::List:
        case FieldKind::Rest: return fmt::format("{}({}, {})", kind, quoted(d.name), table_debug(d.fields));
        case FieldKind::Block:
            return fmt::format("Block({}, {}, {})", quoted(d.name), d.version, table_debug(d.fields));
        case FieldKind::Sub: return "Sub(" + table_debug(d.fields) + ")";
        case FieldKind::If:
            return "If(" + field_condition_debug(d.condition) + ", " + table_debug(d.fields) + ")";
        default: return fmt::format("{}({})", kind, quoted(d.name));
    }
}

const std::map<std::uint32_t, SchemaType>& schema_registry() {
    // A function-local static: initialised once, safely, on first use.
    static const std::map<std::uint32_t, SchemaType> registry = [] {
        std::map<std::uint32_t, SchemaType> m;
        for (auto types : {save_tables::component_types(), save_tables::work_types()}) {
            for (const auto& t : types) {
                const std::uint32_t id = crs_type_id(t.name);
                // emplace keeps the first entry and returns false for a second one with the same
                // id, so a clash shows up here instead of silently replacing a type.
                const bool inserted = m.emplace(id, SchemaType{t.name, t.table, id}).second;
                HM_ASSERT(inserted, "two object types share a type id");
            }
        }
        return m;
    }();
    return registry;
}

std::optional<SchemaType> schema_registry_get(std::uint32_t type_id) {
    const auto& registry = schema_registry();
    auto it = registry.find(type_id);
    if (it == registry.end()) return std::nullopt;
    return it->second;
}

std::optional<SchemaType> schema_registry_find(std::string_view type_name) {
    // A save asks for a type by name for every object it creates: the
    // registered names are found without encoding and hashing the name.
    static const std::map<std::string_view, SchemaType, std::less<>> by_name = [] {
        std::map<std::string_view, SchemaType, std::less<>> m;
        // The keys are views, so the names come by reference from the static registry and not from
        // a copy local to the loop.
        for (const auto& [id, type] : schema_registry()) m.emplace(type.name, type);
        return m;
    }();
    // A name that misses here is still tried by its id, so a spelling with the same id as a
    // registered type yields that type under its registered name.
    if (const auto it = by_name.find(type_name); it != by_name.end()) return it->second;
    return schema_registry_get(crs_type_id(type_name));
}

}  // namespace hm::formats
