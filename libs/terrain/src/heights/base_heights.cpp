// Base heights: every step one single-precision operation in the order
// written, so that a seed gives the same map on every machine.
#include "hm/terrain/heights/base_heights.hpp"

#include <cmath>

#include "hm/core/dmath.hpp"
#include "hm/core/noise.hpp"

namespace hm::terrain {
namespace {

// The widened single-precision 1.1 is the base of the mask's power.
constexpr double kMaskBase = static_cast<double>(1.1f);

}  // namespace

float base_height(std::int32_t grid_cells, std::int32_t x, std::int32_t y, float fine, float coarse) {
    const std::int32_t half = grid_cells >> 1;
    // At most 2 × 23169², inside 32 bits for every accepted map size.
    const std::int32_t dx = x - half;
    const std::int32_t dy = y - half;
    const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    const float e = -(d - (static_cast<float>(grid_cells) * 0.25f + 16.0f));
    const float p = static_cast<float>(core::dmath_pow(kMaskBase, static_cast<double>(e)));
    const float m = 1.0f / (p + 1.0f);
    float high = (coarse + 0.25f) * 48.0f + fine;
    if (!(high > 2.0f)) high = 2.0f;
    const float low = (fine + 1.0f) * 8.0f;
    return (1.0f - m) * low + high * m;
}

void generate_base_heights(TerrainGenState& state) {
    const std::int32_t s = state.grid_cells;
    const std::size_t side = static_cast<std::size_t>(s) + 1;
    state.heights.assign(side * side, 0.0f);

    core::NoiseParams fine{0.5f, 5.0f, 0, 0};
    core::NoiseParams coarse{0.25f, 5.0f, 0, 0};
    fine.offset_y = core::rand_tol(state.rng, 0xFFFFFF);
    fine.offset_x = core::rand_tol(state.rng, 0xFFFFFF);
    coarse.offset_y = core::rand_tol(state.rng, 0xFFFFFF);
    coarse.offset_x = core::rand_tol(state.rng, 0xFFFFFF);

    for (std::int32_t y = 0; y <= s; ++y) {
        const float fy = static_cast<float>(y);
        for (std::int32_t x = 0; x <= s; ++x) {
            const float fx = static_cast<float>(x);
            const float n_fine = core::fractal_noise(fine, fx * 0.25f, fy * 0.25f);
            const float n_coarse = core::fractal_noise(coarse, fx * 0.1f, fy * 0.1f);
            state.heights[grid_index(s, x, y)] = base_height(s, x, y, n_fine, n_coarse);
        }
    }
}

}  // namespace hm::terrain
