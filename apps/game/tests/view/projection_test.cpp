// The camera projection that the renderer, picking and the tools share,
// against GLM's right-handed look-at and zero-to-one perspective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "hm/app/view/world.hpp"

namespace hm::app::projection_tests {
namespace {

constexpr float kRad = 0.017453292f;

glm::mat4 glm_of(const gfx::Mat4& m) {
    glm::mat4 g;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) g[c][r] = m.at(r, c);
    }
    return g;
}

// GLM's view-projection for a camera looking at `target` from heading h,
// pitch p and distance d, with GLM's own x scale (that of aspect 1).
glm::mat4 glm_camera(glm::vec3 target, float h, float p, float d) {
    const glm::vec3 eye(target.x + std::sin(h * kRad) * std::cos(p * kRad) * d,
                        target.y - std::cos(h * kRad) * std::cos(p * kRad) * d, target.z - std::sin(p * kRad) * d);
    return glm::perspectiveRH_ZO(40 * kRad, 1.0f, 2.0f, 512.0f) * glm::lookAtRH(eye, target, glm::vec3(0, 0, 1));
}

// Screen pixels of a world point, as the callers map clip space.
glm::vec2 to_screen(const gfx::Mat4& m, glm::vec3 p, float width, float height) {
    const gfx::Vec4 c = m * gfx::Vec4{p.x, p.y, p.z, 1};
    return {(0.5f * c.x / c.w + 0.5f) * width, (0.5f - 0.5f * c.y / c.w) * height};
}

void expect_rows(const glm::mat4& got, const glm::mat4& want, int first_row, const char* what) {
    for (int col = 0; col < 4; ++col) {
        for (int row = first_row; row < 4; ++row) {
            EXPECT_NEAR(got[col][row], want[col][row], 2e-4f * std::max(1.0f, std::abs(want[col][row])))
                << what << ": column " << col << " row " << row;
        }
    }
}

TEST(CameraProjection, HorizontalFieldAndXScaleByAspect) {
    struct Case {
        float aspect, fov;
    };
    const Case cases[] = {{1.0f, 40.0f}, {16.0f / 9.0f, 71.11f}, {21.0f / 9.0f, 86.34f}};
    const OrbitCamera cam{0, 0, 0, -45, 100, 0, 0.75f, 0};
    for (const Case& c : cases) {
        EXPECT_NEAR(horizontal_fov(c.aspect), c.fov, 0.01f) << c.aspect;
        const gfx::Mat4 m = orbit_camera_projection(cam, c.aspect);
        // Yaw 0: the view's right axis is +x, so the x scale stands alone.
        EXPECT_NEAR(m.at(0, 0), 1.0f / std::tan(c.fov * kRad / 2), 1e-3f) << c.aspect;
        // The vertical extent stays 40 degrees at every aspect.
        EXPECT_NEAR(m.at(1, 2), 2.7474775f * std::cos(45 * kRad), 1e-5f) << c.aspect;
    }
    EXPECT_NEAR(orbit_camera_projection(cam, 1.0f).at(0, 0), 2.7474775f, 1e-5f);
}

TEST(CameraProjection, EqualsGlmAtAspectOneAndInTheYAndDepthRowsAtAnyAspect) {
    struct Case {
        OrbitCamera cam;
        float aspect;
    };
    const Case cases[] = {
        {{0, 0, 0, -45, 100, 0, 0.75f, 0}, 1.0f},
        {{12.5f, -7, 35, -62, 80, 0, 0.75f, 0}, 1.0f},
        {{-30, 10, -120, -25, 20, 130, 0, 1}, 16.0f / 9.0f},
        {{3, 4, 200, -85, 130, 20, 1, 0}, 21.0f / 9.0f},
        {{3, 4, 10, -60, 50, 0, 0.5f, 0}, 0.75f},
    };
    for (const Case& c : cases) {
        const glm::mat4 want = glm_camera({c.cam.x, c.cam.y, 0}, c.cam.heading, c.cam.pitch, c.cam.distance);
        const glm::mat4 orbit = glm_of(orbit_camera_projection(c.cam, c.aspect));
        const glm::mat4 state = glm_of(camera_fov_projection(CameraState{c.cam}, c.aspect));
        EXPECT_EQ(orbit, state) << "one implementation";
        expect_rows(orbit, want, c.aspect == 1.0f ? 0 : 1, "orbit");
        if (c.aspect != 1.0f) {
            // The x row is GLM's scaled by the camera's own horizontal rule.
            const float scale = (1.0f / std::tan(horizontal_fov(c.aspect) * kRad / 2)) / 2.7474775f;
            for (int col = 0; col < 4; ++col) EXPECT_NEAR(orbit[col][0], want[col][0] * scale, 2e-4f);
        }
    }
}

TEST(CameraProjection, TheEyeAndTheFocusAtTheScreensMiddle) {
    const OrbitCamera cam{0, 0, 0, -45, 100, 0, 0.75f, 0};
    const WorldView view = world_view_new({}, cam, Lighting{});
    const CameraGlobals g = camera_view_globals(view, 1.0f, 0.0f);
    EXPECT_NEAR(g.eye.x, 0.0f, 1e-4f);
    EXPECT_NEAR(g.eye.y, -70.71f, 1e-2f);
    EXPECT_NEAR(g.eye.z, 70.71f, 1e-2f);
    // The eye itself lies on the camera's plane: clip w is 0 there.
    const gfx::Vec4 at_eye = orbit_camera_projection(cam, 1.0f) * gfx::Vec4{g.eye.x, g.eye.y, g.eye.z, 1};
    EXPECT_NEAR(at_eye.w, 0.0f, 1e-3f);

    const CameraState cameras[] = {
        cam,
        OrbitCamera{40, -25, 130, -70, 60, 0, 0.75f, 0},
        FollowCamera{5, 6, 7, -30, -20, 30, 45},
    };
    for (const CameraState& c : cameras) {
        for (float aspect : {1.0f, 16.0f / 9.0f, 21.0f / 9.0f}) {
            const glm::vec3 focus = std::visit(
                [](const auto& k) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(k)>, FollowCamera>)
                        return glm::vec3(k.x, k.y, k.z);
                    else
                        return glm::vec3(k.x, k.y, 0);
                },
                c);
            const glm::vec2 s = to_screen(camera_fov_projection(c, aspect), focus, 1280, 720);
            EXPECT_NEAR(s.x, 640.0f, 1e-2f);
            EXPECT_NEAR(s.y, 360.0f, 1e-2f);
        }
    }
}

TEST(CameraProjection, TheFollowFormSwaysItsHeadingAndLooksAtItsRaisedTarget) {
    struct Case {
        float sway, heading_seen;
    };
    // heading 30 + 2 × cos(sway)
    const Case cases[] = {{0, 32}, {90, 30}, {180, 28}, {60, 31}};
    for (const Case& c : cases) {
        const FollowCamera f{4, 5, 6, 30, -35, 40, c.sway};
        const glm::mat4 want = glm_camera({4, 5, 6}, c.heading_seen, -35, 40);
        expect_rows(glm_of(camera_fov_projection(f, 1.0f)), want, 0, "follow");
    }
}

}  // namespace
}  // namespace hm::app::projection_tests
