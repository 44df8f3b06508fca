// Walkable regions: every walkable cell carries the number of its
// eight-connected area, so that "can these two cells reach each other?" is a
// comparison.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/path/pathfind/grid.hpp"

namespace hm::path {

// Ids are 16 bits wide. Regions are numbered from 1 by their lowest cell
// index; every region past the 65,535th shares the id 65,535, which therefore
// means "maybe reachable: search to know" rather than "same area".
inline constexpr std::uint16_t kLastRegionId = 65535;

// One id per cell of the square `width` × `width` grid; 0 for cells that are
// not walkable.
std::vector<std::uint16_t> label_regions(std::int32_t width, CellTypes cell_types);

}  // namespace hm::path
