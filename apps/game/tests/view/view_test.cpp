// World views, the camera record and the blended light; the player's camera
// against GLM's look-at and perspective.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "hm/app/view/world.hpp"

namespace hm::app {
namespace {

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute and applies to each component on its own. A miss doesn't stop the
// test, so the remaining components are still reported.
void expect_vec(gfx::Vec3 got, gfx::Vec3 want, float eps = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// A single NaN or infinity among the entries is enough for false.
bool finite(const gfx::Mat4& m) {
    for (float f : m.m) {
        if (!std::isfinite(f)) return false;
    }
    return true;
}

TEST(WorldView, HorizontalFieldOfViewByAspect) {
    // Up to 16:9 the expected angle is 40 degrees times the aspect: 40 × 1.7777778 = 71.111.
    EXPECT_NEAR(horizontal_fov(1.7777778f), 71.111f, 1e-3f);
    EXPECT_NEAR(horizontal_fov(1.0f), 40.0f, 1e-5f);
    // Past 16:9 the tangent of the half angle grows with the aspect instead: tan(35.556°) ≈
    // 0.7148, times 2 / 1.7778 = 1.125, gives 0.8041, the tangent of 38.80°. Twice that is 77.61,
    // where the first rule would give 80.
    EXPECT_NEAR(horizontal_fov(2.0f), 77.61f, 1e-2f);
    // Both rules meet at 16:9.
    EXPECT_NEAR(horizontal_fov(1.7777779f), horizontal_fov(1.7777777f), 1e-3f);
}

TEST(WorldView, TheRecordAtTheCaptureDefaults) {
    const WorldView view = world_view_new({}, OrbitCamera{0, 0, 0, -40, 25, 0, 0.75f, 0}, Lighting{});
    const CameraGlobals g = camera_view_globals(view, 1.6f, 0.0f);
    const float c = std::cos(40 * kPi / 180), s = std::sin(40 * kPi / 180);
    // With heading 0 and pitch −40 the eye stands 25 from the origin, behind it along −y and above
    // it: about (0, −19.15, 16.07).
    expect_vec(g.eye, {0, -25 * c, 25 * s}, 1e-4f);
    expect_vec(g.forward, {0, c, -s});
    expect_vec(g.right, {1, 0, 0});
    // Up is right × forward: (1, 0, 0) × (0, c, −s) = (0, s, c).
    expect_vec(g.up, {0, s, c});
    EXPECT_FLOAT_EQ(g.far, 200.0f);
    EXPECT_NEAR(g.h_fov, 64.0f, 1e-4f);
    EXPECT_FLOAT_EQ(g.v_fov, 40.0f);
    EXPECT_FLOAT_EQ(g.near, 2.0f);
    // The target, the map's centre, lies in the middle of the picture.
    const gfx::Vec4 centre = g.view_proj * gfx::Vec4{0, 0, 0, 1};
    EXPECT_NEAR(centre.x / centre.w, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y / centre.w, 0.0f, 1e-5f);
}

TEST(WorldView, DegenerateViewsKeepAFiniteBasisAndMatrix) {
    // An eye on its target looks along +y with right = +x.
    const WorldView on_target = world_view_new({}, OrbitCamera{3, 4, 0, -40, 0, 0, 0.75f, 0}, Lighting{});
    const CameraGlobals a = camera_view_globals(on_target, 1.6f, 0);
    // The pitch of −40 has no say here: at distance 0 the vector from eye to target is zero, and
    // normalising it would give NaN.
    expect_vec(a.forward, {0, 1, 0});
    expect_vec(a.right, {1, 0, 0});
    expect_vec(a.up, {0, 0, 1});
    EXPECT_TRUE(finite(a.view_proj));

    // A shot from straight above: right +x, up +y, and a view built from that basis.
    const CameraGlobals b = cinematic_view_globals(on_target, {5, 6, 40}, {5, 6, 0}, 60, 1.0f, 2.5f);
    expect_vec(b.forward, {0, 0, -1});
    expect_vec(b.right, {1, 0, 0});
    expect_vec(b.up, {0, 1, 0});
    // This view direction is parallel to the z axis, so a right vector taken from their cross
    // product would be zero. The test stops here on a bad matrix, before the divisions by w.
    ASSERT_TRUE(finite(b.view_proj));
    const gfx::Vec4 p = b.view_proj * gfx::Vec4{6, 6, 0, 1};  // a step along +x lands right of centre
    EXPECT_GT(p.x / p.w, 0.0f);
    EXPECT_NEAR(p.y / p.w, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(b.far, 512.0f);
    EXPECT_FLOAT_EQ(b.near, 0.5f);
    EXPECT_FLOAT_EQ(b.time, 2.5f);
}

// GLM indexes the column first, while `at` takes the row first. Swapping them would compare
// against the transpose.
glm::mat4 glm_of(const gfx::Mat4& m) {
    glm::mat4 g;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) g[c][r] = m.at(r, c);
    }
    return g;
}

TEST(WorldView, ThePlayersCameraIsGlmsLookAtTimesItsPerspective) {
    struct Case {
        CameraState camera;
        float aspect;
    };
    // The aspects lie on both sides of 16:9 and at it, so both rules of the horizontal field are
    // exercised for the matrix too.
    const Case cases[] = {
        {OrbitCamera{0, 0, 0, -40, 25, 0, 0.75f, 0}, 1.6f},
        {OrbitCamera{12.5f, -7, 35, -62, 80, 0, 0.75f, 0}, 1.0f},
        {OrbitCamera{-30, 10, -120, -15, 10, 0, 0.75f, 1}, 2.0f},
        {FollowCamera{4, 5, 6, 20, -30, 40, 30}, 1.7777778f},
        {FollowCamera{-4, 2, 1, 200, -10, 15, 0}, 0.75f},
    };
    for (const auto& c : cases) {
        float x = 0, y = 0, z = 0, heading = 0, pitch = 0, distance = 0;
        if (const auto* o = std::get_if<OrbitCamera>(&c.camera)) {
            // An orbit camera's target stays at z = 0; only the follow camera sets a height.
            x = o->x, y = o->y, heading = o->heading, pitch = o->pitch, distance = o->distance;
        } else {
            const auto& f = std::get<FollowCamera>(c.camera);
            // The sway is an angle in degrees that swings the heading by at most 2 degrees either
            // way: 0 adds 2, 90 adds nothing, 180 takes 2 away.
            x = f.x, y = f.y, z = f.z, heading = f.heading + 2 * std::cos(f.sway * kPi / 180), pitch = f.pitch,
            distance = f.distance;
        }
        const float h = heading * kPi / 180, p = pitch * kPi / 180;
        const glm::vec3 target(x, y, z);
        // This points from the eye to the target. Heading 0 looks along +y and 90 along −x; a
        // negative pitch looks down, which puts the eye above the target.
        const glm::vec3 offset = glm::vec3(-std::sin(h) * std::cos(p), std::cos(h) * std::cos(p), std::sin(p)) * distance;
        const glm::mat4 view = glm::lookAtRH(target - offset, target, glm::vec3(0, 0, 1));
        // GLM takes the vertical field of view and scales x by the aspect;
        // this camera's horizontal field follows its own rule, so GLM gets
        // the aspect that gives the same x scale.
        const float x_scale = 1.0f / std::tan(horizontal_fov(c.aspect) * kPi / 360);
        // GLM's x scale is its y scale divided by the aspect. For aspect 1.6 the field is 64
        // degrees, x_scale is 1.600 and the y scale 2.747, so GLM gets 1.717.
        const float glm_aspect = (1.0f / std::tan(20 * kPi / 180)) / x_scale;
        // The ZO variant maps depth to 0 … 1; the −1 … 1 variant would differ in the depth row.
        const glm::mat4 want = glm::perspectiveRH_ZO(40 * kPi / 180, glm_aspect, 2.0f, 512.0f) * view;
        const glm::mat4 got = glm_of(camera_fov_projection(c.camera, c.aspect));
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 4; ++row) {
                // The tolerance is relative for entries above 1 and absolute below, so an entry of
                // 200 may be off by 0.04 and a zero by 0.0002.
                EXPECT_NEAR(got[col][row], want[col][row], 2e-4f * std::max(1.0f, std::abs(want[col][row])))
                    << "column " << col << " row " << row << " aspect " << c.aspect;
            }
        }
    }
}

