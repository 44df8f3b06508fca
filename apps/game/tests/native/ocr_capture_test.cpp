// The demo's interface read as a person reads it: tesseract on boot capture
// pictures finds the main menu's buttons and its build line, the new-game
// dialog's labels with its lists' choices, the pause menu of a game and the
// speed its toolbar shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_run.hpp"
#include "ocr.hpp"

namespace hm::app::boot_test {
namespace {

struct OcrCase {
    const char* what;
    const char* seconds;
    std::vector<std::string> inputs;
    std::vector<std::string> labels;
};

TEST(OcrCaptureRun, TheDemoInterfaceReads) {
    const std::vector<std::string> new_game = {"--press", "buttonNew@4.6", "--press", "buttonOk@4.9"};
    std::vector<std::string> pause = new_game;
    pause.insert(pause.end(), {"--hold", "Cancel@7.0-7.05"});
    // Faster twice: the speed shown beside the pause button follows, 1x to 5x.
    std::vector<std::string> faster = new_game;
    faster.insert(faster.end(), {"--probe", "click faster@6.8", "--probe", "click faster@7.0"});
    const OcrCase cases[] = {
        {"the main menu and its build line",
         "5",
         {},
         {"New", "Load", "Tutorial", "Scenario", "Options", "Mod", "Achievement", "Quit", "Hollen-Mark", "Version",
          "build"}},
        {"the new-game dialog",
         "4.8",
         {"--press", "buttonNew@4.6"},
         {"A new town", "Name", "Seed", "Terrain", "Size", "Climate", "Start", "Disasters", "Valleys", "Small", "Fair",
          "Medium", "Ten citizens", "Another name", "Another seed", "Found the town", "Back"}},
        {"the pause menu of a game",
         "7.4",
         pause,
         {"Resume", "Main menu", "Quit", "Options", "Achievements", "Town details", "Load", "Save", "Mods"}},
        {"the toolbar's speed", "7.2", faster, {"5x"}},
    };
    for (const OcrCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = fs::absolute("ocr_capture.png");
        std::vector<std::string> args = {"--boot-capture", out.string(), c.seconds, "--capture-size", "1280x800"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("no readable image"), std::string::npos) << run.err;
        expect_reads(out, c.labels);
        fs::remove(out);
    }
}

}  // namespace
}  // namespace hm::app::boot_test
