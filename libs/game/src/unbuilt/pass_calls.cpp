// The passes' calls into rules that are not built: tornado damage and the
// hunted prey.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> tornado_seen{false};
std::atomic<bool> hunted_seen{false};

void unbuilt_tornado_damage(TownContext&, JobRegistry&, Micros) { note_unbuilt(tornado_seen, "tornado damage"); }
void unbuilt_mark_animal_hunted(TownContext&, EntityId) { note_unbuilt(hunted_seen, "marking hunted prey"); }

}  // namespace

void add_unbuilt_pass_calls(PassCalls& calls) {
    if (calls.tornado_damage == nullptr) calls.tornado_damage = &unbuilt_tornado_damage;
    if (calls.mark_animal_hunted == nullptr) calls.mark_animal_hunted = &unbuilt_mark_animal_hunted;
}

}  // namespace hm::game
