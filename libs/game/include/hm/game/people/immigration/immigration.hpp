// Immigration: a town hall counts down to the next wave inside the months
// its template allows, and a wave brings a group of nomads in from a walkable
// cell near the map border to the town hall's arrival points.
#pragma once

#include <cstdint>

#include "hm/game/model/buildings.hpp"
#include "hm/game/model/context.hpp"

namespace hm::game {

// Cells a nomad may appear on: kinds 0, 1, 2, 9, 10 and 11.
inline constexpr std::uint32_t kSpawnKindMask = 0xE07;
inline constexpr std::int32_t kSpawnCellTries = 50;
inline constexpr std::int32_t kSpawnPointTries = 10;

// The month 0 .. 11 of a time in the year; 12 or more (the year's last
// instant) counts as month 0.
std::int32_t immigration_month(float time_in_year);

// Draws the next countdown into the site's immigration state.
void reset_immigration_timer(TownContext& ctx, EntityId site);
// Counts down and, once the time is out inside the wave months, asks the
// machine for a wave when the town still may take one, else for idle.
void immigration_timer_tick(TownContext& ctx, EntityId site, Micros elapsed);
// The town has the population and every required building for a wave.
bool can_immigrate(const TownContext& ctx, EntityId site);

struct SpawnCell {
    bool found = false;
    std::int32_t cell = 0;  // the last cell tried when none was found
    friend bool operator==(const SpawnCell&, const SpawnCell&) = default;
};
// A walkable cell within `margin` of (x, z) connected to the target cell.
SpawnCell find_spawn_cell(TownContext& ctx, std::int32_t margin, std::int32_t x, std::int32_t z,
                          std::int32_t target_cell);

// Starts a wave; without `forced`, only once the previous wave's nomads are
// all gone from the site's list.
void run_immigration(TownContext& ctx, EntityId site, bool forced);

// Site actions 78 to 82. Codes 76 and 77 are the immigration building's own
// actions; they ask `can_immigrate` through the building rules below.
void add_immigration_site_actions(SiteActionTable& table);

// The readiness test of the immigration building's actions.
void add_immigration_building_rules(BuildingRules& rules);

}  // namespace hm::game
