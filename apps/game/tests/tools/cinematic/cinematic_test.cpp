// The cinematic camera: keyframe easing and splines, follow shots that find,
// smooth and frame their subject, the clearance past buildings and the
// ground.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>

#include "hm/app/tools/cinematic/cinematic.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/testkit/model_builders.hpp"
#include "follow_support.hpp"

namespace hm::app::cinematic_tests {
namespace {

using P3 = std::array<float, 3>;

// Compares component by component within 1e-4, since spline and smoothing results carry rounding
// error. A failure prints the caller's label and the index of the component that differs.
void expect_near3(const P3& got, const P3& want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " [" << k << "]";
}

TEST(CinematicKeyframes, EasedAndSplinedBetweenKeyframes) {
    // A CameraMove holds the eye, the target and the time of its keyframe. With a single one at
    // time 2 there is no shot at 1.9; from 2.0 on the keyframe is held however late it gets, so
    // 50.0 still returns it unchanged.
    const CameraMove one{{0, 0, 10}, {5, 5, 0}, 2};
    EXPECT_FALSE(keyframe_shot({one}, 1.9f));
    EXPECT_EQ(keyframe_shot({one}, 2.0f)->from, one.from);
    EXPECT_EQ(keyframe_shot({one}, 50.0f)->to, one.to);
    EXPECT_FALSE(keyframe_shot({}, 3.0f));

    // One segment: u = 0.5 eases to 0.5 and the mirrored spline passes the midpoint.
    const std::vector<CameraMove> two{{{0, 0, 10}, {0, 0, 0}, 0}, {{8, 4, 20}, {2, 2, 2}, 4}};
    // The missing neighbours are mirrored from the two keyframes, for x −8 and 16 around 0 and 8.
    // Catmull-Rom at 0.5 is (−p0 + 9·p1 + 9·p2 − p3) / 16, so x = (8 + 0 + 72 − 16) / 16 = 4.
    expect_near3(keyframe_shot(two, 2.0f)->from, {4, 2, 15}, "midpoint eye");
    expect_near3(keyframe_shot(two, 2.0f)->to, {1, 1, 1}, "midpoint target");
    expect_near3(keyframe_shot(two, 4.0f)->from, {8, 4, 20}, "last keyframe");

    // Three segments: the first eases u²(2 − u), the middle is plain, the last
    // u + u² − u³; each against GLM's Catmull-Rom.
    const std::vector<CameraMove> four{{{0, 0, 0}, {0, 0, 0}, 0},
                                       {{4, 1, 2}, {1, 0, 0}, 1},
                                       {{6, 5, 1}, {2, 0, 0}, 3},
                                       {{9, 9, 9}, {3, 0, 0}, 4}};
    const auto glm_of = [](const P3& p) { return glm::vec3(p[0], p[1], p[2]); };
    const auto at = [&](std::size_t k) { return glm_of(four[k].from); };
    // Each case lists the four control points and the eased parameter by hand. The outer segments
    // lack a neighbour, so it is mirrored: 2·at(0) − at(1) before the start, 2·at(3) − at(2) after
    // the end. At t = 3.5 the last segment is half done and its ease gives 0.625. Both outer eases
    // have slope 1 where they meet the plain middle segment, which keeps the pace even there.
    const struct {
        float t;
        glm::vec3 p0, p1, p2, p3;
        float u;
    } cases[] = {
        {0.5f, 2.0f * at(0) - at(1), at(0), at(1), at(2), 0.25f * 1.5f},
        {2.0f, at(0), at(1), at(2), at(3), 0.5f},
        {3.5f, at(1), at(2), at(3), 2.0f * at(3) - at(2), 0.5f + 0.25f - 0.125f},
    };
    for (const auto& c : cases) {
        const glm::vec3 want = glm::catmullRom(c.p0, c.p1, c.p2, c.p3, c.u);
        expect_near3(keyframe_shot(four, c.t)->from, {want.x, want.y, want.z}, "segment");
    }
}

TEST(CinematicFollow, HeadingTurnsTheShortWayAndTheEyeStaysAboveGround) {
    // The result is not wrapped back into 0..360. From 350 to 10 the plain difference is −340,
    // taken as +20, so a full turn ends at 370 and half a turn at 360; the opposite way ends at
    // −10.
    EXPECT_FLOAT_EQ(turn_toward(350, 10, 1.0f), 370);
    EXPECT_FLOAT_EQ(turn_toward(350, 10, 0.5f), 360);
    EXPECT_FLOAT_EQ(turn_toward(10, 350, 1.0f), -10);

    // A 4 × 4 grid whose vertex (3, 1) stands 8 high, the rest 0.
    std::vector<std::int16_t> heights(25, 0);
    // A grid of 4 cells has 5 vertices a side, stored row by row, so vertex (3, 1) is entry 1 · 5
    // + 3. Heights are in 1/256 units. The grid is centred on the origin: the eye at (1.2, −0.8)
    // lies at (3.2, 1.2) in grid terms, nearest to (3, 1).
    heights[1 * 5 + 3] = 8 * 256;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        P3 eye;
        float z;
    } cases[] = {
        {{1.2f, -0.8f, 2}, 8.5f},  // nearest vertex (3, 1): 0.5 above it
        {{1.2f, -0.8f, 9}, 9},     // already higher
        {{0, 0, -3}, 0.5f},
        {{-100, 100, 0}, 0.5f},    // off the grid: its corner
        {{nan, nan, 1}, 1},        // no undefined conversion
    };
    for (const auto& c : cases) EXPECT_EQ(eye_above_ground(c.eye, heights, 4), c.z) << c.eye[0];
    // Without heights there is no ground to stay above, so even an eye below zero keeps its
    // height.
    EXPECT_EQ(eye_above_ground({0, 0, -3}, {}, 4), -3);  // no grid
}

constexpr std::string_view kWall = "Models/Wall.rsc";

// A town of three citizens (the first two woodcutters, the third a
// forester) at the origin facing +y, and maybe a wall across the line behind
// them (y = −2, x −1..1, 2 high).
struct Fixture {
    sim::SimState sim;
    formats::ResourceIndex resources;

