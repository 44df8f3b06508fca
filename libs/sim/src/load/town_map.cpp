// The town map of a saved town.
#include "hm/sim/load/town_map.hpp"

#include <fmt/format.h>

#include "hm/game/layout/world/map.hpp"

namespace hm::sim {

namespace {

game::CellEntity saved_cell_entity(const formats::SavePtr& ref, const EntityIdMap& entities) {
    if (!ref.index || entities.empty()) return {};
    const auto it = entities.find(*ref.index);
    if (it == entities.end()) return {};
    return game::CellEntity{1, it->second};
}

std::uint8_t byte_of(std::uint32_t word, int k) { return static_cast<std::uint8_t>(word >> (8 * k)); }

}  // namespace

std::expected<RestoredTownMap, std::string> restore_town_map(const LoadedSave& save, std::int32_t map_size,
                                                             const EntityIdMap& entities,
                                                             const LoadInterning& interning) {
    const std::uint64_t side = map_size > 0 ? static_cast<std::uint64_t>(map_size) : 0;
    const std::size_t n = save.spawners.size();
    if (side * side != n) {
        return std::unexpected(fmt::format("the map section holds {} cells for a map of size {} ({} expected)", n,
                                           map_size, side * side));
    }

    // The six bytes of a cell are saved as a word (floor, kind, road,
    // road_data) and a short (byte_a, byte_b), lowest byte first.
    std::vector<std::uint8_t> kinds;
    kinds.reserve(n);
    for (const formats::SpawnerEntry& cell : save.spawners) kinds.push_back(byte_of(cell.word_2, 1));

    RestoredTownMap out;
    if (n == 0) {
        // A map without cells; the layers stay empty and the stamps start as
        // those of a new map.
        out.map.next_stamp = 1;
        out.map.type_stamp = out.map.next_stamp++;
    } else {
        out.map = game::new_town_map(map_size, std::move(kinds));
    }
    game::TownMap& map = out.map;
    out.cell_records.resize(n);
    out.cell_bytes_a.resize(n);
    out.cell_bytes_b.resize(n);

    // Cells name few templates: each name is interned once.
    std::map<std::uint32_t, std::optional<std::uint64_t>> templates;
    for (std::size_t i = 0; i < n; ++i) {
        const formats::SpawnerEntry& cell = save.spawners[i];
        map.occupancy[i] = saved_cell_entity(cell.a, entities);
        map.ground_cells[i] = saved_cell_entity(cell.b, entities);
        if (const std::string* name = resource_name_of_id(save, cell.word_1)) {
            auto [it, inserted] = templates.try_emplace(cell.word_1);
            if (inserted) it->second = intern_template(interning, *name);
            if (it->second) map.last_resource[i] = game::CellEntity{1, *it->second};
        }
        out.cell_records[i] = SavedCellRecord{static_cast<std::int64_t>(cell.value), cell.byte, cell.short_1};
        map.clearance[i] = byte_of(cell.word_2, 0);
        map.road_types[i] = byte_of(cell.word_2, 2);
        map.road_variants[i] = byte_of(cell.word_2, 3);
        const auto tail = static_cast<std::uint16_t>(cell.short_2);
        out.cell_bytes_a[i] = static_cast<std::uint8_t>(tail & 0xFFu);
        out.cell_bytes_b[i] = static_cast<std::uint8_t>(tail >> 8);
    }
    out.map_values = save.spawner_tail;
    map.road_changes += 1;
    return out;
}

}  // namespace hm::sim
