// The driver's passes whose rules are not written yet, as production runs them.
#pragma once

#include "hm/sim/base/passes.hpp"

namespace hm::sim {

// Fills the slots of the passes that are not built with their named
// stand-ins: each notes its name in the pass trace, tells the log once that
// it ran, and reports no change. A pass that lands takes
// its slot out of here.
void add_unbuilt_passes(SimPasses& passes);

}  // namespace hm::sim
