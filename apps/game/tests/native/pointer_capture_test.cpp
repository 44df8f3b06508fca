// Clicks into the world of the demo town through the boot capture driver: a
// new game is started from the menu and paused, and the town it saved tells
// where its house and citizens stand; a second, identical run clicks at their
// projected places on screen and on empty ground, and the selection log
// shows what each click chose. One more run clicks every building and
// citizen of a new town where the on_screen probe shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/tools/overlay/overlay.hpp"
#include "hm/app/view/world.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "demo_resources.hpp"

namespace hm::app::boot_test {
namespace pointer_capture {
namespace {

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 360;

// The menu's New button, a town name and OK: the game runs from about 6.5 s.
// It is paused at once, so that nothing moves between the save and the clicks.
const std::vector<std::string> kPausedGame = {"--press",        "buttonNew@4.6",
                                              "--text",         "editName=Ashford@4.8",
                                              "--press",        "buttonOk@4.9",
                                              "--probe",        "script toggle_pause@6.6",
                                              "--probe",        "script save pointer@6.7",
                                              "--probe",        "camera@6.9"};

struct PausedRun {
    Outcome outcome;
    std::vector<nlohmann::json> probes;
    std::vector<std::uint8_t> save;
};

PausedRun run_paused_game(const std::string& name, const std::vector<std::string>& more) {
    const fs::path out = fs::absolute(name + ".png");
    const fs::path probes = fs::absolute(name + ".jsonl");
    const fs::path user = fs::absolute(name + "_user");
    fs::remove(probes);
    fs::remove_all(user);
    std::vector<std::string> args = {"--boot-capture", out.string(), "7.6", "--capture-size",
                                     fmt::format("{}x{}", kWidth, kHeight), "--probe-out", probes.string()};
    args.insert(args.end(), kPausedGame.begin(), kPausedGame.end());
    args.insert(args.end(), more.begin(), more.end());
    PausedRun run;
    run.outcome = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
    std::ifstream in(probes, std::ios::binary);
    for (std::string line; std::getline(in, line);) run.probes.push_back(nlohmann::json::parse(line, nullptr, false));
    const std::string save = bytes_of(user / "Save" / "pointer.sav");
    run.save.assign(save.begin(), save.end());
    fs::remove(probes);
    fs::remove_all(user);
    return run;
}

// The map camera as the camera probe reports it.
OrbitCamera camera_of(const nlohmann::json& probe) {
    OrbitCamera c;
    c.x = probe["x"].get<float>();
    c.y = probe["y"].get<float>();
    c.heading = probe["yaw"].get<float>();
    c.pitch = probe["pitch"].get<float>();
    c.distance = probe["distance"].get<float>();
    c.zoom_goal = probe["zoom"].get<float>();
    return c;
}

struct ScreenPoint {
    std::int32_t x = 0, y = 0;
};

// Where the world point p shows on the capture; none behind the camera or off
// the screen.
std::optional<ScreenPoint> on_screen(const OrbitCamera& camera, gfx::Vec3 p) {
    const gfx::Mat4 vp =
        camera_fov_projection(CameraState{camera}, static_cast<float>(kWidth) / static_cast<float>(kHeight));
    const gfx::Vec4 clip = vp * gfx::Vec4{p.x, p.y, p.z, 1.0f};
    if (!(clip.w > 0.0f)) return std::nullopt;
    const float sx = (0.5f * clip.x / clip.w + 0.5f) * kWidth;
    const float sy = (0.5f - 0.5f * clip.y / clip.w) * kHeight;
    if (!(sx >= 8 && sx < kWidth - 8 && sy >= 8 && sy < kHeight - 8)) return std::nullopt;
    return ScreenPoint{static_cast<std::int32_t>(std::lround(sx)), static_cast<std::int32_t>(std::lround(sy))};
}

// A box standing on the ground at p: half sides hx, hy and its height.
struct Box {
    gfx::Vec3 min, max;
};
Box standing_box(const game::Vec3& p, float hx, float hy, float height) {
    return {{p.x - hx, p.y - hy, p.z}, {p.x + hx, p.y + hy, p.z + height}};
}

// Whether the segment a..b passes through the box (the slab test).
bool crosses(gfx::Vec3 a, gfx::Vec3 b, const Box& box) {
    float enter = 0.0f, leave = 1.0f;
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int k = 0; k < 3; ++k) {
        const float d = to[k] - from[k];
        if (d == 0.0f) {
            if (from[k] < lo[k] || from[k] > hi[k]) return false;
            continue;
        }
        float t0 = (lo[k] - from[k]) / d, t1 = (hi[k] - from[k]) / d;
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave;
}

float distance_2d(gfx::Vec3 a, const game::Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The selection log's lines, from "selected" on.
std::vector<std::string> selection_lines(const std::string& err) {
    constexpr std::string_view kMark = "hollenmark::gameplay::input: selected ";
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t at = line.find(kMark); at != std::string::npos)
            out.push_back(line.substr(at + kMark.size() - std::string_view("selected ").size()));
    return out;
}

// The paused town of the first run, and where on screen its house, one of
// its citizens and a stretch of empty ground are; built once for the tests.
struct Scene {
    PausedRun first;
    std::uint64_t house = 0, citizen = 0;
    std::string house_name;
    ScreenPoint house_at, citizen_at, empty_at;
    std::string failure;  // why the scene could not be found, if it could not
    fs::path picture;     // the first run's capture: the paused town as it is
};

Scene failed(Scene& scene, std::string why) {
    scene.failure = std::move(why);
    return std::move(scene);
}

Scene find_scene() {
    Scene scene;
    PausedRun& first = scene.first;
    first = run_paused_game("pointer_capture_town", {});
    scene.picture = fs::absolute("pointer_capture_town.png");
    if (first.outcome.status != 0) return failed(scene, "the run failed: " + first.outcome.err);
    if (first.probes.size() != 3u || !first.probes[2].contains("ok")) return failed(scene, "no camera: " + first.outcome.err);
    const OrbitCamera camera = camera_of(first.probes[2]["ok"]);

    const formats::ResourceIndex resources = test_support::demo_resources();
    auto file = sim::parse_save_file(first.save);
    if (!file) return failed(scene, "the save does not read: " + file.error().to_string());
    auto sim = sim::simulation_from_save(resources, *file);
    if (!sim || !sim->town || !sim->terrain) return failed(scene, "the save does not load");
    const game::Town& town = *sim->town;
    // What could stand between the camera and a point: every building (as
    // tall as the tallest of the demo) and every citizen.
    WorldView view;
    view.camera = camera;
    const gfx::Vec3 eye = camera_view_globals(view, static_cast<float>(kWidth) / kHeight, 0.0f).eye;
    std::vector<std::optional<Box>> placed_boxes, citizen_boxes;
    for (const game::PlacedEntity& p : town.placed)
        placed_boxes.push_back(p.alive == 0 ? std::nullopt
                                            : std::optional(standing_box(p.position, 0.5f * static_cast<float>(p.w),
                                                                         0.5f * static_cast<float>(p.h), 3.2f)));
    for (const game::CitizenBase& c : town.citizens)
        citizen_boxes.push_back(c.alive ? std::optional(standing_box(c.position, 0.4f, 0.4f, 2.0f)) : std::nullopt);
    // Whether the line of sight to p crosses anything but the entity itself.
    const auto in_sight = [&](gfx::Vec3 p, bool is_citizen, std::uint64_t self) {
        for (std::uint64_t i = 0; i < placed_boxes.size(); ++i)
            if ((is_citizen || i != self) && placed_boxes[i] && crosses(eye, p, *placed_boxes[i])) return false;
        for (std::uint64_t i = 0; i < citizen_boxes.size(); ++i)
            if ((!is_citizen || i != self) && citizen_boxes[i] && crosses(eye, p, *citizen_boxes[i])) return false;
        return true;
    };

    // The house: its roof's middle, where the ray runs on to the ground
    // behind it, so that only its picking shape can catch the click.
    std::optional<std::uint64_t> house;
    std::optional<ScreenPoint> house_at;
    for (std::uint64_t i = 0; i < town.placed.size() && !house; ++i) {
        const game::PlacedEntity& p = town.placed[i];
        if (p.alive == 0 || p.template_index >= town.templates.size() ||
            town.templates[p.template_index].key.find("House") == std::string::npos)
            continue;
        const gfx::Vec3 roof{p.position.x, p.position.y, p.position.z + 2.2f};
        house_at = on_screen(camera, roof);
        if (house_at && in_sight(roof, false, i)) house = i;
    }
    if (!house) return failed(scene, "no house in sight");

    // A citizen in sight (its chest, else its hips: the demo's grown figures
    // stand about 1.2 tall), the one nearest the screen's middle.
    std::optional<std::uint64_t> citizen;
    std::optional<ScreenPoint> citizen_at;
    float best = std::numeric_limits<float>::infinity();
    for (std::uint64_t i = 0; i < town.citizens.size(); ++i) {
        const game::CitizenBase& c = town.citizens[i];
        for (const float up : {0.9f, 0.6f}) {
            const gfx::Vec3 point{c.position.x, c.position.y, c.position.z + up};
            const auto at = on_screen(camera, point);
            if (!c.alive || !at || !in_sight(point, true, i)) continue;
            const float off = std::hypot(static_cast<float>(at->x - kWidth / 2), static_cast<float>(at->y - kHeight / 2));
            if (off < best) {
                best = off;
                citizen = i;
                citizen_at = at;
            }
            break;
        }
    }
    if (!citizen) return failed(scene, "no citizen in sight");
    // Empty ground: a point on screen at least six cells from every building
    // and four from every citizen.
    std::optional<ScreenPoint> empty_at;
    for (float dy = -12; dy <= 12 && !empty_at; dy += 1) {
        for (float dx = -12; dx <= 12 && !empty_at; dx += 1) {
            gfx::Vec3 g{camera.x + dx, camera.y + dy, 0};
            g.z = ground_below(*sim->terrain, g.x, g.y).value_or(0.0f);
            bool clear = true;
            for (const game::PlacedEntity& p : town.placed) clear = clear && (p.alive == 0 || distance_2d(g, p.position) > 6);
            for (const game::CitizenBase& c : town.citizens) clear = clear && (!c.alive || distance_2d(g, c.position) > 4);
            if (clear) empty_at = on_screen(camera, g);
        }
    }
    if (!empty_at) return failed(scene, "no empty ground on screen");
    scene.house = *house;
    scene.house_name = town.templates[town.placed[*house].template_index].key;
    scene.citizen = *citizen;
    scene.house_at = *house_at;
    scene.citizen_at = *citizen_at;
    scene.empty_at = *empty_at;
    return scene;
}

const Scene& scene() {
    static const Scene s = find_scene();
    return s;
}

std::string click_at(ScreenPoint p, const char* time) { return fmt::format("{},{}@{}", p.x, p.y, time); }


TEST(PointerCaptureRun, ClicksSelectTheHouseAndTheCitizenUnderThePointerAndNothingOnEmptyGround) {
    const Scene& s = scene();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    // The house's window covers the citizen, so the citizen is clicked in a
    // run of its own.
    const PausedRun second = run_paused_game(
        "pointer_capture_clicks", {"--click-at", click_at(s.empty_at, "7.0"), "--click-at", click_at(s.house_at, "7.2")});
    ASSERT_EQ(second.outcome.status, 0) << second.outcome.err;
    // The second run is the first again up to the save.
    ASSERT_EQ(second.save, s.first.save);
    const std::vector<std::string> lines = selection_lines(second.outcome.err);
    ASSERT_EQ(lines.size(), 1u) << second.outcome.err;
    EXPECT_EQ(lines[0], fmt::format("selected placed {} {}", s.house, s.house_name));
    const PausedRun third = run_paused_game("pointer_capture_clicks", {"--click-at", click_at(s.citizen_at, "7.2")});
    ASSERT_EQ(third.outcome.status, 0) << third.outcome.err;
    EXPECT_EQ(selection_lines(third.outcome.err),
              std::vector<std::string>{fmt::format("selected citizen {} Template/Citizen.rsc:resource", s.citizen)})
        << third.outcome.err;
}

// Every building and citizen of a new town, as the on_screen probe lists
// them, seen from the camera tilted down as far as it goes so that no
// building hides another's middle; the table keeps the probe's pixels, so
// that the run can be given its clicks, and what each click chooses: the
// subject where it is drawn at its pixel, else what is drawn over it there
// (a citizen in a house, or behind a roof, as the run's picture shows). One
// row more clicks the town hall's roof where the ray runs on to empty ground.
struct Subject {
    const char* name;  // as the probe lists it; none for the roof
    std::int32_t x, y;
    const char* picked;  // the selection's log line from "selected" on
};
constexpr Subject kSubjects[] = {
    {"Storehouse", 662, 544, "placed 0 Template\\Storehouse.rsc:resource"},
    {"Sawmill", 804, 400, "placed 1 Template\\Sawmill.rsc:resource"},
    {"House", 521, 324, "placed 2 Template\\House.rsc:resource"},
    {"House", 640, 288, "placed 3 Template\\House.rsc:resource"},
    {"WoodcuttersHut", 830, 257, "placed 4 Template\\WoodcuttersHut.rsc:resource"},
    {"ForagersHut", 473, 439, "placed 5 Template\\ForagersHut.rsc:resource"},
    {"House", 527, 215, "placed 6 Template\\House.rsc:resource"},
    {"TownHall", 818, 567, "placed 7 Template\\TownHall.rsc:resource"},
    {"citizen 0", 749, 582, "citizen 0 Template/Citizen.rsc:resource"},
    {"citizen 1", 760, 378, "citizen 1 Template/Citizen.rsc:resource"},
    {"citizen 2", 599, 409, "citizen 9 Template/Citizen.rsc:resource"},  // citizen 9 stands in front of it
    {"citizen 3", 682, 591, "placed 0 Template\\Storehouse.rsc:resource"},  // under its roof
    {"citizen 4", 680, 385, "citizen 4 Template/Citizen.rsc:resource"},
    {"citizen 5", 640, 463, "placed 0 Template\\Storehouse.rsc:resource"},  // under its roof
    {"citizen 6", 537, 542, "citizen 6 Template/Citizen.rsc:resource"},
    {"citizen 7", 474, 400, "placed 5 Template\\ForagersHut.rsc:resource"},  // under its roof
    {"citizen 8", 555, 360, "citizen 8 Template/Citizen.rsc:resource"},
    {"citizen 9", 600, 428, "citizen 9 Template/Citizen.rsc:resource"},
    {"citizen 10", 648, 479, "placed 0 Template\\Storehouse.rsc:resource"},  // under its roof
    {nullptr, 830, 497, "placed 7 Template\\TownHall.rsc:resource"},
};
constexpr double kSubjectsPause = 7.5;  // the game runs from about 6.5 s
constexpr double kFirstClick = 7.8, kClickEvery = 0.2;

TEST(PointerCaptureRun, EveryBuildingAndCitizenOfANewTownIsPickedWhereItIsDrawn) {
    const fs::path out = fs::absolute("pointer_capture_subjects.png");
    const fs::path probes = fs::absolute("pointer_capture_subjects.jsonl");
    fs::remove(probes);
    const double end = kFirstClick + kClickEvery * static_cast<double>(std::size(kSubjects));
    std::vector<std::string> args = {"--boot-capture", out.string(), fmt::format("{:.1f}", end), "--probe-out",
                                     probes.string()};
    // New, a name and OK, as in the runs above.
    args.insert(args.end(), kPausedGame.begin(), kPausedGame.begin() + 6);
    // The camera tilted down a step a key press, as far as it goes.
    for (int i = 0; i < 9; ++i)
        args.insert(args.end(), {"--hold", fmt::format("PitchDown@{:.2f}-{:.2f}", 6.6 + 0.1 * i, 6.65 + 0.1 * i)});
    args.insert(args.end(), {"--probe", fmt::format("script toggle_pause@{}", kSubjectsPause), "--probe",
                             fmt::format("on_screen@{}", kSubjectsPause + 0.1)});
    // Each click opens a window, which is closed before the next click.
    for (std::size_t i = 0; i < std::size(kSubjects); ++i) {
        const double at = kFirstClick + kClickEvery * static_cast<double>(i);
        args.insert(args.end(), {"--click-at", fmt::format("{},{}@{:.2f}", kSubjects[i].x, kSubjects[i].y, at),
                                 "--press", fmt::format("buttonClose@{:.2f}", at + kClickEvery / 2)});
    }
    const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                           shell_quoted(fs::absolute("pointer_capture_subjects_user").string()));
    fs::remove_all(fs::absolute("pointer_capture_subjects_user"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(probes, std::ios::binary);
    std::vector<nlohmann::json> answers;
    for (std::string line; std::getline(in, line);) answers.push_back(nlohmann::json::parse(line, nullptr, false));
    fs::remove(probes);
    ASSERT_EQ(answers.size(), 2u) << run.err;
    ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();

    // The table is this run's: the probe lists its subjects in its order
    // (the buildings, then the citizens), each at its pixel.
    std::string listed;
    std::vector<std::pair<std::string, std::array<float, 2>>> probed;
    for (const char* list : {"buildings", "citizens"})
        for (const auto& p : answers[1]["ok"][list]) {
            probed.push_back({p["name"].get<std::string>(), {p["x"].get<float>(), p["y"].get<float>()}});
            listed += fmt::format("  {} at {:.0f}, {:.0f}\n", probed.back().first, probed.back().second[0],
                                  probed.back().second[1]);
        }
    const std::size_t listed_subjects = std::size(kSubjects) - 1;
    ASSERT_EQ(probed.size(), listed_subjects) << "the new town's subjects are now\n" << listed;
    for (std::size_t i = 0; i < listed_subjects; ++i) {
        const Subject& s = kSubjects[i];
        EXPECT_EQ(probed[i].first, s.name) << "the new town's subjects are now\n" << listed;
        EXPECT_LE(std::abs(probed[i].second[0] - static_cast<float>(s.x)), 1.0f) << s.name << "; now\n" << listed;
        EXPECT_LE(std::abs(probed[i].second[1] - static_cast<float>(s.y)), 1.0f) << s.name << "; now\n" << listed;
    }
    std::vector<std::string> want;
    for (const Subject& s : kSubjects) want.push_back(fmt::format("selected {}", s.picked));
    EXPECT_EQ(selection_lines(run.err), want) << "the picture of the town is in " << out;
}

// Where what a tool draws shows: the pixels in which the capture, or the
// reference, differs from the town without it. There the capture must match
// the reference by the same rule as a whole picture, so that a tool that
// draws nothing, or draws something else, fails even where its marks are a
// small part of the picture.
void expect_marks_like_reference(const fs::path& actual, const fs::path& plain, const std::string& reference_name) {
    expect_like_reference(actual, reference_name);
    const auto got = load_png(actual);
    const auto bare = load_png(plain);
    const auto want = load_png(fs::path(HM_TEST_DATA_DIR) / reference_name);
    ASSERT_TRUE(got && bare && want) << reference_name;
    ASSERT_EQ(got->rgba.size(), want->rgba.size());
    ASSERT_EQ(got->rgba.size(), bare->rgba.size());
    const auto differ = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t px) {
        for (std::size_t c = 0; c < 4; ++c)
            if (std::abs(int{a[px * 4 + c]} - int{b[px * 4 + c]}) > 2) return true;
        return false;
    };
    std::size_t drawn = 0, wanted = 0, marked = 0, off = 0;
    for (std::size_t px = 0; px < got->rgba.size() / 4; ++px) {
        const bool here = differ(got->rgba, bare->rgba, px), there = differ(want->rgba, bare->rgba, px);
        drawn += here ? 1 : 0;
        wanted += there ? 1 : 0;
        if (!here && !there) continue;
        ++marked;
        off += differ(got->rgba, want->rgba, px) ? 1 : 0;
    }
    EXPECT_GT(wanted, 100u) << "the reference " << reference_name << " shows too little of the tool";
    EXPECT_GT(drawn, 100u) << "the tool drew nearly nothing; the picture is in " << actual;
    EXPECT_LE(off, marked / 200) << off << " of the " << marked << " pixels of the tool's marks differ from "
                                 << reference_name << "; the picture is in " << actual;
}

TEST(PointerCaptureRun, ThePathToolClickedOnAHouseDrawsRibbonsToItsPeoplesWork) {
    const Scene& s = scene();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const PausedRun run = run_paused_game(
        "pointer_capture_ribbons",
        {"--probe", "script tool Template\\Tools\\Paths.rsc@6.8", "--click-at", click_at(s.house_at, "7.0")});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 4u) << run.outcome.err;
    EXPECT_TRUE(run.probes[2].contains("ok")) << run.probes[2].dump();
    expect_marks_like_reference(fs::absolute("pointer_capture_ribbons.png"), s.picture, "pointer_path_ribbons.png");
}

TEST(PointerCaptureRun, APlacementToolMarksItsCellsOnASlope) {
    const Scene& s = scene();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    // The house's tool over the hillside right of the town: a footprint that
    // leans, and the ground too steep for most of it.
    const PausedRun run = run_paused_game(
        "pointer_capture_marks", {"--probe", "script tool Template\\House.rsc@6.8", "--move", "500,150@7.0"});
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    ASSERT_EQ(run.probes.size(), 4u) << run.outcome.err;
    EXPECT_TRUE(run.probes[2].contains("ok")) << run.probes[2].dump();
    expect_marks_like_reference(fs::absolute("pointer_capture_marks.png"), s.picture, "pointer_cell_marks.png");
}

}  // namespace
}  // namespace pointer_capture
}  // namespace hm::app::boot_test
