// Whether a dotted field path names a field that the save schema describes.
// The field tree's lookups treat a missing path as "not in this save" and go
// on, so a misspelt path in a loader or a saver would lose its field without
// a word; checking every path against the schema catches it.
#pragma once

#include <string_view>

#include "hm/formats/save_schema/schema.hpp"

namespace hm::formats {

// Whether the path resolves in the table: every part but the last names a
// Block, the last any field; the fields of Sub and If entries count as the
// table's own.
bool field_table_has_path(FieldTable table, std::string_view path);

// Whether the path resolves in some table of the schema: the root tables, the
// state's blocks, the registered object types, or any table nested in them
// (a block's or a list element's, where relative paths are looked up).
bool schema_knows_path(std::string_view path);

}  // namespace hm::formats
