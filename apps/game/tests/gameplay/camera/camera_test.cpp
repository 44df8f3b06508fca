// The game camera's control: the wheel, zoom, tilt and drag rules, the
// steering step's turning, panning and easing, and the jumps to a cell or an
// entity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::camera_tests {
namespace {

// Non-finite values stand in for a damaged save or a bad clock. They are worth their own cases
// because NaN spreads through sums and fails ordinary range comparisons, so a plain clamp may let
// it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDt = 1.0f / 60.0f;

// Turns an action's name into its index in INPUT_ACTIONS, which is also the index into a screen's
// held array. An unknown name marks the test as failed but returns 0, so the test runs on with
// action 0 in its place; the failure message carries the name.
std::uint32_t action(std::string_view name) {
    for (std::uint32_t i = 0; i < INPUT_ACTIONS.size(); ++i) {
        if (INPUT_ACTIONS[i].name == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
}

// Builds a screen whose world view has the given camera and a terrain with nothing set but its
// size. No town is made, so a test that centres on a cell has to add one and give it a map width.
std::unique_ptr<GameScreen> screen_with(CameraState camera, std::uint32_t map_size = 256) {
    auto screen = game_screen_new(sim::new_game_params_default());
    TerrainScene terrain;
    terrain.size = map_size;
    screen->world_view = world_view_new(std::move(terrain), camera, Lighting{});
    return screen;
}

// Needs a screen with a world view that holds an OrbitCamera: std::get throws for the other camera
// kind. It returns a reference into the view, so tests both read the result and write a new
// starting value through it.
OrbitCamera& orbit(GameScreen& s) { return std::get<OrbitCamera>(s.world_view->camera); }

ui::UiContext ui_of(std::int32_t w, std::int32_t h) {
    ui::UiContext ui;
    ui.screen_width = w;
    ui.screen_height = h;
    return ui;
}

// The cases tell the wanted zoom apart from the distance: the wheel moves the goal by 5 according
// to the sign of the lines, while a finite distance is left for the steering step to ease. A goal
// of 0 counts as not yet set and starts from the distance, so 25 and one line give 20.
TEST(CameraControl, TheWheelStepsTheWantedZoomOncePerEvent) {
    struct Case {
        float zoom, distance, lines, want_zoom, want_distance;
    };
    // The goal is held to its range before the step as well as after it. A saved 500 first becomes
    // 130 and then 125; holding only the result would leave it at 130. In the same way an infinite
    // distance with no goal gives 130 for the distance and 125 for the goal, so the distance takes
    // the value from before the step.
    const Case cases[] = {
        {0, 25, 1, 20, 25},      // a new camera: the distance, then one step closer
        {0, 60, 1, 55, 60},      //
        {0, 60, -1, 65, 60},     //
        {50, 60, 0.5f, 45, 60},  // half a line and three lines both step 5
        {50, 60, 3, 45, 60},     //
        {50, 60, -3, 55, 60},    //
        {50, 60, 0, 50, 60},     // no line, no change
        {20, 60, 1, 20, 60},     // held to 20..130
        {130, 60, -1, 130, 60},  //
        {0, 400, -1, 130, 400},  // a far distance: the goal is held, the distance eases in
        {500, 60, 1, 125, 60},   // a saved goal out of range
        {kNaN, 60, 1, 55, 60},   // a non-finite goal takes the distance
        {50, kNaN, 1, 45, 50},   // a non-finite distance takes the wanted zoom
        {0, kInf, 1, 125, 130},  //
        {50, 60, kNaN, 50, 60},  // a NaN wheel does nothing
    };
    // A new screen for each case keeps one case's goal from becoming the next one's start.
    for (const Case& c : cases) {
        auto s = screen_with(OrbitCamera{0, 0, 0, -40, c.distance, c.zoom, 0.75f, 0});
        zoom_camera(*s, c.lines);
        EXPECT_FLOAT_EQ(orbit(*s).zoom_goal, c.want_zoom) << c.zoom << " " << c.distance << " " << c.lines;
        if (std::isnan(c.lines)) continue;
        EXPECT_FLOAT_EQ(orbit(*s).distance, c.want_distance) << c.zoom << " " << c.distance << " " << c.lines;
    }
}

// One screen serves the whole test, so the zoom and heading carry over from call to call. The key
// step's sign runs against the wheel's: −1 takes the goal from 50 to 45 and two calls of +1 bring
// it to 55, whereas positive wheel lines lower it.
TEST(CameraControl, ZoomTiltAndDragKeys) {
    auto s = screen_with(OrbitCamera{0, 0, 10, -40, 60, 50, 0.75f, 0});
    zoom_camera_step(*s, -1);
    EXPECT_FLOAT_EQ(orbit(*s).zoom_goal, 45);
    zoom_camera_step(*s, +1);
    zoom_camera_step(*s, +1);
    EXPECT_FLOAT_EQ(orbit(*s).zoom_goal, 55);

    struct Tilt {
        float tilt;
        int direction;
        float want;
    };
    // A step is 0.125 and the tilt is held to 0..1 before and after it. That is why 7 becomes 1
    // and then 0.875, and −3 becomes 0 and then 0.125. NaN falls back to 0.75, the usual starting
    // tilt here, and one step up gives 0.875.
    const Tilt tilts[] = {{0.75f, 1, 0.875f}, {0.75f, -1, 0.625f}, {1, 1, 1},       {0, -1, 0},
                          {kNaN, 1, 0.875f},  {7, -1, 0.875f},     {-3, 1, 0.125f}};
    for (const Tilt& t : tilts) {
        orbit(*s).tilt = t.tilt;
        tilt_camera(*s, t.direction);
        EXPECT_FLOAT_EQ(orbit(*s).tilt, t.want) << t.tilt << " " << t.direction;
    }

    // The heading started at 10 and nothing since has touched it, so a dx of 10 lowers it by 2.
    drag_camera(*s, 10, 500);  // dy is not used
    EXPECT_FLOAT_EQ(orbit(*s).heading, 8);
    // A non-finite drag has to be dropped whole: once the heading were NaN, no later finite drag
    // could bring it back.
    drag_camera(*s, kNaN, 0);
    drag_camera(*s, kInf, 0);
    EXPECT_FLOAT_EQ(orbit(*s).heading, 8);
}

// Which way one update pans, from the held keys and the pointer.
TEST(CameraControl, KeysAndTheWindowEdgeChooseThePanDirection) {
    struct Case {
        const char* what;
        std::vector<std::string_view> held;
        bool inside;
        std::int32_t px, py;
        bool edge_scroll;
        float want_dx, want_dy;
    };
    // The edge band is four pixels wide and lies inside the window. At 1280 wide, x = 1276 pans
    // and 1275 does not, and 1280 itself is already outside; on the left 0 to 3 pan and 4 does
    // not.
    const std::int32_t w = 1280, h = 720;
    // Opposite keys do not cancel: Right wins over Left and Back over Forward. Keys and edge are
    // settled for each axis on its own, so in the last case the Left key overrides the right edge
    // while the top edge still pans forward.
    const Case cases[] = {
        {"nothing", {}, true, 600, 300, true, 0, 0},
        {"Right and Left", {"Right", "Left"}, true, 600, 300, true, 1, 0},
        {"Back and Forward", {"Back", "Forward"}, true, 600, 300, true, 0, 1},
        {"Forward", {"Forward"}, true, 600, 300, true, 0, -1},
        {"width - 5", {}, true, w - 5, 300, true, 0, 0},
        {"width - 4", {}, true, w - 4, 300, true, 1, 0},
        {"at width", {}, true, w, 300, true, 0, 0},
        {"x = 3", {}, true, 3, 300, true, -1, 0},
        {"x = 4", {}, true, 4, 300, true, 0, 0},
        {"height - 4", {}, true, 600, h - 4, true, 0, 1},
        {"y = 3", {}, true, 600, 3, true, 0, -1},
        {"corner", {}, true, 0, 0, true, -1, -1},
        {"pointer not yet inside", {}, false, 3, 3, true, 0, 0},
        {"EdgeScroll off", {}, true, 3, 3, false, 0, 0},
        {"EdgeScroll off, keys pan", {"Left"}, true, 600, 300, false, -1, 0},
        {"keys win over the edge", {"Left"}, true, w - 1, 3, true, -1, -1},
    };
    for (const Case& c : cases) {
        // No easing (flag 1) at zoom 20: 12 units per second, heading 0.
        auto s = screen_with(OrbitCamera{0, 0, 0, -40, 20, 20, 0.75f, 1});
        for (auto name : c.held) s->held[action(name)] = true;
        s->pointer_inside = c.inside;
        s->pointer_x = c.px;
        s->pointer_y = c.py;
        GameplayOptions options;
        options.edge_scroll = c.edge_scroll;
        steer_camera(*s, ui_of(w, h), options, kDt);
        // A diagonal is scaled by the root of one half on both axes, which keeps the length of the
        // pan at 1.
        const float n = (c.want_dx != 0 && c.want_dy != 0) ? std::sqrt(0.5f) : 1.0f;
        EXPECT_NEAR(orbit(*s).x, c.want_dx * n * 12 * kDt, 1e-6f) << c.what;
        // World y runs against the screen's dy, hence the minus sign. Holding Forward is dy −1,
        // and one update raises y by 12 / 60 = 0.2.
        EXPECT_NEAR(orbit(*s).y, -c.want_dy * n * 12 * kDt, 1e-6f) << c.what;
    }
}

TEST(CameraControl, PanSpeedByZoomTurnedByHeading) {
    struct Case {
        float zoom, heading, dx, dy, want_x, want_y;
    };
    const float d = std::sqrt(0.5f);
    // The speed runs in a straight line between the two ends of the zoom range. Zoom 75 lies (75 −
    // 20) / 110 = one half of the way, so it gives 12 + 58 / 2 = 41.
    const Case cases[] = {
        {20, 0, 1, 0, 12, 0},        // 12 per second at zoom 20
        {130, 0, 1, 0, 70, 0},       // 70 at zoom 130
        {75, 0, 1, 0, 41, 0},        // halfway
        {20, 0, 1, 1, 12 * d, -12 * d},  // a diagonal is no faster
        {20, 90, 1, 0, 0, 12},       // turned a quarter: right is +y
        {20, 90, 0, -1, -12, 0},     // and forward is -x
    };
    for (const Case& c : cases) {
        OrbitCamera cam{0, 0, c.heading, -40, 20, c.zoom, 0.75f, 1};
        // Sixty steps of a sixtieth add up to one second, so the wanted position reads directly as
        // units per second. The 1024-wide map puts the focus limit at 256, well beyond the 70
        // units of the fastest case.
        for (int i = 0; i < 60; ++i) pan_camera(cam, c.dx, c.dy, kDt, 1024);
        EXPECT_NEAR(cam.x, c.want_x, 1e-3f) << c.zoom << " " << c.heading;
        EXPECT_NEAR(cam.y, c.want_y, 1e-3f) << c.zoom << " " << c.heading;
        // The length of the move is checked as well, so a turn by the heading can neither stretch
        // nor shorten it.
        EXPECT_NEAR(std::hypot(cam.x, cam.y), c.zoom == 20 ? 12.0f : std::abs(c.want_x), 1e-3f);
    }

    // The focus stays within half the map's half-width, and none at all from
    // distance 250 out.
    OrbitCamera near{0, 0, 0, -40, 20, 130, 0.75f, 1};
    // Ten seconds at 70 per second would carry the focus some 495 units along each axis, so the
    // result is the limit itself: 256 / 2 / 2 = 64. The speed comes from the wanted zoom of 130
    // and the limit from the distance of 20, which is why the two differ here.
    for (int i = 0; i < 600; ++i) pan_camera(near, 1, 1, kDt, 256);
    EXPECT_FLOAT_EQ(near.x, 64);
    EXPECT_FLOAT_EQ(near.y, -64);
    OrbitCamera far{0, 0, 0, -40, 250, 130, 0.75f, 1};
    // A single step of a whole second would move 70 units if the limit at this distance were not
    // zero.
    pan_camera(far, 1, 0, 1, 256);
    EXPECT_FLOAT_EQ(far.x, 0);

    // A non-finite step or direction never reaches the focus.
    for (auto [dx, dy, dt] : {std::tuple{1.0f, 0.0f, kNaN}, {1.0f, 0.0f, kInf}, {kNaN, 0.0f, kDt}, {0.0f, kInf, kDt}}) {
        // Starting at 3 and 4 shows that a bad input leaves the focus where it was; from 0 a reset
        // to the origin would look the same.
        OrbitCamera cam{3, 4, 0, -40, 20, 20, 0.75f, 1};
        pan_camera(cam, dx, dy, dt, 256);
        EXPECT_EQ(cam.x, 3);
        EXPECT_EQ(cam.y, 4);
    }
}

TEST(CameraControl, TurningAndEasingInTheSteeringStep) {
    auto s = screen_with(OrbitCamera{0, 0, 0, -40, 25, 0, 0.75f, 0});
    s->held[action("RotateRight")] = true;
    // Turning runs at 90 degrees per second, so half a second gives 45.
    steer_camera(*s, ui_of(1280, 720), GameplayOptions{}, 0.5f);
    EXPECT_FLOAT_EQ(orbit(*s).heading, 45);
    // With both turn keys down the heading stands still, unlike the pan keys, where one of the
    // pair wins.
    s->held[action("RotateLeft")] = true;
    steer_camera(*s, ui_of(1280, 720), GameplayOptions{}, 0.5f);
    EXPECT_FLOAT_EQ(orbit(*s).heading, 45);
    s->held[action("RotateRight")] = false;
    // Only RotateLeft is held now, so an ordinary step would turn the camera; the NaN time step
    // must stop it.
    steer_camera(*s, ui_of(1280, 720), GameplayOptions{}, kNaN);
    EXPECT_FLOAT_EQ(orbit(*s).heading, 45);

    // One update from the loading camera: the goal takes the distance, the
    // pitch eases a tenth of the way toward the curve's value.
    auto one = screen_with(OrbitCamera{0, 0, 0, -40, 25, 0, 0.75f, 0});
    steer_camera(*one, ui_of(1280, 720), GameplayOptions{}, kDt);
    // The share of the zoom range covered by distance 25: (25 − 20) / (130 − 20).
    const float a = 5.0f / 110.0f;
    // The pitch curve blends four corners, first by tilt and then by zoom. At tilt 0.75 the far
    // end is −48.75 − 21.25 = −70 and the near end −18.75 − 15 = −33.75; with a = 5 / 110 the goal
    // is about −35.4. A tenth of the way from −40 is then about −39.54.
    const float goal = (-65 * 0.75f - 85 * 0.25f) * a + (-25 * 0.75f - 60 * 0.25f) * (1 - a);
    EXPECT_FLOAT_EQ(orbit(*one).zoom_goal, 25);
    EXPECT_FLOAT_EQ(orbit(*one).distance, 25);
    EXPECT_FLOAT_EQ(orbit(*one).pitch, -40 * 0.9f + goal * 0.1f);

    struct Settle {
        float tilt, zoom, pitch;
    };
    // The four cases are the corners of that curve, where the blend drops out and the pitch is one
    // constant. With a tenth of the gap closed per update, 600 updates leave a remainder far below
    // the tolerance.
    for (const Settle& c : {Settle{0, 130, -85}, Settle{1, 20, -25}, Settle{0, 20, -60}, Settle{1, 130, -65}}) {
        auto e = screen_with(OrbitCamera{0, 0, 0, -40, 60, c.zoom, c.tilt, 0});
        for (int i = 0; i < 600; ++i) steer_camera(*e, ui_of(1280, 720), GameplayOptions{}, kDt);
        EXPECT_NEAR(orbit(*e).pitch, c.pitch, 1e-3f) << c.tilt << " " << c.zoom;
        EXPECT_NEAR(orbit(*e).distance, c.zoom, 1e-3f) << c.tilt << " " << c.zoom;
    }

    // Any mode other than 0 skips the easing.
    auto flagged = screen_with(OrbitCamera{0, 0, 0, -40, 25, 100, 0.75f, 1});
    steer_camera(*flagged, ui_of(1280, 720), GameplayOptions{}, kDt);
    EXPECT_FLOAT_EQ(orbit(*flagged).distance, 25);
    EXPECT_FLOAT_EQ(orbit(*flagged).pitch, -40);
}

// Steering stops as a whole under the pause: no turn, no pan, and no easing either, since the
// distance stays at 25 with a goal of 50.
TEST(CameraControl, NothingSteersUnderThePauseMenuOrInTheRaisedTargetMode) {
    auto paused = screen_with(OrbitCamera{0, 0, 0, -40, 25, 50, 0.75f, 0});
    paused->menu_paused = true;
    paused->held[action("RotateRight")] = true;
    paused->held[action("Right")] = true;
    steer_camera(*paused, ui_of(1280, 720), GameplayOptions{}, kDt);
    EXPECT_EQ(orbit(*paused).heading, 0);
    EXPECT_EQ(orbit(*paused).x, 0);
    EXPECT_EQ(orbit(*paused).distance, 25);
    // The event rules still act under the pause.
    zoom_camera(*paused, 1);
    EXPECT_FLOAT_EQ(orbit(*paused).zoom_goal, 45);

    // Seven different values, so that a change to one field or a swap of two shows up in the
    // comparison.
    const FollowCamera raised{1, 2, 3, 4, -5, 6, 7};
    auto s = screen_with(raised);
    // A town with a map width makes cell 300 a valid target. The camera's kind is then the one
    // thing that can keep centre_camera_on_cell from moving it.
    s->sim.town.emplace();
    s->sim.town->town_map.width = 256;
    s->held[action("RotateRight")] = true;
    s->held[action("Right")] = true;
    steer_camera(*s, ui_of(1280, 720), GameplayOptions{}, kDt);
    zoom_camera(*s, 1);
    zoom_camera_step(*s, 1);
    tilt_camera(*s, 1);
    drag_camera(*s, 10, 0);
    centre_camera_on_cell(*s, 300);
    // std::get also checks that none of the calls swapped the camera for an orbit one: it would
    // throw.
    const auto& after = std::get<FollowCamera>(s->world_view->camera);
    EXPECT_EQ(std::tie(after.x, after.y, after.z, after.heading, after.pitch, after.distance, after.sway),
              std::tie(raised.x, raised.y, raised.z, raised.heading, raised.pitch, raised.distance, raised.sway));

    // Without a world view nothing happens and nothing breaks.
    auto bare = game_screen_new(sim::new_game_params_default());
    steer_camera(*bare, ui_of(1280, 720), GameplayOptions{}, kDt);
    zoom_camera(*bare, 1);
    centre_camera_on_cell(*bare, 3);
    EXPECT_FALSE(bare->world_view.has_value());
}

TEST(CameraControl, CentreOnACellOfA256WideMap) {
    struct Case {
        std::int64_t cell;
        float x, y;
    };
    // A cell is its column plus 256 times its row, and the focus goes to the cell's middle with
    // the map centred on the origin. Cell 256 is column 0 of row 1: x = 0 − 128 + 0.5 = −127.5 and
    // y = 1 − 128 + 0.5 = −126.5.
    const Case cases[] = {
        {0, -127.5f, -127.5f}, {255, 127.5f, -127.5f}, {256, -127.5f, -126.5f},
        {128 + 256 * 128, 0.5f, 0.5f}, {65535, 127.5f, 127.5f},
    };
    for (const Case& c : cases) {
        auto s = screen_with(OrbitCamera{9, 9, 0, -40, 25, 0, 0.75f, 0});
        s->sim.town.emplace();
        s->sim.town->town_map.width = 256;
        centre_camera_on_cell(*s, c.cell);
        EXPECT_FLOAT_EQ(orbit(*s).x, c.x) << c.cell;
        EXPECT_FLOAT_EQ(orbit(*s).y, c.y) << c.cell;
    }
    // One screen takes both refusals in turn. Starting at 9 rather than 0 tells an untouched focus
    // from one sent to the map's centre.
    auto s = screen_with(OrbitCamera{9, 9, 0, -40, 25, 0, 0.75f, 0});
    centre_camera_on_cell(*s, 5);  // no town
    s->sim.town.emplace();
    s->sim.town->town_map.width = 256;
    centre_camera_on_cell(*s, -1);  // no cell
    EXPECT_EQ(orbit(*s).x, 9);
    EXPECT_EQ(orbit(*s).y, 9);
}

TEST(CameraControl, TheFocusPointOfAnEntity) {
    game::Town town;
    town.town_map.width = 256;
    town.citizens.resize(2);
    town.citizens[1].position = {7.25f, -3.5f, 2.0f};
    town.templates.resize(2);
    town.templates[1].map = game::MapPart{};  // this one marks the ground
    town.placed.resize(2);
    town.placed[0].template_index = 0;
    town.placed[0].position = {11.0f, 12.0f, 1.0f};
    town.placed[1].template_index = 1;
    // Placed far from its footprint on purpose: an entity whose template has a map part must take
    // its focus from the cells, so 99 must not appear in the result.
    town.placed[1].position = {99.0f, 99.0f, 0.0f};
    town.placed[1].x = 10;
    town.placed[1].w = 3;
    town.placed[1].y = 20;
    town.placed[1].h = 2;

    using Want = std::optional<std::pair<float, float>>;
    struct Case {
        sim::PathTarget target;
        Want want;
    };
    // The indices 2 and 9 lie past lists of two and must give no point instead of reading beyond
    // the end. The template decides between the two placed cases: the first has no map part and
    // uses its position.
    const Case cases[] = {
        {sim::path_target::Citizen{1}, Want{{7.25f, -3.5f}}},
        {sim::path_target::Placed{0}, Want{{11.0f, 12.0f}}},
        // The footprint's middle: ((10 + 3) + (10 − 128) − 128) / 2 and ((20 + 2) + (20 − 128) − 128) / 2.
        {sim::path_target::Placed{1}, Want{{-116.5f, -107.0f}}},
        {sim::path_target::Citizen{2}, std::nullopt},
        {sim::path_target::Placed{9}, std::nullopt},
    };
    // The floats are compared exactly, which works because the wanted values are halves and
    // quarters that a float holds without rounding.
    for (const Case& c : cases) EXPECT_EQ(entity_focus_point(town, c.target), c.want);
}

}  // namespace
}  // namespace hm::app::camera_tests
