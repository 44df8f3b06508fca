// The step's statistics passes over the town's stock and history.
#include "hm/sim/driver/town_statistics.hpp"

#include "hm/game/people/events/events.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/sim/model/registry.hpp"

namespace hm::sim {

// Fits the game's statistics rules to the driver's pass slots: each wrapper notes its name in the
// trace and hands its rule the parts of the state it works on. The stock snapshot refreshes the
// counts that the history sample and the warnings read later in the same step, so it has to run
// before them.
void snapshot_stock_statistics(SimState& sim) {
    trace_pass(sim, "snapshot_town_statistics");
    if (!sim.town) return;
    const game::Town& town = *sim.town;
    // Kept by the thread: the lists are refilled in place every step.
    thread_local std::vector<game::Inventory> lists;
    collect_entity_item_lists(town.storages, town, lists);
    game::snapshot_town_statistics(sim.stock, lists, town.raw_materials);
}

void sample_town_history(SimState& sim, std::span<const HistorySample> samples, float health_scale,
                         float happiness_scale) {
    trace_pass(sim, "update_tracker");
    if (!sim.town) return;
    game::update_tracker(sim.history, samples, health_scale, happiness_scale, sim.stock.count,
                         sim.town->production_counters);
}

// Makes no town test of its own, unlike the two passes above; simulation_step calls it only when
// there is a town.
std::vector<std::uint32_t> stock_warnings_due(SimState& sim, std::int64_t dt_us) {
    trace_pass(sim, "end_step_events");
    return game::end_step_events(sim.stock, dt_us);
}

void add_statistics_passes(SimPasses& passes) {
    passes.snapshot_town_statistics = &snapshot_stock_statistics;
    passes.update_tracker = &sample_town_history;
    passes.end_step_events = &stock_warnings_due;
}

}  // namespace hm::sim
