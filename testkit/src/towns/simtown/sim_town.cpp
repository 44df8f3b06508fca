// Moving a kit town into a simulation.
#include "hm/testkit/sim_town.hpp"

#include "hm/sim/frame/town_frame.hpp"
#include "hm/sim/model/town_state.hpp"

namespace hm::testkit {

sim::SimState sim_from_kit(TownKit& kit) {
    sim::SimState sim;
    sim.terrain = kit.heights();
    sim.rng = kit.rng();
    sim.town = std::move(kit.town());
    sim::schedule_new_entities(sim, 0);
    sim::sync_citizen_schedule(sim);
    return sim;
}

}  // namespace hm::testkit
