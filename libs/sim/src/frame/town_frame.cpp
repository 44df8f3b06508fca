// The town frame over the simulation's town.
#include "hm/sim/frame/town_frame.hpp"

#include <utility>
#include <vector>

#include "hm/core/numeric.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/passes/lives.hpp"
#include "hm/game/town/context.hpp"
#include "hm/game/unbuilt/unbuilt.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "unbuilt.hpp"

namespace hm::sim {

namespace {
// The scheduler bucket of the citizens.
constexpr std::size_t kCitizenBucket = 1;

game::PassCalls make_frame_calls() {
    game::PassCalls calls = game::town_pass_calls();
    calls.reinit_site = &reinit_site;
    add_unbuilt_frame_calls(calls);
    return calls;
}

// Built once from the production tables, which never change.
const game::PassCalls& frame_calls() {
    static const game::PassCalls calls = make_frame_calls();
    return calls;
}
}  // namespace

const game::RuleHooks& town_frame_hooks() { return game::town_rule_hooks(); }

bool town_frame_update(SimState& sim, float dt, float temperature, const StockPairs& stock) {
    trace_pass(sim, "town_frame_update");
    if (!sim.town || !sim.terrain) return false;
    game::Town& town = *sim.town;
    for (std::size_t c = 0; c < kStockCategories && c < town.production_limits.size(); ++c)
        town.production_limits[c] = {core::sat_f32_to_i32(stock[c][0]), core::sat_f32_to_i32(stock[c][1])};

    game::TownContextValues values;
    values.temperature = temperature;
    game::TownContext ctx = game::build_town_context(town, sim.rng, *sim.terrain, town_frame_hooks(), values);
    const game::PassCalls& calls = frame_calls();

    std::vector<game::ScheduledAgent> due;
    for (const core::DueItem& item : sim.scheduler_batches[kCitizenBucket])
        due.push_back({item.value, item.elapsed});

    game::update_citizens(ctx, calls, dt);
    game::update_agents_movement(ctx, calls, due);
    bool changed = unbuilt_spawning(sim, {0, 1, 2});
    game::update_site_pass(ctx, game::step_micros(dt));
    changed = unbuilt_spawning(sim, {3, 4}) || changed;
    for (const game::EntityId index : std::exchange(town.removed, {})) core::unschedule_components(sim.scheduler, index);
    changed = unbuilt_flush_removed_animals(sim) || changed;
    game::update_lives(ctx, calls);
    for (auto& batch : sim.scheduler_batches) batch.clear();
    sync_citizen_schedule(sim);
    return changed || !town.agents.character_records.empty();
}

bool town_frame_ready() { return game::pass_calls_complete(frame_calls()); }

}  // namespace hm::sim
