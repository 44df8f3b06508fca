// What entering a game reads from the data packages and the settings: the
// tutorial its goals name, the goal lists of its scenario and the
// achievement state of the new session. None of them reports an error: a
// missing or broken resource, or one of the wrong kind, is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/app/settings/settings.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/tutorial.hpp"
#include "hm/sim/base/achievements.hpp"
#include "hm/sim/base/save_values.hpp"

namespace hm::app {

inline constexpr std::string_view kAchievementSection = "Achievement";
inline constexpr std::string_view kScenarioList = "Game/Scenario/ScenarioList.rsc:resource";

// One loadable scenario: its name as the scenario list writes it, and its
// description.
struct ScenarioEntry {
    std::string name;
    formats::Scenario scenario;
};

// The scenario list's entries that load, in list order; empty when the list
// itself cannot be read (quietly).
std::vector<ScenarioEntry> read_scenario_list(const formats::ResourceIndex& resources);

// One step of a tutorial with the parts its three reference lists name,
// sorted by family.
struct LoadedTutorialStep {
    formats::TutorialStep step;
    std::vector<formats::TutorialPart> setups;  // TutorialSetup*
    std::vector<formats::TutorialPart> goals;   // TutorialGoal*
    std::vector<formats::TutorialPart> images;  // TutorialImage and its kinds
};

struct LoadedTutorial {
    std::vector<LoadedTutorialStep> steps;
    std::string text;             // the tutorial's dialog reference; empty without one
    std::int32_t finish_value = 0;  // as the resource holds it
};

// The goal lists of a scenario: the names as given (backslashes kept) and
// each one's goals, parallel.
struct ScenarioGoalLists {
    std::vector<std::string> names;
    std::vector<std::vector<formats::Goal>> lists;
};

// One part of the tutorial family by reference (backslashes read as
// slashes); none when it is missing or does not parse.
std::optional<formats::TutorialPart> read_tutorial_part(const formats::ResourceIndex& resources,
                                                        std::string_view reference);

// The tutorial of that name with its steps and their parts; none when the
// name is not a readable Tutorial.
std::optional<LoadedTutorial> load_tutorial(const formats::ResourceIndex& resources, std::string_view name);

// The goal lists that load, in order.
ScenarioGoalLists load_goal_lists(std::span<const std::optional<std::string>> names,
                                  const formats::ResourceIndex& resources);

// Per description: marked "true" in the Achievement section of the settings,
// and the game is not a lockstep one (whose peers must all see the same).
std::vector<bool> achievements_unlocked_before(std::span<const sim::AchievementDefinition> definitions,
                                               const Settings& settings, bool lockstep);

// A fresh tracker over the descriptions whose earlier unlocks count as done.
sim::AchievementTracker new_achievement_tracker(std::span<const sim::AchievementDefinition> definitions,
                                                const Settings& settings, bool lockstep);

// The game's achievement area as entering it makes it: the data's
// descriptions, a fresh tracker and, for a game from a save, the progress
// saved with the town.
struct AchievementArea {
    std::vector<sim::AchievementDefinition>& definitions;
    sim::AchievementTracker& tracker;
};
void reset_achievements(AchievementArea area, const formats::ResourceIndex& resources,
                        const sim::LoadedSave* town, const Settings& settings, bool lockstep);

}  // namespace hm::app
