// The nature rules' passes over the simulation's town.
#include "hm/sim/frame/nature.hpp"

#include <string>
#include <utility>

#include "hm/core/numeric.hpp"
#include "hm/core/profile.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/sim/base/calendar.hpp"

namespace hm::sim {

// Runs the growth rules in each step and the smoothing of growth levels once per batch. Growth
// also passes on the sounds it raises, which simulation_step turns into events within the same
// step. Without a town or terrain it still moves the scheduler's clock, with a saturating add so
// that the clock cannot wrap.
bool update_natural_growth(SimState& sim, float dt) {
    trace_pass(sim, "update_growth");
    if (!sim.town || !sim.terrain) {
        sim.scheduler.clock = core::saturating_add(sim.scheduler.clock, step_micros(dt));
        return false;
    }
    game::Town& town = *sim.town;
    game::SeedingContext ctx{town, sim.rng, *sim.terrain};
    const bool changed = game::update_natural_animations(ctx, sim.scheduler, dt);
    // The exchange empties the town's queue before the loop, so no event is passed on twice.
    for (game::NaturalEvent& e : std::exchange(town.natural_events, {}))
        sim.animation_sounds.push_back(AnimationSoundRequest{e.entity, std::string(e.payload.begin(), e.payload.end())});
    return changed;
}

bool smooth_ambient_levels(SimState& sim) {
    trace_pass(sim, "smooth_ambient_levels");
    if (!sim.town || !sim.terrain) return false;
    core::ProfileScope span("smooth");
    return game::smooth_growth_levels(*sim.town);
}

}  // namespace hm::sim
