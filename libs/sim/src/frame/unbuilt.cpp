// The town frame's stand-ins: the animals' removals and the wildlife
// entities' visits.
#include "unbuilt.hpp"

#include <atomic>

#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::sim {

namespace {

std::atomic<bool> animals_seen{false};
std::atomic<bool> wildlife_seen{false};

}  // namespace

void add_unbuilt_frame_calls(game::PassCalls&) {}

bool unbuilt_flush_removed_animals(SimState&) {
    game::note_unbuilt(animals_seen, "the removal of dead animals");
    return false;
}

void unbuilt_update_wildlife_entity(SimState&, game::EntityId, game::Micros) {
    game::note_unbuilt(wildlife_seen, "the wildlife of natural entities");
}

}  // namespace hm::sim
