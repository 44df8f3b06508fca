// Runs a TownKit town step by step with the game passes in the town frame's
// order (citizens, scheduled agents, the site pass, removed entities,
// animals, lives), so that a test watches a small town live for many steps.
// The calls whose rules are not built yet are stand-ins that do what the
// passes rely on and keep their state in the town or in the tables.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/dispatch/dispatch.hpp"
#include "hm/game/model/model.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/game/passes/calls.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::testkit {

struct FrameTables {
    game::PassCalls calls{};
    game::RuleHooks hooks{};
    // The stand-in scheduler: up to `per_step` citizens a step, in turn,
    // each with the time since its last visit.
    std::size_t per_step = 15;
    std::size_t next = 0;
    std::vector<game::Micros> last_visit{};
    game::Micros clock = 0;
    std::uint64_t steps = 0;
};

// The production tables with every empty slot filled by a stand-in: a plain
// character tree, view targets from the placed entities, no sounds, no prey,
// a think step that sends an idle adult to the work host, and no nomads,
// boat, tornadoes or site set-up.
FrameTables town_frame_tables();
game::PassCalls stand_in_pass_calls();

// The walk and stand clips every citizen of the kit plays (the kit's
// citizens have no animation of their own and would not move).
void install_walk_animations(TownKit& kit);

// The agents due in this step, as the stand-in scheduler picks them.
std::vector<game::ScheduledAgent> due_agents(TownKit& kit, FrameTables& tables, game::Micros dt_us);

void run_town_frame(TownKit& kit, FrameTables& tables, float dt);
void run_town_steps(TownKit& kit, FrameTables& tables, std::uint64_t n, float dt = 1.0f / 60.0f);

}  // namespace hm::testkit
