// The driver's passes that are not built yet: statistics, the history
// tracker, end-of-step warnings, ambient smoothing and achievements.
#include "unbuilt_passes.hpp"

#include <atomic>

#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::sim {

namespace {

using game::note_unbuilt;

std::atomic<bool> statistics_seen{false};
std::atomic<bool> tracker_seen{false};
std::atomic<bool> warnings_seen{false};
std::atomic<bool> ambient_seen{false};
std::atomic<bool> achievements_seen{false};

void unbuilt_snapshot_town_statistics(SimState& sim) {
    trace_pass(sim, "snapshot_town_statistics");
    note_unbuilt(statistics_seen, "the statistics snapshot");
}

// The counters of a step are cleared whether or not history is kept.
void unbuilt_update_tracker(SimState& sim, std::span<const HistorySample>, float, float) {
    trace_pass(sim, "update_tracker");
    note_unbuilt(tracker_seen, "the history tracker");
    for (auto& counters : sim.category_counters) counters.fill(0.0f);
}

std::vector<std::uint32_t> unbuilt_end_step_events(SimState& sim, std::int64_t) {
    trace_pass(sim, "end_step_events");
    note_unbuilt(warnings_seen, "the end-of-step warnings");
    return {};
}

bool unbuilt_smooth_ambient_levels(SimState& sim) {
    trace_pass(sim, "smooth_ambient_levels");
    note_unbuilt(ambient_seen, "ambient smoothing");
    return false;
}

AchievementStep unbuilt_achievement_tracker_step(SimState& sim, std::int64_t, const GoalContext&,
                                                 const formats::ResourceIndex&) {
    trace_pass(sim, "achievement_tracker_step");
    note_unbuilt(achievements_seen, "the achievement tracker");
    return {};
}

}  // namespace

void add_unbuilt_passes(SimPasses& passes) {
    passes.snapshot_town_statistics = &unbuilt_snapshot_town_statistics;
    passes.update_tracker = &unbuilt_update_tracker;
    passes.end_step_events = &unbuilt_end_step_events;
    passes.smooth_ambient_levels = &unbuilt_smooth_ambient_levels;
    passes.achievement_tracker_step = &unbuilt_achievement_tracker_step;
}

}  // namespace hm::sim
