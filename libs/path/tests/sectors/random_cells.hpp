// Random grids for the sector tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace hm::path {

// A width x width grid of open cells (type 2) where each cell is a `wall`
// with probability `blocked`; one draw per cell, row by row.
inline std::vector<std::uint8_t> random_cells(std::mt19937& rng, std::int32_t width, double blocked,
                                              std::uint8_t wall) {
    std::bernoulli_distribution is_wall(blocked);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(width) * width);
    for (auto& c : cells) c = is_wall(rng) ? wall : 2;
    return cells;
}

}  // namespace hm::path
