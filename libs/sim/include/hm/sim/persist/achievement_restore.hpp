// The town's achievement progress and a saved game: the progress read back
// into the tracker, and the tracker as the achievement writers take it.
#pragma once

#include <span>
#include <vector>

#include "hm/sim/base/achievements.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/persist/achievements.hpp"

namespace hm::sim {

// Overwrites the goal states of every definition that a saved instance names
// (`achievements.instances`) with the instance's goals, matched by goal name,
// else by position. Elements of any other shape, and achievements no longer
// defined, change nothing; done flags, elapsed times and the cursor are not
// saved and stay.
void achievements_restore(AchievementTracker& tracker, std::span<const AchievementDefinition> definitions,
                          const LoadedSave& save);

// The achievement list loaded again for a town of one player, a fresh
// progress table for it, and the saved progress when a save is given.
void restore_achievements(SimState& sim, const formats::ResourceIndex& resources, const LoadedSave* save);

// One entry per definition the tracker covers: its name, its goals' states
// and its goal paths, for `achievement_states_save` and
// `achievement_records`.
std::vector<AchievementProgress> achievement_progress(const SimState& sim);

// The progress as a new game's save writes it (`NewGameSaveInput`): each
// goal's instance type follows its kind ("FinishTutorialInstance",
// "TimeGoalInstance", else "GoalInstance").
std::vector<AchievementRecord> achievement_records_of(const SimState& sim);

}  // namespace hm::sim
