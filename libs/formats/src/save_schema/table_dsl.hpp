// Short constant constructors in which the static field tables are written,
// and the entry points of the three table files.
#pragma once

#include <cstddef>
#include <span>

#include "hm/formats/save_schema/schema.hpp"

namespace hm::formats::save_tables {

// Takes the array by reference so that its length is deduced and cannot drift from the rows. The
// result only refers to the array, which must therefore outlive every descriptor that holds the
// table. C++ has no zero-length arrays, so an empty table is written as FieldTable{}.
template <std::size_t N>
constexpr FieldTable table(const FieldDescriptor (&a)[N]) {
    return FieldTable{a, N};
}

// The other descriptor constructors all build on this one and then set the members their kind
// needs; whatever they leave alone keeps its default from FieldDescriptor.
constexpr FieldDescriptor scalar(FieldKind kind, std::string_view name) {
    FieldDescriptor d;
    d.kind = kind;
    d.name = name;
    return d;
}
constexpr FieldDescriptor f_bool(std::string_view n) { return scalar(FieldKind::Bool, n); }
constexpr FieldDescriptor f_i8(std::string_view n) { return scalar(FieldKind::I8, n); }
constexpr FieldDescriptor f_i16(std::string_view n) { return scalar(FieldKind::I16, n); }
constexpr FieldDescriptor f_u16(std::string_view n) { return scalar(FieldKind::U16, n); }
constexpr FieldDescriptor f_i32(std::string_view n) { return scalar(FieldKind::I32, n); }
constexpr FieldDescriptor f_u32(std::string_view n) { return scalar(FieldKind::U32, n); }
constexpr FieldDescriptor f_time(std::string_view n) { return scalar(FieldKind::Time, n); }
constexpr FieldDescriptor f_f32(std::string_view n) { return scalar(FieldKind::F32, n); }
constexpr FieldDescriptor f_str(std::string_view n) { return scalar(FieldKind::Str, n); }
constexpr FieldDescriptor f_wstr(std::string_view n) { return scalar(FieldKind::WStr, n); }
constexpr FieldDescriptor f_ext(std::string_view n) { return scalar(FieldKind::Ext, n); }
constexpr FieldDescriptor f_ptr(std::string_view n) { return scalar(FieldKind::Ptr, n); }

// The element count is part of the table itself, as in f_f32s("target", 3).
constexpr FieldDescriptor fixed(FieldKind kind, std::string_view name, std::uint32_t count) {
    FieldDescriptor d = scalar(kind, name);
    d.count = count;
    return d;
}
constexpr FieldDescriptor f_times(std::string_view n, std::uint32_t c) { return fixed(FieldKind::Times, n, c); }
constexpr FieldDescriptor f_f32s(std::string_view n, std::uint32_t c) { return fixed(FieldKind::F32s, n, c); }
constexpr FieldDescriptor f_u32s(std::string_view n, std::uint32_t c) { return fixed(FieldKind::U32s, n, c); }

// Here the count is given by the name of another field. It is a plain string, so a misspelt name
// compiles without complaint.
constexpr FieldDescriptor counted(FieldKind kind, std::string_view name, std::string_view by) {
    FieldDescriptor d = scalar(kind, name);
    d.by = by;
    return d;
}
constexpr FieldDescriptor f_i32sby(std::string_view n, std::string_view by) { return counted(FieldKind::I32sBy, n, by); }
constexpr FieldDescriptor f_f32sby(std::string_view n, std::string_view by) { return counted(FieldKind::F32sBy, n, by); }

constexpr FieldDescriptor nested(FieldKind kind, std::string_view name, FieldTable t) {
    FieldDescriptor d = scalar(kind, name);
    d.fields = t;
    return d;
}
constexpr FieldDescriptor f_list(std::string_view n, FieldTable t) { return nested(FieldKind::List, n, t); }
constexpr FieldDescriptor f_rest(std::string_view n, FieldTable t) { return nested(FieldKind::Rest, n, t); }
constexpr FieldDescriptor f_sub(FieldTable t) { return nested(FieldKind::Sub, {}, t); }
// Each block carries its own version number, so two blocks of one object can differ, such as
// "work" at 3 and "road" at 1.
constexpr FieldDescriptor f_block(std::string_view n, std::uint32_t version, FieldTable t) {
    FieldDescriptor d = nested(FieldKind::Block, n, t);
    d.version = version;
    return d;
}
// One condition governs the whole nested table: its rows are present or absent together.
constexpr FieldDescriptor f_if(FieldCondition c, FieldTable t) {
    FieldDescriptor d = nested(FieldKind::If, {}, t);
    d.condition = c;
    return d;
}

// The braces fill FieldCondition by position, so these three helpers rely on its members staying
// in the order kind, version, flag.
constexpr FieldCondition at_least(std::uint32_t v) { return {FieldCondition::Kind::VersionAtLeast, v, {}}; }
constexpr FieldCondition below(std::uint32_t v) { return {FieldCondition::Kind::VersionBelow, v, {}}; }
constexpr FieldCondition flag(std::string_view name) { return {FieldCondition::Kind::Flag, 0, name}; }

// The name is more than a label: schema_registry derives the type id from it, so a changed
// spelling changes the id under which the table is found.
struct NamedTable {
    std::string_view name;
    FieldTable table;
};

// Entity and component types; work, action, goal and tutorial types.
std::span<const NamedTable> component_types();
std::span<const NamedTable> work_types();

}  // namespace hm::formats::save_tables
