// The actions of the two machine kinds that run the town's contact with the
// outside: newcomers waiting at an immigration building, and boats and
// merchants at a trading post.
#pragma once

#include <cstdint>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Asks for the waiting state (15) when the town is ready for newcomers.
void immigration_check_ready(TownContext& ctx, EntityId building);
// From the template's leaving month on, the waiting newcomers are sent away
// and the building goes back to idle.
void immigration_check_season(TownContext& ctx, EntityId building);
// Counts a merchant's visit down; once over, and unless the player holds
// it, the post goes back to idle.
void trade_visit_countdown(TownContext& ctx, EntityId building, Micros elapsed);

// Codes 76, 77, 83, 84, 87 and 90. Code 82 belongs to the immigration
// rules' list of immigration sites; codes 78 to 81 to the immigration rules;
// codes 85, 86, 88, 89 and 91 to the trade rules.
void add_trade_actions_site_actions(SiteActionTable& table);

}  // namespace hm::game
