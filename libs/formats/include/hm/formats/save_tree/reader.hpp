// Reader of the block tree of a saved town's game-state section: the root's
// fixed members by hand, everything schema-driven table by table, objects
// inline at their first reference.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/save_tree/state.hpp"

namespace hm::formats {

// The memory that the decoded tree of one section may take, counted as its
// entries, list elements, objects, arrays and texts need. A crafted section
// whose list elements take a byte each would otherwise grow about 90 times
// its size in memory, and elements of no bytes without bound; a town of 4,000
// citizens (a 6 MB section) needs about 48 MB of it.
inline constexpr std::uint64_t kSaveTreeMemoryBudget = std::uint64_t{512} << 20;

// The budget of the tree of a save file of `file_bytes`, so that loading a
// file costs a bounded multiple of the file: LZF lets repeated bytes expand
// about 85 times, and one-byte list elements take about 90 times their bytes,
// so a crafted file of repeats would take thousands of times its size. A
// game's own saves need up to about 30 times their file (a town of 20,000
// citizens: an 8 MB file, a 238 MB tree). 64 times the file, at least
// kSaveTreeMemoryFloor and at most kSaveTreeMemoryBudget.
inline constexpr std::uint64_t kSaveTreeMemoryPerFileByte = 64;
inline constexpr std::uint64_t kSaveTreeMemoryFloor = std::uint64_t{16} << 20;
std::uint64_t save_tree_budget_for_file(std::uint64_t file_bytes);

// The cursor and the object map that one parse fills, and what is left of the
// parse's memory budget.
struct SaveTreeCursor {
    CrsReader reader;
    SavedObjects objects;
    std::uint64_t memory_budget = kSaveTreeMemoryBudget;
    std::uint64_t memory_left = kSaveTreeMemoryBudget;
    // The reader's own record of which small object indices it has put into
    // `objects`, one bit each, so that the many references to an object
    // already read do not search the map.
    std::vector<std::uint64_t> read_indices;

    explicit SaveTreeCursor(Bytes bytes, std::uint64_t budget = kSaveTreeMemoryBudget)
        : reader(bytes), memory_budget(budget), memory_left(budget) {}
};

// The whole section; bytes after the root block are not examined. The first
// error ends the parse and nothing partial is returned. A tree that would need
// more than memory_budget bytes is the Format error "game state needs more
// than {} bytes of memory at {}".
FormatResult<SavedGameState> save_parse_block_tree(Bytes section, std::uint64_t memory_budget = kSaveTreeMemoryBudget);

// Appends one entry per field of table, read at version (0 for root and
// object tables). Objects met on the way enter the cursor's object map. The
// object graph is walked with a stack of its own, so a long chain of objects,
// each defined inside the previous one, costs heap, not call stack.
FormatResult<void> read_fields(SaveTreeCursor& cursor, FieldTable table, std::uint32_t version, Fields& out);

// A flag byte, then for a named object its index, second index and type id,
// followed at the object's first occurrence by its fields.
FormatResult<SavePtr> read_object_ref(SaveTreeCursor& cursor);

}  // namespace hm::formats
