// The field tree of a saved town: named values in nested lists, reached by
// dotted paths ("calendar.time"), read and changed in place by the loaders and
// savers. The tree carries no schema; the field tables give it its shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hm::formats {

struct SaveField;
// Entries in the order of the table that produced them. Lookups take the
// first entry of a name.
using Fields = std::vector<SaveField>;

// A reference id into the state's resource-name table; 0xFFFFFFFF is none.
struct SaveExt {
    std::uint32_t id = 0xFFFFFFFFu;
    bool operator==(const SaveExt&) const = default;
};
// An optional object index: a key of the state's object map.
struct SavePtr {
    std::optional<std::uint32_t> index;
    bool operator==(const SavePtr&) const = default;
};
// One field list per element.
struct SaveList {
    std::vector<Fields> items;
    bool operator==(const SaveList&) const = default;
};
struct SaveBlock {
    std::uint32_t version = 0;
    Fields fields;
    bool operator==(const SaveBlock&) const = default;
};

// The variant order is fixed: SaveKind numbers it, and the debug text and the
// schema's defaults follow it. I64 holds simulation time in microseconds.
using SaveValue = std::variant<bool,                        // Bool
                               std::int8_t,                 // I8
                               std::int16_t,                // I16
                               std::uint16_t,               // U16
                               std::int32_t,                // I32
                               std::uint32_t,               // U32
                               std::int64_t,                // I64
                               float,                       // F32
                               std::vector<float>,          // F32s
                               std::vector<std::int64_t>,   // I64s
                               std::vector<std::uint32_t>,  // U32s
                               std::string,                 // Str
                               SaveExt,                     // Ext
                               SavePtr,                     // Ptr
                               SaveList,                    // List
                               SaveBlock>;                  // Block

enum class SaveKind : std::uint8_t { Bool, I8, I16, U16, I32, U32, I64, F32, F32s, I64s, U32s, Str, Ext, Ptr, List, Block };

inline SaveKind save_kind(const SaveValue& v) { return static_cast<SaveKind>(v.index()); }

struct SaveField {
    // Names live as long as the program (the field tables' names or fixed
    // texts of the code), so an entry only refers to its name.
    std::string_view name;
    SaveValue value;
    bool operator==(const SaveField&) const = default;
};

// The value that the dotted path names, or none. Each part matches an entry
// name exactly; every part but the last must name a Block. A path never
// descends into list elements: look relative paths up in each element.
const SaveValue* fields_find_path(const Fields& fields, std::string_view path);
SaveValue* fields_get_path(Fields& fields, std::string_view path);

// The object index of a Ptr at path; none for a missing path, another kind or
// a Ptr without object.
std::optional<std::uint32_t> fields_get_ptr(const Fields& fields, std::string_view path);

// Typed reads: a missing path or a kind that the read does not accept gives
// the default.
// I8 and I16 sign-extended, I32, U32 (its bits as signed) and an Ext's id.
// The integer of a value of an integer kind (I8, I16, I32, U32 as its bits, Ext
// as its id); nothing for any other kind.
std::optional<std::int32_t> read_int_value(const SaveValue& v);

std::int32_t fields_read_int(const Fields& fields, std::string_view path, std::int32_t fallback = 0);
// As fields_read_int; a negative result reads as 0.
std::int32_t fields_read_count(const Fields& fields, std::string_view path, std::int32_t fallback = 0);
std::int64_t fields_read_time(const Fields& fields, std::string_view path, std::int64_t fallback = 0);
float fields_read_f32(const Fields& fields, std::string_view path, float fallback = 0.0f);
bool fields_read_bool(const Fields& fields, std::string_view path, bool fallback = false);

// Typed writes: a missing path writes nothing and adds nothing.
// I8 takes the low 8 bits, I16 and U16 the low 16, I32, U32 and Ext all 32;
// the value keeps its kind, and other kinds are left unchanged.
void fields_write_int(Fields& fields, std::string_view path, std::int32_t value);
void fields_write_f32(Fields& fields, std::string_view path, float value);
void fields_write_time(Fields& fields, std::string_view path, std::int64_t value);
// An I8 whose truth already equals value stays as it is (it carries a byte
// that the game wrote); anything else becomes a Bool.
void fields_write_flag(Fields& fields, std::string_view path, bool value);
// Replaces whatever the path names; at a missing path the new value is dropped.
void fields_replace(Fields& fields, std::string_view path, SaveValue value);

// Debug text: I32(5), F32(0.25), Str("abc"), F32s([1.0, 2.0]), Ptr(Some(7)),
// Ptr(None), List([...]), Block(3, Fields([...])). The pretty form of a field
// list puts one item per line.
std::string save_value_debug(const SaveValue& value);
std::string fields_debug(const Fields& fields, bool pretty = false);

// For test output.
inline void PrintTo(const SaveValue& value, std::ostream* os) { *os << save_value_debug(value); }
inline void PrintTo(const SaveField& field, std::ostream* os) {
    *os << '"' << field.name << "\": " << save_value_debug(field.value);
}

}  // namespace hm::formats
