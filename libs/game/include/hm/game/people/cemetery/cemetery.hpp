// Cemeteries: the grave cells laid out inside a cemetery, tombstones placed
// for queued burials, and tombstones that stand out their time and free
// their grave again.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// No gate: the path from the gate never cuts a row.
inline constexpr std::int32_t kNoCemeteryGate = -10;

// The grave cells of a w × d rectangle at (x0, z0) on a map `width` wide.
// Yaw 0 or 180 (exactly, after truncation) lays rows along x at every other
// z offset; any other yaw lays columns. The offsets gate + 1 and gate + 2
// stay free for the path in from the gate.
std::vector<std::int32_t> cemetery_grave_cells(std::int32_t x0, std::int32_t z0, std::int32_t w, std::int32_t d,
                                               std::int32_t yaw, std::int32_t gate, std::int32_t width);

// A grave is free again: no occupant, flat ground, a new change stamp.
void free_grave_cell(TownMap& map, std::int32_t cell);

// Lists the cemetery, lays its graves out when it has none yet and frees
// every grave that holds no tombstone.
void prepare_cemetery(TownContext& ctx, EntityId cemetery);

// Turns every queued burial into a tombstone on its grave; burials of a
// cemetery that is gone or names no tombstone are dropped.
void place_tombstones(TownContext& ctx);

// Runs a tombstone's time down; true when it ran out and the tombstone was
// taken away.
bool update_cemetery(std::map<EntityId, Micros>& tombstones, std::vector<PlacedEntity>& placed, TownMap& map,
                     EntityId tombstone, Micros elapsed);

// The cemetery's site action (code 43): prepares it and passes on, so that
// the lower layers of the machine act on the same state.
bool cemetery_site_action(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint8_t code);

// Puts the cemetery's site action at code 43.
void add_cemetery_site_actions(SiteActionTable& table);

}  // namespace hm::game
