// Dotted-path lookups and the typed reads and writes of the field tree.
#include "hm/formats/save_fields/fields.hpp"

#include <type_traits>

namespace hm::formats {
namespace {

// Paths are looked up by the ten thousand in a save, mostly among names of
// the same length: the ends are compared before the whole name.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // front and back are undefined on an empty view; two empty names are equal.
    if (a.empty()) return true;
    if (a.front() != b.front() || a.back() != b.back()) return false;
    return a == b;
}

// One body serves const and mutable trees: the return type follows the constness of FieldsT.
template <class FieldsT>
auto find_path(FieldsT& fields, std::string_view path) -> decltype(&fields.front().value) {
    FieldsT* current = &fields;
    std::string_view rest = path;
    while (true) {
        // For "base.entity" the first round looks for base and steps into its block, and the
        // second returns the value of entity.
        const std::size_t dot = rest.find('.');
        const bool last = dot == std::string_view::npos;
        const std::string_view part = last ? rest : rest.substr(0, dot);
        decltype(&fields.front().value) found = nullptr;
        // With duplicate names the first entry wins.
        for (auto& entry : *current) {
            if (same_name(entry.name, part)) {
                found = &entry.value;
                break;
            }
        }
        if (found == nullptr || last) return found;
        // Only a block can be stepped into, so a path that runs on through a list, a pointer or a
        // number gives null.
        auto* block = std::get_if<SaveBlock>(found);
        if (block == nullptr) return nullptr;
        current = &block->fields;
        rest = rest.substr(dot + 1);
    }
}


}  // namespace

// The unsigned kinds keep their bits: a U32 of 4294967295 reads as -1. Kinds without a case give
// nullopt, which fields_read_int turns into its fallback.
std::optional<std::int32_t> read_int_value(const SaveValue& v) {
    switch (save_kind(v)) {
        case SaveKind::I8: return std::get<std::int8_t>(v);
        case SaveKind::I16: return std::get<std::int16_t>(v);
        case SaveKind::I32: return std::get<std::int32_t>(v);
        case SaveKind::U32: return static_cast<std::int32_t>(std::get<std::uint32_t>(v));
        case SaveKind::Ext: return static_cast<std::int32_t>(std::get<SaveExt>(v).id);
        default: return std::nullopt;
    }
}

const SaveValue* fields_find_path(const Fields& fields, std::string_view path) { return find_path(fields, path); }

// The result points into the tree, so adding or removing fields in that list can leave it
// dangling.
SaveValue* fields_get_path(Fields& fields, std::string_view path) { return find_path(fields, path); }

// A missing path, a value of another kind and a pointer without an index all give nullopt, and the
// caller cannot tell them apart.
std::optional<std::uint32_t> fields_get_ptr(const Fields& fields, std::string_view path) {
    const SaveValue* v = fields_find_path(fields, path);
    if (v == nullptr) return std::nullopt;
    if (const auto* p = std::get_if<SavePtr>(v)) return p->index;
    return std::nullopt;
}

std::int32_t fields_read_int(const Fields& fields, std::string_view path, std::int32_t fallback) {
    const SaveValue* v = fields_find_path(fields, path);
    if (v == nullptr) return fallback;
    return read_int_value(*v).value_or(fallback);
}

// For use as a size: -3 reads as 0, and a negative fallback becomes 0 as well.
std::int32_t fields_read_count(const Fields& fields, std::string_view path, std::int32_t fallback) {
    const std::int32_t n = fields_read_int(fields, path, fallback);
    return n < 0 ? 0 : n;
}

// Accepts the 64-bit kind alone; a narrower integer gives the fallback rather than being widened.
std::int64_t fields_read_time(const Fields& fields, std::string_view path, std::int64_t fallback) {
    const SaveValue* v = fields_find_path(fields, path);
    if (const auto* t = v ? std::get_if<std::int64_t>(v) : nullptr) return *t;
    return fallback;
}

float fields_read_f32(const Fields& fields, std::string_view path, float fallback) {
    const SaveValue* v = fields_find_path(fields, path);
    if (const auto* f = v ? std::get_if<float>(v) : nullptr) return *f;
    return fallback;
}

bool fields_read_bool(const Fields& fields, std::string_view path, bool fallback) {
    const SaveValue* v = fields_find_path(fields, path);
    if (const auto* b = v ? std::get_if<bool>(v) : nullptr) return *b;
    return fallback;
}

// Keeps the kind that is stored and cuts the value to its width: 300 written to an I8 becomes 44,
// and 200 becomes -56. A missing path or another kind is left alone, and no field is ever added.
void fields_write_int(Fields& fields, std::string_view path, std::int32_t value) {
    SaveValue* v = fields_get_path(fields, path);
    if (v == nullptr) return;
    const auto bits = static_cast<std::uint32_t>(value);
    switch (save_kind(*v)) {
        case SaveKind::I8: *v = static_cast<std::int8_t>(bits & 0xFFu); break;
        case SaveKind::I16: *v = static_cast<std::int16_t>(bits & 0xFFFFu); break;
        case SaveKind::U16: *v = static_cast<std::uint16_t>(bits & 0xFFFFu); break;
        case SaveKind::I32: *v = value; break;
        case SaveKind::U32: *v = bits; break;
        case SaveKind::Ext: *v = SaveExt{bits}; break;
        default: break;
    }
}

// Writes only over an existing float; otherwise nothing happens and the caller is not told.
void fields_write_f32(Fields& fields, std::string_view path, float value) {
    SaveValue* v = fields_get_path(fields, path);
    if (auto* f = v ? std::get_if<float>(v) : nullptr) *f = value;
}

void fields_write_time(Fields& fields, std::string_view path, std::int64_t value) {
    SaveValue* v = fields_get_path(fields, path);
    if (auto* t = v ? std::get_if<std::int64_t>(v) : nullptr) *t = value;
}

void fields_write_flag(Fields& fields, std::string_view path, bool value) {
    SaveValue* v = fields_get_path(fields, path);
    if (v == nullptr) return;
    // An I8 that already has the same truth value keeps its number: 5 stays 5 when true is
    // written.
    if (const auto* b = std::get_if<std::int8_t>(v); b && (*b != 0) == value) return;
    *v = value;
}

// Unlike the typed writers this takes over the new value's kind too, so the caller must supply the
// kind that belongs at the path. A missing path is ignored.
void fields_replace(Fields& fields, std::string_view path, SaveValue value) {
    SaveValue* v = fields_get_path(fields, path);
    if (v != nullptr) *v = std::move(value);
}

}  // namespace hm::formats
