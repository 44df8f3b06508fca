// The places a citizen goes to spend time for a need: the cheapest reachable
// spot of a place, and the recovery and school goals that only send a
// citizen somewhere to wait.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/game/agents/character/activity.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/goals.hpp"

namespace hm::game {

// The cell of an entity's activity position, drawing once first for an
// entity with several positions (the town's activity map when it is wired).
std::int32_t agent_pick_cell(TownContext& ctx, EntityId entity);
// The travel cost between two cells by the town's activity map.
std::int32_t agent_travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to);

// The spot of the entity's activity positions that is connected to `from`
// and cheapest to reach; the first of equal costs wins and a cost of 65535
// or more never does.
std::optional<Vec3> nearest_reachable_spot(TownContext& ctx, EntityId location, std::int32_t from);

// Goal 5. A plan to the doctor is made but reported as not started, so the
// goal choice goes on and a later goal may replace it.
bool think_recover(GoalHandlerContext& h);
// Goal 10; an unreachable school sets `school_unreachable`.
bool think_school(GoalHandlerContext& h);

// The travel cost between two cells of a region map, handed to the loiter
// spot search.
struct TravelCostFn {
    const RegionMap& map;
    std::int32_t operator()(std::int32_t from, std::int32_t to) const { return cell_travel_cost(map, from, to); }
};
// The citizen cell of a character, handed to the hiring rules.
using CitizenCellFn = EntityCellFn;

}  // namespace hm::game
