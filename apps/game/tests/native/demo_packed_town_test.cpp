// The demo data's packed town: the save that the data set's second build
// stage packs into the first stage's package, named by the scenario list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "demo_resources.hpp"

namespace hm::app {
namespace {

TEST(DemoPackedTown, TheListsSaveLoadsAsAMonthOldTownAndIsWhatTheSameRunWritesAgain) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    const std::vector<ScenarioEntry> list = read_scenario_list(resources);
    const auto entry = std::find_if(list.begin(), list.end(),
                                    [](const ScenarioEntry& e) { return !e.scenario.save.empty(); });
    ASSERT_NE(entry, list.end());
    // The list's earlier entries keep their places (the tutorial's follow-up
    // is the first).
    EXPECT_EQ(entry - list.begin(), 2);
    const auto path = formats::scenario_save_entry(entry->scenario);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "Save\\Riverside.sav");
    auto bytes = formats::pkg_read_resource(resources, *path);
    ASSERT_TRUE(bytes) << bytes.error().to_string();

    auto file = sim::parse_save_file(*bytes);
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_EQ(file->summary.name, "Riverside");
    EXPECT_TRUE(file->continuity);
    auto loaded = sim::simulation_from_save(resources, *file);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(loaded->town);
    EXPECT_FALSE(loaded->town->citizens.empty());
    // A game month (five minutes) of steps on, less the steps' rounding.
    EXPECT_GT(sim::calendar_seconds(loaded->calendar.time), 299.0f);

    // The build wrote the bytes that the same new town, run as long, gives
    // in this process: nothing of the machine or the moment is in them.
    sim::NewGameParams params = sim::new_game_params_default();
    params.town_name = "Riverside";
    auto map = sim::map_generate(resources, params);
    ASSERT_TRUE(map) << map.error().to_string();
    auto game = new_town_simulation(resources, params, std::move(*map));
    ASSERT_TRUE(game) << game.error();
    run_steps(game->sim, resources, params, kNewTownSteps);
    const auto again = new_town_save_file(*game, resources, params);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again == *bytes);
}

}  // namespace
}  // namespace hm::app
