// Surface shading per cell. The values are written to their own places, so
// any number of worker threads gives the same bytes.
#include "hm/terrain/surface/surface.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/par.hpp"

namespace hm::terrain {
namespace {

// Computes one packed value per terrain cell from ground noise, slope and ambient shading.
// build_surface takes its random draws first, turns the heights into positions with normals, and
// only then spreads the rows over threads, which just read the shared samples. surface_value
// combines the three parts for a cell. This constant is the radius, in cells, of the disc that the
// ambient part looks at.
constexpr std::int32_t kAmbientReach = 10;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Low ground gets the full value without noise. Elsewhere noise is moved from -1..1 to 0..1 and
// squared, which favours low values: noise 0 gives 0.25 × 255 = 63.75.
std::uint32_t ground_blend(const SurfaceSample& s, const core::NoiseParams& noise, std::int32_t x, std::int32_t y) {
    if (s.z < -0.5f) return 255;
    float w = core::fractal_noise(noise, static_cast<float>(x) * 0.25f, static_cast<float>(y) * 0.25f);
    w = w * 0.5f + 0.5f;
    w = w * w * 255.0f;
    return surface_byte(w);
}

std::uint32_t slope_blend(float n) {
    if (0.85f < n && n < 0.999f) return surface_byte(((n - 0.85f) / (0.85f - 0.999f) + 1.0f) * 255.0f);
    return n > 0.85f ? 0u : 255u;
}

// The offsets of the disc of radius 10, rows outer and columns inner: the
// order in which the sums are taken.
struct DiscOffset {
    std::int32_t i, j;
    bool near;  // within the 3 × 3 block around the cell
};

std::vector<DiscOffset> disc_offsets() {
    std::vector<DiscOffset> out;
    for (std::int32_t j = -kAmbientReach; j <= kAmbientReach; ++j) {
        for (std::int32_t i = -kAmbientReach; i <= kAmbientReach; ++i) {
            if (i * i + j * j <= kAmbientReach * kAmbientReach) out.push_back({i, j, std::abs(i) <= 1 && std::abs(j) <= 1});
        }
    }
    return out;
}

// Measures how far the surrounding surface rises above the cell's tangent plane, averaged over the
// disc, and darkens the cell accordingly. The result is scaled by the z part of the averaged
// nearby normal, so flat open ground comes to about 255.
std::uint32_t ambient(std::span<const SurfaceSample> samples, std::int32_t s, std::int32_t x, std::int32_t y) {
    // Built once on first use. C++ guards this initialisation between threads, and afterwards the
    // list is only read.
    static const std::vector<DiscOffset> disc = disc_offsets();
    const auto at = [&](std::int32_t qx, std::int32_t qy) -> const SurfaceSample& {
        return samples[static_cast<std::size_t>(qx) + static_cast<std::size_t>(s) * static_cast<std::size_t>(qy)];
    };
    const SurfaceSample& c = at(x, y);
    // Cells far enough from the border skip the bounds test for each offset.
    const bool inside = x >= kAmbientReach && y >= kAmbientReach && x + kAmbientReach < s && y + kAmbientReach < s;
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    float open = 0.0f;
    float count = 0.0f;
    for (const DiscOffset& o : disc) {
        const std::int32_t qx = x + o.i, qy = y + o.j;
        // Neighbours off the grid are not counted either, so border cells average over fewer
        // samples.
        if (!inside && (qx < 0 || qx >= s || qy < 0 || qy >= s)) continue;
        const SurfaceSample& q = at(qx, qy);
        float vx = q.x - c.x, vy = q.y - c.y, vz = q.z - c.z;
        const float l2 = vz * vz + (vy * vy + vx * vx);
        // False for the cell itself, whose zero vector adds nothing to open but still raises
        // count. That keeps count at 1 or more for the division.
        if (l2 != 0.0f) {
            const float inv = 1.0f / std::sqrt(l2);
            vx = vx * inv;
            vy = vy * inv;
            vz = vz * inv;
        }
        if (o.near) {
            ax = ax + q.nx;
            ay = ay + q.ny;
            az = az + q.nz;
        }
        const float cosine = vz * c.nz + (vy * c.ny + vx * c.nx);
        open = open + (cosine > 0.0f ? cosine : 0.0f);
        count = count + 1.0f;
    }
    const float l = az * az + (ax * ax + ay * ay);
    const float a = l != 0.0f ? az * (1.0f / std::sqrt(l)) : az;
    return surface_byte((1.0f - open / count) * a * 255.0f);
}

}  // namespace

// Keeps the low 8 bits and does not clamp: 256 becomes 0. Callers must scale into 0 to 255 first.
std::uint32_t surface_byte(float v) { return static_cast<std::uint32_t>(core::sat_f32_to_i64(v)) & 0xFFu; }

// Reads heights at x + 1 and y + 1, so the height grid needs one more row and column than there
// are cells.
std::vector<SurfaceSample> surface_samples(std::span<const float> heights, std::int32_t grid_cells) {
    const std::int32_t s = grid_cells;
    auto h = [&](std::int32_t x, std::int32_t y) { return heights[grid_index(s, x, y)]; };
    std::vector<SurfaceSample> out;
    out.reserve(static_cast<std::size_t>(s) * static_cast<std::size_t>(s));
    for (std::int32_t y = 0; y < s; ++y) {
        for (std::int32_t x = 0; x < s; ++x) {
            // At x = 0 the left neighbour is the cell itself, so the difference spans one cell
            // there instead of two.
            const float dx = h(x + 1, y) - h(std::max(x - 1, 0), y);
            const float dy = h(x, y + 1) - h(x, std::max(y - 1, 0));
            // The normal is (-dx, -dy, 2) made unit length, 4 being 2 squared. For dx 2 and dy 0
            // it is about (-0.707, 0, 0.707).
            const float t = 1.0f / std::sqrt(dy * dy + dx * dx + 4.0f);
            out.push_back({static_cast<float>(x), static_cast<float>(y), h(x, y), -dx * t, -dy * t, t * 2.0f});
        }
    }
    return out;
}

std::uint32_t surface_value(std::span<const SurfaceSample> samples, const core::NoiseParams& noise,
                            std::int32_t grid_cells, std::int32_t x, std::int32_t y) {
    const SurfaceSample& s =
        samples[static_cast<std::size_t>(x) + static_cast<std::size_t>(grid_cells) * static_cast<std::size_t>(y)];
    std::uint32_t ground = ground_blend(s, noise, x, y);
    std::uint32_t slope = slope_blend(s.nz);
    // Height can only raise the blends: ground ramps up from 8 to 11 and slope from 7 to 10. At
    // height 9.5 the ground ramp is at half.
    if (s.z > 8.0f) ground = std::max(ground, surface_byte(clamp01((s.z - 8.0f) / 3.0f) * 255.0f));
    if (s.z > 7.0f) slope = std::max(slope, surface_byte(clamp01((s.z - 7.0f) / 3.0f) * 255.0f));
    // Ground takes bits 0 to 7, slope 8 to 15 and ambient 16 to 23.
    return ground | slope << 8 | ambient(samples, grid_cells, x, y) << 16;
}

std::vector<std::uint32_t> build_surface(TerrainGenState& state, std::size_t threads) {
    const std::int32_t s = state.grid_cells;
    HM_ASSERT(s >= 1, "the surface pass needs at least one cell");
    core::NoiseParams noise{0.25f, 4.0f, 0, 0};
    // The y offset is drawn before the x offset, and both before any thread starts, so the random
    // sequence does not depend on scheduling.
    noise.offset_y = core::rand_tol(state.rng, 0xFFFFFF);
    noise.offset_x = core::rand_tol(state.rng, 0xFFFFFF);

    const std::vector<SurfaceSample> samples = surface_samples(state.heights, s);
    std::vector<std::int32_t> rows(static_cast<std::size_t>(s));
    std::iota(rows.begin(), rows.end(), 0);
    auto row_values = [&](const std::int32_t& y) {
        std::vector<std::uint32_t> row(static_cast<std::size_t>(s));
        for (std::int32_t x = 0; x < s; ++x) row[static_cast<std::size_t>(x)] = surface_value(samples, noise, s, x, y);
        return row;
    };
    auto done = core::par_map_chunked_with(threads, std::span<const std::int32_t>(rows), row_values);
    // Only running out of memory can fail a row, and that stops the program.
    HM_ASSERT(done.has_value(), "surface rows failed");
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(s) * static_cast<std::size_t>(s));
    // Joins the rows in order of y, so cell (x, y) ends up at x + s * y.
    for (const auto& row : *done) out.insert(out.end(), row.begin(), row.end());
    return out;
}

std::vector<std::uint32_t> build_surface(TerrainGenState& state) {
    return build_surface(state, core::par_thread_count());
}

}  // namespace hm::terrain