    explicit Fixture(bool wall) {
        game::Town town;
        // The values are indices into profession_records. Each pass adds one entry to the
        // citizens, the character records and the citizen records, so one index means the same
        // citizen in all three lists; a new citizen here must be added to all of them.
        for (std::uint64_t p : {0u, 0u, 1u}) {
            game::CitizenBase c;
            c.position = {0, 0, 0};
            town.citizens.push_back(c);
            town.agents.character_records.emplace_back();
            game::CitizenRecord r;
            r.profession = p;
            town.agents.citizen_records.push_back(r);
        }
        sim.profession_records = {{"Profession:Woodcutter", "", {}}, {"Profession:Forester", "", {}}};
        game::EntityTemplate t;
        t.key = "Template/Wall.rsc:resource";
        t.model.emplace();
        // The variant names the mesh by the same key under which the package below stores it. That
        // link leads from a placed wall to its bounding box.
        t.model->variants.push_back(game::ModelVariantPart{{std::string(kWall)}, std::nullopt});
        town.templates.push_back(t);
        if (wall) {
            game::PlacedEntity p;
            p.template_index = 0;
            p.model = 0;
            p.position = {0, -2, 0};
            town.placed.push_back(p);
        }
        sim.town = std::move(town);
        formats::GraphicsMesh mesh = datagen::box_model_mesh(1.0f, 0.1f, 2.0f);
        // The two vectors are set to opposite corners of the wall around its own origin. Placed at
        // y = −2, the wall covers y −2.1 to −1.9 and z 0 to 2.
        mesh.vector_1 = {-1, -0.1f, 0};
        mesh.vector_2 = {1, 0.1f, 2};
        testkit::ResourcePackage package;
        package.add_mesh(kWall, mesh);
        resources = package.index();
    }
};

TEST(CinematicFollow, ShotsFindTheirSubjectWhileActive) {
    Fixture f(false);
    // The forester stands apart from the two woodcutters at the origin, so a shot that picked the
    // wrong citizen would miss the expected positions.
    f.sim.town->citizens[2].position = {5, 6, 0};
    CinematicCamera camera;
    camera.clear_view = false;
    camera.follows.push_back(follow_shot("profession Forester", 0, 5.0f, FollowKind::Profession, "Forester", 0));
    camera.follows.push_back(follow_shot("citizen 1", 10, std::nullopt, FollowKind::Citizen, "", 1));
    // Ordinals count from zero within the profession, so 2 asks for a third match. This shot
    // overlaps the forester's in time and must not keep it from giving the picture.
    camera.follows.push_back(follow_shot("profession Wood 2", 0, 5.0f, FollowKind::Profession, "Wood", 2));

    const auto early = cinematic_camera_update(camera, 1, 1.0f / 30, &f.sim, nullptr, f.resources);
    ASSERT_TRUE(early);
    EXPECT_EQ(camera.follows[0].entity, 2u);
    EXPECT_FALSE(camera.follows[2].entity);  // only two woodcutters
    // The first update takes the subject's place as it is, without smoothing in from elsewhere;
    // otherwise the target would lag at a step of 1/30.
    expect_near3(early->target, {5, 6 + 8, 1}, "the forester, 8 ahead");
    // Default rig at heading 0: 0.8 to the side, 4 behind, 2.6 up.
    expect_near3(early->eye, {5.8f, 2, 2.6f}, "eye");

    EXPECT_FALSE(cinematic_camera_update(camera, 6, 1.0f / 30, &f.sim, nullptr, f.resources));  // between shots
    const auto late = cinematic_camera_update(camera, 100, 1.0f / 30, &f.sim, nullptr, f.resources);
    ASSERT_TRUE(late);
    EXPECT_EQ(camera.follows[1].entity, 1u);
    // Without a town the last smoothed state still frames the shot.
    EXPECT_TRUE(cinematic_camera_update(camera, 101, 1.0f / 30, nullptr, nullptr, f.resources));
}

TEST(CinematicFollow, TheSubjectIsSmoothedAndTheHeadingTurnsTheShortWay) {
    Fixture f(false);
    CinematicCamera camera;
    camera.clear_view = false;
    camera.follows.push_back(follow_shot("citizen", 0, std::nullopt));
    f.sim.town->agents.character_records[0].turn.displayed_yaw = 350;
    (void)cinematic_camera_update(camera, 0, 0.1f, &f.sim, nullptr, f.resources);
    // The first update has fixed the smoothed state at the old place and yaw. The jump made now is
    // what the second update, 0.1 s long, has to smooth.
    f.sim.town->citizens[0].position = {10, 0, 0};
    f.sim.town->agents.character_records[0].turn.displayed_yaw = 10;
    (void)cinematic_camera_update(camera, 0.1f, 0.1f, &f.sim, nullptr, f.resources);
    // Position follows with a time constant of 0.15 s and heading with 0.6 s, so the view turns
    // more slowly than it moves. After 0.1 s that is about 4.87 of the 10 units and 3.07 of the 20
    // degrees.
    const float fast = std::exp(-0.1f / 0.15f), slow = std::exp(-0.1f / 0.6f);
    EXPECT_NEAR(camera.follows[0].position[0], 10 * (1 - fast), 1e-4f);
    EXPECT_NEAR(camera.follows[0].heading, 350 + 20 * (1 - slow), 1e-3f);
}

TEST(CinematicFollow, AWallBehindTheSubjectPullsTheEyeInUnlessClearanceIsOff) {
    Fixture f(true);
    const auto pull_after_settling = [&](bool clear) {
        CinematicCamera camera;
        camera.clear_view = clear;
        camera.follows.push_back(follow_shot("citizen", 0, std::nullopt));
        std::optional<CinematicShot> shot;
        // Steps of 100 s are so long against the smoothing that it has settled after three
        // updates, while the shot time stays at 0.
        for (int i = 0; i < 3; ++i) shot = cinematic_camera_update(camera, 0, 100.0f, &f.sim, nullptr, f.resources);
        // The wall's box is looked up and kept just when clearance is on.
        EXPECT_TRUE(camera.mesh_boxes.contains(std::string(kWall)) == clear);
        return std::pair{camera.follows[0].pull, shot->eye};
    };
    // The line from (0, 0, 1.2) to the eye crosses the wall from a pull of 0.5
    // on: 0.45 is the first that clears it.
    const auto [pulled, eye] = pull_after_settling(true);
    // At a pull of 0.5 the eye is at y = −2 and z = 1.9, inside the wall and below its top. At
    // 0.45 it is at y = −1.8, short of the near face at −1.9.
    EXPECT_NEAR(pulled, 0.45f, 1e-5f);
    expect_near3(eye, {0.8f * 0.45f, -4 * 0.45f, 1.2f + 1.4f * 0.45f}, "pulled-in eye");
    EXPECT_EQ(pull_after_settling(false).first, 1.0f);
}

TEST(CinematicFollow, TheEyeIsKeptAboveTheTerrain) {
    Fixture f(false);
    TerrainScene terrain;
    terrain.size = 16;
    // A terrain of 16 cells has 17 × 17 vertices, all 30 high here. The eye would hang 2.6 up, so
    // it is lifted to 30 plus the clearance of 0.5.
    terrain.heights.assign(17 * 17, static_cast<std::int16_t>(30 * 256));
    WorldView view = world_view_new(std::move(terrain), OrbitCamera{}, Lighting{});
    CinematicCamera camera;
    camera.follows.push_back(follow_shot("citizen", 0, std::nullopt));
    // The terrain reaches the camera through the world view; the other tests pass none, and their
    // eyes keep the height of the rig.
    const auto shot = cinematic_camera_update(camera, 0, 1.0f / 30, &f.sim, &view, f.resources);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->eye[2], 30.5f);
}

}  // namespace
}  // namespace hm::app::cinematic_tests
