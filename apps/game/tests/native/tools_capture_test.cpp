// The game's tools through the boot capture driver on the demo data: a new
// game is started from the menu, then a tool is started by a script line and
// driven with the pointer as a player would. A placing click places the shed
// and its ghost follows the pointer (a reference picture); a road dragged
// over a row of cells is planned; a removal dragged over a built shed takes
// it down; and the script's `place` puts up a woodcutter's hut that builders
// finish.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/game/work/roads/roads.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "demo_resources.hpp"

namespace hm::app::boot_test {
namespace tools_capture {
namespace {

// The menu's New button, a town name and OK: the game runs from about 6.5 s.
const std::vector<std::string> kNewGame = {"--press", "buttonNew@4.6", "--text", "editName=Ashford@4.8",
                                           "--press", "buttonOk@4.9"};

struct GameRun {
    Outcome outcome;
    std::vector<nlohmann::json> probes;  // the answers, in their order
    fs::path user;                       // the run's user folder (its saves)
};

// A new demo game run until `seconds` with `timed` inputs after the start;
// its picture is NAME.png beside the build, its probe answers and user
// folder are named after NAME too.
GameRun run_game(const std::string& name, float seconds, const std::vector<std::string>& timed) {
    GameRun r;
    const fs::path probes = fs::absolute(name + ".jsonl");
    r.user = fs::absolute(name + "_user");
    fs::remove(probes);
    fs::remove_all(r.user);
    std::vector<std::string> args = {"--boot-capture", fs::absolute(name + ".png").string(), std::to_string(seconds),
                                     "--capture-size", "640x360", "--probe-out", probes.string()};
    args.insert(args.end(), kNewGame.begin(), kNewGame.end());
    args.insert(args.end(), timed.begin(), timed.end());
    r.outcome = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(r.user.string()));
    std::ifstream in(probes, std::ios::binary);
    for (std::string line; std::getline(in, line);) r.probes.push_back(nlohmann::json::parse(line, nullptr, false));
    fs::remove(probes);
    return r;
}

// How many buildings of a name a `buildings` answer counts as built or
// under construction.
struct Count {
    std::int64_t built = 0;
    std::int64_t under_construction = 0;
    bool operator==(const Count&) const = default;
};
Count buildings_named(const nlohmann::json& answer, const std::string& name) {
    Count c;
    const nlohmann::json& ok = answer["ok"];
    if (ok["built"]["by_name"].contains(name)) c.built = ok["built"]["by_name"][name].get<std::int64_t>();
    if (ok["under_construction"]["by_name"].contains(name))
        c.under_construction = ok["under_construction"]["by_name"][name].get<std::int64_t>();
    return c;
}

std::ostream& operator<<(std::ostream& os, const Count& c) {
    return os << "{built " << c.built << ", under construction " << c.under_construction << "}";
}

TEST(ToolsCaptureRun, APlacingClickPlacesTheShedAndItsGhostFollowsThePointer) {
    const GameRun run = run_game("tools_shed_ghost", 7.2f,
                                 {"--script", "tool Template\\Shed.rsc@6.7", "--probe", "buildings@6.72",
                                  "--move", "320,180@6.75", "--click-at", "320,180@6.8", "--probe", "buildings@6.85",
                                  // The same spot again: the shed placed there is in the way.
                                  "--click-at", "320,180@6.9", "--move", "200,250@6.95"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 2u) << run.outcome.err;
    EXPECT_EQ(buildings_named(run.probes[0], "Shed"), (Count{0, 0})) << run.probes[0].dump();
    EXPECT_EQ(buildings_named(run.probes[1], "Shed"), (Count{0, 1})) << run.probes[1].dump();
    EXPECT_NE(run.outcome.err.find("placed Template\\Shed.rsc as entity "), std::string::npos) << run.outcome.err;
    EXPECT_NE(run.outcome.err.find("Template\\Shed.rsc: cannot build here"), std::string::npos) << run.outcome.err;
    // The ghost stands where the pointer rests, left of and below the centre.
    expect_like_reference(fs::absolute("tools_shed_ghost.png"), "tools_shed_ghost.png");
    fs::remove_all(run.user);
}

// Pressed, dragged and released over a row of cells, or clicked, moved and
// clicked again: the same road is planned for the town's builders.
TEST(ToolsCaptureRun, ADraggedRoadIsPlannedAlikeEitherWay) {
    const std::vector<std::string> start = {"--script", "tool Template\\Road.rsc@6.7", "--move", "180,260@6.75"};
    const std::vector<std::string> press_drag_release = {"--mouse-down", "180,260@6.8",  "--move", "300,260@6.85",
                                                         "--move",       "420,260@6.9",  "--mouse-up",
                                                         "420,260@6.95"};
    const std::vector<std::string> click_move_click = {"--click-at", "180,260@6.8", "--move", "300,260@6.85",
                                                       "--move",     "420,260@6.9", "--click-at", "420,260@6.95"};
    const formats::ResourceIndex resources = test_support::demo_resources();
    std::vector<std::map<std::size_t, bool>> planned;
    for (const auto* way : {&press_drag_release, &click_move_click}) {
        std::vector<std::string> timed = start;
        timed.insert(timed.end(), way->begin(), way->end());
        timed.insert(timed.end(), {"--script", "save Planned@7"});
        const GameRun run = run_game("tools_road", 7.1f, timed);
        ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
        const auto cells = test_support::road_cells(resources, run.user / "Save" / "Planned.sav");
        // A new town has no road: every road cell is the drag's, planned
        // and not yet laid.
        EXPECT_GE(cells.size(), 10u);
        for (const auto& [cell, only_planned] : cells) EXPECT_TRUE(only_planned) << cell;
        planned.push_back(cells);
        fs::remove_all(run.user);
    }
    EXPECT_EQ(planned[0], planned[1]);
}

// The same road with two builders hired: a game month later every cell of
// it is laid, and the picture shows it.
TEST(ToolsCaptureRun, ADraggedRoadIsLaidByTheBuildersHired) {
    const GameRun run = run_game(
        "tools_road_laid", 39.2f,
        {"--script", "tool Template\\Road.rsc@6.7", "--move", "180,260@6.75", "--mouse-down", "180,260@6.8", "--move",
         "300,260@6.85", "--move", "420,260@6.9", "--mouse-up", "420,260@6.95", "--script", "profession 1 2@7",
         "--script", "speed 10@7.1", "--script", "save Laid@39"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    const auto cells = test_support::road_cells(test_support::demo_resources(), run.user / "Save" / "Laid.sav");
    EXPECT_GE(cells.size(), 10u);
    for (const auto& [cell, only_planned] : cells) EXPECT_FALSE(only_planned) << cell;
    expect_like_reference(fs::absolute("tools_road_laid.png"), "tools_road_laid.png");
    fs::remove_all(run.user);
}

// A built shed under a removal drag is demolished and leaves the town. Two
// builders are hired, as a player does: nobody builds on their own.
TEST(ToolsCaptureRun, ARemovalDraggedOverABuiltShedTakesItDown) {
    const GameRun run = run_game(
        "tools_removal", 15.0f,
        {"--script", "tool Template\\Shed.rsc@6.7", "--move", "320,180@6.75", "--click-at", "320,180@6.8",
         "--script", "profession 1 2@6.85", "--script", "speed 10@6.9", "--probe", "buildings@11",
         "--script", "tool Template\\Remove.rsc@11.1", "--move", "280,140@11.2", "--mouse-down", "280,140@11.25",
         "--move", "320,180@11.3", "--move", "360,220@11.35", "--mouse-up", "360,220@11.4",
         "--probe", "buildings@11.5", "--probe", "buildings@14.9"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 3u) << run.outcome.err;
    EXPECT_EQ(buildings_named(run.probes[0], "Shed"), (Count{1, 0})) << run.probes[0].dump();
    EXPECT_EQ(buildings_named(run.probes[2], "Shed"), (Count{0, 0})) << run.probes[2].dump();
    // The buildings of the start have no demolition part and stay.
    for (const char* name : {"House", "WoodcuttersHut", "Storehouse"})
        EXPECT_EQ(buildings_named(run.probes[2], name), buildings_named(run.probes[0], name)) << name;
    fs::remove_all(run.user);
}

// The script's `place` finds a spot near the start for the woodcutter's hut:
// under construction at once, built later by the two builders hired.
TEST(ToolsCaptureRun, PlaceOfTheWoodcuttersHutIsBuiltLater) {
    const GameRun run =
        run_game("tools_place", 15.2f,
                 {"--probe", "buildings@6.6", "--script", "place Template\\WoodcuttersHut.rsc@6.7", "--probe",
                  "buildings@6.8", "--script", "profession 1 2@6.85", "--script", "speed 10@6.9",
                  "--probe", "buildings@15"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 3u) << run.outcome.err;
    EXPECT_EQ(buildings_named(run.probes[0], "WoodcuttersHut"), (Count{1, 0})) << run.probes[0].dump();
    EXPECT_EQ(buildings_named(run.probes[1], "WoodcuttersHut"), (Count{1, 1})) << run.probes[1].dump();
    EXPECT_EQ(buildings_named(run.probes[2], "WoodcuttersHut"), (Count{2, 0})) << run.probes[2].dump();
    EXPECT_NE(run.outcome.err.find("script placed Template\\WoodcuttersHut.rsc as Some("), std::string::npos)
        << run.outcome.err;
    fs::remove_all(run.user);
}

}  // namespace
}  // namespace tools_capture
}  // namespace hm::app::boot_test
