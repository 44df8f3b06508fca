// Achievement and goal instance objects written and read back.
#include <gtest/gtest.h>

#include "../save/save_fixture.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/persist/achievements.hpp"

namespace hm::sim::save_test {
namespace {

using formats::SaveExt;
using formats::SaveList;

// The names come out in the iteration order of save.objects. The caller compares them with a list
// in id order, so the result shows both which objects were written and in what sequence.
std::vector<std::string> types_of(const LoadedSave& save) {
    std::vector<std::string> out;
    for (const auto& [id, object] : save.objects) out.emplace_back(object.type_name);
    return out;
}

// The ids looked up below, 1 to 3, hold because the minimal state starts with no objects.
TEST(AchievementInstance, GoalsThenTheInstance) {
    LoadedSave save = testkit::make_minimal_state();
    // The third column holds flags: 1 is complete, 2 is failed, 3 is both. Two records share the
    // name Goal/Plain.rsc and differ in type, so the name alone cannot decide which one is
    // written.
    const AchievementRecord a{.goals = {{"Goal/Time.rsc", "TimeGoalInstance", 2, 5'000'000},
                                        {"Goal/Plain.rsc", "NoSuchInstance", 1, 0},
                                        {"Goal/Plain.rsc", "GoalInstance", 1, 7}},
                              .name = "Achievement/First.rsc"};
    const auto id = save_achievement_instance(save, a);
    // An assertion, not an expectation, because the id is dereferenced below.
    ASSERT_TRUE(id);
    // The unknown type leaves nothing: three objects, the goals first.
    EXPECT_EQ(types_of(save), (std::vector<std::string>{"TimeGoalInstance", "GoalInstance", "AchievementInstance"}));
    // The goals took ids 1 and 2. The record of the unknown type used up no id, or the instance
    // would be 4.
    EXPECT_EQ(*id, 3u);
    const Fields& time_goal = save.objects.at(1).fields;
    EXPECT_EQ(formats::fields_read_time(time_goal, "timer.time"), 5'000'000);
    EXPECT_EQ(formats::fields_read_int(time_goal, "goal.value"), 2);
    // A GoalInstance has no timer, so the 7 in its record is not stored, and the read below gives
    // time 0 for it.
    EXPECT_EQ(formats::fields_find_path(save.objects.at(2).fields, "timer.time"), nullptr);
    const Fields& instance = save.objects.at(3).fields;
    // The list points at the goals that were written, in record order, with no empty element for
    // the skipped one.
    EXPECT_EQ(refs(*formats::fields_find_path(instance, "instance.goals.goals"), "goal"),
              (std::vector<std::optional<std::uint32_t>>{1, 2}));
    const auto* ext = std::get_if<SaveExt>(formats::fields_find_path(instance, "instance.achievement"));
    ASSERT_NE(ext, nullptr);
    // The stored reference has a backslash and the ":resource" object, though the record's name
    // had neither.
    EXPECT_EQ(save.references.at(ext->id), "Achievement\\First.rsc:resource");

    // Read back through the description's goal names (another case and slash style).
    const std::vector<std::string> names{"goal\\plain.rsc:resource", "GOAL/TIME.RSC:RESOURCE"};
    // The results follow the order of the names, not of the saved list: the plain goal is saved
    // second but comes out first. Value 1 reads as complete and 2 as failed.
    EXPECT_EQ(read_goal_instances(save, *id, names, 2),
              (std::vector<GoalState>{{.time = 0, .complete = true}, {.time = 5'000'000, .failed = true}}));
}

TEST(AchievementInstance, EachAchievementIsWrittenOnce) {
    LoadedSave save = testkit::make_minimal_state();
    const std::vector<AchievementRecord> all{
        {.goals = {{"Goal/A.rsc", "GoalInstance", 0, 0}}, .name = "Achievement/A.rsc"},
        {.goals = {{"Goal/B.rsc", "FinishTutorialInstance", 1, 0}, {"Goal/C.rsc", "GoalInstance", 0, 0}},
         .name = "Achievement/B.rsc"}};
    // Ids are given out achievement by achievement, goals before their instance: goal 1 and
    // instance 2, then goals 3 and 4 and instance 5. That is why the list below points at 2 and 5.
    const std::vector<Fields> list = collect_achievement_instances(save, all);
    EXPECT_EQ(save.objects.size(), 5u);  // three goals and two instances, no orphans
    EXPECT_EQ(list, (std::vector<Fields>{Fields{{"instance", formats::SavePtr{2}}}, Fields{{"instance", formats::SavePtr{5}}}}));
}

TEST(ReadGoalInstances, EdgeCases) {
    LoadedSave save = testkit::make_minimal_state();
    // Stores one timed goal object and returns the list element that points to it. The value is
    // passed as a SaveValue so that a case can choose its integer kind.
    const auto goal = [&](std::optional<std::string> name, SaveValue value, std::optional<std::int64_t> time) {
        const std::uint32_t id = *formats::save_new_object(save, "TimeGoalInstance");
        Fields& f = save.objects.at(id).fields;
        if (name) formats::fields_replace(f, "goal.goal", SaveExt{testkit::save_reference(save, *name)});
        formats::fields_replace(f, "goal.value", std::move(value));
        // A 32-bit zero stands where the time is otherwise 64-bit. It does not count as a time, so
        // a time read earlier for the same entry survives.
        if (!time) formats::fields_replace(f, "timer.time", std::int32_t{0});
        else formats::fields_replace(f, "timer.time", *time);
        return Fields{{"goal", formats::SavePtr{id}}};
    };
    // The order matters, because a goal whose name matches nothing falls back to its own position
    // in this list. The element without an object still counts as a position: otherwise Other
    // would land on entry 2 and mark it complete.
    const std::vector<Fields> goals{
        goal("Goal/B.rsc:resource", std::int32_t{3}, 10),  // not "Goal\b.rsc": its own position, entry 0
        goal("Goal/a.rsc", std::uint16_t{3}, 20),          // matches entry 1; a U16 reads as 0
        Fields{{"goal", formats::SavePtr{}}},              // no object: skipped
        goal("Goal/Other.rsc", std::int8_t{1}, 30),        // no match at position 3: dropped for n = 3
        goal("GOAL\\A.RSC", std::int32_t{2}, std::nullopt),  // entry 1 again: the later flags, the time kept
    };
    const std::uint32_t instance = *formats::save_new_object(save, "AchievementInstance");
    formats::fields_replace(save.objects.at(instance).fields, "instance.goals.goals", SaveList{goals});
    const std::vector<std::string> names{"Goal\\b.rsc", "Goal\\A.rsc", "Goal\\C.rsc"};
    // Entry 0 gets both flags from value 3. Entry 1 is written twice: value 0 with time 20, then
    // value 2, which sets failed and leaves the 20. Entry 2 is reached by no goal and stays at its
    // defaults.
    EXPECT_EQ(read_goal_instances(save, instance, names, 3),
              (std::vector<GoalState>{{.time = 10, .complete = true, .failed = true},
                                      {.time = 20, .complete = false, .failed = true},
                                      {}}));
    // An id with no object gives nullopt, which differs from the empty vector returned below when
    // zero goals are asked for.
    EXPECT_EQ(read_goal_instances(save, 999, names, 3), std::nullopt);
    EXPECT_EQ(read_goal_instances(save, instance, names, 0), std::vector<GoalState>{});
    // An object that exists but has no goals list still gives the requested number of default
    // states.
    const std::uint32_t bare = *formats::save_new_object(save, "ComponentEntity");
    EXPECT_EQ(read_goal_instances(save, bare, names, 2), std::vector<GoalState>(2));
}

// A saved goal named with an object is not the description's goal of the
// name without it: it keeps its own position instead of taking that goal's.
TEST(ReadGoalInstances, ANameWithAnObjectIsNotTheNameWithoutIt) {
    LoadedSave save = testkit::make_minimal_state();
    const auto goal = [&](std::string name, std::int32_t value) {
        const std::uint32_t id = *formats::save_new_object(save, "GoalInstance");
        Fields& f = save.objects.at(id).fields;
        formats::fields_replace(f, "goal.goal", SaveExt{testkit::save_reference(save, name)});
        formats::fields_replace(f, "goal.value", value);
        return Fields{{"goal", formats::SavePtr{id}}};
    };
    const std::uint32_t instance = *formats::save_new_object(save, "AchievementInstance");
    // B matches the second name despite case and slashes, so entry 1 first becomes failed. A
    // carries an object, matches nothing and falls back to its position, 1, where it replaces that
    // with complete. Were the object ignored, A would fill entry 0 instead.
    formats::fields_replace(save.objects.at(instance).fields, "instance.goals.goals",
                            SaveList{{goal("Game\\Goal\\B.rsc", 2), goal("Game\\Goal\\A.rsc:resource", 1)}});
    const std::vector<std::string> names{"Game\\Goal\\A.rsc", "game/goal/b.rsc"};
    EXPECT_EQ(read_goal_instances(save, instance, names, 2),
              (std::vector<GoalState>{{}, {.time = 0, .complete = true, .failed = false}}));
}

TEST(AchievementStatesSave, TheTrackerMatchesAcrossCaseAndSlashes) {
    LoadedSave save = testkit::make_minimal_state();
    // The objects get ids in this order: goals A and B are 1 and 2, their instance is 3, goal C is
    // 4 and its instance is 5.
    const std::vector<AchievementRecord> saved{
        {.goals = {{"Goal/A.rsc", "TimeGoalInstance", 0, 0}, {"Goal/B.rsc", "GoalInstance", 0, 0}},
         .name = "Achievement/Builder.rsc"},
        {.goals = {{"Goal/C.rsc", "GoalInstance", 0, 0}}, .name = "Achievement/Unknown.rsc"}};
    // The list has to be in the save before the states are written, since the saver gets only the
    // tracker and the save and finds the instances through it.
    formats::fields_replace(save.achievements, "achievements.instances", SaveList{collect_achievement_instances(save, saved)});
    const std::vector<AchievementProgress> tracker{
        {.name = "achievement/builder.RSC:resource",
         .goals = {{.time = 0, .complete = true}, {.time = 99, .failed = true}},
         .goal_names = {"goal/b.rsc:resource", "Goal\\A.rsc:resource"}}};
    achievement_states_save(tracker, save);
    // Goal A is the tracker's second goal, B its first.
    EXPECT_EQ(formats::fields_read_int(save.objects.at(1).fields, "goal.value"), 2);
    EXPECT_EQ(formats::fields_read_time(save.objects.at(1).fields, "timer.time"), 99);
    EXPECT_EQ(formats::fields_read_int(save.objects.at(2).fields, "goal.value"), 1);
    // Goal C belongs to an achievement the tracker does not name, so its value stays as it was
    // saved.
    EXPECT_EQ(formats::fields_read_int(save.objects.at(4).fields, "goal.value"), 0);
}

// A record takes only as many goals as have a type, so g3 is dropped. g2 has a type but no
// progress and gets zeros; g1 is complete and failed, 1 + 2 = 3, with time 4. The goal names come
// from the separate argument, so the empty goal_names do no harm.
TEST(AchievementRecords, FirstGoalsWithTheirProgress) {
    const std::vector<AchievementProgress> progress{{.name = "A", .goals = {{.time = 4, .complete = true, .failed = true}}, .goal_names = {}}};
    const std::vector<std::vector<std::string>> names{{"g1", "g2", "g3"}};
    const std::vector<std::vector<std::string>> types{{"TimeGoalInstance", "GoalInstance"}};
    EXPECT_EQ(achievement_records(progress, names, types),
              (std::vector<AchievementRecord>{{.goals = {{"g1", "TimeGoalInstance", 3, 4}, {"g2", "GoalInstance", 0, 0}},
                                               .name = "A"}}));
}

}  // namespace
}  // namespace hm::sim::save_test
