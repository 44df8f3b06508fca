// Ground edits for bridges.
#include "hm/game/layout/world/terraform.hpp"

#include <algorithm>

#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/world/map.hpp"

namespace hm::game {

// Edits the ground in two stores: cell kinds in the town map and heights in the terrain grid.
// terraform_rows turns low cells into high ones and appends their indices to the caller's list,
// terraform_rect flattens a block of grid heights to 0, and terraform_apply turns and shifts a set
// of points and writes their heights. They share no state and call none of each other. Cells or
// grid points outside the map or grid are skipped, so a rectangle may overhang the edge.
void terraform_rows(TownMap& map, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::vector<std::int32_t>& changed) {
    if (w <= 0 || h <= 0) return;
    const std::int64_t side = map.side();
    for (std::int64_t row = y; row < std::int64_t{y} + h; ++row) {
        for (std::int64_t col = x; col < std::int64_t{x} + w; ++col) {
            if (col < 0 || row < 0 || col >= side || row >= side) continue;
            const auto cell = static_cast<std::int32_t>(col + row * side);
            if (map.cell_types[static_cast<std::size_t>(cell)] != kKindLow) continue;
            set_cell_type(map, cell, kKindHigh);
            changed.push_back(cell);
        }
    }
}

bool terraform_rect(terrain::HeightField& heights, std::int32_t map_width, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1) {
    const auto g = static_cast<std::int64_t>(heights.size);
    // Centres the map in the larger grid: with 133 grid points and a map 128 wide, (133 - 129) / 2
    // = 2, so map corner 0 is grid point 2. Both end corners are included in the loops below.
    const std::int64_t o = (g - map_width - 1) / 2;
    bool any = false;
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const std::int64_t gx = o + x;
            const std::int64_t gy = o + y;
            if (gx < 0 || gy < 0 || gx >= g || gy >= g) continue;
            auto& v = heights.heights[static_cast<std::size_t>(gx + gy * g)];
            if (v != 0) any = true;
            v = 0;
        }
    }
    return any;
}

bool terraform_apply(const TownMap& map, terrain::HeightField& heights, std::span<const Vec3> points,
                     const TerraformMove& move, std::vector<Vec3>& raised) {
    if (points.empty()) return false;
    const float g = move.degrees * 0.5f * 0.017453292f;
    const float sn = core::crt_sinf(g);
    const float cs = core::crt_cosf(g);
    // Double-angle formulas turn the half angle into the full one: for 90 degrees sn and cs are
    // both about 0.7071, giving cos_t 0 and sin_t 1.
    const float cos_t = cs * cs - sn * sn;
    const float sin_t = 2.0f * sn * cs;
    const std::int32_t w = map.side();
    const auto half = static_cast<float>(w / 2);
    const auto size = static_cast<std::int64_t>(heights.size);
    const auto grid_half = static_cast<float>(size / 2);
    // World positions have their origin at the map's middle; adding half makes them cell columns,
    // and the clamp keeps the index into cell_types valid for points off the map.
    const auto column = [&](float v) { return std::clamp(core::sat_f32_to_i32(v + half), 0, w - 1); };
    const auto kind_ok = [&](std::int32_t cx, std::int32_t cy) {
        return kind_in(move.kinds, map.cell_types[static_cast<std::size_t>(cx) +
                                                  static_cast<std::size_t>(cy) * static_cast<std::size_t>(w)]);
    };
    bool stored = false;
    for (const Vec3& p : points) {
        const float xw = cos_t * p.x - sin_t * p.y + move.shift.x + 0.25f;
        const float yw = sin_t * p.x + cos_t * p.y + move.shift.y + 0.25f;
        const float zw = p.z + move.shift.z;
        const float ground = floor_height_at(map.floors, w, heights, xw, yw).height;
        const std::int32_t cx = column(xw);
        const std::int32_t cy = column(yw);
        const std::int32_t px = column(xw - 1.0f);
        const std::int32_t py = column(yw - 1.0f);
        if (!kind_ok(cx, cy) || !kind_ok(px, cy) || !kind_ok(px, py)) continue;
        // Raising writes just points above the present ground and lowering just those below it.
        // The negated form also skips NaN heights.
        if (move.raise ? !(zw > ground) : !(zw < ground)) continue;
        const std::int64_t gx = core::sat_f32_to_i32(xw + grid_half);
        const std::int64_t gy = core::sat_f32_to_i32(yw + grid_half);
        if (gx < 0 || gy < 0 || gx >= size || gy >= size) continue;
        // Heights are stored in 1/256 units, so 1.5 becomes 384.
        heights.heights[static_cast<std::size_t>(gx + gy * size)] =
            static_cast<std::int16_t>(core::sat_f32_to_i32(zw * 256.0f));
        // Keeps the ground height from before the store, not the new one.
        if (move.raise) raised.push_back({xw, yw, ground});
        stored = true;
    }
    return stored;
}

}  // namespace hm::game
