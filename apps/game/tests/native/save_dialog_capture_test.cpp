// The save/load dialog through the boot capture driver on the demo data,
// over a save folder of the test's own: the main menu's Load lists the
// folder as a grid, and a pressed preview, Delete and Yes remove that save's
// file and no other; a save into a read-only folder says why it failed; a
// game's save keeps the frame it was made from as its preview, and the load
// dialog shows that preview in the frame's colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "boot_run.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/persist/sim_load.hpp"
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

// A paused new town is saved and shot without its interface in one frame:
// the save's preview is that frame reduced as a save keeps it, and the load
// dialog's icon for the save shows it in the frame's own colours (red roofs
// stay red).
TEST(SaveDialogRun, APreviewIsTheFrameItWasMadeFromInItsColours) {
    const fs::path home = fs::temp_directory_path() / ("hm_boot_preview_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path out = fs::absolute("boot_save_preview.png");
    const fs::path probes = home / "probes.jsonl";
    const Outcome run = run_boot({"--boot-capture", out.string(), "8.1", "--capture-size", "640x360", "--probe-out",
                                  probes.string(), "--press", "buttonNew@4.6", "--press", "buttonOk@4.9", "--probe",
                                  "script pause@6.6", "--probe", "script screenshot@6.7", "--probe",
                                  "script save Shot@6.7", "--press", "buttonLoad@7.0", "--probe",
                                  "ui imageSaveIcon@8.0"},
                                 "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto shot = read_bmp(home / "Screenshots" / "Screenshot0.bmp");
    ASSERT_TRUE(shot) << run.err;
    const std::string bytes = bytes_of(home / "Save" / "Shot.sav");
    const auto save = sim::parse_save_file(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(save) << save.error().to_string();
    const formats::SaveSummary& summary = save->summary;
    ASSERT_EQ(summary.preview_width, 172);
    ASSERT_EQ(summary.preview_height, 128);
    // A save keeps its preview as blue, green, red and a zero byte.
    const std::vector<std::uint8_t> reduced = sim::save_preview_image(shot->rgba, shot->width, shot->height);
    EXPECT_EQ(summary.preview, reduced);

    // The frame reduced, as red, green and blue.
    std::vector<std::uint8_t> preview(reduced.size());
    for (std::size_t i = 0; i + 3 < preview.size(); i += 4) {
        preview[i] = reduced[i + 2];
        preview[i + 1] = reduced[i + 1];
        preview[i + 2] = reduced[i];
        preview[i + 3] = 255;
    }
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 4u) << bytes_of(probes);
    const auto& rect = lines[3]["ok"].at(0)["rect"];
    const auto left = rect[0].get<std::uint32_t>(), top = rect[1].get<std::uint32_t>();
    const auto right = rect[2].get<std::uint32_t>(), bottom = rect[3].get<std::uint32_t>();
    ASSERT_GT(right - left, 20u);
    ASSERT_GT(bottom - top, 20u);
    // Inside the selection's frame, each pixel of the icon against the
    // preview sampled where the icon's scaling takes it from (bilinearly),
    // in the preview's colours and with red and blue swapped.
    const auto picture = load_png(out);
    ASSERT_TRUE(picture);
    const auto sample = [&](float u, float v, std::size_t c) {
        u = std::clamp(u, 0.0f, 171.0f);
        v = std::clamp(v, 0.0f, 127.0f);
        const auto x0 = static_cast<std::uint32_t>(u), y0 = static_cast<std::uint32_t>(v);
        const std::uint32_t x1 = std::min(x0 + 1, 171u), y1 = std::min(y0 + 1, 127u);
        const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
        const auto at = [&](std::uint32_t x, std::uint32_t y) { return static_cast<float>(preview[(y * 172 + x) * 4 + c]); };
        return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    };
    const std::uint32_t inset = 6;
    const float sx = 172.0f / static_cast<float>(right - left), sy = 128.0f / static_cast<float>(bottom - top);
    double off = 0, swapped_off = 0, n = 0;
    for (std::uint32_t y = top + inset; y < bottom - inset; ++y)
        for (std::uint32_t x = left + inset; x < right - inset; ++x) {
            const std::uint8_t* p = &picture->rgba[(std::size_t{y} * picture->width + x) * 4];
            const float u = (static_cast<float>(x - left) + 0.5f) * sx - 0.5f;
            const float v = (static_cast<float>(y - top) + 0.5f) * sy - 0.5f;
            for (std::size_t c = 0; c < 3; ++c) {
                off += std::abs(p[c] - sample(u, v, c));
                swapped_off += std::abs(p[c] - sample(u, v, 2 - c));
            }
            n += 3;
        }
    EXPECT_LT(off / n, 3.0);
    EXPECT_GT(swapped_off / n, off / n + 2.0);
    fs::remove_all(home);
    fs::remove(out);
}

}  // namespace
}  // namespace hm::app::boot_test
