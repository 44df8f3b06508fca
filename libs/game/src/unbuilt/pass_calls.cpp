// The passes' calls into rules that are not built: the trade boat and the
// hunted prey.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> boat_seen{false};
std::atomic<bool> hunted_seen{false};

void unbuilt_update_boat(TownContext&, JobRegistry&) { note_unbuilt(boat_seen, "the trade boat"); }
void unbuilt_mark_animal_hunted(TownContext&, EntityId) { note_unbuilt(hunted_seen, "marking hunted prey"); }

}  // namespace

void add_unbuilt_pass_calls(PassCalls& calls) {
    if (calls.update_boat == nullptr) calls.update_boat = &unbuilt_update_boat;
    if (calls.mark_animal_hunted == nullptr) calls.mark_animal_hunted = &unbuilt_mark_animal_hunted;
}

}  // namespace hm::game
