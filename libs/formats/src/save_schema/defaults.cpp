// Default field lists built from the field tables.
#include "hm/formats/save_schema/defaults.hpp"

#include <map>

namespace hm::formats {

namespace {

void append_default_fields(FieldTable table, std::uint32_t version, Fields& out) {
    for (const FieldDescriptor& d : table) {
        switch (d.kind) {
            case FieldKind::Bool: out.push_back({d.name, false}); break;
            case FieldKind::I8: out.push_back({d.name, std::int8_t{0}}); break;
            case FieldKind::I16: out.push_back({d.name, std::int16_t{0}}); break;
            case FieldKind::U16: out.push_back({d.name, std::uint16_t{0}}); break;
            case FieldKind::I32: out.push_back({d.name, std::int32_t{0}}); break;
            case FieldKind::U32: out.push_back({d.name, std::uint32_t{0}}); break;
            case FieldKind::Time: out.push_back({d.name, std::int64_t{0}}); break;
            case FieldKind::F32: out.push_back({d.name, 0.0f}); break;
            case FieldKind::Times: out.push_back({d.name, std::vector<std::int64_t>(d.count, 0)}); break;
            case FieldKind::F32s: out.push_back({d.name, std::vector<float>(d.count, 0.0f)}); break;
            case FieldKind::U32s: out.push_back({d.name, std::vector<std::uint32_t>(d.count, 0)}); break;
            case FieldKind::I32sBy: out.push_back({d.name, std::vector<std::uint32_t>{}}); break;
            case FieldKind::F32sBy: out.push_back({d.name, std::vector<float>{}}); break;
            case FieldKind::Str:
            case FieldKind::WStr: out.push_back({d.name, std::string{}}); break;
            case FieldKind::Ext: out.push_back({d.name, SaveExt{}}); break;
            case FieldKind::Ptr: out.push_back({d.name, SavePtr{}}); break;
            case FieldKind::List:
            case FieldKind::Rest: out.push_back({d.name, SaveList{}}); break;
            case FieldKind::Block: {
                // The nested fields see the block's own version.
                SaveBlock block{d.version, {}};
                block.fields.reserve(d.fields.size);
                append_default_fields(d.fields, d.version, block.fields);
                out.push_back({d.name, std::move(block)});
                break;
            }
            case FieldKind::Sub: append_default_fields(d.fields, version, out); break;
            case FieldKind::If:
                if (field_condition_holds(d.condition, version, nullptr)) append_default_fields(d.fields, version, out);
                break;
        }
    }
}

}  // namespace

void schema_default_fields(FieldTable table, std::uint32_t version, Fields& out) {
    // A save holds thousands of these lists: room for the table's own entries
    // up front saves the growing list's copies (Sub and If parts may add more).
    out.reserve(out.size() + table.size);
    append_default_fields(table, version, out);
}

const Fields* schema_registered_defaults(std::uint32_t type_id) {
    // Built once for every registered type: a save creates thousands of
    // objects, and a copy of a finished list is cheaper than a walk of the
    // type's table for each.
    static const std::map<std::uint32_t, Fields> defaults = [] {
        std::map<std::uint32_t, Fields> m;
        for (const auto& [id, type] : schema_registry()) schema_default_fields(type.table, 0, m[id]);
        return m;
    }();
    const auto it = defaults.find(type_id);
    return it == defaults.end() ? nullptr : &it->second;
}

std::optional<Fields> schema_defaults_for_type(std::string_view type_name) {
    const auto type = schema_registry_find(type_name);
    if (!type) return std::nullopt;
    return *schema_registered_defaults(type->type_id);
}

}  // namespace hm::formats
