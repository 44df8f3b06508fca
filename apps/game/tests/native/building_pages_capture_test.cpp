// The create bar and a site's construction page on a new demo town through
// the boot capture driver: the forager's hut's tool opens the bar with the
// hut's icon, title and cost; a hut placed by the script and selected shows
// what it still needs, and its bar rises while the builders hired bring the
// logs and build it; the sawmill's product is picked from its combo.
// Pictures of the bar, of the site's page and of the sawmill's window.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace building_pages {
namespace {

const std::vector<std::string> kNewGame = {"--press", "buttonNew@4.6", "--press", "buttonOk@4.9"};

struct PagesRun {
    Outcome outcome;
    std::vector<nlohmann::json> probes;
};

PagesRun run_pages(const std::string& name, float seconds, const std::vector<std::string>& timed) {
    PagesRun r;
    const fs::path probes = fs::absolute(name + ".jsonl");
    const fs::path user = fs::absolute(name + "_user");
    fs::remove(probes);
    fs::remove_all(user);
    std::vector<std::string> args = {"--boot-capture", fs::absolute(name + ".png").string(), std::to_string(seconds),
                                     "--capture-size", "640x360", "--probe-out", probes.string()};
    args.insert(args.end(), kNewGame.begin(), kNewGame.end());
    args.insert(args.end(), timed.begin(), timed.end());
    r.outcome = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                   shell_quoted(user.string()));
    std::ifstream in(probes, std::ios::binary);
    for (std::string line; std::getline(in, line);) r.probes.push_back(nlohmann::json::parse(line, nullptr, false));
    fs::remove(probes);
    fs::remove_all(user);
    return r;
}

// The texts a `ui` answer found, in order.
std::vector<std::string> texts(const nlohmann::json& answer) {
    std::vector<std::string> out;
    for (const auto& node : answer.value("ok", nlohmann::json::array())) out.push_back(node.value("text", ""));
    return out;
}

// The percentage of a "@0% built" text; -1 for anything else.
int percent(const std::string& text) {
    const auto end = text.find("% built");
    if (end == std::string::npos || end == 0) return -1;
    return std::stoi(text.substr(0, end));
}

TEST(BuildingPagesRun, TheForagersHutsToolOpensTheCreateBar) {
    const PagesRun run = run_pages("building_pages_create_bar", 7.2f,
                                   {"--script", "tool Template\\ForagersHut.rsc@6.7", "--move", "320,180@6.75",
                                    "--probe", "ui labelBuild0@7", "--probe", "ui textTitle@7"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 2u) << run.outcome.err;
    EXPECT_EQ(texts(run.probes[0]), std::vector<std::string>{"4"}) << run.probes[0].dump();
    EXPECT_EQ(texts(run.probes[1]), std::vector<std::string>{"Forager's hut"}) << run.probes[1].dump();
    expect_like_reference(fs::absolute("building_pages_create_bar.png"), "building_pages_create_bar.png");
}

TEST(BuildingPagesRun, ASitesPageShowsItsCostsAndItsBarRisesUntilBuilt) {
    const PagesRun run = run_pages(
        "building_pages_rise", 16.0f,
        {"--script", "place Template\\ForagersHut.rsc@6.7", "--script", "select@6.75", "--probe", "ui labelStorage@6.8",
         "--probe", "ui textTotal@6.8", "--script", "profession 1 2@6.85", "--script", "speed 10@6.9",
         "--probe", "ui progressLabel@7", "--probe", "ui progressLabel@9", "--probe", "ui progressLabel@11",
         "--probe", "ui progressLabel@13", "--probe", "buildings@15.9"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 7u) << run.outcome.err;
    ASSERT_FALSE(texts(run.probes[0]).empty()) << run.probes[0].dump();
    EXPECT_FALSE(texts(run.probes[0]).front().empty()) << run.probes[0].dump();
    // The clearing row, then the logs: "delivered of required".
    const std::vector<std::string> totals = texts(run.probes[1]);
    ASSERT_GE(totals.size(), 2u) << run.probes[1].dump();
    EXPECT_EQ(totals[1], "0 of 4") << run.probes[1].dump();
    int last = -1;
    for (std::size_t i = 2; i < 6; ++i) {
        const std::vector<std::string> shown = texts(run.probes[i]);
        ASSERT_FALSE(shown.empty()) << run.probes[i].dump();
        const int now = percent(shown.front());
        EXPECT_GE(now, last) << run.probes[i].dump();
        last = now;
    }
    EXPECT_GT(last, percent(texts(run.probes[2]).front()));
    const auto& built = run.probes[6]["ok"]["under_construction"]["by_name"];
    EXPECT_FALSE(built.contains("ForagersHut")) << run.probes[6].dump();
}

TEST(BuildingPagesRun, TheSitesPageIsDrawn) {
    const PagesRun run = run_pages("building_pages_site", 7.0f,
                                   {"--script", "place Template\\ForagersHut.rsc@6.7", "--script", "select@6.75"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    expect_like_reference(fs::absolute("building_pages_site.png"), "building_pages_site.png");
}

// The sawmill's window: its product combo names the planks from the goods'
// table, and a pick from it is taken by the window (no warning) and shown.
TEST(BuildingPagesRun, TheSawmillsProductIsPickedFromItsCombo) {
    const PagesRun run = run_pages("building_pages_product", 7.4f,
                                   {"--script", "select building sawmill@6.7", "--probe", "ui comboProductText@6.8",
                                    "--combo", "comboProduct=Planks@6.9", "--probe", "ui comboProductText@7.1"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    EXPECT_EQ(run.outcome.err.find("not found at"), std::string::npos) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 2u) << run.outcome.err;
    for (const nlohmann::json& probe : run.probes)
        EXPECT_EQ(texts(probe), std::vector<std::string>{"Planks"}) << probe.dump();
    expect_like_reference(fs::absolute("building_pages_product.png"), "building_pages_product.png");
}

}  // namespace
}  // namespace building_pages
}  // namespace hm::app::boot_test
