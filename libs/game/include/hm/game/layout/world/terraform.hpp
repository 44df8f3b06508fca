// Ground edits made while bridges are built: low ground turned high, a
// rectangle levelled to 0, and height points raised or lowered to an entity's
// terraform points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/game/model/town_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

// Cells of (x, y, w, h) whose type byte is exactly 10 become 6; their indices
// are appended to `changed`.
void terraform_rows(TownMap& map, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::vector<std::int32_t>& changed);

// Height points of the inclusive cell rectangle become 0. True when any of
// them was not 0.
bool terraform_rect(terrain::HeightField& heights, std::int32_t map_width, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1);

struct TerraformMove {
    std::uint32_t kinds = 0;  // cells the points may stand on
    float degrees = 0;
    Vec3 shift{};
    bool raise = false;
};

// Moves the height points under the turned and shifted points to their
// heights where that raises (or lowers) the walking surface. Raised points
// are recorded in `raised` as (x, y, previous walking height). True when any
// height was stored.
bool terraform_apply(const TownMap& map, terrain::HeightField& heights, std::span<const Vec3> points,
                     const TerraformMove& move, std::vector<Vec3>& raised);

}  // namespace hm::game
