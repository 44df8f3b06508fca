// The cinematic camera through the boot capture driver on the demo town: a
// keyframed flight over the town eased through its middle and ending on the
// last keyframe's view, and a shot that follows a citizen with its eye kept
// above the ground. Also the map parameters dialog, opened from the pause
// menu of the same town, read and used to rename it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "demo_resources.hpp"
#include "ocr.hpp"
#include "hm/app/native/town_run.hpp"

namespace hm::app::boot_test {
namespace cinematic_capture {
namespace {

// The demo town just after its start, saved as the first run saves it, with
// its terrain and the world position of its start cell.
struct SavedTown {
    fs::path save;
    terrain::HeightField terrain;
    float start_x = 0, start_y = 0, start_z = 0;
};

SavedTown save_demo_town() {
    SavedTown out;
    out.save = fs::absolute("cinematic_town.sav");
    const formats::ResourceIndex resources = test_support::demo_resources();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    EXPECT_TRUE(game) << game.error();
    if (!game) return out;
    run_steps(game->sim, resources, params, 10);
    out.terrain = *game->sim.terrain;
    // The first start building stands where the town is.
    const game::Town& t = *game->sim.town;
    EXPECT_FALSE(t.sites.empty());
    if (!t.sites.empty()) {
        const game::PlacedEntity& first = t.placed.at(t.sites.begin()->second.entity);
        out.start_x = first.position.x;
        out.start_y = first.position.y;
        out.start_z = first.position.z;
    }
    const auto file = new_town_save_file(*game, resources, params);
    EXPECT_TRUE(file) << file.error();
    if (!file) return out;
    std::ofstream(out.save, std::ios::binary)
        .write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    return out;
}

std::string point(float x, float y, float z) { return fmt::format("{},{},{}", x, y, z); }

class CinematicCaptureRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { town = save_demo_town(); }
    static void TearDownTestSuite() { fs::remove(town.save); }
    static inline SavedTown town;
};

// Keyframes from 7 s to 9 s (the game runs from about 6.5 s): at 8 s the eye
// is about half way, since a single segment eases its middle to the middle;
// from 9 s on the frame shows the last keyframe's view.
TEST_F(CinematicCaptureRun, TwoKeyframesFlyOverTheTownAndEndOnTheLastView) {
    const float x = town.start_x, y = town.start_y, z = town.start_z;
    const std::array<float, 3> from{x + 30, y - 40, z + 40}, to{x, y - 25, z + 18};
    const fs::path out = fs::absolute("cinematic_keyframes.png");
    const fs::path probes = fs::absolute("cinematic_keyframes.jsonl");
    fs::remove(probes);
    const Outcome run = run_boot(
        {"--boot-capture", out.string(), "9.5", "--capture-size", "640x360", "--probe-out", probes.string(),
         "--script", "load " + town.save.string() + "@4.6", "--camera",
         point(from[0], from[1], from[2]) + ">" + point(x, y, z) + "@7", "--camera",
         point(to[0], to[1], to[2]) + ">" + point(x, y + 2, z) + "@9", "--probe", "camera@8", "--probe", "camera@9.4"},
        "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 2u) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok") && line["ok"].contains("eye")) << line.dump();
    // A frame (1/30 s) moves the eye by at most about 0.8 units here.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lines[0]["ok"]["eye"][k].get<float>(), (from[k] + to[k]) / 2, 0.8f) << lines[0].dump();
        EXPECT_NEAR(lines[1]["ok"]["eye"][k].get<float>(), to[k], 1e-3f) << lines[1].dump();
    }
    expect_like_reference(out, "cinematic_keyframes.png");
    fs::remove(probes);
    fs::remove(out);
}

// A shot that follows the first citizen from 7 s: every probed eye stands at
// least 0.5 above the terrain vertex nearest to it, and it aims near the
// citizen it follows.
TEST_F(CinematicCaptureRun, AFollowShotKeepsItsEyeAboveTheGround) {
    const fs::path out = fs::absolute("cinematic_follow.png");
    const fs::path probes = fs::absolute("cinematic_follow.jsonl");
    fs::remove(probes);
    std::vector<std::string> args = {"--boot-capture", out.string(), "10.2", "--capture-size", "320x180",
                                     "--probe-out", probes.string(), "--script", "load " + town.save.string() + "@4.6",
                                     "--camera-follow", "citizen@7"};
    for (int k = 0; k < 6; ++k) args.insert(args.end(), {"--probe", fmt::format("camera@{}", 7.5 + 0.5 * k)});
    const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("--camera-follow citizen: found at"), std::string::npos) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 6u) << bytes_of(probes);
    // The height field holds size × size vertices: size − 1 cells a side.
    ASSERT_GT(town.terrain.size, 1u);
    const std::uint32_t w = town.terrain.size - 1;
    ASSERT_EQ(town.terrain.heights.size(), std::size_t{w + 1} * (w + 1));
    for (const auto& line : lines) {
        ASSERT_TRUE(line.contains("ok") && line["ok"].contains("eye")) << line.dump();
        const auto& eye = line["ok"]["eye"];
        const auto vertex = [&](float v) {
            return static_cast<std::size_t>(std::clamp(std::round(v + static_cast<float>(w / 2)), 0.0f,
                                                       static_cast<float>(w)));
        };
        const std::size_t at = vertex(eye[1].get<float>()) * (w + 1) + vertex(eye[0].get<float>());
        const float ground = static_cast<float>(town.terrain.heights[at]) / 256.0f;
        EXPECT_GE(eye[2].get<float>(), ground + 0.5f - 1e-3f) << line.dump();
        // The default rig: the eye within about 5 units of the target's subject.
        const auto& target = line["ok"]["target"];
        const float dx = eye[0].get<float>() - target[0].get<float>(), dy = eye[1].get<float>() - target[1].get<float>();
        EXPECT_LT(std::hypot(dx, dy), 14.0f) << line.dump();
    }
    fs::remove(probes);
    fs::remove(out);
}

// The pause menu's "Town details" opens the map parameters dialog over the
// town: it shows the town's seed and name, and a random name confirmed with
// OK renames the town.
TEST_F(CinematicCaptureRun, TheMapParametersDialogShowsTheTownAndRenamesIt) {
    const fs::path out = fs::absolute("map_params.png");
    const fs::path probes = fs::absolute("map_params.jsonl");
    fs::remove(probes);
    const std::vector<std::string> open = {"--boot-capture", out.string(), "7.6", "--capture-size", "640x360",
                                           "--probe-out", probes.string(), "--script",
                                           "load " + town.save.string() + "@4.6", "--probe", "town@7",
                                           "--probe", "script pause@7.1", "--probe", "click buttonMap@7.2"};
    const Outcome shown = run_boot(open, "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(shown.status, 0) << shown.err;
    auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 3u) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump();
    const std::string name = lines[0]["ok"]["name"].get<std::string>();
    expect_like_reference(out, "map_params.png");
    expect_reads(out, {"Seed", "290", "Rename", "Another name"});

    fs::remove(probes);
    std::vector<std::string> rename = open;
    rename[2] = "8.4";
    rename.insert(rename.end(), {"--probe", "click buttonNewName@7.4", "--probe", "click buttonOk@7.7", "--probe",
                                 "town@8.2"});
    const Outcome renamed = run_boot(rename, "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 6u) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump();
    EXPECT_NE(lines[5]["ok"]["name"].get<std::string>(), name) << lines[5].dump();
    fs::remove(probes);
    fs::remove(out);
}

}  // namespace
}  // namespace cinematic_capture
}  // namespace hm::app::boot_test
