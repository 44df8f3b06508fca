// The height of the walking surface: the terrain, or a bridge deck or floor
// laid over it.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hm/game/model/character.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

struct FloorHeight {
    float height = 0;
    Vec3 normal{};  // unit normal of the surface; zero where the terrain ray misses
    friend bool operator==(const FloorHeight&, const FloorHeight&) = default;
};

// The walking height at world (px, py) on a width × width town map. A
// structure counts only over cells with a positive floor count, only below
// the height of 50, and only when it lies strictly above the terrain.
FloorHeight floor_height_at(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights,
                            float px, float py);

// The height of `floor_height_at` alone, without the normals it works out on
// the way: what a walker's step needs.
float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py);

// `floor_height_only` for a caller that has truncated the point already:
// column = sat_f32_to_i32(px + width / 2) and row likewise for py, the cell
// of `world_to_cell` before it is clamped onto the map.
float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py, std::int32_t column, std::int32_t row);

// The same for a walker, with the terrain height it found last time: kept
// when its inputs are unchanged, else worked out and kept.
float floor_height_only(const TownFloors& floors, std::int32_t width, const terrain::HeightField& heights, float px,
                        float py, std::int32_t column, std::int32_t row, GroundSample& kept);

namespace floor_detail {

// The parts of a walker's height that few steps reach, out of line: the
// structures over a covered cell, and the ground under a point whose cell
// is not a whole cell of a grid that matches the map.
float over_structures(const TownFloors& floors, float px, float py, float ground);
float ground_off_grid(std::int32_t width, const terrain::HeightField& heights, float px, float py,
                      std::int32_t column, std::int32_t row);
// The ray test on a whole grid cell, worked out and kept in `kept`.
float ground_kept_anew(const terrain::HeightField& heights, std::int64_t column, std::int64_t row, float px, float py,
                       std::uint64_t corners, GroundSample& kept);

}  // namespace floor_detail

namespace floor_detail {

// The ground on grid cell (x, y), whose four corners lie inside the grid:
// the kept height while the point and the corners are the kept ones, else
// the ray test, kept. `kPointKept`: the caller has found the point and the
// grid's size to be the kept ones already.
template <bool kPointKept>
[[gnu::always_inline]] inline float ground_on_grid_cell(const terrain::HeightField& heights, std::int64_t x,
                                                        std::int64_t y, float px, float py, GroundSample& kept) {
    // Each row's two corners in one load, both rows in one word; the sample
    // keeps that word's bits and compares them as they were.
    const auto size = static_cast<std::int64_t>(heights.size);
    const std::int16_t* at = heights.heights.data() + (x + y * size);
    std::uint32_t first_row = 0;
    std::uint32_t second_row = 0;
    std::memcpy(&first_row, at, sizeof first_row);
    std::memcpy(&second_row, at + size, sizeof second_row);
    const std::uint64_t corners = first_row | (std::uint64_t{second_row} << 32);
    const bool same_point = kPointKept || (kept.valid && kept.x_bits == std::bit_cast<std::uint32_t>(px) &&
                                           kept.y_bits == std::bit_cast<std::uint32_t>(py) &&
                                           kept.grid_size == heights.size);
    if (same_point && std::bit_cast<std::uint64_t>(kept.corners) == corners) return kept.height;
    return ground_kept_anew(heights, x, y, px, py, corners, kept);
}

// The walking height from the ground below and the floor count's verdict.
[[gnu::always_inline]] inline float walking_height(const TownFloors& floors, float px, float py, float below,
                                                   bool covered) {
    const float ground = std::isnan(below) ? 0.0f : below;
    if (!covered) return ground;
    return over_structures(floors, px, py, ground);
}

}  // namespace floor_detail

// `floor_height_only` with a kept sample for a caller that has the point's
// cell on the map as well: `cell` is column and row clamped onto the map,
// as `world_to_cell` gives it. Inline, for the walker's step, which asks it
// for every walker every step.
[[gnu::always_inline]] inline float walker_floor_height(const TownFloors& floors, std::int32_t width,
                                                        const terrain::HeightField& heights, float px, float py,
                                                        std::int32_t column, std::int32_t row, std::size_t cell,
                                                        GroundSample& kept) {
    // The floor count is read before the ground's test so that the reads of
    // the map and the grid overlap instead of waiting in turn.
    const bool covered = cell < floors.floor_counts.size() && floors.floor_counts[cell] != 0;
    const auto size = static_cast<std::int64_t>(heights.size);
    const std::int64_t x = column;
    const std::int64_t y = row;
    float below = 0.0f;
    // Only a cell whose four corners lie inside the grid is kept: the
    // ground's test reads those four heights and nothing else of the grid.
    if (size == std::int64_t{width} + 1 && x >= 0 && y >= 0 && x + 1 < size && y + 1 < size &&
        heights.heights.size() >= static_cast<std::size_t>(size * size)) {
        below = floor_detail::ground_on_grid_cell<false>(heights, x, y, px, py, kept);
    } else {
        below = floor_detail::ground_off_grid(width, heights, px, py, column, row);
    }
    return floor_detail::walking_height(floors, px, py, below, covered);
}

// Whether (px, py) is the point of the walker's kept sample on a grid of the
// same size, one point wider than the map. Such a point truncates to the
// sample's column and row, whose cell then lies inside both the map and the
// grid, so no clamp moves it: a walker that stands skips working them out.
[[gnu::always_inline]] inline bool on_kept_point(const GroundSample& kept, std::int32_t width,
                                                 const terrain::HeightField& heights, float px, float py) {
    return kept.valid && kept.x_bits == std::bit_cast<std::uint32_t>(px) &&
           kept.y_bits == std::bit_cast<std::uint32_t>(py) && kept.grid_size == heights.size &&
           static_cast<std::int64_t>(heights.size) == std::int64_t{width} + 1;
}

// `walker_floor_height` at the point of the kept sample (`on_kept_point`),
// on its cell `kept.column + kept.row × width`: what the general look-up
// gives there, without the checks that the sample has passed already.
[[gnu::always_inline]] inline float walker_floor_height_on_kept_point(const TownFloors& floors, std::int32_t width,
                                                                      const terrain::HeightField& heights,
                                                                      float px, float py, std::size_t cell,
                                                                      GroundSample& kept) {
    const bool covered = cell < floors.floor_counts.size() && floors.floor_counts[cell] != 0;
    const auto size = static_cast<std::size_t>(heights.size);
    const std::int64_t x = kept.column;
    const std::int64_t y = kept.row;
    // The grid's list may have shrunk since the sample was kept.
    const float below = heights.heights.size() >= size * size
                            ? floor_detail::ground_on_grid_cell<true>(heights, x, y, px, py, kept)
                            : floor_detail::ground_off_grid(width, heights, px, py, kept.column, kept.row);
    return floor_detail::walking_height(floors, px, py, below, covered);
}

// The terrain alone: a ray straight down on the height-grid cell under
// (px, py); 0 with a zero normal on a miss.
FloorHeight terrain_height_at(const terrain::HeightField& heights, float px, float py);

}  // namespace hm::game
