// Stand-ins for the simulation passes that are not built yet. Each notes its
// name in the simulation's pass trace (when one is attached) and does only
// what the driver and the other passes rely on: the growth pass advances the
// component scheduler's clock, the tracker resets the per-category counters,
// everything else reports no change, no tornado, no notice and no achievement.
#pragma once

#include "hm/sim/base/passes.hpp"

namespace hm::testkit {

void fake_town_registry_sync(sim::SimState& sim, const formats::ResourceIndex& resources);
void fake_shared_animations_update(sim::SimState& sim, std::int64_t dt_us);
void fake_update_character_sounds(sim::SimState& sim);
void fake_update_animals(sim::SimState& sim, float temperature);
bool fake_update_growth(sim::SimState& sim, float dt);
bool fake_town_frame_update(sim::SimState& sim, const formats::ResourceIndex& resources, float dt, float temperature,
                            const sim::StockPairs& stock);
bool fake_update_bridge_construction(sim::SimState& sim);
bool fake_update_environment(sim::SimState& sim, float time_in_year, float dt);
void fake_spawn_tornado(sim::SimState& sim, const formats::ResourceIndex& resources, const std::string& name);
void fake_snapshot_town_statistics(sim::SimState& sim);
void fake_update_views(sim::SimState& sim, std::span<const std::optional<std::size_t>> characters,
                       std::int64_t dt_us);
void fake_update_tracker(sim::SimState& sim, std::span<const sim::HistorySample> samples, float health_scale,
                         float happiness_scale);
std::vector<std::uint32_t> fake_end_step_events(sim::SimState& sim, std::int64_t dt_us);
bool fake_smooth_ambient_levels(sim::SimState& sim);
sim::AchievementStep fake_achievement_tracker_step(sim::SimState& sim, std::int64_t elapsed_us,
                                                   const sim::GoalContext& context,
                                                   const formats::ResourceIndex& resources);

// Every slot a fake.
sim::SimPasses fake_passes();

}  // namespace hm::testkit
