// The town's map grid from the saved map-cell section (the saved block that
// also goes by the spawner block): one record per cell, row by row.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "hm/game/model/town_map.hpp"
#include "hm/sim/load/context.hpp"

namespace hm::sim {

// The three numbers of a saved cell that the town's rules keep no layer for.
struct SavedCellRecord {
    std::int64_t value64 = 0;
    std::uint8_t value8 = 0;
    std::int16_t value16 = 0;
    bool operator==(const SavedCellRecord&) const = default;
};

// The town map and, beside it, the saved per-cell values that have no layer
// in it, so that nothing of the section is lost.
struct RestoredTownMap {
    // Per cell: `kind` -> cell_types, `first_ref` -> occupancy (the entity
    // that occupies the cell), `second_ref` -> ground_cells (the entity whose
    // footprint set the cell's kind), `floor` -> clearance (the free footprint
    // parts over the cell), `template` -> last_resource, `road` -> road_types,
    // `road_data` -> road_variants. References resolve through the entity id
    // map only. The change counter of the map (road_changes) is 1.
    game::TownMap map;
    std::vector<SavedCellRecord> cell_records;
    std::vector<std::uint8_t> cell_bytes_a;
    std::vector<std::uint8_t> cell_bytes_b;
    std::array<std::int16_t, 9> map_values{};
};

// The map of `map_size` × `map_size` cells (a negative size counts as 0).
// A section whose cell count is not the square of the size is refused: the
// map's users index its layers by row and column.
std::expected<RestoredTownMap, std::string> restore_town_map(const LoadedSave& save, std::int32_t map_size,
                                                             const EntityIdMap& entities,
                                                             const LoadInterning& interning);

}  // namespace hm::sim
