// Field paths checked against the save schema.
#include "hm/formats/save_schema/paths.hpp"

#include <vector>

namespace hm::formats {

namespace {

// Sub and If rows are searched in place and their own names never match, because their fields sit
// flat in the enclosing list. An If's condition is not tested, so a field of any version is found.
const FieldDescriptor* find_named(FieldTable table, std::string_view name) {
    for (const FieldDescriptor& d : table) {
        if (d.kind == FieldKind::Sub || d.kind == FieldKind::If) {
            if (const FieldDescriptor* inner = find_named(d.fields, name)) return inner;
        } else if (d.name == name) {
            return &d;
        }
    }
    return nullptr;
}

// Nested tables are also listed on their own, so a path may start inside a list item, such as
// "work".
void collect_tables(FieldTable table, std::vector<FieldTable>& out) {
    out.push_back(table);
    for (const FieldDescriptor& d : table)
        if (!d.fields.empty()) collect_tables(d.fields, out);
}

const std::vector<FieldTable>& every_table() {
    // Versions 1 and 2 yield the two component lists. Blocks common to both are collected twice,
    // which a yes-or-no search tolerates.
    static const std::vector<FieldTable> tables = [] {
        std::vector<FieldTable> t;
        for (std::uint32_t version : {1u, 2u}) collect_tables(save_state_schema(version), t);
        collect_tables(save_achievements_table(), t);
        collect_tables(save_animations_table(), t);
        collect_tables(save_town_table(), t);
        for (const auto& [id, type] : schema_registry()) collect_tables(type.table, t);
        return t;
    }();
    return tables;
}

}  // namespace

bool field_table_has_path(FieldTable table, std::string_view path) {
    for (;;) {
        const std::size_t dot = path.find('.');
        const FieldDescriptor* d = find_named(table, path.substr(0, dot));
        if (d == nullptr) return false;
        if (dot == std::string_view::npos) return true;
        // Only blocks can be entered: "jobs.works" passes, but "jobs.works.key" stops here because
        // works is a list.
        if (d->kind != FieldKind::Block) return false;
        table = d->fields;
        path = path.substr(dot + 1);
    }
}

bool schema_knows_path(std::string_view path) {
    for (const FieldTable& table : every_table())
        if (field_table_has_path(table, path)) return true;
    return false;
}

}  // namespace hm::formats
