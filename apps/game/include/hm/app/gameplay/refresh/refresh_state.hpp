// What a game screen keeps for the refresh between updates: the particle
// view's generator and sources, and the map's ambience as far as the
// refresh moves and feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hm/app/audio/emitter.hpp"
#include "hm/core/random.hpp"

namespace hm::app {

// The particle view's generator is seeded with this the first time it advances.
inline constexpr std::uint32_t kParticleSeed = 24301;

// The particles the game keeps beside its world view. The emitters and their
// particles belong to the particle view; the refresh owns the generator they
// draw from, so a run with the same town and steps gives the same particles.
struct ParticleView {
    core::Mt19937 rng;
    bool seeded = false;  // the generator is seeded at the first advance, not before
    // The level of each placed entity's particle source (by placed-entity
    // index), as the particle view last reported it; the entity's ambience
    // sounds at that level.
    std::map<std::uint64_t, float> source_levels;
};

// The map's ambience as the refresh reaches it: the emitters of the
// sound-making entities and the numbered slots the weather sounds use.
struct Ambience {
    // Placed-entity index → (its template index when the emitter was made, the emitter).
    std::map<std::uint64_t, std::pair<std::uint64_t, AmbientEmitter>> entity_emitters;
    // By slot number; slots 0 and 1 are the two weather layers' sounds.
    std::vector<std::optional<AmbientEmitter>> slots;
};

}  // namespace hm::app
