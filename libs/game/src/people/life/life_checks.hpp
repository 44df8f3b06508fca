// Checks that the life step and the households' rules both make.
#pragma once

#include <cstdint>

#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/people/life/context.hpp"

namespace hm::game::people_detail {

// The hunger and the cold above which a citizen is hungry or cold.
inline float hunger_alarm(const LifeContext& ctx) {
    return (ctx.rule(RuleKey::Hungry) + ctx.rule(RuleKey::MaxHunger)) * 0.5f;
}

inline float cold_alarm(const LifeContext& ctx) {
    const float a = ctx.rule(RuleKey::Cold);
    return a + (ctx.rule(RuleKey::MaxCold) - a) * 0.25f;
}

// Whether the citizen can walk to the building: a cell of it in the region of
// the citizen's cell.
inline bool reaches(LifeContext& ctx, CitizenIndex c, EntityId building) {
    const std::int32_t cell = ctx.hooks.activity_pick_cell(ctx, building);
    if (cell < 0) return false;
    return cells_in_same_region(ctx.town().town_map, ctx.town().agents.regions, citizen_base_cell(ctx, c), cell);
}

}  // namespace hm::game::people_detail
