// The event log, professions, minimap and help windows of a new demo town
// through the boot capture driver: each opened by the script and drawn
// against its reference; a scripted event listed in the log in its colour,
// its notice sliding out from under a toolbar that hides the rest of it;
// a notify check box that stops that kind's notifications while the log
// still lists it; a profession's spinner raised that reaches the town's
// workers; and a click on the minimap that moves the camera.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "hm/testkit/picture.hpp"

namespace hm::app::boot_test {
namespace town_panels {
namespace {

const std::string kEventLog = "open Game\\UI\\EventLog.rsc:resource";
const std::string kProfessions = "open Game\\UI\\Professions.rsc:resource";
const std::string kMinimap = "open Game\\UI\\Minimap.rsc:resource";
const std::string kHelp = "open Game\\UI\\Help.rsc:resource";
// Inside the minimap window's map, which opens at the screen's top-left
// corner; the probe of the map's rectangle checks it.
constexpr int kMapClickX = 30, kMapClickY = 60;
// On the second profession's "+" (the first is the pool, which only shows
// its count); the probe of the buttons' rectangles checks it.
constexpr int kRaiseX = 137, kRaiseY = 62;
// The colour the town gives an event of the script's severity.
constexpr std::uint32_t kScriptEventColour = 0xFFFF6060u;

struct PanelsRun {
    fs::path home = fs::temp_directory_path() / ("hm_town_panels_" + std::to_string(::getpid()));
    Outcome run;
    std::vector<nlohmann::json> lines;
    std::vector<fs::path> shots;

