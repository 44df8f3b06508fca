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
    // The frame's tables fill every call of the passes, with stand-ins where
    // a rule is not built; a table missing one would stop at its first use.
    if (town_frame_ready()) passes.town_frame_update = &town_frame_update;
    return passes;
}

}  // namespace

const SimPasses& production_passes() {
    static const SimPasses passes = make_production_passes();
    return passes;
}

}  // namespace hm::sim
