// The town frame's stand-ins: the quarries' digging.
#include "unbuilt.hpp"

#include <atomic>

#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::sim {

namespace {

std::atomic<bool> quarry_seen{false};

}  // namespace

void add_unbuilt_frame_calls(game::PassCalls&) {}

bool unbuilt_quarry_terrain(SimState&, game::EntityId, float) {
    game::note_unbuilt(quarry_seen, "quarry digging");
    return false;
}

}  // namespace hm::sim
