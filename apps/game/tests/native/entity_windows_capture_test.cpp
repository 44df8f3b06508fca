// The entity windows of a running demo town through the boot capture
// driver: the newest building's window with its toolbar title, one window
// left when the selection moves on, two when the first is pinned, a vanished
// building's window closed, the forager's hut's counts, and the woodcutter's
// window on screen against its reference.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace entity_windows {
namespace {

const std::vector<std::string> kNewTown = {"--press", "buttonNew@4.6", "--press", "buttonOk@4.9"};

struct WindowsRun {
    fs::path home = fs::temp_directory_path() / ("hm_entity_windows_" + std::to_string(::getpid()));
    fs::path picture = fs::absolute("entity_window_woodcutter.png");
    Outcome run;
    std::vector<nlohmann::json> lines;

    WindowsRun() {
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        std::vector<std::string> args = {"--boot-capture", picture.string(), "8.2", "--capture-size", "640x360",
                                         "--probe-out", probes.string()};
        args.insert(args.end(), kNewTown.begin(), kNewTown.end());
        const std::vector<std::string> timed = {
            "--probe", "script select@7",
            "--probe", "ui labelTitle@7.05",
            "--probe", "script select citizen 0@7.1",
            "--probe", "state@7.12",
            "--probe", "script select@7.15",
            "--probe", "state@7.2",
            // The pin: a pinned window stays when another entity is
            // selected; unpinned again, it goes with the next selection.
            "--probe", "click checkPin@7.22",
            "--probe", "script select citizen 0@7.24",
            "--probe", "state@7.26",
            "--probe", "script select@7.27",
            "--probe", "click checkPin@7.28",
            "--probe", "script place Template\\Shed.rsc@7.3",
            "--probe", "script select building Shed@7.35",
            "--probe", "ui labelTitle@7.4",
            "--probe", "script remove Template\\Remove.rsc 6@7.5",
            "--probe", "state@7.7",
            "--probe", "script select building ForagersHut@7.72",
            "--probe", "ui workPlaceCount@7.75",
            "--probe", "ui maxCount@7.75",
            "--probe", "citizens@7.75",
            "--probe", "script select building Woodcutter@7.8",
            "--probe", "ui labelTitle@7.85",
        };
        args.insert(args.end(), timed.begin(), timed.end());
        run = run_boot(args, "HOLLENMARK_SEED=290 HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                 shell_quoted(home.string()));
        std::ifstream in(probes, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    ~WindowsRun() { fs::remove_all(home); }
};

class EntityWindowsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new WindowsRun(); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static WindowsRun& run() { return *run_; }
    // The answer of the probe at index i (in the order above).
    static const nlohmann::json& answer(std::size_t i) {
        static const nlohmann::json missing;
        return i < run_->lines.size() ? run_->lines[i] : missing;
    }
    // How many entity windows the state probe at index i lists.
    static std::size_t windows_at(std::size_t i) {
        std::size_t n = 0;
        for (const auto& d : answer(i)["ok"].value("dialogs", nlohmann::json::array()))
            if (d.is_string() && d.get<std::string>().find("EntityWindow") != std::string::npos) ++n;
        return n;
    }
    static std::string title_at(std::size_t i) {
        const nlohmann::json& found = answer(i)["ok"];
        if (!found.is_array() || found.size() != 1) return "(" + answer(i).dump() + ")";
        return found[0].value("text", "");
    }

private:
    static inline WindowsRun* run_ = nullptr;
};

TEST_F(EntityWindowsRun, SelectingOpensTheWindowTitledByTheToolbar) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    ASSERT_EQ(run().lines.size(), 22u) << run().run.err;
    for (const std::size_t i : {0u, 2u, 4u, 11u, 12u, 14u, 16u, 20u})
        EXPECT_TRUE(answer(i).contains("ok")) << answer(i).dump();
    EXPECT_EQ(title_at(1), "Town hall");
    EXPECT_EQ(title_at(13), "Shed");
    EXPECT_EQ(title_at(21), "Woodcutter's hut");
}

// The forager's hut hires laborers: its page counts its workers against its
// limit of two and the town's laborers as the town's tally counts them.
TEST_F(EntityWindowsRun, TheWorkPlacePageCountsWorkersAndTheProfession) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    const std::string workers = title_at(17);
    EXPECT_TRUE(workers == "0 of 2" || workers == "1 of 2" || workers == "2 of 2") << workers;
    const nlohmann::json& tally = answer(19)["ok"]["by_profession"];
    ASSERT_TRUE(tally.contains("laborer")) << answer(19).dump();
    EXPECT_EQ(title_at(18), std::to_string(tally["laborer"].get<int>()) + " in town");
}

TEST_F(EntityWindowsRun, ANewSelectionLeavesOneWindow) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_EQ(windows_at(3), 1u) << answer(3).dump();
    EXPECT_EQ(windows_at(5), 1u) << answer(5).dump();
}

TEST_F(EntityWindowsRun, AVanishedBuildingsWindowCloses) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    EXPECT_EQ(windows_at(15), 0u) << answer(15).dump();
}

TEST_F(EntityWindowsRun, APinnedWindowStaysWhenAnotherEntityIsSelected) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    for (const std::size_t i : {6u, 7u, 9u, 10u}) EXPECT_TRUE(answer(i).contains("ok")) << answer(i).dump();
    EXPECT_EQ(windows_at(8), 2u) << answer(8).dump();
}

TEST_F(EntityWindowsRun, TheWindowIsDrawn) {
    ASSERT_EQ(run().run.status, 0) << run().run.err;
    expect_like_reference(run().picture, "entity_window_woodcutter.png");
}

}  // namespace
}  // namespace entity_windows
}  // namespace hm::app::boot_test
