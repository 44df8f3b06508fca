// Livestock on the animal visit.
#include "hm/game/wildlife/wildlife.hpp"

namespace hm::game {

void livestock_produce_step(Wildlife&, EntityId, Micros) {}

}  // namespace hm::game
