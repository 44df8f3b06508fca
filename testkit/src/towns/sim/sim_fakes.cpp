// Recording stand-ins for the simulation's unbuilt passes.
#include "hm/testkit/sim_fakes.hpp"

#include "hm/core/numeric.hpp"
#include "hm/sim/base/calendar.hpp"

namespace hm::testkit {

using sim::SimState;
using sim::trace_pass;

// The traced name equals the pass's field name in SimPasses, here and in the fakes below, so a
// trace shows the order in which the passes ran.
void fake_town_registry_sync(SimState& sim, const formats::ResourceIndex&) { trace_pass(sim, "town_registry_sync"); }

void fake_shared_animations_update(SimState& sim, std::int64_t) { trace_pass(sim, "shared_animations_update"); }

void fake_update_character_sounds(SimState& sim) { trace_pass(sim, "update_character_sounds"); }

void fake_update_animals(SimState& sim, float) { trace_pass(sim, "update_animals"); }

// The one fake that moves time. Without it the clock would stand still while the fakes run.
bool fake_update_growth(SimState& sim, float dt) {
    trace_pass(sim, "update_growth");
    // Saturating, so a very large step stops at the limit instead of overflowing.
    sim.scheduler.clock = core::saturating_add(sim.scheduler.clock, sim::step_micros(dt));
    return false;
}

// The inputs are ignored and the answer is a constant false, as in the other fakes that return
// bool.
bool fake_town_frame_update(SimState& sim, const formats::ResourceIndex&, float, float, const sim::StockPairs&) {
    trace_pass(sim, "town_frame_update");
    return false;
}

bool fake_update_bridge_construction(SimState& sim) {
    trace_pass(sim, "update_bridge_construction");
    return false;
}

bool fake_update_environment(SimState& sim, float, float) {
    trace_pass(sim, "update_environment");
    return false;
}

// Leaves a trace but puts no tornado into the state.
void fake_spawn_tornado(SimState& sim, const formats::ResourceIndex&, const std::string&) {
    trace_pass(sim, "spawn_tornado");
}

void fake_snapshot_town_statistics(SimState& sim) { trace_pass(sim, "snapshot_town_statistics"); }

void fake_update_views(SimState& sim, std::span<const std::optional<std::size_t>>, std::int64_t) {
    trace_pass(sim, "update_views");
}

// Besides the trace it clears the town's production counters, so counts don't build up from one
// call to the next. Without a town there is nothing to clear.
void fake_update_tracker(SimState& sim, std::span<const sim::HistorySample>, float, float) {
    trace_pass(sim, "update_tracker");
    if (sim.town) sim.town->production_counters = {};
}

// The empty list means the step produced no events.
std::vector<std::uint32_t> fake_end_step_events(SimState& sim, std::int64_t) {
    trace_pass(sim, "end_step_events");
    return {};
}

bool fake_smooth_ambient_levels(SimState& sim) {
    trace_pass(sim, "smooth_ambient_levels");
    return false;
}

// Returns a default step, whatever the goals.
sim::AchievementStep fake_achievement_tracker_step(SimState& sim, std::int64_t, const sim::GoalContext&,
                                                   const formats::ResourceIndex&) {
    trace_pass(sim, "achievement_tracker_step");
    return {};
}

// Designated initializers must follow the order in which SimPasses declares its fields. A pass
// added there but not named here gets its default value, not a fake.
sim::SimPasses fake_passes() {
    return sim::SimPasses{
        .town_registry_sync = fake_town_registry_sync,
        .shared_animations_update = fake_shared_animations_update,
        .update_character_sounds = fake_update_character_sounds,
        .update_animals = fake_update_animals,
        .update_growth = fake_update_growth,
        .town_frame_update = fake_town_frame_update,
        .update_bridge_construction = fake_update_bridge_construction,
        .update_environment = fake_update_environment,
        .spawn_tornado = fake_spawn_tornado,
        .snapshot_town_statistics = fake_snapshot_town_statistics,
        .update_views = fake_update_views,
        .update_tracker = fake_update_tracker,
        .end_step_events = fake_end_step_events,
        .smooth_ambient_levels = fake_smooth_ambient_levels,
        .achievement_tracker_step = fake_achievement_tracker_step,
    };
}

}  // namespace hm::testkit
