// The camera in the running demo game: the frame's steering step moves it
// by the held keys and eases it toward the wheel's zoom, as the camera rules
// compute them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "../game_support.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/frame/frame.hpp"

namespace hm::app::camera_frame_tests {
namespace {

using namespace game_support;
constexpr float kDt = 1.0f / 60.0f;

std::uint32_t action(std::string_view name) {
    for (std::uint32_t i = 0; i < INPUT_ACTIONS.size(); ++i) {
        if (INPUT_ACTIONS[i].name == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
}

TEST(GameCamera, HoldingForwardForASecondAndWheelingThreeLines) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    ASSERT_TRUE(screen->world_view.has_value());
    const OrbitCamera start = std::get<OrbitCamera>(screen->world_view->camera);
    ASSERT_EQ(start.zoom_goal, 0.0f);
    const float half = static_cast<float>(screen->world_view->terrain.size / 2);

    // What one second of Forward gives: the goal takes the loaded distance,
    // the focus moves along +y (heading 0) at the zoom's speed, the pitch eases.
    const float zoom = std::clamp(start.distance, 20.0f, 130.0f);
    const float a = (zoom - 20) / 110;
    const float speed = (1 - a) * 12 + 70 * a;
    const float t = 0.75f;
    const float curve = (-65 * t - 85 * (1 - t)) * a + (-25 * t - 60 * (1 - t)) * (1 - a);
    float want_y = start.y, want_pitch = start.pitch, distance = start.distance;
    for (int i = 0; i < 60; ++i) {
        const float limit = half * 0.5f * std::clamp(1 - (distance - 100) / 150, 0.0f, 1.0f);
        want_y = std::clamp(want_y + speed * kDt, -limit, limit);
        distance = distance * 0.9f + zoom * 0.1f;
        want_pitch = want_pitch * 0.9f + curve * 0.1f;
    }

    screen->held[action("Forward")] = true;
    for (int i = 0; i < 60; ++i) {
        LoopContext ctx = loop_context(app);
        game_frame_update(*screen, ctx, kDt);
    }
    screen->held[action("Forward")] = false;
    const OrbitCamera& after = std::get<OrbitCamera>(screen->world_view->camera);
    EXPECT_FLOAT_EQ(after.x, start.x);
    EXPECT_NEAR(after.y, want_y, 1e-3f);
    EXPECT_NEAR(after.pitch, want_pitch, 1e-3f);
    EXPECT_NEAR(after.distance, distance, 1e-3f);
    EXPECT_EQ(after.heading, 0.0f);

    // Three lines forward at once are one zoom step in; the next update eases a tenth of the way.
    zoom_camera(*screen, 3.0f);
    EXPECT_FLOAT_EQ(after.zoom_goal, std::clamp(zoom - 5, 20.0f, 130.0f));
    const float before = after.distance;
    LoopContext ctx = loop_context(app);
    game_frame_update(*screen, ctx, kDt);
    EXPECT_FLOAT_EQ(after.distance, before * 0.9f + after.zoom_goal * 0.1f);
}

}  // namespace
}  // namespace hm::app::camera_frame_tests
