// Footprint fitting and stamping.
#include "hm/game/layout/world/placement.hpp"

#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/world/map.hpp"

namespace hm::game {

// Tests single cells for a building footprint and stamps placed footprints into the map. The fit
// test reads the cell's kind, occupancy and clearance before casting rays for the floor height and
// slope at its centre. Stamping marks the solid cells as occupied and raises the clearance of the
// free ones, which later fit tests refuse unless their rules allow it.
bool footprint_cell_fits(const TownMap& map, const terrain::HeightField& heights, std::int32_t x, std::int32_t y,
                         const CellFitRules& rules) {
    const std::int32_t w = map.side();
    if (x < 0 || y < 0 || x >= w || y >= w) return false;
    const auto i = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    if (!kind_in(rules.kinds, map.cell_types[i])) return false;
    if (!rules.allow_occupied && map.occupancy[i].set != 0) return false;
    if (!rules.ignore_clearance && map.clearance[i] != 0) return false;
    const float shift = static_cast<float>(w / 2) - 0.5f;
    const FloorHeight f =
        floor_height_at(map.floors, w, heights, static_cast<float>(x) - shift, static_cast<float>(y) - shift);
    // A NaN height or slope fails these comparisons, so the cell is refused.
    return f.normal.z >= rules.min_normal_z && std::fabs(f.height - rules.reference_height) <= rules.tolerance;
}

void stamp_footprint(TownMap& map, std::string_view mask, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                     std::int32_t y1, std::int32_t rotation, EntityId entity) {
    // An empty rectangle returns before the bounds check, so its position does not matter.
    if (x1 < x0 || y1 < y0) return;
    const std::int32_t w = map.side();
    HM_ASSERT(x0 >= 0 && y0 >= 0 && x1 < w && y1 < w, "footprint reaches beyond the town map");
    for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            const auto i = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            bool occupied = mask.empty();
            if (!occupied) {
                const std::int64_t pos = footprint_mask_position(x, y, x0, y0, x1, y1, rotation);
                // Positions outside the mask count as free, as '.' does; any other character
                // occupies the cell.
                occupied = pos >= 0 && static_cast<std::uint64_t>(pos) < mask.size() &&
                           mask[static_cast<std::size_t>(pos)] != '.';
            }
            CellEntity& cell = map.occupancy[i];
            if (occupied) {
                cell = {1, entity};
                continue;
            }
            // A free cell of this footprint gives up only this entity's own
            // hold: a neighbour's building stays where it stands.
            if (cell.entity == entity || cell.set == 0) cell.set = 0;
            // Stopping at 255 keeps many overlapping footprints from wrapping the count to 0,
            // which would read as no clearance.
            if (map.clearance[i] != 255) ++map.clearance[i];
        }
    }
}

}  // namespace hm::game
