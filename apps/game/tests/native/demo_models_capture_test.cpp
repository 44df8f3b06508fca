// The demo town as a player first sees it: every start building and the
// citizens are drawn where the probes say they stand (their pixels differ from
// the same view with the town's models left out), and the town from the
// camera's start (the README's picture) and from the farthest zoom against
// their references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace demo_models_capture {
namespace {

const std::vector<std::string> kNewGame = {"--press", "buttonNew@4.6", "--text", "editName=Ashford@4.8",
                                           "--press", "buttonOk@4.9"};

struct TownRun {
    fs::path picture_path;
    std::optional<testkit::Picture> picture;
    std::map<std::string, nlohmann::json> probes;  // by command
};

// A 1280 × 800 picture of a new demo game at 9 s, with the answers of the
// buildings, citizens, camera and on_screen probes just before it.
TownRun run_town(const std::string& name, const std::vector<std::string>& timed, bool models = true) {
    TownRun r;
    r.picture_path = fs::absolute(name + ".png");
    const fs::path probes = fs::absolute(name + ".jsonl");
    const fs::path user = fs::absolute(name + "_user");
    fs::remove(probes);
    fs::remove_all(user);
    std::vector<std::string> args = {"--boot-capture", r.picture_path.string(), "9", "--capture-size", "1280x800",
                                     "--probe-out", probes.string()};
    args.insert(args.end(), kNewGame.begin(), kNewGame.end());
    args.insert(args.end(), timed.begin(), timed.end());
    for (const char* probe : {"buildings@8.9", "citizens@8.9", "camera@8.9", "on_screen@8.9"}) args.insert(args.end(), {"--probe", probe});
    const Outcome o = run_boot(args, std::string(models ? "" : "HOLLENMARK_TOWN_MODELS=0 ") +
                                         "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
    EXPECT_EQ(o.status, 0) << o.err;
    r.picture = load_png(r.picture_path);
    std::ifstream in(probes, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("command")) r.probes[j["command"].get<std::string>()] = j;
    }
    fs::remove(probes);
    fs::remove_all(user);
    return r;
}

// The picture against one kept in the repository, as the references are.
void expect_like(const fs::path& actual, const fs::path& reference) {
    const auto got = load_png(actual);
    ASSERT_TRUE(got) << actual;
    const auto want = load_png(reference);
    const std::size_t off = testkit::pixels_off(got->rgba, got->width, got->height, want);
    const std::size_t allowed = testkit::pixels_allowed_off(got->rgba.size());
    const fs::path kept = fs::absolute(reference.filename().string() + ".actual.png");
    if (off > allowed) fs::copy_file(actual, kept, fs::copy_options::overwrite_existing);
    EXPECT_LE(off, allowed) << off << " pixels differ from " << reference << "; the picture is in " << kept;
}

TEST(DemoModelsCapture, EveryStartBuildingAndTheCitizensAreDrawnWhereTheTownHasThem) {
    const TownRun town = run_town("demo_models_town", {});
    const TownRun bare = run_town("demo_models_bare", {}, false);
    ASSERT_TRUE(town.picture && bare.picture);
    for (const char* probe : {"camera", "buildings", "citizens", "on_screen"})
        ASSERT_TRUE(town.probes.contains(probe) && town.probes.at(probe).contains("ok")) << probe;
    // The same view: the models change nothing of the town or the camera.
    EXPECT_EQ(town.probes.at("camera"), bare.probes.at("camera"));
    EXPECT_EQ(town.probes.at("citizens"), bare.probes.at("citizens"));

    EXPECT_EQ(town.probes.at("on_screen"), bare.probes.at("on_screen"));
    const nlohmann::json& built = town.probes.at("buildings")["ok"]["built"];
    const nlohmann::json& on_screen = town.probes.at("on_screen")["ok"];

    // Every start building is on the screen, and its model covers its centre.
    std::map<std::string, int> seen;
    for (const auto& b : on_screen["buildings"]) {
        const std::string name = b["name"].get<std::string>();
        ++seen[name];
        const int x = static_cast<int>(b["x"].get<double>()), y = static_cast<int>(b["y"].get<double>());
        EXPECT_GT(share_differing(*town.picture, *bare.picture, x, y, 3, 3), 0.8) << name << " at " << x << "," << y;
    }
    const std::map<std::string, int> start = {{"Storehouse", 1},     {"Sawmill", 1},     {"House", 3},
                                              {"WoodcuttersHut", 1}, {"ForagersHut", 1}, {"TownHall", 1}};
    EXPECT_EQ(seen, start) << on_screen.dump();
    EXPECT_EQ(built["total"], 8) << built.dump();

    // At least eight citizens are drawn at their places (the middle of the
    // figure stands some pixels above the feet).
    int drawn = 0;
    for (const auto& c : on_screen["citizens"]) {
        const int x = static_cast<int>(c["x"].get<double>()), y = static_cast<int>(c["y"].get<double>());
        drawn += share_differing(*town.picture, *bare.picture, x, y - 22, 2, 2) > 0.5 ? 1 : 0;
    }
    EXPECT_GE(drawn, 8) << on_screen.dump();

    // The town from the camera's start is the README's picture.
    expect_like(town.picture_path, fs::path(HM_SOURCE_DIR) / "docs" / "demo-town.png");
}

TEST(DemoModelsCapture, TheTownFromTheFarthestZoomMatchesItsReference) {
    const TownRun town = run_town("demo_models_overview", {"--move", "640,400@6.4", "--wheel", "-20@6.5"});
    ASSERT_TRUE(town.picture);
    ASSERT_TRUE(town.probes.contains("camera"));
    EXPECT_EQ(town.probes.at("camera")["ok"]["zoom"], 30.0) << town.probes.at("camera").dump();
    expect_like_reference(town.picture_path, "demo_town_overview.png");
}

}  // namespace
}  // namespace demo_models_capture
}  // namespace hm::app::boot_test
