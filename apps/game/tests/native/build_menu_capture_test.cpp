// The demo played as a player does, with the toolbar's keys and clicks in
// the world: the build menu's seven entries place every building of the
// demo and lay a road, and the stock counts the start's goods under the
// kinds their names say.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "demo_resources.hpp"

namespace hm::app::boot_test {
namespace build_menu_capture {
namespace {

struct Placing {
    const char* key;  // the build menu's hot key
    const char* spot;
    const char* name;  // the building's template stem
};

TEST(BuildMenuCaptureRun, EveryBuildingOfTheDemoIsPlacedFromTheBuildMenu) {
    // The build menu opens on F1, its entries take the keys 1 to 7; each
    // spot is open level ground of the town at seed 7, clear of the open
    // build menu, which stands centred over its toolbar button.
    const Placing placings[] = {
        {"Tool0", "130,240", "House"},          {"Tool1", "160,165", "Storehouse"},
        {"Tool2", "215,110", "Sawmill"},        {"Tool3", "400,290", "WoodcuttersHut"},
        {"Tool4", "250,250", "ForagersHut"},    {"Tool5", "90,200", "Shed"},
    };
    const fs::path out = fs::absolute("build_menu.png");
    const fs::path probes = fs::absolute("build_menu.jsonl");
    const fs::path user = fs::absolute("build_menu_user");
    fs::remove(probes);
    fs::remove_all(user);
    std::vector<std::string> args = {"--boot-capture", out.string(), "8.6", "--capture-size", "640x360",
                                     "--probe-out", probes.string(), "--press", "buttonNew@4.6", "--press",
                                     "buttonOk@4.9", "--probe", "stock@6.6", "--hold", "Toolbar0@6.7-6.72"};
    double t = 6.8;
    const auto at = [&](double dt) { return "@" + nlohmann::json(t + dt).dump(); };
    for (const Placing& p : placings) {
        const std::vector<std::string> steps = {"--hold", std::string(p.key) + at(0) + "-" + nlohmann::json(t + 0.02).dump(),
                                                "--move", p.spot + at(0.05), "--click-at", p.spot + at(0.1)};
        args.insert(args.end(), steps.begin(), steps.end());
        t += 0.2;
    }
    // The road, dragged from beside the new house along the valley.
    const std::vector<std::string> road = {"--hold", "Tool6@8.0-8.02", "--move", "150,268@8.05", "--mouse-down",
                                           "150,268@8.1", "--move", "240,268@8.15", "--move", "330,268@8.2",
                                           "--mouse-up", "330,268@8.25", "--probe", "buildings@8.4",
                                           "--script", "save BuildMenu@8.45"};
    args.insert(args.end(), road.begin(), road.end());
    const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no tool for it"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
    std::vector<const char*> names;
    for (const Placing& p : placings) names.push_back(p.name);
    test_support::expect_demo_town_built(probes, names, user / "Save" / "BuildMenu.sav", run.err);
    fs::remove(probes);
    fs::remove_all(user);
    fs::remove(out);
}

}  // namespace
}  // namespace build_menu_capture
}  // namespace hm::app::boot_test
