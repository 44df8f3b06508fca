// Writer of the block tree of a saved town's game-state section. It refuses a
// state whose bytes the reader would misread (wrong element counts, a missing
// camera or map, ...) instead of writing a file that cannot be read back.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "hm/formats/crs/writer.hpp"
#include "hm/formats/save_tree/state.hpp"

namespace hm::formats {

// One object of `objects` in index order, and whether it is written yet.
struct SaveTreeWriterSlot {
    std::uint32_t index = 0;
    const SavedObject* object = nullptr;
    bool written = false;
};

// The output, the objects that references name, and the objects already
// written in this section (each is written once, at its first reference).
// `slots` is taken from `objects` at the first reference: a flat table in
// place of a tree lookup and a set insertion for every reference of a town
// of thousands of objects.
struct SaveTreeWriter {
    CrsWriter writer;
    const SavedObjects* objects = nullptr;
    std::vector<SaveTreeWriterSlot> slots;
    bool slots_taken = false;
};

// The section bytes, or the first error (the partial output is dropped).
FormatResult<std::vector<std::uint8_t>> save_write_state(const SavedGameState& state);

// Writes list through table at version, then requires that no field of the
// list is left over. Like the reader, it walks the object graph with a stack
// of its own.
FormatResult<void> write_table(SaveTreeWriter& w, FieldTable table, std::uint32_t version, const Fields& list);

// The byte 0, or the byte 1, index, second index and type id, followed by the
// object's fields when it is not written yet.
FormatResult<void> write_object_ref(SaveTreeWriter& w, SavePtr ptr);

// The terrain map block (version 3 and later only); resource names are
// written as ids of the writer's reference map.
FormatResult<void> write_map_component(CrsWriter& w, const MapComponent& map);

}  // namespace hm::formats
