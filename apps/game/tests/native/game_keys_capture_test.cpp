// Keys in a running game through the boot capture driver on the demo data:
// a new game is started from the menu, then the first toolbar key opens and
// closes the build menu's flyout, held keys pan the camera and the wheel
// zooms, Escape opens and closes the pause menu (whose picture is its
// reference), and the screenshot key writes a BMP into the user folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace game_keys {
namespace {

// The menu's New button, a town name and OK: the game runs from about 6.5 s.
const std::vector<std::string> kNewGame = {"--press", "buttonNew@4.6", "--text", "editName=Ashford@4.8",
                                           "--press", "buttonOk@4.9"};

std::vector<nlohmann::json> probe_answers(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

bool shows_dialog(const nlohmann::json& state, const std::string& part) {
    if (!state.contains("dialogs")) return false;
    for (const auto& d : state["dialogs"])
        if (d.is_string() && d.get<std::string>().find(part) != std::string::npos) return true;
    return false;
}

TEST(GameKeysCaptureRun, HeldForwardPansEscapeTogglesThePauseMenuAndScreenshotWritesABmp) {
    const fs::path out = fs::absolute("game_keys_pause.png");
    const fs::path probes = fs::absolute("game_keys.jsonl");
    const fs::path user = fs::absolute("game_keys_user");
    fs::remove(probes);
    fs::remove_all(user);
    std::vector<std::string> args = {"--boot-capture", out.string(), "10.2", "--capture-size", "640x360",
                                     "--probe-out", probes.string()};
    args.insert(args.end(), kNewGame.begin(), kNewGame.end());
    const std::vector<std::string> timed = {
        "--probe", "state@6.6",
        "--hold", "Toolbar0@6.7-6.75", "--probe", "state@6.8",
        "--hold", "Toolbar0@6.85-6.9", "--probe", "state@6.95",
        "--probe", "camera@7", "--hold", "Forward@7.1-8.1", "--wheel", "3@8.2", "--probe", "camera@8.3",
        "--hold", "Screenshot@8.4-8.45",
        "--hold", "RotateLeft@8.45-8.65", "--probe", "camera@8.7",
        "--hold", "Cancel@8.8-8.85", "--probe", "state@9",
        "--hold", "Cancel@9.2-9.25", "--probe", "state@9.4",
        "--hold", "Cancel@9.6-9.65", "--probe", "state@9.8",
    };
    args.insert(args.end(), timed.begin(), timed.end());
    const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = probe_answers(probes);
    ASSERT_EQ(lines.size(), 9u) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump();

    // The first toolbar key opens the build menu's flyout, a second
    // instance of the toolbar's dialog, and pressed again closes it.
    const auto toolbars = [](const nlohmann::json& state) {
        std::size_t n = 0;
        for (const auto& d : state["dialogs"]) n += d.get<std::string>().find("Toolbar") != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(lines[0]["ok"]["loop"], "Game/Game") << lines[0].dump();
    EXPECT_EQ(toolbars(lines[0]["ok"]), 1u) << lines[0].dump();
    EXPECT_EQ(toolbars(lines[1]["ok"]), 2u) << lines[1].dump();
    EXPECT_EQ(toolbars(lines[2]["ok"]), 1u) << lines[2].dump();
    lines.erase(lines.begin(), lines.begin() + 3);

    // Forward held for a second moves the camera's focus, and the wheel
    // brings the wanted zoom closer.
    const nlohmann::json& before = lines[0]["ok"];
    const nlohmann::json& after = lines[1]["ok"];
    EXPECT_TRUE(before["x"] != after["x"] || before["y"] != after["y"]) << before.dump() << " " << after.dump();
    const double was = before["zoom"].get<double>() == 0 ? before["distance"].get<double>() : before["zoom"].get<double>();
    EXPECT_LT(after["zoom"].get<double>(), was) << before.dump() << " " << after.dump();
    // RotateLeft held turns it.
    EXPECT_NE(lines[2]["ok"]["yaw"], after["yaw"]) << lines[2].dump();
    lines.erase(lines.begin() + 2);

    // Escape opens the menu, closes it, and opens it again.
    EXPECT_TRUE(shows_dialog(lines[2]["ok"], "Pause")) << lines[2].dump();
    EXPECT_FALSE(shows_dialog(lines[3]["ok"], "Pause")) << lines[3].dump();
    EXPECT_TRUE(shows_dialog(lines[4]["ok"], "Pause")) << lines[4].dump();
    expect_like_reference(out, "game_keys_pause.png");

    // The screenshot key wrote one BMP.
    std::vector<fs::path> shots;
    if (fs::exists(user / "Screenshots"))
        for (const auto& e : fs::directory_iterator(user / "Screenshots")) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u) << run.err;
    EXPECT_EQ(shots[0].extension(), ".bmp");
    EXPECT_EQ(bytes_of(shots[0]).substr(0, 2), "BM");
    fs::remove(probes);
    fs::remove_all(user);
}

}  // namespace
}  // namespace game_keys
}  // namespace hm::app::boot_test
