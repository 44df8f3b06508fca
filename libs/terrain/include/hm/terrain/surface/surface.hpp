// The surface pass: one 32-bit value per grid cell whose low three bytes
// tell the renderer how the ground looks there: a noise-driven ground blend,
// a slope blend and an ambient light term from the relief around the cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hm/core/noise.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

// One cell's first corner: its column and row, its height and the unit
// normal there.
struct SurfaceSample {
    float x = 0;
    float y = 0;
    float z = 0;
    float nx = 0;
    float ny = 0;
    float nz = 0;
    bool operator==(const SurfaceSample&) const = default;
};

// The S² samples, row-major over cells (x + S × y), from the float heights.
std::vector<SurfaceSample> surface_samples(std::span<const float> heights, std::int32_t grid_cells);

// A shading value as a byte: truncated toward zero to 64 bits (saturating,
// NaN gives 0), low 8 bits kept, so values past 255 wrap.
std::uint32_t surface_byte(float v);

// The value of cell (x, y): byte 0 the ground blend, byte 1 the slope blend,
// byte 2 the ambient light; the top byte is 0.
std::uint32_t surface_value(std::span<const SurfaceSample> samples, const core::NoiseParams& noise,
                            std::int32_t grid_cells, std::int32_t x, std::int32_t y);

// The values of all S² cells. Draws two values from the state's generator
// (the noise's y offset, then its x offset). The rows are spread over
// min(S, threads) threads; the result does not depend on their number.
std::vector<std::uint32_t> build_surface(TerrainGenState& state, std::size_t threads);

// As above with the process-wide thread count.
std::vector<std::uint32_t> build_surface(TerrainGenState& state);

}  // namespace hm::terrain
