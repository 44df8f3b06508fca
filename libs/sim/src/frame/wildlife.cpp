// The wildlife rules in the town frame.
#include "wildlife.hpp"

#include "hm/game/nature/wildlife/wildlife.hpp"

namespace hm::sim {

void frame_update_wildlife_entity(SimState& sim, game::EntityId entity, game::Micros elapsed) {
    if (!sim.town || !sim.terrain) return;
    // The rules' view is built anew at each visit from the simulation's own town, generator,
    // terrain and scheduler.
    game::Wildlife w = game::town_wildlife(*sim.town, sim.rng, *sim.terrain, sim.scheduler);
    game::update_wildlife_entity(w, entity, elapsed);
}

bool frame_flush_removed_animals(SimState& sim) {
    // Without a town there is nothing to flush, which counts as no change.
    if (!sim.town) return false;
    return game::flush_removed_animals(sim.town->characters, sim.town->placed, sim.scheduler);
}

}  // namespace hm::sim
