// The production tables of the town's rules in one place: the site actions,
// the job steps, the rule hooks, the component messages and the passes'
// calls, each filled with the rules that are built. A slot whose rule is not
// built yet stays empty and stops the town when it is reached.
#pragma once

#include "hm/game/agents/changes/changes.hpp"
#include "hm/game/model/buildings.hpp"
#include "hm/game/model/goals.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/messages.hpp"
#include "hm/game/passes/calls.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

const SiteActionTable& town_site_actions();
const JobStepTable& town_job_steps();
// The work steps' calls into the farm, dock, market, fire and activity rules.
const ProductionCalls& town_production_calls();
// What the building rules call of the immigration and nomad rules.
const BuildingRules& town_building_rules();
// The calls of the agent commands into the buildings they address.
const AgentCommandCalls& town_agent_command_calls();
// The calls of the pending town changes.
const TownChangeCalls& town_change_calls();
// Its site-action slot points at `town_site_actions()`, its production and
// building-rule slots at the tables above.
const RuleHooks& town_rule_hooks();
const MessageTable& town_messages();
// The goal handlers of the think step; its work goals run `town_job_steps()`.
const GoalTable& town_goal_table();
// Its message table is `town_messages()`, its life hooks the life rules'
// defaults.
PassCalls town_pass_calls();

// Whether every call of the passes, every message handler (the fishing type
// needs none) and every goal handler and goal call of the think step is
// filled.
bool pass_calls_complete(const PassCalls& calls);

}  // namespace hm::game
