// The save/load dialog through the boot capture driver on the demo data,
// over a save folder of the test's own: the main menu's Load lists the
// folder as a grid, and a pressed preview, Delete and Yes remove that save's
// file and no other; a save into a read-only folder says why it failed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "boot_run.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::app::boot_test {
namespace {

struct SaveFolderRun : ::testing::Test {
    fs::path home = fs::temp_directory_path() / ("hm_boot_saves_" + std::to_string(::getpid()));
    fs::path folder = home / "Save";

    void SetUp() override {
        fs::create_directories(folder);
        put("Farm.sav", "Farmstead", 1704639900);
        put("Older.sav", "Older Town", 1704553500);
    }
    void TearDown() override { fs::remove_all(home); }

    // A save with a fixed modification time, so its date text never moves.
    void put(const std::string& file, const std::string& town, std::int64_t unix_seconds) {
        formats::SaveSummary summary = testkit::make_save_summary(town);
        summary.preview_width = 4;
        summary.preview_height = 3;
        for (int i = 0; i < 12; ++i) summary.preview.insert(summary.preview.end(), {40, 120, 200, 255});
        const auto bytes = testkit::make_save_file(testkit::make_minimal_state(), summary);
        std::ofstream(folder / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto sys = std::chrono::system_clock::time_point{} + std::chrono::seconds(unix_seconds);
        fs::last_write_time(folder / file, std::chrono::file_clock::from_sys(sys));
    }
    std::string env() const { return "HOLLENMARK_MENU_SCENE=0 TZ=UTC HOLLENMARK_USER_DIR=" + shell_quoted(home.string()); }
};

TEST_F(SaveFolderRun, TheGridAndTheDeleteConfirmationLookAsTheirReferences) {
    const struct {
        std::vector<std::string> presses;
        const char* seconds;
        const char* reference;
    } cases[] = {
        {{"buttonLoad@4.6"}, "5.6", "boot_save_grid.png"},
        {{"buttonLoad@4.6", "imageSaveIcon@5.6", "buttonDelete@5.8"}, "6.0", "boot_save_confirm.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const fs::path out = fs::absolute(c.reference);
        std::vector<std::string> args = {"--boot-capture", out.string(), c.seconds, "--capture-size", "640x360"};
        for (const std::string& p : c.presses) args.insert(args.end(), {"--press", p});
        const Outcome run = run_boot(args, env());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("cannot load dialog"), std::string::npos) << run.err;
        expect_like_reference(out, c.reference);
    }
    EXPECT_TRUE(fs::exists(folder / "Farm.sav"));
}

TEST_F(SaveFolderRun, YesDeletesThePressedSaveOnly) {
    const fs::path out = fs::absolute("boot_save_deleted.png");
    const Outcome run = run_boot({"--boot-capture", out.string(), "7", "--capture-size", "320x200", "--press",
                                  "buttonLoad@4.6", "--press", "imageSaveIcon@5.6", "--press", "buttonDelete@5.8",
                                  "--press", "buttonYes@6.1"},
                                 env());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
    // The newest save fills the first cell.
    EXPECT_FALSE(fs::exists(folder / "Farm.sav")) << run.err;
    EXPECT_TRUE(fs::exists(folder / "Older.sav"));
}

// The game runs with its user folder mounted read-only (in a mount namespace
// of its own, so no privilege is needed and nothing outside the run sees it):
// the dialog's notice names the file and the reason.
TEST(SaveDialogRun, ASaveIntoAReadOnlyFolderShowsWhyItFailed) {
    const fs::path home = fs::temp_directory_path() / ("hm_boot_read_only_" + std::to_string(::getpid()));
    fs::create_directories(home / "Save");
    const fs::path out = fs::absolute("boot_save_read_only.png");
    const fs::path probes = fs::absolute("boot_save_read_only.jsonl");
    const std::string read_only =
        "unshare -rm sh -c 'mount --bind \"$H\" \"$H\" && mount -o remount,bind,ro \"$H\" \"$H\" && exec \"$0\" \"$@\"'";
    // The pause menu's Save opens the dialog; once its list is in, the
    // dialog's own Save (at the left of its buttons) saves as "Save0".
    const Outcome run = run_boot({"--boot-capture", out.string(), "10", "--capture-size", "640x360", "--press",
                                  "buttonNew@4.6", "--text", "editName=Ashford@4.8", "--press", "buttonOk@4.9",
                                  "--script", "pause@7.0", "--press", "buttonSave@7.3", "--move", "164,294@8.95",
                                  "--click-at", "164,294@9.0", "--probe", "ui textSaving@9.8", "--probe-out",
                                  probes.string()},
                                 "HOLLENMARK_MENU_SCENE=0 H=" + shell_quoted(home.string()) +
                                     " HOLLENMARK_USER_DIR=" + shell_quoted(home.string()) + " " + read_only);
    fs::remove_all(home);
    if (run.err.find("unshare:") != std::string::npos) GTEST_SKIP() << "no mount namespace here: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(probes);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << run.err;
    EXPECT_NE(line.find("\"text\":\"Save failed: " + (home / "Save" / "Save0.sav").string() + ": Read-only file system\""),
              std::string::npos)
        << line;
    fs::remove(probes);
    fs::remove(out);
}

}  // namespace
}  // namespace hm::app::boot_test
