// The fire test of the citizens and the work host: whether a building, or the
// home, the workplace or the ground of a citizen, stands in burning cells.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/game/dispatch/dispatch.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/goals.hpp"

namespace hm::game {

// Whether the cell burns: its burning count is above 0.
bool cell_burns(const Town& town, std::int32_t cell);

// False while no site burns (the town's fire count is below 1). Otherwise
// whether the centre cell of the home's site burns, else that of the
// workplace's site (each when present and a site), else the cell under the
// position.
bool building_on_fire(const TownContext& ctx, std::optional<EntityId> home, std::optional<EntityId> workplace,
                      Vec3 position);

// The same test for one building: its site's centre cell burns.
bool site_on_fire(const TownContext& ctx, EntityId building);

// The think step's fire test (`citizen_near_fire`).
void add_fire_goal_calls(GoalTable& table);
// The work host's fire test of a citizen's home and workplace.
void add_fire_job_steps(JobStepTable& table);

}  // namespace hm::game
