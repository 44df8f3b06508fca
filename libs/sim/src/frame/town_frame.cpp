// The town frame over the simulation's town.
#include "hm/sim/frame/town_frame.hpp"

#include <utility>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/cemetery/cemetery.hpp"
#include "hm/game/nature/nature.hpp"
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

// What the frame does for a visited entity that is still alive: a
// tombstone's time runs down; a fruit-bearing entity ripens with the town
// frame's own rules (not built yet); anything else is wildlife's.
bool due_entity_step(game::SeedingContext& ctx, core::Scheduler& scheduler, game::EntityId entity,
                     game::Micros elapsed) {
    game::Town& town = ctx.town;
    if (town.cemetery_timers.contains(entity)) {
        game::update_cemetery(town.cemetery_timers, town.placed, town.town_map, entity, elapsed);
        return false;
    }
    HM_ASSERT(town.placed[entity].template_index < town.templates.size(), "template index outside the list");
    if (town.templates[town.placed[entity].template_index].fruit) return false;
    return unbuilt_update_wildlife_entity(ctx, scheduler, entity, elapsed);
}

// Takes a removed entity out of the scheduler; one that never got a slot
// (removed in the frame that made it) has nothing to take out.
void unschedule_entity(core::Scheduler& scheduler, game::EntityId entity) {
    if (core::scheduler_slot(scheduler, entity) != nullptr) core::unschedule_components(scheduler, entity);
}

bool run_spawning_for_buckets(SimState& sim, std::initializer_list<std::size_t> buckets, float temperature) {
    game::SeedingContext ctx{*sim.town, sim.rng, *sim.terrain};
    bool changed = false;
    for (const std::size_t b : buckets) {
        const std::vector<core::DueItem> items = sim.scheduler_batches[b];
        changed = game::update_spawning(ctx, sim.scheduler, items, temperature, false, &due_entity_step) || changed;
    }
    return changed;
}

}  // namespace

const game::RuleHooks& town_frame_hooks() { return game::town_rule_hooks(); }

bool town_frame_update(SimState& sim, float dt, float temperature, const StockPairs& stock) {
    trace_pass(sim, "town_frame_update");
    if (!sim.town || !sim.terrain) return false;
    game::Town& town = *sim.town;
    const std::size_t placed_before = town.placed.size();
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
    bool changed = run_spawning_for_buckets(sim, {0, 1, 2}, temperature);
    game::update_site_pass(ctx, game::step_micros(dt));
    changed = run_spawning_for_buckets(sim, {3, 4}, temperature) || changed;
    for (const game::EntityId index : std::exchange(town.removed, {})) unschedule_entity(sim.scheduler, index);
    changed = unbuilt_flush_removed_animals(sim) || changed;
    game::update_lives(ctx, calls);
    for (auto& batch : sim.scheduler_batches) batch.clear();
    sync_citizen_schedule(sim);
    schedule_new_entities(sim, placed_before);
    return changed || !town.agents.character_records.empty();
}

void schedule_new_entities(SimState& sim, std::size_t from) {
    if (!sim.town) return;
    const std::vector<game::PlacedEntity>& placed = sim.town->placed;
    for (std::size_t e = from; e < placed.size(); ++e) {
        const core::SchedulerSlot* slot = core::scheduler_slot(sim.scheduler, e);
        if (slot != nullptr && slot->bucket != core::kBucketNone) continue;
        const auto r = core::schedule_components(sim.scheduler, e, e, placed[e].bucket);
        HM_ASSERT(r.has_value(), core::kInvalidBucket);
    }
}

bool town_frame_ready() { return game::pass_calls_complete(frame_calls()); }

}  // namespace hm::sim
