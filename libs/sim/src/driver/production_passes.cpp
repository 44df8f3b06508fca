// The production table of the driver's passes. Passes that are not built yet
// are stand-ins; each rule issue replaces its own slot.
#include "hm/sim/agents/agents.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/testkit/sim_fakes.hpp"

namespace hm::sim {

namespace {

SimPasses make_production_passes() {
    SimPasses passes = testkit::fake_passes();
    add_agent_passes(passes);
    // The town frame runs the game's passes once every call they make is
    // built; before that a town with citizens would stop at the first one.
    if (town_frame_ready()) passes.town_frame_update = &town_frame_update;
    return passes;
}

}  // namespace

const SimPasses& production_passes() {
    static const SimPasses passes = make_production_passes();
    return passes;
}

}  // namespace hm::sim
