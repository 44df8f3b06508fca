// Smooth pseudo-random fields for terrain heights and slowly varying
// environment values: pure single-precision functions whose bits are the same
// on every machine. They draw nothing from a random generator; callers vary
// the field by the offsets.
#pragma once

#include <cstdint>

namespace hm::core {

struct NoiseParams {
    float persistence = 0;  // amplitude factor between octaves
    float octaves = 0;      // octaves 0, 1, ... are summed while below this
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
};

// More octaves add nothing visible (the lattice coordinates saturate long
// before); a larger count from the data is cut to this with a warning.
inline constexpr float kMaxNoiseOctaves = 32.0f;

// The hashed value in [-1, 1] of one lattice index.
float noise_lattice_value(std::int32_t n);

// The lattice value at (x, y) smoothed with its eight neighbours; in [-1, 1].
float value_noise(const NoiseParams& params, std::int32_t x, std::int32_t y);

// The octaves of cosine-interpolated value noise at (x, y), summed.
float fractal_noise(const NoiseParams& params, float x, float y);

}  // namespace hm::core
