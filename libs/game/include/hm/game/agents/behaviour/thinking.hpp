// Goal thinking: a citizen's needs gathered for one step, the cooldowns and
// clocks, the urgent decisions, the full goal choice when the citizen is
// idle, and the handlers of the clothing, tool, loiter, fire, work and
// storage goals.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/agents/behaviour/decision.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/goals.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

// What `think_goal` needs besides the AI record.
struct GoalContext {
    TownContext& ctx;
    const GoalTable& table;
    CitizenIndex citizen = 0;
    GoalThresholds thresholds{};
    float warmth = 0;
    std::int32_t min_delivery_load = 0;
};

// The town's threshold values read by their types.
GoalThresholds goal_thresholds(const Thresholds& values);

// Sum of count × unit size over the carried goods.
std::int32_t carried_weight(const CitizenRecord& record, const std::vector<RawMaterial>& materials);

// Tries one goal; true when it started. The generator is the context's.
bool think_goal(GoalContext& g, CitizenAIComponent& ai, std::uint32_t goal, core::Mt19937& rng);

void decide_goal(CitizenAIComponent& ai, const NeedsSnapshot& needs, const GoalThresholds& thresholds,
                 bool restricted, core::Mt19937& rng, GoalContext& g);

void update_citizen_ai(CitizenAIComponent& ai, Micros dt, const NeedsSnapshot& needs,
                       const GoalThresholds& thresholds, core::Mt19937& rng, bool ate_at_home, float hunger_after,
                       bool busy, GoalContext& g);

// The snapshot of the citizen's needs (home, spouse, goods, fire).
NeedsSnapshot gather_needs(TownContext& ctx, const GoalTable& table, CitizenIndex citizen);

// One think step of the citizen: nothing for a citizen without a character
// to act through.
void think_citizen(TownContext& ctx, const GoalTable& table, CitizenIndex citizen, Micros dt,
                   std::int32_t min_delivery_load = 0);

// Goals 3, 8 and 12; any other goal is not started.
bool think_fetch_or_loiter(GoalHandlerContext& h);
// Goals 2, 9 and 13: the work host's open offers, the full work search and
// the storage trip; started when the citizen then has actions.
bool think_respond_to_fire(GoalHandlerContext& h);
bool think_work(GoalHandlerContext& h);
bool think_store_goods(GoalHandlerContext& h);

// Gives back the citizen's claim on the job of that id; nothing for a job
// that is gone.
void release_job_claim_by_id(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, JobId job,
                             std::int32_t slot);

// The citizen leaves its school and looks for one anew.
void reassign_school(TownContext& ctx, CitizenIndex citizen);

// The handlers built from committed rules: goals 2, 3, 5, 8, 9, 10, 12 and 13,
// the loiter spot search over the town's activity map and the school
// reassignment. The job step table of the work goals (2 and 9), goals 0, 1,
// 4, 6, 7, 11, 14 and 15, the building visit and the fire test are left for
// the wiring to fill.
GoalTable agents_goal_table();

}  // namespace hm::game
