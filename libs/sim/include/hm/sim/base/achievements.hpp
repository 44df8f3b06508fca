// The achievements a town can earn, as loaded from the data, and the town's
// progress towards them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"

namespace hm::sim {

// The progress of one goal; saved as `goal.value` (complete in bit 0,
// failed in bit 1) and `timer.time`.
struct GoalState {
    std::int64_t time = 0;
    bool complete = false;
    bool failed = false;
    bool operator==(const GoalState&) const = default;
};

// One achievement of the data: its resource name as the list gives it, the
// goal paths that loaded (as the achievement names them) and their goals,
// parallel to the paths.
struct AchievementDefinition {
    std::string name;
    std::vector<std::string> goal_paths;
    formats::Achievement achievement;
    std::vector<formats::Goal> goals;
    bool operator==(const AchievementDefinition&) const = default;
};

// A town's progress over the definitions, one entry per definition: whether
// it is unlocked (by an earlier single-player game, as the settings say, or
// in this one; never cleared), its goals' states, the simulated time since it
// was last evaluated, and the entry the next step considers.
struct AchievementTracker {
    std::vector<std::uint8_t> unlocked_before;
    std::vector<std::vector<GoalState>> goal_states;
    std::vector<std::uint64_t> elapsed;
    std::uint64_t cursor = 0;
    bool operator==(const AchievementTracker&) const = default;
};

// A tracker with every flag, time and counter at 0, shaped to the
// definitions.
inline AchievementTracker new_goal_progress_table(const std::vector<AchievementDefinition>& definitions) {
    AchievementTracker t;
    t.unlocked_before.assign(definitions.size(), 0);
    t.elapsed.assign(definitions.size(), 0);
    for (const AchievementDefinition& d : definitions) t.goal_states.emplace_back(d.goals.size());
    return t;
}

}  // namespace hm::sim
