// The loaders of game entry on small packages written with the project's
// writers: a tutorial with misplaced parts, goal-list names, and the
// achievement state from the settings.
#include <gtest/gtest.h>

#include "hm/app/game/entry_loaders.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/sim/driver/achievements.hpp"

namespace hm::app {
namespace entry_loader_tests {

using formats::TutorialPart;

// Takes the TutorialPart by const reference, so a step, goal, setup, image or whole tutorial
// converts at the call and one helper encodes them all.
std::vector<std::uint8_t> part(const TutorialPart& p) { return datagen::make_tutorial_part(p); }

// A tutorial of four step references: a step, a goal (misplaced), an absent
// reference and a step whose lists name every family, a nested step, a
// missing part and an absent one.
std::shared_ptr<formats::ResourceIndex> tutorial_package() {
    // Keys are added with forward slashes while most references inside the parts use backslashes,
    // so the tests below pass only if lookup treats both separators alike.
    datagen::UiPackageBuilder b;
    formats::TutorialStep first;
    first.pre_text = "first";
    // A single setup and no goal, which lets the first step show that a family nothing was named
    // for stays empty.
    first.parts_a = {"Game\\Tutorial\\Speed.rsc:resource"};
    formats::TutorialStep second;
    second.pre_text = "second";
    second.flag = true;
    // Three outcomes in one list: Count is kept as a goal, the absent entry gives nothing, and
    // First exists and reads but is a step, which no family takes.
    second.parts_a = {"Game\\Tutorial\\Count.rsc:resource", std::nullopt, "Game\\Tutorial\\First.rsc:resource"};
    // Missing is never added to the builder, so Image is the one part that can come out of this
    // list.
    second.parts_b = {"Game\\Tutorial\\Image.rsc:resource", "Game\\Tutorial\\Missing.rsc:resource"};
    // A setup and a goal share this list, so the family has to follow from the type of the part
    // read and not from which of the three lists named it.
    second.parts_c = {"Game\\Tutorial\\Speed.rsc:resource", "Game\\Tutorial\\Button.rsc:resource"};
    formats::Tutorial t;
    t.steps = {"Game\\Tutorial\\First.rsc:resource", "Game\\Tutorial\\Count.rsc:resource", std::nullopt,
               "Game/Tutorial/Second.rsc:resource"};
    t.dialog = "Dialog\\Tutorial.rsc:resource";
    t.finish_value = 3;
    b.add("Game/Tutorial/Tutorial.rsc:resource", part(t));
    b.add("Game/Tutorial/First.rsc:resource", part(first));
    b.add("Game/Tutorial/Second.rsc:resource", part(second));
    b.add("Game/Tutorial/Count.rsc:resource", part(formats::TutorialGoalCount{}));
    b.add("Game/Tutorial/Button.rsc:resource", part(formats::TutorialGoalButton{}));
    b.add("Game/Tutorial/Speed.rsc:resource", part(formats::TutorialSetupGameSpeed{}));
    b.add("Game/Tutorial/Image.rsc:resource", part(formats::TutorialImage{}));
    // The key exists but its three bytes are no readable part. This separates a failed read from a
    // name that is not found.
    b.add("Game/Tutorial/Broken.rsc:resource", {1, 2, 3});
    return b.index();
}

TEST(EntryLoaders, ATutorialKeepsItsStepsAndSortsTheirPartsSkippingWhatIsMisplaced) {
    const auto resources = tutorial_package();
    // Asked for with backslashes although the key was added with slashes.
    auto loaded = load_tutorial(*resources, "Game\\Tutorial\\Tutorial.rsc:resource");
    ASSERT_TRUE(loaded);
    // The dialog reference comes back in text exactly as it was written, with its backslashes.
    EXPECT_EQ(loaded->text, "Dialog\\Tutorial.rsc:resource");
    EXPECT_EQ(loaded->finish_value, 3);
    // The goal named as a step and the absent reference are skipped.
    ASSERT_EQ(loaded->steps.size(), 2u);
    EXPECT_EQ(loaded->steps[0].step.pre_text, "first");
    ASSERT_EQ(loaded->steps[0].setups.size(), 1u);
    EXPECT_TRUE(loaded->steps[0].goals.empty());

    // Result index 1 is entry 3 of the tutorial's list: skipped entries close up and leave no
    // empty step behind, so indices here do not match those of the references.
    const LoadedTutorialStep& second = loaded->steps[1];
    EXPECT_TRUE(second.step.flag);
    // A step named as a part, a missing part and an absent one are skipped;
    // the families keep the step's list order.
    ASSERT_EQ(second.goals.size(), 2u);
    // Count was named in parts_a and Button in parts_c, so the goals of all three lists join into
    // one sequence, parts_a first.
    EXPECT_TRUE(std::holds_alternative<formats::TutorialGoalCount>(second.goals[0]));
    EXPECT_TRUE(std::holds_alternative<formats::TutorialGoalButton>(second.goals[1]));
    // Speed is also the first step's setup. One resource may be named by several steps, and each
    // of them gets its own entry.
    ASSERT_EQ(second.setups.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<formats::TutorialSetupGameSpeed>(second.setups[0]));
    ASSERT_EQ(second.images.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<formats::TutorialImage>(second.images[0]));
}

TEST(EntryLoaders, OnlyAReadableTutorialLoads) {
    const auto resources = tutorial_package();
    const struct {
        const char* name;
        bool loads;
    } cases[] = {{"Game/Tutorial/Tutorial.rsc:resource", true},
                 {"Game\\Tutorial\\Tutorial.rsc:resource", true},
                 {"Game\\Tutorial\\First.rsc:resource", false},  // a step, not a tutorial
                 {"Game\\Tutorial\\Missing.rsc:resource", false},
                 {"Game\\Tutorial\\Broken.rsc:resource", false}};
    // The name is printed on failure because the rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(load_tutorial(*resources, c.name).has_value(), c.loads) << c.name;
    // The part reader accepts a goal, whereas load_tutorial refuses First, a readable step. The
    // demand for a tutorial is therefore load_tutorial's own, on top of reading the part.
    EXPECT_TRUE(read_tutorial_part(*resources, "Game\\Tutorial\\Count.rsc:resource"));
    EXPECT_FALSE(read_tutorial_part(*resources, "Game\\Tutorial\\Broken.rsc:resource"));
}

TEST(EntryLoaders, GoalListsThatCannotBeReadAreLeftOut) {
    const auto resources = tutorial_package();
    // Three ways to fail: no name at all, a name the index lacks, and a resource whose bytes do
    // not read.
    const std::vector<std::optional<std::string>> names = {std::nullopt, "Game\\Goals\\Missing.rsc:resource",
                                                           "Game\\Tutorial\\Broken.rsc:resource"};
    const ScenarioGoalLists lists = load_goal_lists(names, *resources);
    EXPECT_TRUE(lists.names.empty());
    // Names and lists run in parallel, so equal sizes with no names also prove that no empty list
    // was left behind.
    EXPECT_EQ(lists.names.size(), lists.lists.size());
}

// Each goal list that reads holds one goal and keeps the name it was asked
// by (either separator); lists that cannot be read, and a resource of another
// type, are left out without shifting the others.
TEST(EntryLoaders, GoalListsLoadTheirGoalUnderTheNameAskedFor) {
    datagen::UiPackageBuilder b;
    formats::Goal stay;
    stay.text = "stay a year";
    // This kind carries values, so the comparison at the end also covers what is stored inside the
    // goal, not just its text.
    stay.kind = formats::TimeGoal{8640, false};
    formats::Goal grow;
    grow.text = "grow";
    grow.kind = formats::PopulationGoal{};
    b.add("Game/Goals/Stay.rsc:resource", datagen::make_goal(stay));
    b.add("Game/Goals/Grow.rsc:resource", datagen::make_goal(grow));
    // A well-formed resource of the wrong type, unlike Broken above, which fails on its bytes.
    formats::Achievement other;
    other.title = "not a goal";
    b.add("Game/Goals/Other.rsc:resource", datagen::make_achievement(other));
    const auto resources = b.index();
    // The readable entries are at 0 and 4 with three failures between them. Grow must therefore
    // move up to index 1 in both result vectors.
    const std::vector<std::optional<std::string>> names = {
        "Game\\Goals\\Stay.rsc:resource", "Game\\Goals\\Missing.rsc:resource", std::nullopt,
        "Game\\Goals\\Other.rsc:resource", "Game/Goals/Grow.rsc:resource"};
    const ScenarioGoalLists lists = load_goal_lists(names, *resources);
    // Names come back as asked for, one with backslashes and one with slashes, although both keys
    // were added with slashes.
    EXPECT_EQ(lists.names,
              (std::vector<std::string>{"Game\\Goals\\Stay.rsc:resource", "Game/Goals/Grow.rsc:resource"}));
    ASSERT_EQ(lists.lists.size(), 2u);
    EXPECT_EQ(lists.lists[0], std::vector<formats::Goal>{stay});
    EXPECT_EQ(lists.lists[1], std::vector<formats::Goal>{grow});
}

// Two achievements, the first with two goals.
std::shared_ptr<formats::ResourceIndex> achievement_package() {
    datagen::UiPackageBuilder b;
    formats::Goal goal;
    goal.text = "grow";
    goal.kind = formats::PopulationGoal{};
    b.add("Game/Achievement/Grow.rsc:resource", datagen::make_goal(goal));
    formats::Achievement first;
    first.title = "Village";
    // The same goal is named twice on purpose. References are not merged, so the reset test below
    // expects two goal states for this achievement.
    first.goals = {"Game\\Achievement\\Grow.rsc:resource", "Game\\Achievement\\Grow.rsc:resource"};
    formats::Achievement second;
    second.title = "Town";
    b.add("Game/Achievement/Village.rsc:resource", datagen::make_achievement(first));
    b.add("Game/Achievement/Town.rsc:resource", datagen::make_achievement(second));
    // The order of this list sets the indices the tests rely on: Village is definition 0 and Town
    // is 1.
    b.add(sim::kAchievementListKey, datagen::make_external_list({"Game\\Achievement\\Village.rsc:resource",
                                                                 "Game\\Achievement\\Town.rsc:resource"}));
    return b.index();
}

TEST(EntryLoaders, OnlyTrueInTheSettingsOfASinglePlayerGameCountsAsUnlockedBefore) {
    const auto resources = achievement_package();
    const std::vector<sim::AchievementDefinition> definitions = sim::achievement_list_load(*resources);
    ASSERT_EQ(definitions.size(), 2u);
    // Settings are looked up by the definition's name, which is taken from the loaded definition
    // and is not the title.
    const std::string village = definitions[0].name;
    const struct {
        const char* value;
        bool lockstep;
        bool unlocked;
    } cases[] = {{"true", false, true}, {"true", true, false}, {"True", false, false},
                 {"1", false, false},   {"yes", false, false}};
    for (const auto& c : cases) {
        // Fresh settings for each row, so no value carries over from the row before.
        Settings settings;
        // Only Village is written. Town has no entry, so the second flag must be false in each
        // row.
        ASSERT_TRUE(settings_set_string(settings, kAchievementSection, village, c.value));
        const std::vector<bool> before = achievements_unlocked_before(definitions, settings, c.lockstep);
        EXPECT_EQ(before, (std::vector<bool>{c.unlocked, false})) << c.value << " lockstep " << c.lockstep;
        const sim::AchievementTracker t = new_achievement_tracker(definitions, settings, c.lockstep);
        // The tracker keeps the same answer as bytes, 1 for unlocked and 0 for not, in definition
        // order.
        EXPECT_EQ(t.unlocked_before, (std::vector<std::uint8_t>{c.unlocked ? std::uint8_t{1} : std::uint8_t{0}, 0}));
    }
}

TEST(EntryLoaders, ResettingReplacesTheDescriptionsAndTheTracker) {
    const auto resources = achievement_package();
    // Five definitions and three flags disagree with the package's two achievements, so anything
    // left over from the old state shows up in the sizes below.
    std::vector<sim::AchievementDefinition> definitions(5);
    sim::AchievementTracker tracker;
    tracker.unlocked_before = {1, 1, 1};
    tracker.cursor = 7;
    Settings settings;
    // The area is a temporary, yet the results are read from the two locals afterwards: it must
    // refer to them and not hold copies.
    reset_achievements(AchievementArea{definitions, tracker}, *resources, nullptr, settings, false);
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(tracker.unlocked_before, (std::vector<std::uint8_t>{0, 0}));
    ASSERT_EQ(tracker.goal_states.size(), 2u);
    // Two states because Village names Grow twice; Town names no goal but still gets its own empty
    // row, which keeps the rows aligned with the definitions.
    EXPECT_EQ(tracker.goal_states[0].size(), 2u);
    EXPECT_TRUE(tracker.goal_states[1].empty());
    EXPECT_EQ(tracker.elapsed, (std::vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(tracker.cursor, 0u);
}

}  // namespace entry_loader_tests
}  // namespace hm::app
