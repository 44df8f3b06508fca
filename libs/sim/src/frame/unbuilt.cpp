// The town frame's stand-ins: spawning and the animals' removals.
#include "unbuilt.hpp"

#include <atomic>

#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::sim {

namespace {

std::atomic<bool> spawning_seen{false};
std::atomic<bool> animals_seen{false};

}  // namespace

void add_unbuilt_frame_calls(game::PassCalls&) {}

bool unbuilt_spawning(SimState&, std::initializer_list<std::size_t>) {
    game::note_unbuilt(spawning_seen, "spawning of natural resources");
    return false;
}

bool unbuilt_flush_removed_animals(SimState&) {
    game::note_unbuilt(animals_seen, "the removal of dead animals");
    return false;
}

}  // namespace hm::sim
