// The demo's scenario list: first the scenario the demo tutorial leads to
// (a new map whose one goal is a population the demo town reaches in its
// first minute), then the tutorial itself, whose goal is to finish it, then a
// scenario that goes on from a town packed into the data as a save.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {

constexpr std::string_view kScenarioTexts = "Dialog\\StringTable.rsc:scenarios";

formats::Scenario demo_scenario(std::string title, std::string goals, std::string town, bool tutorial) {
    formats::Scenario s;
    s.achievement.text_table = std::string(kScenarioTexts);
    s.achievement.title = title;
    s.achievement.description = title + "Text";
    s.achievement.goals = {std::move(goals)};
    s.seed = 290;
    s.town_name = std::move(town);
    s.start_condition = datagen::kNewGameStartCondition;
    s.terrain = "Game\\Terrain\\Valleys.rsc:resource";
    s.climate = "Game\\Climate\\Fair.rsc:resource";
    s.tutorial = tutorial;
    return s;
}

constexpr std::uint32_t kDemoRiversidePopulation = 20;

formats::Goal demo_goal(std::string text, formats::GoalKind kind) {
    return formats::Goal{std::string(kScenarioTexts), std::move(text), std::move(kind)};
}

}  // namespace

void put_demo_scenarios(datagen::ResourceSet& set) {
    const std::string growth_goal = "Game\\Scenario\\Goals\\Growth.rsc:resource";
    const std::string tutorial_goal = "Game\\Scenario\\Goals\\FirstSteps.rsc:resource";
    set.put(growth_goal, datagen::make_goal(demo_goal("goalGrowth", formats::PopulationGoal{kDemoGrowthPopulation})));
    set.put(tutorial_goal, datagen::make_goal(demo_goal(
                               "goalFirstSteps", formats::FinishTutorialGoal{kDemoTutorial})));
    const std::string river_goal = "Game\\Scenario\\Goals\\Riverside.rsc:resource";
    set.put(river_goal, datagen::make_goal(demo_goal("goalRiverside", formats::PopulationGoal{kDemoRiversidePopulation})));
    // Its parameters name another town: the game they would start (when the
    // save cannot be read) is told apart from the saved one.
    formats::Scenario riverside = demo_scenario("scenarioRiverside", river_goal, "Newfield", false);
    riverside.save = kDemoPackedTown;
    const std::vector<std::pair<std::string, formats::Scenario>> list = {
        {"Game\\Scenario\\Growth.rsc:resource", demo_scenario("scenarioGrowth", growth_goal, "Millbrook", false)},
        {"Game\\Scenario\\FirstSteps.rsc:resource", demo_scenario("tutorialFirstSteps", tutorial_goal, "Ashford", true)},
        {"Game\\Scenario\\Riverside.rsc:resource", std::move(riverside)},
    };
    // Replaces the menu's sample list.
    for (auto& [key, bytes] : datagen::scenario_list_resources(list)) set.put(key, std::move(bytes));
    set.put(kScenarioTexts,
            datagen::make_string_table({{"scenarioGrowth", "A Growing Town"},
                                        {"scenarioGrowthText", "Bring the town to twelve people."},
                                        {"goalGrowth", "Twelve people live in the town"},
                                        {"tutorialFirstSteps", "First Steps"},
                                        {"tutorialFirstStepsText", "Learn to move the view and to build."},
                                        {"goalFirstSteps", "Finish the tutorial"},
                                        {"scenarioRiverside", "Riverside"},
                                        {"scenarioRiversideText", "Carry on the saved town of Riverside."},
                                        {"goalRiverside", "Twenty people live in the town"}}));
}

}  // namespace hm::demo
