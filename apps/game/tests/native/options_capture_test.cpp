// The options dialog through the boot capture driver on the demo data: the
// main menu's Options button opens it as its reference picture shows, its
// labels read, its controls show the settings, OK stores what clicks and
// drags changed in the settings file, Cancel stores nothing, and a key that
// another action has brings up the question before it moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_run.hpp"
#include "ocr.hpp"

namespace hm::app::boot_test {
namespace {

// Each test runs the game as a separate process with timed inputs and then judges what it left
// behind: standard error, the picture, the probe answers and the settings file. The fixture gives
// every test a fresh folder for the last two and deletes it afterwards, so a test starts with no
// stored settings. Inputs take effect at the second after their "@", so a press has to come before
// the probe or drag that depends on it, and all of them before the capture's own time.
struct OptionsRun : ::testing::Test {
    // The process id keeps test processes running side by side out of each other's folder. This
    // member has to stay first, because the two paths below are built from it.
    fs::path home = fs::temp_directory_path() / ("hm_boot_options_" + std::to_string(::getpid()));
    fs::path settings = home / "settings.txt";
    fs::path probes = home / "probes.jsonl";

    void SetUp() override { fs::create_directories(home); }
    void TearDown() override { fs::remove_all(home); }

    // The settings path is read at the time of the call, so a test may point it elsewhere
    // beforehand. The outcome is returned unchecked; callers pass it to expect_clean.
    Outcome run(const fs::path& out, const char* seconds, const char* size, std::vector<std::string> inputs) {
        std::vector<std::string> args = {"--boot-capture", out.string(), seconds,         "--capture-size",
                                         size,             "--store-settings", "--probe-out", probes.string()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_SETTINGS=" + shell_quoted(settings.string()));
    }
    // A file that was never written and an empty one both give "", which is what the tests that
    // expect nothing stored compare with.
    std::string stored() const { return fs::exists(settings) ? bytes_of(settings) : std::string(); }
};

// A run that exits with 0 still fails if its standard error holds one of these messages. The
// ASSERT leaves only this helper, so the calling test goes on to its own checks.
void expect_clean(const Outcome& run) {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("not found at"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot load dialog"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not implemented"), std::string::npos) << run.err;
}

TEST_F(OptionsRun, OptionsOpensTheDialogAsItsReferenceShows) {
    const fs::path out = fs::absolute("boot_options.png");
    // The three probes come 0.2 s after the press that opens the dialog and 0.2 s before the
    // picture is taken.
    const Outcome r = run(out, "5", "640x480",
                          {"--press", "buttonOptions@4.6", "--probe", "ui sliderMusic@4.8", "--probe",
                           "ui checkFullscreen@4.8", "--probe", "ui comboResolution@4.8"});
    expect_clean(r);
    expect_like_reference(out, "boot_options.png");
    const std::string answers = bytes_of(probes);
    // The headless defaults: music at 50, full screen, the capture's size.
    EXPECT_NE(answers.find("\"name\":\"sliderMusic\""), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"value\":50"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"checked\":true"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"text\":\"640x480\""), std::string::npos) << answers;
    EXPECT_EQ(stored(), "");  // opening stores nothing
}

TEST_F(OptionsRun, TheLabelsRead) {
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        std::vector<std::string> labels;
    } cases[] = {
        {"the video page",
         {"--press", "buttonOptions@4.6"},
         {"Options", "Video", "Sound", "Game", "Keys", "Renderer", "Resolution", "Refresh rate", "Antialiasing",
          "Texture filter", "Shadow detail", "Full screen", "Vertical sync", "OK", "Apply", "Cancel"}},
        {"the key page",
         {"--press", "buttonOptions@4.6", "--press", "tabKeys@4.7"},
         {"Select", "Forward", "Zoom in", "Insert", "None"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = fs::absolute("options_ocr.png");
        expect_clean(run(out, "5", "1280x800", c.inputs));
        expect_reads(out, c.labels);
        // Both cases write to the same path, so the picture is removed before the next case could
        // read it as its own.
        fs::remove(out);
    }
}

TEST_F(OptionsRun, OkStoresWhatTheClicksChanged) {
    const fs::path out = fs::absolute("options_ok.png");
    // The lists are set while the video page is still showing, and the sound tab comes before the
    // drag on its slider. The drag's coordinates belong to the 640x480 layout: 39 pixels to the
    // right, from 363 to 402, take the music from its default 50 to 75.
    const Outcome r = run(out, "6", "640x480",
                          {"--press", "buttonOptions@4.6", "--combo", "comboAntialias=4x samples@4.8", "--combo",
                           "comboFilter=Nearest@4.8", "--press",
                           "tabSound@5.0", "--probe", "ui sliderMusic@5.1", "--mouse-down", "363,138@5.2",
                           "--move", "402,138@5.3", "--mouse-up", "402,138@5.4", "--press",
                           "buttonOk@5.6", "--probe", "state@5.8"});
    expect_clean(r);
    const std::string file = stored();
    // The file holds numbers, not the lists' labels: "4x samples" is stored as 3 and "Nearest" as
    // -1. The line break in each search text keeps a longer number, such as 750 for 75, from
    // matching.
    EXPECT_NE(file.find("VideoMultisample=3\n"), std::string::npos) << file;
    EXPECT_NE(file.find("VideoTextureFilter=-1\n"), std::string::npos) << file;
    EXPECT_NE(file.find("AudioMusicVolume=75\n"), std::string::npos) << file;
    // The whole probe file is searched, so a state probe added before OK would name the open
    // dialog and fail this check.
    const std::string answers = bytes_of(probes);
    EXPECT_EQ(answers.find("Options.rsc:root"), std::string::npos) << answers;  // OK closed it
    fs::remove(out);
}

// A settings file whose folder cannot be made: OK says so in the dialog,
// which stays open, and the reason reads in the picture.
TEST_F(OptionsRun, OkThatCannotStoreSaysSoInTheDialog) {
    // A plain file stands where the settings' folder would be, so the failure doesn't depend on
    // the user's permissions. The temporary stream closes at the end of its statement, before the
    // game starts.
    const fs::path taken = home / "taken";
    std::ofstream(taken) << "x";
    settings = taken / "settings.txt";
    const fs::path out = fs::absolute("options_not_stored.png");
    const Outcome r = run(out, "5.4", "640x480",
                          {"--press", "buttonOptions@4.6", "--press", "buttonOk@5.0", "--probe",
                           "ui textNotStored@5.2", "--probe", "ui buttonOk@5.2"});
    expect_clean(r);
    const std::string answers = bytes_of(probes);
    const std::string reason = "The settings were not stored: " + settings.string() + ": Not a directory";
    EXPECT_NE(answers.find("\"text\":\"" + reason + "\""), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"name\":\"buttonOk\""), std::string::npos) << answers;  // still open
    // Only the ends of the message are looked for in the picture, as the path between them changes
    // with the process id.
    expect_reads(out, {"The settings were not stored", "directory"});
    fs::remove(out);
}

TEST_F(OptionsRun, CancelClosesWithoutStoring) {
    const fs::path out = fs::absolute("options_cancel.png");
    // The same drag as in the OK test, so there is a change to discard. One state probe comes
    // before the Cancel key and one after it.
    const Outcome r = run(out, "6", "640x480",
                          {"--press", "buttonOptions@4.6", "--press", "tabSound@4.8", "--mouse-down",
                           "363,138@5.0", "--move", "402,138@5.1", "--mouse-up", "402,138@5.2",
                           "--probe", "state@5.3", "--hold", "Cancel@5.4-5.45", "--probe", "state@5.8"});
    expect_clean(r);
    EXPECT_EQ(stored(), "");
    const std::string answers = bytes_of(probes);
    // Splits the answers after the first line, the probe at 5.3 s. With no line break at all, npos
    // + 1 wraps to 0, the first part is empty and the next check fails.
    const std::size_t second = answers.find('\n') + 1;
    EXPECT_NE(answers.substr(0, second).find("Options.rsc:root"), std::string::npos) << answers;
    EXPECT_EQ(answers.substr(second).find("Options.rsc:root"), std::string::npos) << answers;
    fs::remove(out);
}

TEST_F(OptionsRun, AKeyOfAnotherActionBringsTheQuestion) {
    const fs::path out = fs::absolute("options_bound.png");
    // Clicking the W shown for Forward picks that binding, and holding ZoomIn then sends the key
    // that action already has, Insert. Nothing answers the question, so it is still up for the
    // probe at 5.5 s.
    const Outcome r = run(out, "6", "640x480",
                          {"--press", "buttonOptions@4.6", "--press", "tabKeys@4.8", "--probe", "click text:W@5.0",
                           "--hold", "ZoomIn@5.2-5.25", "--probe", "ui inputBoundText@5.5"});
    expect_clean(r);
    const std::string answers = bytes_of(probes);
    EXPECT_NE(answers.find("Insert is bound to Zoom in. Move it to Forward?"), std::string::npos) << answers;
    fs::remove(out);
}

}  // namespace
}  // namespace hm::app::boot_test
