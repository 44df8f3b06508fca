// Reader of the block tree of a saved town's game-state section: the root's
// fixed members by hand, everything schema-driven table by table, objects
// inline at their first reference.
#pragma once

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/save_tree/state.hpp"

namespace hm::formats {

// The cursor and the object map that one parse fills.
struct SaveTreeCursor {
    CrsReader reader;
    SavedObjects objects;

    explicit SaveTreeCursor(Bytes bytes) : reader(bytes) {}
};

// The whole section; bytes after the root block are not examined. The first
// error ends the parse and nothing partial is returned.
FormatResult<SavedGameState> save_parse_block_tree(Bytes section);

// Appends one entry per field of table, read at version (0 for root and
// object tables). Objects met on the way enter the cursor's object map. The
// object graph is walked with a stack of its own, so a long chain of objects,
// each defined inside the previous one, costs heap, not call stack.
FormatResult<void> read_fields(SaveTreeCursor& cursor, FieldTable table, std::uint32_t version, Fields& out);

// A flag byte, then for a named object its index, second index and type id,
// followed at the object's first occurrence by its fields.
FormatResult<SavePtr> read_object_ref(SaveTreeCursor& cursor);

}  // namespace hm::formats
