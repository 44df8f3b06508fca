// The town's models drawn where the town has them, every frame they change:
// a placement ghost follows the pointer and leaves nothing where it was, a
// cancelled tool leaves no ghost, and a shed once built stands at its cell.
// Each picture is compared with the same run without the tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"

namespace hm::app::boot_test {
namespace ghost_capture {
namespace {

const std::vector<std::string> kNewGame = {"--press", "buttonNew@4.6", "--text", "editName=Ashford@4.8",
                                           "--press", "buttonOk@4.9"};

struct Spot {
    int x, y;
};
// Where the pointer rests when the tool starts, and where it goes then.
constexpr Spot kFirst{480, 150};
constexpr Spot kSecond{160, 220};

// A 640 × 360 picture of a new demo game at `seconds` after `timed`; the
// `buildings` probes' answers, in order.
struct GhostRun {
    std::optional<testkit::Picture> picture;
    std::vector<nlohmann::json> probes;
};

GhostRun run_game(const std::string& name, const char* seconds, const std::vector<std::string>& timed) {
    const fs::path out = fs::absolute(name + ".png");
    const fs::path probes = fs::absolute(name + ".jsonl");
    const fs::path user = fs::absolute(name + "_user");
    fs::remove(probes);
    fs::remove_all(user);
    std::vector<std::string> args = {"--boot-capture", out.string(), seconds, "--capture-size", "640x360",
                                     "--probe-out", probes.string()};
    args.insert(args.end(), kNewGame.begin(), kNewGame.end());
    args.insert(args.end(), timed.begin(), timed.end());
    // The profiler's hitch watch draws every frame, as a window does: the
    // renderer then keeps its batches from frame to frame instead of
    // making them once for the last frame.
    const Outcome o = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_PROFILE=hitches HOLLENMARK_USER_DIR=" +
                                         shell_quoted(user.string()));
    EXPECT_EQ(o.status, 0) << o.err;
    GhostRun r;
    r.picture = load_png(out);
    std::ifstream in(probes, std::ios::binary);
    for (std::string line; std::getline(in, line);) r.probes.push_back(nlohmann::json::parse(line, nullptr, false));
    fs::remove(probes);
    fs::remove_all(user);
    return r;
}

std::string at(Spot s, const char* seconds) { return std::to_string(s.x) + "," + std::to_string(s.y) + "@" + seconds; }

TEST(GhostCaptureRun, TheGhostFollowsThePointerAndLeavesNothingBehind) {
    const std::vector<std::string> moves = {"--move", at(kFirst, "6.6"), "--move", at(kSecond, "6.9")};
    std::vector<std::string> tool = {"--script", "tool Template\\Shed.rsc@6.7"};
    std::vector<std::string> ghost = moves;
    ghost.insert(ghost.end(), tool.begin(), tool.end());
    std::vector<std::string> cancelled = ghost;
    cancelled.insert(cancelled.end(), {"--hold", "Cancel@7.0-7.05"});
    // The road's drag tool takes the shed's place: its ghost goes too.
    std::vector<std::string> switched = ghost;
    switched.insert(switched.end(), {"--script", "tool Template\\Road.rsc@7.0"});

    const GhostRun plain = run_game("ghost_plain", "7.2", moves);
    const GhostRun following = run_game("ghost_following", "7.2", ghost);
    const GhostRun gone = run_game("ghost_cancelled", "7.2", cancelled);
    const GhostRun road = run_game("ghost_switched", "7.2", switched);
    ASSERT_TRUE(plain.picture && following.picture && gone.picture && road.picture);
    // The ghost stands under the pointer, nothing where the tool started.
    // (The ghost, a shed on a 2 × 2 footprint, covers most of the square.)
    EXPECT_GT(share_differing(*following.picture, *plain.picture, kSecond.x, kSecond.y, 10, 10), 0.5);
    EXPECT_LT(share_differing(*following.picture, *plain.picture, kFirst.x, kFirst.y, 20, 20), 0.01);
    // Cancelled: neither spot keeps a box.
    EXPECT_LT(share_differing(*gone.picture, *plain.picture, kSecond.x, kSecond.y, 20, 20), 0.01);
    EXPECT_LT(share_differing(*gone.picture, *plain.picture, kFirst.x, kFirst.y, 20, 20), 0.01);
    // Another tool: no box stays under the pointer (the road tool's own
    // cell mark is smaller than the box).
    EXPECT_LT(share_differing(*road.picture, *plain.picture, kSecond.x, kSecond.y, 20, 20), 0.2);
}

TEST(GhostCaptureRun, ABuiltShedStandsAtItsCell) {
    // Two builders hired and ten times the speed: the shed is up by 11 s.
    const Spot place{250, 290};
    const std::vector<std::string> hire = {"--script", "profession 1 2@6.85", "--script", "speed 10@6.9",
                                           "--move", at(kSecond, "11.0"), "--probe", "buildings@11.2"};
    std::vector<std::string> build = {"--script", "tool Template\\Shed.rsc@6.7", "--move", at(place, "6.75"),
                                      "--click-at", at(place, "6.8"), "--hold", "Cancel@11.05-11.1"};
    build.insert(build.end(), hire.begin(), hire.end());
    const GhostRun plain = run_game("ghost_town", "11.3", hire);
    const GhostRun built = run_game("ghost_built", "11.3", build);
    ASSERT_TRUE(plain.picture && built.picture);
    ASSERT_EQ(built.probes.size(), 1u);
    const nlohmann::json& b = built.probes[0]["ok"]["built"]["by_name"];
    ASSERT_TRUE(b.contains("Shed")) << built.probes[0].dump();
    EXPECT_EQ(b["Shed"], 1) << built.probes[0].dump();
    // The shed stands over the clicked cell: its middle is drawn above the
    // click, clear of the start's buildings.
    EXPECT_GT(share_differing(*built.picture, *plain.picture, place.x + 10, place.y - 25, 6, 6), 0.8);
    // No ghost stays where the pointer went after the tool was cancelled: a
    // ghost there covers over half of this box (the following ghost's check
    // above); the towns' walkers, whose paths part once the shed is ordered,
    // may cross it and cover a few per cent.
    EXPECT_LT(share_differing(*built.picture, *plain.picture, kSecond.x, kSecond.y, 10, 10), 0.25);
}

}  // namespace
}  // namespace ghost_capture
}  // namespace hm::app::boot_test
