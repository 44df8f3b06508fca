// The town frame's stand-ins: the town model's site set-up, spawning and the
// animals' removals.
#include "unbuilt.hpp"

#include <atomic>

#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::sim {

namespace {

std::atomic<bool> reinit_seen{false};
std::atomic<bool> spawning_seen{false};
std::atomic<bool> animals_seen{false};

void unbuilt_reinit_site(game::TownContext&, game::JobRegistry&, game::EntityId) {
    game::note_unbuilt(reinit_seen, "the town model's site set-up");
}

}  // namespace

void add_unbuilt_frame_calls(game::PassCalls& calls) {
    if (calls.reinit_site == nullptr) calls.reinit_site = &unbuilt_reinit_site;
}

bool unbuilt_spawning(SimState&, std::initializer_list<std::size_t>) {
    game::note_unbuilt(spawning_seen, "spawning of natural resources");
    return false;
}

bool unbuilt_flush_removed_animals(SimState&) {
    game::note_unbuilt(animals_seen, "the removal of dead animals");
    return false;
}

}  // namespace hm::sim
