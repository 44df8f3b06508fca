// The production table of the driver's passes. Every pass here is still a
// stand-in; each rule issue replaces its own slot.
#include "hm/sim/driver/step.hpp"
#include "hm/testkit/sim_fakes.hpp"

namespace hm::sim {

const SimPasses& production_passes() {
    static const SimPasses passes = testkit::fake_passes();
    return passes;
}

}  // namespace hm::sim
