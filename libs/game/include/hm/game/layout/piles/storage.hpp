// Putting goods away: the order that carries a citizen's goods to the
// storages that take them, and the clearing job of an abandoned home that
// still holds goods.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Finds, for each carried material in turn, a storage place that takes it
// (a place found already is reused when it still has room), and orders the
// citizen to visit them, the last found first, dropping everything at each,
// and to drop what is left where it then stands. No place found: the
// citizen keeps its order and its goods.
void order_to_storage(TownContext& ctx, CitizenIndex citizen);

// Gives the thread's kept lists of storage orders (and of the storage place
// searches they run) their room, so that the first order of a running town
// does not allocate them. Cheap once they have it.
void reserve_storage_order_room(const Town& town);

// For each (entity, elapsed) pair: a residence that nobody lives in, that
// has no live job and still holds goods gets a `ClearStorage` job; once it is
// empty its job goes. Entities that are not residences with a site are
// skipped; the elapsed time is not used.
void refresh_home_clear_job(TownContext& ctx, JobRegistry& registry,
                            std::span<const std::pair<EntityId, Micros>> entities);

}  // namespace hm::game
