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

}  // namespace
}  // namespace hm::app::boot_test
