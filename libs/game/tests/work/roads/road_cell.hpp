// What a road plan touches on one cell: the floor type, the road kind and
// built byte, the road mark count and whether the cell has a road job.
#pragma once

#include <cstdint>

#include "hm/game/model/town.hpp"

namespace hm::game::test {

struct RoadCell {
    std::uint8_t type = 0, kind = 0, built = 0, mark = 0;
    bool has_job = false;
    friend bool operator==(const RoadCell&, const RoadCell&) = default;
};

inline RoadCell road_cell(const Town& town, std::int32_t cell) {
    const auto i = static_cast<std::size_t>(cell);
    return {town.town_map.cell_types[i], town.town_map.road_types[i], town.town_map.road_variants[i],
            i < town.road_marks.size() ? town.road_marks[i] : std::uint8_t{0}, town.reserved_cells.contains(cell)};
}

}  // namespace hm::game::test
