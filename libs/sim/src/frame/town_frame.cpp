// The town frame over the simulation's town.
#include "hm/sim/frame/town_frame.hpp"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/game/nature/site_pass/site_pass.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/passes/lives.hpp"
#include "hm/game/people/cemetery/cemetery.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/sim/model/registry.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "wildlife.hpp"

namespace hm::sim {

namespace {

game::PassCalls make_frame_calls() {
    game::PassCalls calls = game::town_pass_calls();
    calls.reinit_site = &reinit_site;
    return calls;
}

// Built once from the production tables, which never change.
const game::PassCalls& frame_calls() {
    static const game::PassCalls calls = make_frame_calls();
    return calls;
}

void place_requested(SimState& sim, const formats::ResourceIndex& resources) {
    game::Town& town = *sim.town;
    std::vector<game::SpawnRequest> requests = std::exchange(town.spawn_requests, {});
    for (const game::SpawnRequest& request : requests) carry_out_placement(sim, resources, request);
    if (!requests.empty()) town.town_changed = true;
}

// Takes a removed entity out of the scheduler; one that never got a slot
// (removed in the frame that made it) has nothing to take out.
void unschedule_entity(core::Scheduler& scheduler, game::EntityId entity) {
    if (core::scheduler_slot(scheduler, entity) != nullptr) core::unschedule_components(scheduler, entity);
}

// The frame's lists, kept on this thread from frame to frame so that a
// steady town's frame makes none anew. Every list is cleared before it is
// filled.
struct FrameLists {
    std::vector<game::ScheduledAgent> due{};
    std::vector<core::DueItem> items{};
    std::vector<game::SitePassItem> sites{};
};

// The thread's lists, or fresh ones for a frame run inside another.
using FrameListsClaim = core::ThreadScratch<FrameLists>;

// The spawning pass over the buckets' due entities, with the frame's own
// callback for the entities it visits. Each bucket's list is copied into
// `items` first, as the pass visits a copy.
bool run_spawning_for_buckets(SimState& sim, std::initializer_list<std::size_t> buckets,
                              const DueEntityValues& values, std::vector<core::DueItem>& items) {
    game::SeedingContext ctx{*sim.town, sim.rng, *sim.terrain};
    const game::DueEntityStep step = [&sim, &values](game::SeedingContext&, core::Scheduler&, game::EntityId entity,
                                                     game::Micros elapsed) {
        return due_entity_step(sim, entity, elapsed, values);
    };
    bool changed = false;
    for (const std::size_t b : buckets) {
        items.assign(sim.scheduler_batches[b].begin(), sim.scheduler_batches[b].end());
        changed = game::update_spawning(ctx, sim.scheduler, items, values.temperature, false, step) || changed;
    }
    return changed;
}

// The frame's ended list and its sorted copy, kept on the thread: the town's
// list takes the emptied room back, so that its next entries do not allocate.
constexpr std::size_t kEndedRoom = 64;
struct EndedScratch {
    std::vector<game::EntityId> ended{};
    std::vector<std::tuple<std::int64_t, std::uint64_t, std::uint64_t>> listed{};
};

}  // namespace

const game::RuleHooks& town_frame_hooks() { return game::town_rule_hooks(); }

void unschedule_ended(SimState& sim) {
    game::Town& town = *sim.town;
    core::ThreadScratch<EndedScratch> claim;
    std::vector<game::EntityId>& ended = claim.get().ended;
    ended.clear();
    if (ended.capacity() < kEndedRoom) ended.reserve(kEndedRoom);
    ended.swap(town.ended);
    // (bucket, position, id) of every ended entity that a bucket lists: the
    // order in which a walk over the buckets would meet them.
    auto& listed = claim.get().listed;
    listed.clear();
    for (const game::EntityId id : ended) {
        if (id >= core::kExtraSlotBase || id >= town.placed.size() || town.placed[id].alive != 0) continue;
        const core::SchedulerSlot* slot = core::scheduler_slot(sim.scheduler, id);
        if (slot == nullptr || slot->bucket < 0 || slot->bucket >= static_cast<std::int64_t>(core::kSchedulerBuckets))
            continue;
        const auto& list = sim.scheduler.buckets[static_cast<std::size_t>(slot->bucket)];
        if (slot->position >= list.size() || list[slot->position] != id) continue;
        listed.emplace_back(slot->bucket, slot->position, id);
    }
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    for (const auto& [bucket, position, id] : listed) core::unschedule_components(sim.scheduler, id);
}

bool due_entity_step(SimState& sim, game::EntityId entity, game::Micros elapsed, const DueEntityValues& values) {
    game::Town& town = *sim.town;
    if (town.cemetery_timers.contains(entity)) {
        if (game::update_cemetery(town.cemetery_timers, town.placed, town.town_map, entity, elapsed))
            town.ended.push_back(entity);
        return false;
    }
    HM_ASSERT(entity < town.placed.size(), "visited entity beyond the placed list");
    const game::PlacedEntity& p = town.placed[entity];
    HM_ASSERT(p.template_index < town.templates.size(), "visited entity's template beyond the list");
    const game::EntityTemplate& t = town.templates[p.template_index];
    if (!t.fruit) {
        frame_update_wildlife_entity(sim, entity, elapsed);
        return false;
    }
    // The orchard's tending ripens fruit by the same rule.
    game::fruit_step(town.tree_fruit[entity], *t.fruit, p.growth_value, elapsed, values.time_in_year,
                     values.temperature);
    return false;
}

bool town_frame_update(SimState& sim, const formats::ResourceIndex& resources, float dt, float temperature,
                       const StockPairs& stock) {
    trace_pass(sim, "town_frame_update");
    if (!sim.town || !sim.terrain) return false;
    game::Town& town = *sim.town;
    for (std::size_t c = 0; c < kStockCategories && c < town.production_limits.size(); ++c)
        town.production_limits[c] = {core::sat_f32_to_i32(stock[c][0]), core::sat_f32_to_i32(stock[c][1])};
    const std::size_t placed_before = town.placed.size();

    game::TownContextValues values;
    values.temperature = temperature;
    // The rules of the seasons (the months of immigration and of sending
    // newcomers away, and every other rule that reads the month) see the
    // calendar, as the contexts of the pending changes do.
    values.time_in_year = calendar_seconds(sim.calendar.time);
    values.year = static_cast<std::uint32_t>(sim.calendar.year);
    values.environment = sim.environment;
    // Nothing of the frame reads the per-citizen entries of the shared
    // characters: only `can_work` is filled.
    game::TownContext ctx =
        game::build_town_context_without_lists(town, sim.rng, *sim.terrain, town_frame_hooks(), values);
    game::fill_town_context_can_work(ctx);
    const game::PassCalls& calls = frame_calls();

    FrameListsClaim claim;
    FrameLists& lists = claim.get();
    std::vector<game::ScheduledAgent>& due = lists.due;
    due.clear();
    for (const core::DueItem& item : sim.scheduler_batches[kCitizenBucket])
        due.push_back({item.value, item.elapsed});

    game::update_citizens(ctx, calls, dt);
    game::update_agents_movement(ctx, calls, due);
    const DueEntityValues due_values{.time_in_year = calendar_seconds(sim.calendar.time), .temperature = temperature};
    bool changed = run_spawning_for_buckets(sim, {0, 1, 2}, due_values, lists.items);
    game::ids_below(sim.scheduler_batches[game::kSiteBucket], game::kPlacedIdLimit, lists.sites);
    game::update_site_pass(ctx, lists.sites, game::step_micros(dt));
    changed = run_spawning_for_buckets(sim, {3, 4}, due_values, lists.items) || changed;
    for (const game::EntityId index : std::exchange(town.removed, {})) unschedule_entity(sim.scheduler, index);
    changed = frame_flush_removed_animals(sim) || changed;
    game::update_lives(ctx, calls);
    game::keep_town_context_lists(ctx);
    for (auto& batch : sim.scheduler_batches) batch.clear();
    sync_citizen_schedule(sim);
    schedule_new_entities(sim, placed_before);
    unschedule_ended(sim);
    place_requested(sim, resources);
    sync_storage_list(town);
    update_storage_display_cells(town);
    return changed || !town.agents.character_records.empty();
}

void schedule_new_entities(SimState& sim, std::size_t from) {
    if (!sim.town) return;
    for (std::size_t e = from; e < sim.town->placed.size(); ++e) ensure_scheduled(sim, e);
}

bool town_frame_ready() { return game::pass_calls_complete(frame_calls()); }

}  // namespace hm::sim
