// A scenario through the boot capture driver on the demo data: the list's
// Start begins its game behind a game-loading dialog, and once the town
// holds the goal's population the notice that ends it is in the town's log
// and on the screen.
#include <gtest/gtest.h>

#include <string>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace {

TEST(ScenarioRun, StartBeginsTheGameAndTheMetPopulationGoalEndsItWithANotice) {
    const fs::path home = fs::temp_directory_path() / ("hm_boot_scenario_" + std::to_string(::getpid()));
    fs::create_directories(home);
    const fs::path out = fs::absolute("scenario_notice.png");
    const fs::path probes = home / "probes.jsonl";
    // The demo's first scenario: a new map whose goal is twelve people,
    // which the town's first births bring at about 67 s at speed 10.
    const Outcome run = run_boot(
        {"--boot-capture", out.string(), "68.5", "--capture-size", "640x360", "--press", "buttonScenario@4.6",
         "--press", "textTitle@5.0", "--press", "buttonOk@5.3", "--probe", "state@5.6", "--probe", "state@7",
         "--script", "speed 10@7", "--probe", "town@7.5", "--probe", "town@68.4", "--probe-out", probes.string()},
        "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 4u) << bytes_of(probes);
    EXPECT_EQ(lines[0]["ok"]["loop"], "DialogLoaderLoop") << lines[0].dump();
    EXPECT_TRUE(lines[0]["ok"]["dialogs"][0].get<std::string>().starts_with("Dialog/Loading.rsc:gameLoad"))
        << lines[0].dump();
    EXPECT_EQ(lines[1]["ok"]["loop"], "Game/Game") << lines[1].dump();
    const nlohmann::json& before = lines[2]["ok"];
    EXPECT_EQ(before["name"], "Millbrook") << before.dump();
    EXPECT_LT(before["population"].get<int>(), 12) << before.dump();
    EXPECT_FALSE(before["events"].contains("26")) << before.dump();
    const nlohmann::json& after = lines[3]["ok"];
    EXPECT_GE(after["population"].get<int>(), 12) << after.dump();
    EXPECT_EQ(after["events"].value("26", 0), 1) << after.dump();
    EXPECT_FALSE(after["events"].contains("27")) << after.dump();
    expect_like_reference(out, "scenario_notice.png");
    fs::remove_all(home);
}

// The tutorial list's entry: its game plays the demo tutorial, whose end
// meets the entry's finish-the-tutorial goal (notice 26) and starts the
// follow-up scenario, the list's first, behind a game-loading dialog.
TEST(ScenarioRun, TheTutorialsEndStartsItsFollowUpScenario) {
    const fs::path home = fs::temp_directory_path() / ("hm_boot_tutorial_chain_" + std::to_string(::getpid()));
    fs::create_directories(home);
    const fs::path out = home / "chain.png";
    const fs::path probes = home / "probes.jsonl";
    const Outcome run = run_boot(
        {"--boot-capture", out.string(), "13", "--capture-size", "640x360", "--probe-out", probes.string(),
         "--press", "buttonTutorial@4.6", "--press", "textTitle@5.0", "--press", "buttonOk@5.3",
         "--probe", "town@7.5",                                           // 0
         "--hold", "Forward@8.3-8.4", "--probe", "click nextButton@8.5",  // 1
         "--probe", "click faster@8.9",                                   // 2
         "--probe", "script select building \\House.rsc@9.3",            // 3
         "--probe", "click nextButton@9.7",                               // 4
         "--probe", "click nextButton@10.1",                              // 5
         "--probe", "town@10.15",                                         // 6
         "--probe", "state@10.6",                                         // 7
         "--probe", "town@12.9"},                                         // 8
        "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 9u) << bytes_of(probes);
    EXPECT_EQ(lines[0]["ok"]["name"], "Ashford") << lines[0].dump();
    EXPECT_FALSE(lines[0]["ok"]["events"].contains("26")) << lines[0].dump();
    EXPECT_EQ(lines[6]["ok"]["name"], "Ashford") << lines[6].dump();
    EXPECT_EQ(lines[6]["ok"]["events"].value("26", 0), 1) << lines[6].dump();
    EXPECT_EQ(lines[7]["ok"]["loop"], "DialogLoaderLoop") << lines[7].dump();
    EXPECT_EQ(lines[8]["ok"]["name"], "Millbrook") << lines[8].dump();
    fs::remove_all(home);
}

// The list's scenario from a packed save: its game is the saved town (its
// own name and a month on), not the new map its parameters would give
// ("Newfield" in its first month).
TEST(ScenarioRun, ThePackedSaveScenarioStartsTheSavedTown) {
    const fs::path home = fs::temp_directory_path() / ("hm_boot_packed_scenario_" + std::to_string(::getpid()));
    fs::create_directories(home);
    const fs::path out = home / "packed.png";
    const fs::path probes = home / "probes.jsonl";
    const Outcome run = run_boot(
        {"--boot-capture", out.string(), "8", "--capture-size", "640x360", "--probe-out", probes.string(),
         "--press", "buttonScenario@4.6", "--probe", "click text:Riverside@5.0", "--press", "buttonOk@5.3",
         "--probe", "state@5.6", "--probe", "state@7", "--probe", "town@7.5"},
        "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Riverside.sav:"), std::string::npos) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 4u) << bytes_of(probes);
    EXPECT_EQ(lines[0]["ok"]["name"], "textTitle") << lines[0].dump();
    EXPECT_EQ(lines[1]["ok"]["loop"], "DialogLoaderLoop") << lines[1].dump();
    EXPECT_EQ(lines[2]["ok"]["loop"], "Game/Game") << lines[2].dump();
    const nlohmann::json& town = lines[3]["ok"];
    EXPECT_EQ(town["name"], "Riverside") << town.dump();
    EXPECT_EQ(town["month"], 1) << town.dump();
    EXPECT_GT(town["population"].get<int>(), 0) << town.dump();
    fs::remove_all(home);
}

}  // namespace
}  // namespace hm::app::boot_test
