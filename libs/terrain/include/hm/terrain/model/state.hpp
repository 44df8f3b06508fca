// The working state that the terrain stages share while a map is generated,
// and the fixed-point height field that everything after generation reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::terrain {

// One point of a river path. All points of one path share the last five
// values, which come from the river's template.
struct RiverPoint {
    float x = 0;
    float y = 0;
    float depth = 0;             // how far the bed is cut below the valley floor
    float valley_radius = 0;     // where the valley profile is half-way up
    float valley_steepness = 0;  // base of the valley's logistic profile
    float bed_radius = 0;        // where the bed profile is half-way down
    float bed_steepness = 0;     // base of the bed's logistic profile
    bool operator==(const RiverPoint&) const = default;
};

struct Disc {
    float x = 0;
    float y = 0;
    float radius = 0;
    bool operator==(const Disc&) const = default;
};

struct MapPoint {
    float x = 0;
    float y = 0;
    bool operator==(const MapPoint&) const = default;
};

// What the stages share. The grid has grid_cells + 1 points per side; grid
// point (i, j) lies at map position (i - S/2, j - S/2) with S/2 = S >> 1.
struct TerrainGenState {
    std::vector<float> heights;                    // (S + 1)² map-unit heights, row-major
    std::vector<std::vector<RiverPoint>> rivers;   // the main river first, then the branches
    std::vector<Disc> flats;                       // flat discs and the discs that connect them
    std::vector<Disc> lake_discs;                  // the discs that carve the lake beds
    std::vector<Disc> lakes;                       // one disc per lake: centre and outer radius
    std::int32_t grid_cells = 0;                   // S
    core::Mt19937 rng;                             // the only source of randomness of every stage
    formats::TerrainSizeEntry size;                // the size entry's words
};

// A fresh state for one generation: empty lists, S = 2 × map_size and a
// generator seeded with the map seed. The entry must have passed
// check_terrain_size (pipeline).
TerrainGenState make_terrain_state(const formats::TerrainSizeEntry& size, std::uint32_t seed);

// Row-major index of grid point (x, y); both must lie in 0..=S.
inline std::size_t grid_index(std::int32_t grid_cells, std::int32_t x, std::int32_t y) {
    const auto side = static_cast<std::size_t>(grid_cells) + 1;
    return static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x);
}

// The grid column (or row) of a map coordinate: truncated toward zero
// (saturating) and moved by S/2. 64-bit, so that a coordinate far off the
// map stays far off instead of wrapping back onto it.
std::int64_t map_to_grid(float v, std::int32_t grid_cells);

// Height in map units to signed 8.8 fixed point: × 256, truncated toward zero
// to 32 bits (saturating, NaN gives 0), low 16 bits kept. Heights outside
// -128..128 wrap.
std::int16_t height_to_fixed(float height);

}  // namespace hm::terrain
