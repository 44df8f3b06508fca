// The season cycles of crop fields and orchards: when they start planting,
// when the crop or the trees have grown, when the harvest is due and when
// the harvest is in. The work itself is done through the jobs these
// actions add.
#pragma once

#include <cstdint>

#include "hm/game/model/context.hpp"

namespace hm::game {

// The month of the year, 0 .. 11 and beyond for times past the year's end.
std::int32_t field_month(const TownContext& ctx);

void crop_field_enter_idle(TownContext& ctx, EntityId building);
void crop_field_check_season(TownContext& ctx, EntityId building);
void crop_field_check_planted(TownContext& ctx, JobRegistry& registry, EntityId building);
void crop_field_check_growth(TownContext& ctx, EntityId building);
void crop_field_check_harvested(TownContext& ctx, JobRegistry& registry, EntityId building);

void orchard_check_enabled(TownContext& ctx, EntityId building);
void orchard_check_planted(TownContext& ctx, JobRegistry& registry, EntityId building);
void orchard_enter_growing(TownContext& ctx, JobRegistry& registry, EntityId building);
void orchard_check_tended(TownContext& ctx, EntityId building);
void orchard_check_harvested(TownContext& ctx, JobRegistry& registry, EntityId building);
void orchard_check_cleared(TownContext& ctx, EntityId building);
// The ripeness check: asks for the harvest (state 11) once a year when the
// orchard is enabled and ripe enough for the season, clearing the trees'
// harvest marks. True when it asked.
bool orchard_site_callback(TownContext& ctx, EntityId building);

// Codes 32, 33, 35, 36, 38 to 40 of crop fields and 51, 52, 54, 55, 58, 59,
// 61, 63, 64 of orchards. The steps that plant, grow, release, clear and
// harvest (codes 34, 37, 53, 56, 57, 60, 62) are the crop rules' (`add_crops_site_actions`).
void add_fields_site_actions(SiteActionTable& table);

}  // namespace hm::game
