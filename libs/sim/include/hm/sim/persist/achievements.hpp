// Goal and achievement progress in a saved game: the instance objects that
// hold it, read back and written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/sim/base/achievements.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/save_values.hpp"

namespace hm::sim {

// One goal as the achievement writer takes it: its resource name, the type
// of its object ("GoalInstance", "TimeGoalInstance" or
// "FinishTutorialInstance"), its value and its time.
struct GoalRecord {
    std::string goal;
    std::string type_name;
    std::int32_t value = 0;
    std::int64_t time = 0;
    bool operator==(const GoalRecord&) const = default;
};

// One achievement's progress as a new game's save writes it.
struct AchievementRecord {
    std::vector<GoalRecord> goals;
    std::string name;
    bool operator==(const AchievementRecord&) const = default;
};

// The running game's progress of one achievement: its resource name and one
// state per goal of its description.
struct AchievementProgress {
    std::string name;
    std::vector<GoalState> goals;
    std::vector<std::string> goal_names;  // the description's, in goal order
    bool operator==(const AchievementProgress&) const = default;
};

// The goal objects (in goal order) and then the AchievementInstance object
// that links them; the instance's id, or none when the schema cannot make
// one (the goal objects then stay). A goal whose type the schema lacks
// leaves nothing.
std::optional<std::uint32_t> save_achievement_instance(LoadedSave& save, const AchievementRecord& achievement);

// One element {instance = Ptr} per achievement whose instance was written,
// in order: the payload of `achievements.instances`. Each achievement is
// written once.
std::vector<formats::Fields> collect_achievement_instances(LoadedSave& save,
                                                           std::span<const AchievementRecord> achievements);

// The n goal states an instance object holds for a description's goal
// names; none only when the save has no object `instance`.
std::optional<std::vector<GoalState>> read_goal_instances(const LoadedSave& save, std::uint32_t instance,
                                                          std::span<const std::string> goal_names, std::size_t n);

// Writes the states into the goals of one instance object: `goal.value`
// keeps its kind, `timer.time` is set only where it is an I64.
void goal_states_save(LoadedSave& save, std::uint32_t instance, std::span<const std::string> goal_names,
                      std::span<const GoalState> states);

// Writes each tracked achievement's goal states into the saved instance
// whose `instance.achievement` names it.
void achievement_states_save(std::span<const AchievementProgress> tracker, LoadedSave& save);

// The records of a new game's achievements: for each, its first
// min(goal names, goal types) goals, with the value complete | failed << 1 of
// the progress entry at the same position (0 and time 0 without one).
std::vector<AchievementRecord> achievement_records(std::span<const AchievementProgress> progress,
                                                   std::span<const std::vector<std::string>> goal_names,
                                                   std::span<const std::vector<std::string>> goal_types);

}  // namespace hm::sim
