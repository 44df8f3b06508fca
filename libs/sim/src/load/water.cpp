// The water pass of a town load: the well entities, the water sources and
// the fire fighters' squares of well cells.
//
// The town keeps, per square of 8 x 8 map cells, the cells of the wells that
// fire fighters fetch water from; that is also what its saves hold in
// `town.values_140`. A square entry that is negative names a well by its
// complemented position in `town.wells` (the other form saves take) and
// becomes that well's cell. An entry that names no cell of the map, or a well
// that did not come back, is dropped and counted, so that the fire fighters'
// search never follows it.
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/ref_lists.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/load/value_lists.hpp"

namespace hm::sim {

namespace {

constexpr std::string_view kWaterTarget = "hollenmark_sim::town::load::water";

}  // namespace

void load_water(TownLoad& load, game::Town& town) {
    const std::int32_t width = town.town_map.side();
    const std::int64_t cells = static_cast<std::int64_t>(width) * width;
    const auto wells = read_wells(read_list_field(load.save.town, saved_path::kTownWells), load.save, load.entities);
    // The well's cell on the map, or none.
    const auto well_cell = [&](std::size_t position) -> std::optional<std::int32_t> {
        if (position >= wells.size() || !wells[position]) return std::nullopt;
        const game::PlacedEntity& p = loaded_at(town.placed, *wells[position]);
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= width) return std::nullopt;
        return p.x + p.y * width;
    };

    auto& squares = town.fire_fighting.wells;
    const auto saved = read_list_field(load.save.town, saved_path::kTownValues140);
    const formats::SaveValue* stored = formats::fields_find_path(load.save.town, saved_path::kTownValues140);
    const bool present = stored != nullptr && std::holds_alternative<formats::SaveList>(*stored) &&
                         saved.size() == squares.size();
    std::uint64_t dropped = 0;
    // With the saved squares the town takes the saved water sources too;
    // without them it keeps its own.
    if (present) {
        town.fire_fighting.water_sources = read_water_sources(read_list_field(load.save.town, saved_path::kTownWaterSources));
        const auto lists = read_well_squares(saved);
        for (std::size_t s = 0; s < squares.size(); ++s) {
            squares[s].clear();
            for (const std::uint32_t value : lists[s]) {
                const auto entry = static_cast<std::int32_t>(value);
                std::optional<std::int32_t> cell;
                if (entry < 0) {
                    cell = well_cell(static_cast<std::size_t>(-1 - static_cast<std::int64_t>(entry)));
                } else if (entry < cells) {
                    cell = entry;
                }
                if (cell) squares[s].push_back(*cell);
                else ++dropped;
            }
        }
    } else {
        // Without usable saved squares each well on the map joins its square.
        const std::int32_t per_row = width >> 3;
        for (std::size_t position = 0; position < wells.size(); ++position) {
            if (!wells[position]) continue;
            const game::PlacedEntity& p = loaded_at(town.placed, *wells[position]);
            if (p.x < 0 || p.y < 0 || (p.x >> 3) >= per_row || (p.y >> 3) >= per_row) continue;
            const auto square = static_cast<std::size_t>((p.y >> 3) * per_row + (p.x >> 3));
            loaded_at(squares, square).push_back(p.x + p.y * width);
        }
    }
    town.fire_fighting.well_entities = wells;
    if (dropped != 0) {
        const auto& log = HM_LOGGER(kWaterTarget);
        HM_LOG(log, warn, "well squares: {} entries dropped that name no well on the map", dropped);
    }
}

}  // namespace hm::sim
