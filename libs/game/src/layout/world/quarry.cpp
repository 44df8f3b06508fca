// Quarries dig their shape into the height grid.
#include "hm/game/layout/world/quarry.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"

namespace hm::game {

namespace {

struct DigTurn {
    float w = 1, x = 0, y = 0, z = 0;
};

// The Hamilton product, term by term in single precision, so that every
// machine turns a point to the same bits.
DigTurn dig_turn_product(const DigTurn& a, const DigTurn& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

}  // namespace

bool quarry_terrain(terrain::HeightField& heights, std::span<const Vec3> dig_points, Vec3 position, float yaw,
                    float floor_level) {
    if (dig_points.empty()) return false;
    const float half = yaw * 0.5f * 0.017453292f;
    const DigTurn turn{core::crt_cosf(half), 0.0f, 0.0f, core::crt_sinf(half)};
    const DigTurn back{turn.w, -turn.x, -turn.y, -turn.z};
    const std::int64_t a = heights.size;
    const auto middle = static_cast<float>((a - 1) / 2);
    bool changed = false;
    for (const Vec3& p : dig_points) {
        const DigTurn r = dig_turn_product(dig_turn_product(turn, DigTurn{0.0f, p.x, p.y, p.z}), back);
        const std::int64_t column = core::sat_f32_to_i32(r.x + position.x + 0.25f + middle);
        const std::int64_t row = core::sat_f32_to_i32(r.y + position.y + 0.25f + middle);
        if (column < 0 || row < 0 || column >= a || row >= a) continue;
        float h = r.z + position.z;
        if (!std::isnan(floor_level) && !(h > floor_level)) h = floor_level;
        // Heights are signed 8.8: a point above the range keeps the highest
        // height rather than wrapping into a pit.
        const std::int16_t stored = core::sat_f32_to_i16(h * 256.0f);
        const auto index = static_cast<std::size_t>(row * a + column);
        HM_ASSERT(index < heights.heights.size(), "quarry point beyond the height grid's values");
        changed = changed || heights.heights[index] != stored;
        heights.heights[index] = stored;
    }
    return changed;
}

}  // namespace hm::game
