// The utility windows of a running demo town through the boot capture
// driver: the status bar opened by the script at the screen's top-left
// corner, its figures those of the town and stock probes, a status icon
// that selects a citizen with that status, a limit typed into the limits
// window that reaches the town and comes back in a window opened afresh,
// and the status bar on screen against its reference and read by OCR.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "ocr.hpp"

namespace hm::app::boot_test {
namespace utility_windows {
namespace {

const std::string kOpenStatus = "script open Game\\UI\\StatusBar.rsc:resource";
const std::string kToggleLimits = "script open Game\\UI\\Limits.rsc:resource";

struct UtilityRun {
    fs::path home = fs::temp_directory_path() / ("hm_utility_windows_" + std::to_string(::getpid()));
    fs::path picture = fs::absolute("utility_status_bar.png");
    Outcome run;
    std::vector<nlohmann::json> lines;

    UtilityRun() {
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        const std::vector<std::string> args = {
            "--boot-capture", picture.string(), "7.9", "--capture-size", "640x360", "--probe-out", probes.string(),
            "--press", "buttonNew@4.6", "--press", "buttonOk@4.9",
            "--probe", kOpenStatus + "@7",
            "--probe", "ui numberYear@7.2",           // 1
            "--probe", "ui textPopulation@7.2",
            "--probe", "ui numberFood@7.2",
            "--probe", "ui numberWood@7.2",
            "--probe", "ui numberFireWood@7.2",       // 5
            "--probe", "town@7.2",
            "--probe", "stock@7.2",
            "--probe", "ui statusPanel@7.2",
            // A limit typed, then the focus taken elsewhere: the window
            // closed and opened again shows what the town holds.
            "--probe", kToggleLimits + "@7.25",
            "--text", "limitValue=1234@7.3",
            "--press", "labelTitle@7.35",
            "--probe", "ui limitValue@7.45",          // 10
            "--probe", kToggleLimits + "@7.5",
            "--probe", "state@7.52",
            "--probe", kToggleLimits + "@7.54",
            "--probe", "ui limitValue@7.62",
            "--probe", kToggleLimits + "@7.64",       // 15
            // The citizens without a tool: the icon selects one of them.
            "--probe", "click imageStatusTool@7.66",
            "--probe", "state@7.68",
            "--probe", "click buttonClose@7.7",
            "--probe", "state@7.72",
        };
        run = run_boot(args, "HOLLENMARK_SEED=290 HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                 shell_quoted(home.string()));
        std::ifstream in(probes, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    ~UtilityRun() { fs::remove_all(home); }
};

class UtilityWindowsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new UtilityRun(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static UtilityRun& run() { return *run_; }
    static const nlohmann::json& answer(std::size_t i) {
        static const nlohmann::json missing;
        return i < run_->lines.size() ? run_->lines[i] : missing;
    }
    // The text of the first node the ui probe at index i found.
    static std::string text_at(std::size_t i) {
        const nlohmann::json& found = answer(i)["ok"];
        if (!found.is_array() || found.empty()) return "(" + answer(i).dump() + ")";
        return found[0].value("text", "");
    }
    static std::size_t dialogs_named(std::size_t i, std::string_view part) {
        std::size_t n = 0;
        for (const auto& d : answer(i)["ok"].value("dialogs", nlohmann::json::array()))
            if (d.is_string() && d.get<std::string>().find(part) != std::string::npos) ++n;
        return n;
    }

private:
    static inline UtilityRun* run_ = nullptr;
};

TEST_F(UtilityWindowsRun, TheStatusBarOpensAtTheTopLeftWithTheTownsFigures) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(run().lines.size(), 20u) << run().run.err;
    EXPECT_TRUE(answer(0).contains("ok")) << answer(0).dump();
    const nlohmann::json& town = answer(6)["ok"];
    const nlohmann::json& stock = answer(7)["ok"];
    ASSERT_TRUE(town.is_object() && stock.is_object()) << answer(6).dump() << answer(7).dump();
    EXPECT_EQ(text_at(1), std::to_string(town["year"].get<int>()));
    EXPECT_EQ(text_at(2), std::to_string(town["adults"].get<int>()) + " adults, " +
                              std::to_string(town["students"].get<int>()) + " marked, " +
                              std::to_string(town["children"].get<int>()) + " children");
    EXPECT_EQ(text_at(3), std::to_string(stock["food"].get<int>()));
    EXPECT_EQ(text_at(4), std::to_string(stock["wood"].get<int>()));
    EXPECT_EQ(text_at(5), std::to_string(stock["firewood"].get<int>()));
    // The panel sits inside the window's frame, and the window at (0, 0).
    const nlohmann::json& rect = answer(8)["ok"][0]["rect"];
    ASSERT_TRUE(rect.is_array()) << answer(8).dump();
    EXPECT_LE(rect[0].get<int>(), 8);
    EXPECT_LE(rect[1].get<int>(), 30);
}

TEST_F(UtilityWindowsRun, ATypedLimitReachesTheTownAndComesBack) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_EQ(run().run.err.find("not typed at"), std::string::npos) << run().run.err;
    EXPECT_EQ(text_at(10), "1234");
    EXPECT_EQ(dialogs_named(12, "Limits"), 0u) << answer(12).dump();
    EXPECT_EQ(text_at(14), "1234");
}

TEST_F(UtilityWindowsRun, AStatusIconSelectsACitizenWithThatStatus) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_TRUE(answer(16).contains("ok")) << answer(16).dump();
    EXPECT_EQ(dialogs_named(17, "EntityWindow"), 1u) << answer(17).dump();
    EXPECT_EQ(dialogs_named(19, "EntityWindow"), 0u) << answer(19).dump();
    EXPECT_EQ(dialogs_named(19, "StatusBar"), 1u) << answer(19).dump();
}

TEST_F(UtilityWindowsRun, TheStatusBarIsDrawnAndReads) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    expect_like_reference(run().picture, "utility_status_bar.png");
    // The population line is read whole, figures and all.
    expect_reads(run().picture, {"Town of", "Millbrook", "Early spring", text_at(2), "Health", "Mood", "Firewood"});
}

}  // namespace
}  // namespace utility_windows
}  // namespace hm::app::boot_test
