// The builders of the production tables, one file per area of rules; each
// table is built once, by its accessor in wiring.cpp.
#pragma once

#include "hm/game/wiring/wiring.hpp"

namespace hm::game::wiring_detail {

// sites.cpp: what the site machines and the work steps call.
SiteActionTable make_site_actions();
JobStepTable make_job_steps();
ProductionCalls make_production_calls();
BuildingRules make_building_rules();
MessageTable make_messages();

// agents.cpp: what the rule hooks, the think step and the commands call.
RuleHooks make_rule_hooks();
GoalTable make_goal_table();
AgentCommandCalls make_command_calls();
TownChangeCalls make_change_calls();

}  // namespace hm::game::wiring_detail
