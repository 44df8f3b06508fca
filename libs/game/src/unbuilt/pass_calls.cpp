// The passes' calls into rules that are not built: the hunted prey.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> hunted_seen{false};

void unbuilt_mark_animal_hunted(TownContext&, EntityId) { note_unbuilt(hunted_seen, "marking hunted prey"); }

}  // namespace

void add_unbuilt_pass_calls(PassCalls& calls) {
    if (calls.mark_animal_hunted == nullptr) calls.mark_animal_hunted = &unbuilt_mark_animal_hunted;
}

}  // namespace hm::game
