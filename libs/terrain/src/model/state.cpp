// The generation state and the float-to-fixed-point height conversion.
#include "hm/terrain/model/state.hpp"

#include "hm/core/numeric.hpp"

namespace hm::terrain {

// The grid has two cells per unit of map size, so size 256 gives 512 cells.
TerrainGenState make_terrain_state(const formats::TerrainSizeEntry& size, std::uint32_t seed) {
    TerrainGenState s;
    s.grid_cells = core::wrapping_mul(size.map_size, 2);
    s.rng = core::rand_seed(seed);
    s.size = size;
    return s;
}

// Not clamped, so a point off the map gives an index off the grid, which stamp clips.
std::int64_t map_to_grid(float v, std::int32_t grid_cells) {
    return static_cast<std::int64_t>(core::sat_f32_to_i32(v)) + (grid_cells >> 1);
}

// 1.5 becomes 384. Values past 16 bits wrap: 128 becomes -32768.
std::int16_t height_to_fixed(float height) {
    const std::int32_t v = core::sat_f32_to_i32(height * 256.0f);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu));
}

}  // namespace hm::terrain
