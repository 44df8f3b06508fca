// Defaults of a new game.
#include "hm/sim/base/new_game.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"

namespace hm::sim {

// Supplies the default parameters of a new game and limits a chosen map size to the sizes that
// exist.
NewGameParams new_game_params_default() { return NewGameParams{}; }

// With 3 sizes, choice 5 becomes 2. A count of zero has to be ruled out because count - 1 would
// wrap to the largest value and limit nothing.
std::uint64_t map_size_choice(std::uint64_t size, std::uint64_t count) {
    HM_ASSERT(count != 0, "a terrain generator without sizes");
    return std::min(size, count - 1);
}

}  // namespace hm::sim
