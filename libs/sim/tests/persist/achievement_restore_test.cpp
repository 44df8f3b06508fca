// Achievement progress restored from a saved game into the town's tracker.
#include <gtest/gtest.h>

#include "../save/save_fixture.hpp"
#include "hm/sim/persist/achievement_restore.hpp"

namespace hm::sim::save_test {
namespace {

AchievementDefinition definition(std::string name, std::vector<std::string> goal_paths) {
    AchievementDefinition d;
    d.name = std::move(name);
    for (std::string& path : goal_paths) {
        d.goal_paths.push_back(std::move(path));
        d.goals.push_back({std::nullopt, "", formats::PopulationGoal{1}});
    }
    return d;
}

TEST(AchievementsRestore, SavedStatesReplaceThoseOfTheirAchievementOnly) {
    LoadedSave save = testkit::make_minimal_state();
    const std::vector<AchievementRecord> saved{
        {.goals = {{"Goal/A.rsc", "TimeGoalInstance", 2, 99}, {"Goal/B.rsc", "GoalInstance", 1, 0}},
         .name = "Achievement/Builder.rsc"},
        {.goals = {{"Goal/C.rsc", "GoalInstance", 1, 0}}, .name = "Achievement/Gone.rsc"}};
    std::vector<Fields> elements = collect_achievement_instances(save, saved);
    // Elements of other shapes are passed over.
    elements.push_back(Fields{{"other", formats::SavePtr{1}}});
    elements.push_back(Fields{{"instance", formats::SavePtr{999}}});
    formats::fields_replace(save.achievements, "achievements.instances", formats::SaveList{std::move(elements)});

    const std::vector<AchievementDefinition> definitions{
        definition("Achievement/Other.rsc:resource", {"Goal/C.rsc:resource"}),
        definition("achievement\\BUILDER.rsc:resource", {"Goal/B.rsc:resource", "goal\\a.rsc:resource"})};
    AchievementTracker tracker = new_goal_progress_table(definitions);
    tracker.unlocked_before = {0, 1};
    tracker.cursor = 1;
    tracker.goal_states[0][0].complete = true;
    achievements_restore(tracker, definitions, save);
    // The builder's goals by name: B first, A (failed, its time kept) second.
    EXPECT_EQ(tracker.goal_states[1], (std::vector<GoalState>{{.complete = true}, {.time = 99, .failed = true}}));
    // The other achievement has no saved instance; the gone one is no longer
    // defined; done flags and the cursor are not saved.
    EXPECT_EQ(tracker.goal_states[0], (std::vector<GoalState>{{.complete = true}}));
    EXPECT_EQ(tracker.unlocked_before, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(tracker.cursor, 1u);

    // A save without the list changes nothing.
    const AchievementTracker before = tracker;
    achievements_restore(tracker, definitions, testkit::make_minimal_state());
    EXPECT_EQ(tracker, before);
}

// A saved goal value held as an I8 keeps its kind when the states are
// written back, and takes the low 8 bits.
TEST(GoalStatesSave, AnI8KeepsItsKind) {
    LoadedSave save = testkit::make_minimal_state();
    const AchievementRecord record{.goals = {{"Goal/A.rsc", "GoalInstance", 0, 0}}, .name = "Achievement/A.rsc"};
    const std::uint32_t instance = *save_achievement_instance(save, record);
    Fields& goal = save.objects.at(1).fields;
    formats::fields_replace(goal, "goal.value", std::int8_t{0});
    goal_states_save(save, instance, std::vector<std::string>{"Goal/A.rsc:resource"},
                     std::vector<GoalState>{{.complete = true, .failed = true}});
    EXPECT_EQ(*formats::fields_find_path(goal, "goal.value"), formats::SaveValue{std::int8_t{3}});
}

TEST(AchievementsRestore, TheStatesProgressForTheSavers) {
    SimState sim;
    sim.achievement_definitions = {definition("A.rsc", {"G.rsc", "H.rsc"}), definition("B.rsc", {})};
    sim.achievement_tracker = new_goal_progress_table(sim.achievement_definitions);
    sim.achievement_tracker.goal_states[0][1].failed = true;
    const std::vector<AchievementProgress> progress = achievement_progress(sim);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], (AchievementProgress{"A.rsc", {{}, {.failed = true}}, {"G.rsc", "H.rsc"}}));
    EXPECT_EQ(progress[1], (AchievementProgress{"B.rsc", {}, {}}));
}

}  // namespace
}  // namespace hm::sim::save_test
