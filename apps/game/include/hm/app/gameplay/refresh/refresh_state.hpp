// What a game screen keeps for the refresh between updates: the particle
// view, and the map's ambience as far as the refresh moves and feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hm/app/audio/emitter.hpp"
#include "hm/app/view/particles.hpp"
#include "hm/core/random.hpp"

namespace hm::app {

// The map's ambience as the refresh reaches it: the emitters of the
// sound-making entities and the numbered slots the weather sounds use.
struct Ambience {
    // Placed-entity index → (its template index when the emitter was made, the emitter).
    std::map<std::uint64_t, std::pair<std::uint64_t, AmbientEmitter>> entity_emitters;
    // By slot number; slots 0 and 1 are the two weather layers' sounds.
    std::vector<std::optional<AmbientEmitter>> slots;
};

}  // namespace hm::app
