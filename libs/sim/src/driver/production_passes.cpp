// The production table of the driver's passes.
#include "hm/sim/agents/agents.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/driver/town_statistics.hpp"
#include "hm/sim/frame/nature.hpp"
#include "hm/sim/frame/tornado.hpp"
#include "hm/sim/frame/town_frame.hpp"

namespace hm::sim {

namespace {

// Builds the table of function pointers through which the driver calls its passes, and hands out
// one shared copy. Two helpers fill their own groups of slots and the rest are set here one by
// one. Callers get a const reference, so they can run the passes but not swap them.
SimPasses make_production_passes() {
    SimPasses passes{};
    add_agent_passes(passes);
    passes.update_growth = &update_natural_growth;
    passes.town_frame_update = &town_frame_update;
    passes.update_environment = &update_sim_environment;
    passes.spawn_tornado = &spawn_tornado;
    passes.update_bridge_construction = &apply_terrain_works;
    passes.smooth_ambient_levels = &smooth_ambient_levels;
    add_statistics_passes(passes);
    passes.achievement_tracker_step = &achievement_pass;
    return passes;
}

}  // namespace

const SimPasses& production_passes() {
    // Built on the first call; C++ makes this thread-safe, and the reference stays good until
    // program exit.
    static const SimPasses passes = make_production_passes();
    return passes;
}

}  // namespace hm::sim
