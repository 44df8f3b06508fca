// Value noise: every step is one single-precision operation in the order
// written, so a generated map comes out the same on every machine.
#include "hm/core/noise.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <numbers>

#include "hm/core/crt.hpp"
#include "hm/core/dmath.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"

namespace hm::core {
namespace {

constexpr float kTwoPowMinus30 = std::bit_cast<float>(0x30800000u);

std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

float lattice(std::uint32_t n) {
    const std::uint32_t m = (n << 13) ^ n;
    const std::uint32_t h = (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return 1.0f - static_cast<float>(h) * kTwoPowMinus30;
}

// The noise is evaluated per map cell; one warning per process is enough to
// point at the data.
void warn_octaves(float octaves) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        logger("hollenmark::core::noise")
            ->warn("noise: {} octaves is more than {}; using {}", octaves, kMaxNoiseOctaves, kMaxNoiseOctaves);
    }
}

// Centre, then corners and sides in their fixed orders; the three products are exact.
float smooth(float centre, float k0, float k1, float k2, float k3, float s0, float s1, float s2, float s3) {
    const float corners = ((k0 + k1) + k2) + k3;
    const float sides = ((s0 + s1) + s2) + s3;
    return centre * 0.25f + (sides * 0.125f + corners * 0.0625f);
}

std::uint32_t lattice_index(const NoiseParams& params, std::int32_t x, std::int32_t y) {
    return (u32(x) + u32(params.offset_x)) + (u32(y) + u32(params.offset_y)) * 57u;
}

}  // namespace

float noise_lattice_value(std::int32_t n) { return lattice(u32(n)); }

float value_noise(const NoiseParams& params, std::int32_t x, std::int32_t y) {
    const std::uint32_t n = lattice_index(params, x, y);
    return smooth(lattice(n), lattice(n - 56), lattice(n - 58), lattice(n + 56), lattice(n + 58), lattice(n + 1),
                  lattice(n - 1), lattice(n - 57), lattice(n + 57));
}

namespace {

// The value noise of the four cells (x, y) to (x + 1, y + 1) from the 16
// lattice values that they share, summed exactly as value_noise sums them.
struct CellQuad {
    float v00, v10, v01, v11;
};

CellQuad value_noise_quad(const NoiseParams& params, std::int32_t x, std::int32_t y) {
    const std::uint32_t n = lattice_index(params, x, y);
    float l[4][4];  // l[dy + 1][dx + 1] = the lattice value of cell (x + dx, y + dy)
    for (int dy = -1; dy <= 2; ++dy) {
        for (int dx = -1; dx <= 2; ++dx) {
            l[dy + 1][dx + 1] = lattice(n + static_cast<std::uint32_t>(dx) + static_cast<std::uint32_t>(dy) * 57u);
        }
    }
    auto at = [&](int cx, int cy) {
        auto v = [&](int dx, int dy) { return l[cy + dy + 1][cx + dx + 1]; };
        return smooth(v(0, 0), v(1, -1), v(-1, -1), v(-1, 1), v(1, 1), v(1, 0), v(-1, 0), v(0, -1), v(0, 1));
    };
    return {at(0, 0), at(1, 0), at(0, 1), at(1, 1)};
}

// persistence^i as the double-precision pow gives it, rounded to single. The
// noise runs per map cell with the same few parameter sets (the map generator
// alternates two), so each thread keeps the powers of the last four
// persistences it saw.
float amplitude(float persistence, int i) {
    struct Powers {
        std::uint32_t persistence_bits = 0;
        int count = 0;  // powers 0..count-1 are filled
        std::array<float, 32> values{};
    };
    struct Cache {
        std::array<Powers, 4> sets{};
        std::size_t next = 0;  // the set to replace on a miss
    };
    static_assert(kMaxNoiseOctaves <= 32.0f, "one cached power per octave");
    thread_local Cache cache;
    const std::uint32_t key = std::bit_cast<std::uint32_t>(persistence);
    Powers* set = nullptr;
    for (Powers& s : cache.sets) {
        if (s.persistence_bits == key) set = &s;
    }
    if (set == nullptr) {
        set = &cache.sets[cache.next];
        cache.next = (cache.next + 1) % cache.sets.size();
        *set = {key, 0, {}};
    }
    while (set->count <= i) {
        const double p = dmath_pow(static_cast<double>(persistence), static_cast<double>(set->count));
        set->values[static_cast<std::size_t>(set->count)] = static_cast<float>(p);
        ++set->count;
    }
    return set->values[static_cast<std::size_t>(i)];
}

}  // namespace

float fractal_noise(const NoiseParams& params, float x, float y) {
    float octaves = params.octaves;
    if (!(octaves > 0.0f)) return 0.0f;
    if (octaves > kMaxNoiseOctaves) {
        warn_octaves(octaves);
        octaves = kMaxNoiseOctaves;
    }
    float sum = 0.0f;
    for (int i = 0; octaves > static_cast<float>(i); ++i) {
        // 2^i, exactly (i is below 32).
        const float freq = std::bit_cast<float>(static_cast<std::uint32_t>(127 + i) << 23);
        const float gx = x * freq;
        const float gy = freq * y;
        const std::int32_t ix = sat_f32_to_i32(gx);
        const std::int32_t iy = sat_f32_to_i32(gy);
        // Truncation, not floor: a negative fraction weighs the same cell pair
        // as the positive fraction of equal size.
        const float wx = (1.0f - crt_cosf((gx - static_cast<float>(ix)) * std::numbers::pi_v<float>)) * 0.5f;
        const float wy = (1.0f - crt_cosf((gy - static_cast<float>(iy)) * std::numbers::pi_v<float>)) * 0.5f;
        // ix + 1 and iy + 1 wrap, as the lattice arithmetic does.
        const CellQuad c = value_noise_quad(params, ix, iy);
        const float u = 1.0f - wx;
        const float i1 = c.v10 * wx + c.v00 * u;
        const float i2 = c.v11 * wx + c.v01 * u;
        const float v = i2 * wy + (1.0f - wy) * i1;
        sum = sum + amplitude(params.persistence, i) * v;
    }
    return sum;
}

}  // namespace hm::core
