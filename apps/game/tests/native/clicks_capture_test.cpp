// Clicks on the windows of a running demo town through the boot capture
// driver: a citizen's home button selects the house and moves the camera;
// the follow window names the citizen's occupation; the forager's hut's
// add-worker button takes a laborer on; a renamed house keeps its name
// through a save and a load; the pause menu's achievement summary is drawn;
// its main-menu button leaves through the loader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace clicks {
namespace {

const std::vector<std::string> kNewTown = {"--press", "buttonNew@4.6", "--press", "buttonOk@4.9"};

std::string home_env(const fs::path& home) {
    return "HOLLENMARK_SEED=290 HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string());
}

std::vector<nlohmann::json> answer_lines(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

// The texts that the demo gives its occupations, by key.
const std::map<std::string, std::string> kOccupationTexts = {
    {"laborer", "Laborer"},       {"builder", "Builder"}, {"carpenter", "Carpenter"},
    {"woodcutter", "Woodcutter"}, {"child", "Child"},     {"student", "Student"},
};

// Two boot runs shared by the suite. The first plays a new town: citizen 0
// selected and its home shown; the house renamed and the town saved as
// "Named"; the citizen followed; the forager's hut's add-worker button;
// then the pause menu's main-menu button. The second loads "Named" from the main menu and
// opens the pause menu's achievement summary, its last frame the picture.
struct ClicksRun {
    fs::path home = fs::temp_directory_path() / ("hm_clicks_" + std::to_string(::getpid()));
    fs::path picture = fs::absolute("pause_achievements.png");
    Outcome played;
    Outcome loaded;
    std::vector<nlohmann::json> lines;
    std::vector<nlohmann::json> load_lines;

    ClicksRun() {
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        std::vector<std::string> args = {"--boot-capture", (home / "played.png").string(), "13", "--capture-size",
                                         "640x360", "--probe-out", probes.string()};
        args.insert(args.end(), kNewTown.begin(), kNewTown.end());
        const std::vector<std::string> timed = {
            "--probe", "script select citizen 0@7",       // 0
            "--probe", "camera@7.05",                     // 1
            "--probe", "click buttonHome@7.1",            // 2
            "--probe", "camera@7.2",                      // 3
            "--probe", "state@7.2",                       // 4
            "--probe", "type editName=Old Mill@7.25",     // 5: the house's window, the newest
            "--probe", "script save Named@7.3",           // 6
            "--probe", "buildings@7.5",                   // 7
            "--probe", "click buttonFollow@7.6",          // 8
            "--probe", "ui textFollow@7.7",               // 9
            "--probe", "citizens@7.7",                    // 10
            "--probe", "script select building ForagersHut@7.8",  // 11
            "--probe", "ui workPlaceCount@7.85",          // 12
            "--probe", "click workerCountUp@7.9",         // 13
            "--probe", "ui workPlaceCount@8",             // 14
            "--probe", "script pause@9",                  // 15
            "--probe", "click buttonMenu@9.1",            // 16
            "--probe", "state@10.5",                      // 17
            "--probe", "state@12.8",                      // 18
        };
        args.insert(args.end(), timed.begin(), timed.end());
        played = run_boot(args, home_env(home));
        lines = answer_lines(probes);

        const fs::path load_probes = home / "load.jsonl";
        const std::string save = (home / "Save" / "Named.sav").string();
        loaded = run_boot({"--boot-capture", picture.string(), "7.8", "--capture-size", "640x360", "--probe-out",
                           load_probes.string(), "--script", "load " + save + "@4.7", "--probe", "buildings@7",
                           "--probe", "script pause@7.2", "--probe", "click buttonAchievement@7.3"},
                          home_env(home));
        load_lines = answer_lines(load_probes);
    }
    ~ClicksRun() { fs::remove_all(home); }
};

class ClicksCaptureRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new ClicksRun(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static ClicksRun& run() { return *run_; }
    static const nlohmann::json& answer(std::size_t i) {
        static const nlohmann::json missing;
        return i < run_->lines.size() ? run_->lines[i] : missing;
    }
    static const nlohmann::json& ok(std::size_t i) {
        EXPECT_TRUE(answer(i).contains("ok")) << i << ": " << answer(i).dump() << run_->played.err;
        return answer(i)["ok"];
    }
    // The one text that a `ui` probe found.
    static std::string text_at(std::size_t i) {
        const nlohmann::json& found = answer(i)["ok"];
        if (!found.is_array() || found.empty()) return "(" + answer(i).dump() + ")";
        return found[0].value("text", "");
    }
    static std::size_t entity_windows(const nlohmann::json& state) {
        std::size_t n = 0;
        for (const auto& d : state.value("dialogs", nlohmann::json::array()))
            if (d.is_string() && d.get<std::string>().find("EntityWindow") != std::string::npos) ++n;
        return n;
    }

private:
    static inline ClicksRun* run_ = nullptr;
};

// "buttonHome" pins the citizen's window, opens its house's beside it and
// moves the camera to the house.
TEST_F(ClicksCaptureRun, TheHomeButtonShowsTheHouse) {
    ASSERT_EQ(run().played.status, 0) << run().played.err;
    ASSERT_EQ(run().lines.size(), 19u) << run().played.err;
    EXPECT_EQ(entity_windows(ok(4)), 2u) << answer(4).dump();
    const nlohmann::json& before = ok(1);
    const nlohmann::json& after = ok(3);
    EXPECT_TRUE(before["x"] != after["x"] || before["y"] != after["y"]) << before.dump() << " " << after.dump();
}

// The follow window's line names the citizen's occupation, one that the
// town's tally counts.
TEST_F(ClicksCaptureRun, TheFollowWindowNamesTheOccupation) {
    ASSERT_EQ(run().played.status, 0) << run().played.err;
    const std::string line = text_at(9);
    const nlohmann::json& tally = ok(10);
    bool named = false;
    for (const auto& [key, text] : kOccupationTexts) {
        if (line.find(text) == std::string::npos) continue;
        named = true;
        const bool counted = tally["by_profession"].value(key, 0) > 0 ||
                             (key == "child" && tally.value("children", 0) > 0) ||
                             (key == "student" && tally.value("students", 0) > 0);
        EXPECT_TRUE(counted) << key << " in " << tally.dump();
    }
    EXPECT_TRUE(named) << line;
}

// The add-worker button takes an idle laborer on at once while the hut has
// room; a full hut stays full.
TEST_F(ClicksCaptureRun, TheAddWorkerButtonTakesALaborerOn) {
    ASSERT_EQ(run().played.status, 0) << run().played.err;
    const std::regex count(R"((\d+) of (\d+))");
    std::smatch before, after;
    const std::string b = text_at(12), a = text_at(14);
    ASSERT_TRUE(std::regex_match(b, before, count)) << b;
    ASSERT_TRUE(std::regex_match(a, after, count)) << a;
    const int had = std::stoi(before[1]), limit = std::stoi(before[2]);
    EXPECT_TRUE(answer(13).contains("ok")) << answer(13).dump();
    EXPECT_EQ(std::stoi(after[1]), std::min(had + 1, limit)) << b << " then " << a;
}

// The name typed into the house's window is saved and comes back with the
// save.
TEST_F(ClicksCaptureRun, ARenamedHouseKeepsItsNameThroughSaveAndLoad) {
    ASSERT_EQ(run().played.status, 0) << run().played.err;
    ASSERT_EQ(run().loaded.status, 0) << run().loaded.err;
    EXPECT_TRUE(answer(5).contains("ok")) << answer(5).dump();
    const nlohmann::json names = ok(7)["names"];
    ASSERT_EQ(names.size(), 1u) << answer(7).dump();
    EXPECT_EQ(names.begin().value(), "Old Mill");
    ASSERT_GE(run().load_lines.size(), 1u);
    ASSERT_TRUE(run().load_lines[0].contains("ok")) << run().load_lines[0].dump() << run().loaded.err;
    EXPECT_EQ(run().load_lines[0]["ok"]["names"], names);
}

// The pause menu's main-menu button leaves through the loading dialog.
TEST_F(ClicksCaptureRun, TheMenuButtonLeavesThroughTheLoader) {
    ASSERT_EQ(run().played.status, 0) << run().played.err;
    EXPECT_EQ(ok(16).value("name", ""), "buttonMenu") << answer(16).dump();
    EXPECT_EQ(ok(17)["loop"], "DialogLoaderLoop") << answer(17).dump();
    EXPECT_EQ(ok(18)["loop"], "Game/Menu") << answer(18).dump();
}

TEST_F(ClicksCaptureRun, TheAchievementSummaryIsDrawn) {
    ASSERT_EQ(run().loaded.status, 0) << run().loaded.err;
    for (const auto& line : run().load_lines) EXPECT_TRUE(line.contains("ok")) << line.dump();
    expect_like_reference(run().picture, "pause_achievements.png");
}

}  // namespace
}  // namespace clicks
}  // namespace hm::app::boot_test
