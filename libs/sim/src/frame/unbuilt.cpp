// The town frame's stand-ins: the wildlife visits and the animals' removals.
#include "unbuilt.hpp"

#include <atomic>

#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::sim {

namespace {

std::atomic<bool> wildlife_seen{false};
std::atomic<bool> animals_seen{false};

}  // namespace

void add_unbuilt_frame_calls(game::PassCalls&) {}

bool unbuilt_update_wildlife_entity(game::SeedingContext&, core::Scheduler&, game::EntityId, game::Micros) {
    game::note_unbuilt(wildlife_seen, "the visits of wildlife entities");
    return false;
}

bool unbuilt_flush_removed_animals(SimState&) {
    game::note_unbuilt(animals_seen, "the removal of dead animals");
    return false;
}

}  // namespace hm::sim
