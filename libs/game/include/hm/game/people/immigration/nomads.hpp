// Nomads: newcomers who walked to a town hall and wait there until the town
// takes them in or sends them away.
#pragma once

#include <cstdint>

#include "hm/game/model/buildings.hpp"
#include "hm/game/model/context.hpp"

namespace hm::game {

// The character tree group of nomads and immigrants.
inline constexpr std::uint32_t kNomadTreeGroup = 3;
// The building callback that tells a town hall a nomad has arrived.
inline constexpr std::uint32_t kNomadArrived = 6;

// Nomads states.
inline constexpr std::uint8_t kNomadArriving = 0;
inline constexpr std::uint8_t kNomadWaiting = 1;
inline constexpr std::uint8_t kNomadLeaving = 2;

// One step of every nomad, in id order: an arrived nomad tells its town hall
// once, a waiting one strolls around its arrival point now and then, and a
// nomad without a town hall or on its way out goes once it stands idle.
void update_nomads(TownContext& ctx, Micros step);

// Takes the nomad out of the world: its record, its tree node and its
// placed entity. Nothing for an id without a record.
void remove_nomad(TownContext& ctx, EntityId nomad);

// The building rules' removal of a newcomer's character.
void add_nomads_building_rules(BuildingRules& rules);

}  // namespace hm::game