TEST(WorldView, BlendedLightByKeysAndTime) {
    LightingKey a;
    // Colour words hold red in the high byte, then green, then blue, each divided by 255.
    a.word_1 = 0x102030;
    a.word_2 = 0xFF8000;
    a.word_3 = 0x405060;
    a.value_1 = 10;
    a.value_2 = 100;
    a.value_3 = 0.5f;
    a.value_4 = 30;
    a.value_5 = 45;
    LightingKey b = a;
    b.word_1 = 0x304050;
    b.word_2 = 0x0080FF;
    b.word_3 = 0xA0B0C0;
    b.value_1 = 20;
    b.value_2 = 300;
    b.value_3 = 0.9f;
    b.value_4 = 120;
    b.value_5 = 10;
    // A time before the first key is held at that key: fog_start stays 10, where extrapolating
    // would give 0.
    const Lighting before = blend_lighting(a, b, -1.0f);
    const Lighting at_a = blend_lighting(a, a, 0.0f);
    EXPECT_EQ(before, at_a);
    EXPECT_EQ(before.ambient_colour, (gfx::Vec3{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f}));
    EXPECT_EQ(before.light_colour, (gfx::Vec3{1.0f, 0x80 / 255.0f, 0.0f}));
    EXPECT_EQ(before.fog_start, 10.0f);
    EXPECT_EQ(before.fog_end, 100.0f);
    EXPECT_EQ(before.fog_max, 0.5f);
    const float az = 30 * kPi / 180, el = 45 * kPi / 180;
    // The vector points away from the sun, so a sun above the horizon gives a negative z. Azimuth
    // 30 and elevation 45 give about (0.354, −0.612, −0.707).
    expect_vec(before.sun_dir, {std::sin(az) * std::cos(el), -std::cos(az) * std::cos(el), -std::sin(el)});
    EXPECT_EQ(before.season, (std::array<float, 4>{0, 0, 0, 0}));

    // Past the second key its light holds: fog_end is 300, not the 500 that extrapolating would
    // give.
    const Lighting after = blend_lighting(a, b, 2.0f);
    const Lighting at_b = blend_lighting(b, b, 0.0f);
    expect_vec(after.fog_colour, at_b.fog_colour, 1e-6f);
    expect_vec(after.sun_dir, at_b.sun_dir, 1e-6f);
    EXPECT_NEAR(after.fog_end, 300.0f, 1e-4f);
    // Equal keys give the same light whatever t.
    expect_vec(blend_lighting(b, b, 0.7f).sun_dir, at_b.sun_dir, 1e-6f);

    LightingKey overhead;
    // At 90 degrees the cosine of the elevation vanishes, so the azimuth no longer matters.
    overhead.value_5 = 90;
    expect_vec(blend_lighting(overhead, overhead, 0).sun_dir, {0, 0, -1});
    const Lighting half = blend_lighting(a, b, 0.5f);
    EXPECT_NEAR(half.fog_start, 15.0f, 1e-5f);
    EXPECT_NEAR(half.ambient_colour.x, (0x10 + 0x30) / 2 / 255.0f, 1e-6f);
}

TEST(WorldView, EveryViewHasItsOwnWorldId) {
    std::set<std::uint64_t> ids;
    std::uint64_t last = 0;
    for (int i = 0; i < 5; ++i) {
        const WorldView v = world_view_new({}, OrbitCamera{}, Lighting{});
        // Ids must rise strictly, but gaps are allowed. Starting `last` at 0 also rules out an id
        // of 0.
        EXPECT_GT(v.world_id, last);
        last = v.world_id;
        ids.insert(v.world_id);
        EXPECT_EQ(v.model_version, 0u);
        EXPECT_EQ(v.decal_version, 0u);
        EXPECT_FALSE(v.models);
        EXPECT_FALSE(v.scene_geometry);
        EXPECT_FALSE(v.minimap_source);
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_FALSE(ids.contains(0));
}

}  // namespace
}  // namespace hm::app
