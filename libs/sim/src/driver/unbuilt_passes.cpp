// The driver's passes that are not built yet: ambient smoothing.
#include "unbuilt_passes.hpp"

#include <atomic>

#include "hm/core/unbuilt.hpp"

namespace hm::sim {

namespace {

using core::note_unbuilt;

std::atomic<bool> ambient_seen{false};

bool unbuilt_smooth_ambient_levels(SimState& sim) {
    trace_pass(sim, "smooth_ambient_levels");
    note_unbuilt(ambient_seen, "ambient smoothing");
    return false;
}

}  // namespace

void add_unbuilt_passes(SimPasses& passes) {
    passes.smooth_ambient_levels = &unbuilt_smooth_ambient_levels;
}

}  // namespace hm::sim
