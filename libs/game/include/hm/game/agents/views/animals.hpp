// The pass that moves the town's characters that are not citizens (animals,
// trade boats, nomads) once per step: animation, sounds, one step of their
// actions and their place in the character tree. Their own rules decide
// where they go.
#pragma once

#include <cstdint>

#include "hm/core/random.hpp"
#include "hm/game/model/town.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

// The map cell of a world position: each coordinate moved by w / 2,
// truncated (NaN 0, saturated) and clamped to the map. A width below 1 is a
// broken invariant.
std::int32_t cell_of_position(std::int32_t width, float x, float z);

// Moves a character's tree node to its position with its radius; a valid
// node also takes the direction.
using CharacterTreeMoveFn = void (*)(CharacterStore& store, std::int32_t node, Vec3 position, float radius,
                                     Vec3 direction);

// Animals (not removed), then boats, then nomads, each map in ascending id
// order; a character whose animation set is not loaded is skipped. Sounds go
// to the town's sound requests; the actions' messages are dropped.
void update_animals(Town& town, core::Mt19937& rng, const terrain::HeightField& heights, float dt,
                    CharacterTreeMoveFn tree_move);

}  // namespace hm::game
