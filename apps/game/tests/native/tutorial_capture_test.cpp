// The demo's tutorial played through the boot capture driver: started on a
// new demo game by the script, its steps followed by clicks, a held key and
// a selection; the probes read each step's texts, which controls are locked
// and where the arrow stands; the window at two steps against its
// references; and the quit button leading to the main menu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "ocr.hpp"

namespace hm::app::boot_test {
namespace tutorial_run {
namespace {

struct TutorialRun {
    fs::path home = fs::temp_directory_path() / ("hm_tutorial_" + std::to_string(::getpid()));
    fs::path picture = fs::absolute("tutorial_end.png");
    Outcome run;
    std::vector<nlohmann::json> lines;

    TutorialRun() {
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        const std::vector<std::string> args = {
            "--boot-capture", picture.string(), "10.2", "--capture-size", "800x450", "--probe-out", probes.string(),
            "--press", "buttonNew@4.6", "--press", "buttonOk@4.9",
            "--probe", "script tutorial Tutorial\\Demo.rsc:resource@7",   // 0
            // The welcome: its texts and key rows, next usable, quit and
            // the toolbar locked, the arrow beside next.
            "--probe", "ui preText@7.2",
            "--probe", "ui postText@7.2",
            "--probe", "ui nextButton@7.2",
            "--probe", "ui quitButton@7.2",
            "--probe", "ui faster@7.2",                                   // 5
            "--probe", "ui arrow@7.2",
            "--probe", "ui keyName@7.2",
            "--script", "screenshot ui@7.25",
            "--hold", "Forward@7.3-7.4",
            "--probe", "click nextButton@7.5",
            // The speed: only the faster button answers, and the arrow is
            // beside it.
            "--probe", "ui preText@7.7",                                  // 9
            "--probe", "ui faster@7.7",
            "--probe", "ui arrow@7.7",
            "--script", "screenshot ui@7.75",
            "--probe", "click faster@7.9",
            // A house: the arrow over it, then its window opened.
            "--probe", "ui preText@8.1",                                  // 13
            "--probe", "ui arrow@8.1",
            "--probe", "script select building \\House.rsc@8.3",
            // The counts, the house's window closed by the step.
            "--probe", "ui preText@8.5",                                  // 16
            "--probe", "state@8.5",
            "--probe", "click nextButton@8.7",
            // The end: quit is usable now and leads to the main menu.
            "--probe", "ui preText@8.9",                                  // 19
            "--probe", "ui quitButton@8.9",
            "--probe", "click quitButton@9.1",
            "--probe", "state@10",                                        // 22
        };
        run = run_boot(args, "HOLLENMARK_SEED=290 HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                 shell_quoted(home.string()));
        std::ifstream in(probes, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    ~TutorialRun() { fs::remove_all(home); }

    std::vector<fs::path> screenshots() const {
        std::vector<fs::path> shots;
        if (fs::exists(home / "Screenshots"))
            for (const auto& e : fs::directory_iterator(home / "Screenshots")) shots.push_back(e.path());
        std::sort(shots.begin(), shots.end());
        return shots;
    }
};

class TutorialCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new TutorialRun(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static TutorialRun& run() { return *run_; }
    static const nlohmann::json& answer(std::size_t i) {
        static const nlohmann::json missing;
        return i < run_->lines.size() ? run_->lines[i] : missing;
    }
    static const nlohmann::json& node(std::size_t i) {
        static const nlohmann::json missing;
        const nlohmann::json& found = answer(i)["ok"];
        return found.is_array() && !found.empty() ? found[0] : missing;
    }
    static std::string text_at(std::size_t i) { return node(i).value("text", "(" + answer(i).dump() + ")"); }
    static bool enabled_at(std::size_t i) { return node(i).value("enabled", false); }
    static std::array<int, 4> rect_at(std::size_t i) {
        const nlohmann::json& r = node(i)["rect"];
        if (!r.is_array() || r.size() != 4) return {-1, -1, -1, -1};
        return {r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
    }

private:
    static inline TutorialRun* run_ = nullptr;
};

TEST_F(TutorialCapture, TheStepsFollowTheClicksKeysAndSelection) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(run().lines.size(), 23u) << run().run.err;
    EXPECT_TRUE(answer(0).contains("ok")) << answer(0).dump();
    EXPECT_EQ(text_at(1), "Welcome to Millbrook! These keys move the camera and speed it up.");
    EXPECT_EQ(text_at(2), "Press Next to go on.");
    EXPECT_EQ(text_at(9), "Press the faster button to run the town at twice the speed.");
    EXPECT_EQ(text_at(13), "Click a house to open its window.");
    EXPECT_TRUE(answer(15).contains("ok")) << answer(15).dump();
    EXPECT_EQ(text_at(16), "Your town has its first citizens and houses. Press Next.");
    EXPECT_EQ(text_at(19), "That is all. Next ends the tutorial, Quit leaves for the menu.");
    // The key row shows the forward key's name.
    EXPECT_FALSE(text_at(7).empty());
    // The count step closed the house's window.
    for (const auto& d : answer(17)["ok"].value("dialogs", nlohmann::json::array()))
        EXPECT_EQ(d.get<std::string>().find("EntityWindow"), std::string::npos) << answer(17).dump();
}

TEST_F(TutorialCapture, OnlyTheStepsControlsTakeInputAndTheArrowPointsAtThem) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_TRUE(enabled_at(3)) << answer(3).dump();
    EXPECT_EQ(answer(4)["ok"], nlohmann::json::array()) << answer(4).dump();  // quit is hidden in the welcome
    EXPECT_FALSE(enabled_at(5)) << answer(5).dump();   // the toolbar, locked in the welcome
    EXPECT_TRUE(enabled_at(10)) << answer(10).dump();  // and usable in the speed step
    EXPECT_TRUE(enabled_at(20)) << answer(20).dump();  // quit at the end
    // The arrow: left of next and below its bottom edge in the welcome (90),
    // above-left of the faster button in the speed step (0), somewhere on the
    // screen over the house.
    const auto next = rect_at(3), arrow = rect_at(6);
    EXPECT_LE(arrow[2], next[0] + 9) << answer(6).dump() << answer(3).dump();
    EXPECT_GE(arrow[1], next[3] - 9) << answer(6).dump() << answer(3).dump();
    const auto faster = rect_at(10), arrow2 = rect_at(11);
    EXPECT_LE(arrow2[2], faster[0] + 9) << answer(11).dump() << answer(10).dump();
    EXPECT_LE(arrow2[3], faster[1] + 9) << answer(11).dump() << answer(10).dump();
    const auto over_house = rect_at(14);
    EXPECT_GE(over_house[0], 0) << answer(14).dump();
    EXPECT_LT(over_house[0], 800) << answer(14).dump();
}

TEST_F(TutorialCapture, QuitLeadsToTheMainMenu) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_TRUE(answer(21).contains("ok")) << answer(21).dump();
    EXPECT_NE(answer(22)["ok"].value("loop", ""), "Game/Game") << answer(22).dump();
    EXPECT_EQ(answer(22)["ok"].value("quit", true), false) << answer(22).dump();
}

TEST_F(TutorialCapture, TheWindowAtTwoStepsMatchesItsReferences) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    const std::vector<fs::path> shots = run().screenshots();
    ASSERT_EQ(shots.size(), 2u) << run().run.err;
    const char* names[] = {"tutorial_welcome", "tutorial_speed"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto shot = read_bmp(shots[i]);
        ASSERT_TRUE(shot) << shots[i];
        const std::size_t off = testkit::pixels_off_reference(shot->rgba, shot->width, shot->height,
                                                              fs::path(HM_TEST_DATA_DIR) / (std::string(names[i]) + ".png"),
                                                              std::string(names[i]) + ".actual.png");
        EXPECT_LE(off, testkit::pixels_allowed_off(shot->rgba.size())) << off << " pixels of " << names[i] << " differ";
    }
}

// The window's step text is read off the welcome step's picture.
TEST_F(TutorialCapture, TheWelcomeStepsTextReads) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    const std::vector<fs::path> shots = run().screenshots();
    ASSERT_EQ(shots.size(), 2u) << run().run.err;
    const auto shot = read_bmp(shots[0]);
    ASSERT_TRUE(shot) << shots[0];
    std::string text;
    for (const int floor : {0, 140})
        if (const auto reading = ocr_reading(*shot, floor)) text += *reading;
    for (const char* word : {"Welcome", "Millbrook!", "camera"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
}

}  // namespace
}  // namespace tutorial_run
}  // namespace hm::app::boot_test
