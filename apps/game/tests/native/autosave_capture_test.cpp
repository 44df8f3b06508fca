// The autosave of a running game through the boot capture driver on the
// demo data: a new game is started from the main menu, and once the
// interval of the "AutosaveInterval" setting has passed on the game screen
// the save folder holds "Auto.sav" with the picture of the town.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "boot_run.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app::boot_test {
namespace {

struct AutosaveRun : ::testing::Test {
    fs::path home = fs::temp_directory_path() / ("hm_boot_autosave_" + std::to_string(::getpid()));
    fs::path file = home / "Save" / "Auto.sav";

    void SetUp() override { fs::create_directories(home); }
    void TearDown() override { fs::remove_all(home); }
};

// The game screen is up from about 6.5 s of the run (see the menu's runs).
constexpr double kGameEntered = 6.5;

TEST_F(AutosaveRun, TheGameSavesToTheFolderOnceItsIntervalHasPassed) {
    const struct {
        std::optional<const char*> setting;  // none: the default, five minutes
        double seconds;
        bool saved;
    } cases[] = {
        {"GameAutosaveInterval=0", kGameEntered + 55, false},
        {"GameAutosaveInterval=0", kGameEntered + 65, true},
        {std::nullopt, kGameEntered + 65, false},
        {std::nullopt, kGameEntered + 305, true},
        {"GameAutosaveInterval=8", kGameEntered + 305, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting.value_or("default")) + " at " + std::to_string(c.seconds));
        fs::remove(file);
        std::vector<std::string> args = {"--boot-capture", (home / "run.png").string(), std::to_string(c.seconds),
                                         "--capture-size", "320x200", "--press", "buttonNew@4.6",
                                         "--text", "editName=Ashford@4.8", "--press", "buttonOk@4.9"};
        if (c.setting) args.insert(args.end(), {"--setting", *c.setting});
        const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string()));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("cannot load dialog Dialog/AutoSave.rsc"), std::string::npos) << run.err;
        ASSERT_EQ(fs::exists(file), c.saved) << run.err;
        if (!c.saved) continue;
        EXPECT_NE(run.err.find("saved Store(\"Auto\")"), std::string::npos) << run.err;
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto parsed = sim::parse_save_file(bytes);
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        // The thumbnail the save/load dialog shows.
        EXPECT_EQ(parsed->summary.preview_width, 172);
        EXPECT_EQ(parsed->summary.preview_height, 128);
        EXPECT_EQ(parsed->summary.preview.size(), 172u * 128u * 4u);
        EXPECT_EQ(parsed->summary.name, "Autosave");
    }
}

}  // namespace
}  // namespace hm::app::boot_test
