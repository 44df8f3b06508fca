// The demo played with the pointer alone, as a person without the hot keys
// plays it: New and Found clicked on the menu and its dialog, the toolbar's
// build menu opened with a click, each of its entries clicked and its
// building clicked into the world, the road dragged; the stock names the
// start's logs, firewood and berries as what they are.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "demo_resources.hpp"

namespace hm::app::boot_test {
namespace click_game {
namespace {

struct Placing {
    const char* entry;  // the build menu's entry, where it shows at 720 × 360 (centred over its button)
    const char* spot;   // open level ground of the town at seed 7, clear of the open menu
    const char* name;   // the building's template stem
};

TEST(ClickGameRun, EveryBuildingOfTheDemoIsPlacedWithClicksAlone) {
    const Placing placings[] = {
        {"84,296", "170,240", "House"},          {"118,296", "200,165", "Storehouse"},
        {"152,296", "255,110", "Sawmill"},       {"186,296", "440,290", "WoodcuttersHut"},
        {"220,296", "290,250", "ForagersHut"},   {"254,296", "130,200", "Shed"},
    };
    const fs::path out = fs::absolute("click_game.png");
    const fs::path probes = fs::absolute("click_game.jsonl");
    const fs::path user = fs::absolute("click_game_user");
    fs::remove(probes);
    fs::remove_all(user);
    std::vector<std::string> args = {"--boot-capture", out.string(), "8.6", "--capture-size", "720x360",
                                     "--probe-out", probes.string()};
    const auto click = [&](const std::string& spot, double t) {
        const std::vector<std::string> steps = {"--move", spot + "@" + nlohmann::json(t - 0.05).dump(), "--click-at",
                                                spot + "@" + nlohmann::json(t).dump()};
        args.insert(args.end(), steps.begin(), steps.end());
    };
    // New on the main menu, then Found the town in its dialog.
    click("123,68", 4.6);
    click("438,299", 4.9);
    args.insert(args.end(), {"--probe", "stock@6.6"});
    // The toolbar's build menu stays open while its tools are used.
    click("190,340", 6.8);
    double t = 6.9;
    for (const Placing& p : placings) {
        click(p.entry, t);
        click(p.spot, t + 0.1);
        t += 0.2;
    }
    // The road, dragged from beside the new house along the valley.
    click("288,296", 8.05);
    const std::vector<std::string> road = {"--move", "190,268@8.1", "--mouse-down", "190,268@8.12", "--move",
                                           "280,268@8.17", "--move", "370,268@8.22", "--mouse-up", "370,268@8.27",
                                           "--probe", "buildings@8.4", "--script", "save ClickGame@8.45"};
    args.insert(args.end(), road.begin(), road.end());
    const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no tool for it"), std::string::npos) << run.err;
    std::vector<const char*> names;
    for (const Placing& p : placings) names.push_back(p.name);
    // The save is written only to look at the dragged road.
    test_support::expect_demo_town_built(probes, names, user / "Save" / "ClickGame.sav", run.err);
    fs::remove_all(user);
    fs::remove(probes);
    fs::remove(out);
}

}  // namespace
}  // namespace click_game
}  // namespace hm::app::boot_test