    PanelsRun() {
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        const std::vector<std::string> args = {
            "--boot-capture", (home / "last.png").string(), "9.2", "--capture-size", "640x360",
            "--probe-out", probes.string(),
            "--press", "buttonNew@4.6", "--press", "buttonOk@4.9",
            "--script", "screenshot ui@6.9",        // before any notice
            "--script", "event 3 100@7.0",
            "--script", kEventLog + "@7.05",
            "--probe", "ui textEvent@7.2",          // 0
            "--probe", "ui notifyButton@7.2",
            "--script", "screenshot ui@7.25",
            "--press", "checkNotify1@7.4",
            "--probe", "ui checkNotify1@7.5",
            "--script", "event 3 101@7.55",
            "--probe", "ui textEvent@7.7",
            "--probe", "ui notifyButton@7.7",       // 4
            "--script", kEventLog + "@7.75",
            "--script", kProfessions + "@7.8",
            "--probe", "ui spinnerCount@7.95",
            "--probe", "citizens@7.95",
            "--probe", "ui countUp@7.95",
            "--script", "screenshot ui@8.0",
            "--click-at", std::to_string(kRaiseX) + "," + std::to_string(kRaiseY) + "@8.02",
            "--script", kProfessions + "@8.1",
            "--script", kMinimap + "@8.15",
            "--probe", "ui imageMap@8.3",           // 8
            "--probe", "camera@8.3",
            "--script", "screenshot ui@8.35",
            "--click-at", std::to_string(kMapClickX) + "," + std::to_string(kMapClickY) + "@8.4",
            "--probe", "camera@8.6",
            "--script", kMinimap + "@8.65",
            "--script", kHelp + "@8.7",
            "--probe", "ui documentHelp@8.85",      // 11
            "--probe", "ui comboTopic@8.85",
            "--script", "screenshot ui@8.9",
            "--probe", "citizens@9.1",
            "--probe", "ui toolbarContent@9.15",    // 14
        };
        run = run_boot(args, "HOLLENMARK_SEED=290 HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                 shell_quoted(home.string()));
        std::ifstream in(probes, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
        if (fs::exists(home / "Screenshots"))
            for (const auto& e : fs::directory_iterator(home / "Screenshots")) shots.push_back(e.path());
        std::sort(shots.begin(), shots.end());
    }
    ~PanelsRun() { fs::remove_all(home); }
};

class TownPanelsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new PanelsRun(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static PanelsRun& run() { return *run_; }
    static const nlohmann::json& found(std::size_t i) {
        static const nlohmann::json missing = nlohmann::json::array();
        if (i >= run_->lines.size() || !run_->lines[i]["ok"].is_array()) return missing;
        return run_->lines[i]["ok"];
    }
    static std::string dump(std::size_t i) { return i < run_->lines.size() ? run_->lines[i].dump() : "(none)"; }
    static void expect_shot_like(std::size_t i, const std::string& reference) {
        ASSERT_LT(i, run_->shots.size()) << run_->run.err;
        const auto shot = read_bmp(run_->shots[i]);
        ASSERT_TRUE(shot) << run_->shots[i];
        const std::size_t off = testkit::pixels_off_reference(shot->rgba, shot->width, shot->height,
                                                              fs::path(HM_TEST_DATA_DIR) / (reference + ".png"),
                                                              reference + ".actual.png");
        EXPECT_LE(off, testkit::pixels_allowed_off(shot->rgba.size())) << reference << ": " << off << " pixels differ";
    }

private:
    static inline PanelsRun* run_ = nullptr;
};

TEST_F(TownPanelsRun, AScriptedEventIsTheLogsNewestRowInItsColour) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(run().lines.size(), 15u) << run().run.err;
    const nlohmann::json& rows = found(0);
    ASSERT_EQ(rows.size(), 5u) << dump(0);
    EXPECT_EQ(rows[4]["colour"], kScriptEventColour) << dump(0);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(rows[k]["colour"], 0xFFFFFFFFu) << dump(0);
    expect_shot_like(1, "town_panels_event_log");
}

// The ribbon rests beneath the toolbar's right end and slides out to the
// left of it with each notice: the toolbar's speed text and buttons look
// the same with a notice out as before it, none of the ribbon showing
// through them.
TEST_F(TownPanelsRun, ANoticeLeavesTheToolbarUncovered) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(run().lines.size(), 15u) << run().run.err;
    ASSERT_EQ(found(14).size(), 1u) << dump(14);
    const nlohmann::json& rect = found(14)[0]["rect"];
    ASSERT_GE(run().shots.size(), 2u) << run().run.err;
    const auto before = read_bmp(run().shots[0]);
    const auto with_notice = read_bmp(run().shots[1]);
    ASSERT_TRUE(before && with_notice);
    const auto left = rect[0].get<std::uint32_t>(), top = rect[1].get<std::uint32_t>();
    const auto right = std::min(rect[2].get<std::uint32_t>(), before->width);
    const auto bottom = std::min(rect[3].get<std::uint32_t>(), before->height);
    ASSERT_GT(right, left + 300) << dump(14);
    std::size_t off = 0;
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = left; x < right; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t at = (std::size_t{y} * before->width + x) * 4 + c;
                if (std::abs(before->rgba[at] - with_notice->rgba[at]) > 2) {
                    ++off;
                    break;
                }
            }
    EXPECT_EQ(off, 0u) << "pixels of the toolbar " << rect.dump() << " changed with the notice";
}

TEST_F(TownPanelsRun, ACheckBoxStopsItsKindsNotificationsWhileTheLogListsThem) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(found(2).size(), 1u) << dump(2);
    EXPECT_EQ(found(2)[0]["checked"], false) << dump(2);
    const nlohmann::json& rows = found(3);
    ASSERT_EQ(rows.size(), 5u) << dump(3);
    EXPECT_EQ(rows[3]["colour"], kScriptEventColour) << dump(3);
    EXPECT_EQ(rows[4]["colour"], kScriptEventColour) << dump(3);
    EXPECT_EQ(found(4).size(), found(1).size()) << dump(1) << dump(4);
}

TEST_F(TownPanelsRun, AProfessionsSpinnerRaisedReachesTheTownsWorkers) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_GE(found(5).size(), 2u) << dump(5);
    ASSERT_GE(found(7).size(), 2u) << dump(7);
    const nlohmann::json& rect = found(7)[1]["rect"];
    EXPECT_TRUE(rect[0] <= kRaiseX && kRaiseX < rect[2] && rect[1] <= kRaiseY && kRaiseY < rect[3]) << dump(7);
    const nlohmann::json& before = run().lines[6]["ok"]["by_profession"];
    const nlohmann::json& after = run().lines[13]["ok"]["by_profession"];
    ASSERT_TRUE(before.is_object() && after.is_object()) << dump(6) << dump(13);
    EXPECT_NE(before.dump(), after.dump()) << dump(6) << dump(13);
    expect_shot_like(2, "town_panels_professions");
}

TEST_F(TownPanelsRun, AClickOnTheMinimapMovesTheCamera) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(found(8).size(), 1u) << dump(8);
    const nlohmann::json& rect = found(8)[0]["rect"];
    EXPECT_TRUE(rect[0] <= kMapClickX && kMapClickX < rect[2] && rect[1] <= kMapClickY && kMapClickY < rect[3])
        << dump(8);
    const nlohmann::json& before = run().lines[9]["ok"];
    const nlohmann::json& after = run().lines[10]["ok"];
    ASSERT_TRUE(before.is_object() && after.is_object()) << dump(9) << dump(10);
    EXPECT_NE(before.dump(), after.dump());
    expect_shot_like(3, "town_panels_minimap");
}

TEST_F(TownPanelsRun, TheHelpWindowShowsTheFirstTopic) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(found(11).size(), 1u) << dump(11);
    ASSERT_EQ(found(12).size(), 1u) << dump(12);
    EXPECT_EQ(found(12)[0]["text"], "Getting started") << dump(12);
    expect_shot_like(4, "town_panels_help");
}

}  // namespace
}  // namespace town_panels
}  // namespace hm::app::boot_test
