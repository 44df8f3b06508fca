// Bone palettes, bind poses, rigid bones and material classes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hm/gfx/skin/skin.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::gfx {
namespace {

using formats::PoseTransform;

std::vector<PoseTransform> shifted(std::size_t n) {
    std::vector<PoseTransform> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i].translation = {static_cast<float>(i + 1), 0, 0};
    return v;
}

TEST(BonePalette, IsAlwaysFiftyTwoMatricesPaddedWithIdentityAndCutWithOneWarning) {
    struct Case {
        std::size_t n;
        std::size_t posed;  // matrices taken from the transforms
        bool warned;
    };
    for (const auto& c : {Case{0, 0, false}, Case{3, 3, false}, Case{52, 52, false}, Case{53, 52, true}}) {
        testkit::LogCapture log("hollenmark_gfx::skin");
        const auto palette = build_bone_palette(shifted(c.n));
        ASSERT_EQ(palette.size(), 52u);
        for (std::size_t i = 0; i < 52; ++i) {
            Mat4 want = Mat4::identity();
            if (i < c.posed) want.m[12] = static_cast<float>(i + 1);
            EXPECT_EQ(palette[i], want) << c.n << " transforms, bone " << i;
        }
        const std::string text = log.text();
        if (c.warned) {
            EXPECT_EQ(text, "warning 53 bones exceed the palette size 52\n");
        } else {
            EXPECT_EQ(text, "") << c.n;
        }
    }
}

TEST(BonePalette, MatricesTakeTheQuaternionAsItStands) {
    struct Case {
        PoseTransform t;
        std::array<float, 16> want;
    };
    const float h = 0.70710678f;
    const Case cases[] = {
        {{{0, 0, 0, 1}, {1, 2, 3}}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        // w enters only in products with x, y and z: still no rotation.
        {{{0, 0, 0, 2}, {0, 0, 0}}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // A quarter turn about z takes x to y.
        {{{0, 0, h, h}, {0, 0, 0}}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // Not normalised: (0, 0, 1, 1) scales as well as turns.
        {{{0, 0, 1, 1}, {0, 0, 0}}, {-1, 2, 0, 0, -2, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const Mat4 m = pose_matrix(c.t);
        for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], c.want[i], 1e-6f) << i;
        EXPECT_EQ(build_bone_palette(std::vector<PoseTransform>{c.t})[0], m);
    }
}

TEST(BindPose, ConjugatesTheStoredRotationsAndFollowsTheParents) {
    const float h = 0.70710678f;
    std::vector<formats::MeshBone> bones(3);
    // Stored with x, y, z of the opposite sign: this is a quarter turn about +z.
    bones[0].local_rotation = {0, 0, -h, h};
    bones[0].local_translation = {1, 0, 0};
    bones[1].parent = 0;
    bones[1].local_rotation = {0, 0, 0, 1};
    bones[1].local_translation = {2, 0, 0};
    bones[2].parent = 5;  // not below its own index: a root
    bones[2].local_rotation = {0, 0, 0, 1};
    bones[2].local_translation = {0, 0, 4};
    const auto pose = skeleton_bind_pose(bones);
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[0].rotation[2], h, 1e-6f);
    // The child's (2, 0, 0) turned a quarter about z, plus the parent's (1, 0, 0).
    EXPECT_NEAR(pose[1].translation[0], 1.0f, 1e-6f);
    EXPECT_NEAR(pose[1].translation[1], 2.0f, 1e-6f);
    EXPECT_NEAR(pose[1].rotation[2], h, 1e-6f);
    EXPECT_EQ(pose[2].translation, (formats::Vec3f{0, 0, 4}));
    EXPECT_TRUE(skeleton_bind_pose({}).empty());
}

TEST(RigidBone, IsTheOneBoneEveryDrawingRangeNames) {
    const auto range = [](std::uint32_t count, std::int32_t bone) {
        formats::MeshRange r;
        r.index_count = count;
        r.set_selector = bone;
        return r;
    };
    struct Case {
        std::vector<formats::MeshRange> ranges;
        std::optional<std::int32_t> want;
    };
    const Case cases[] = {
        {{range(0, 7), range(12, 3), range(6, 3)}, 3},  // a range without indices names nothing
        {{range(12, 3), range(6, 4)}, std::nullopt},
        {{range(12, -1)}, std::nullopt},
        {{range(12, 0)}, 0},
        {{range(0, 2)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rigid_bone_of_mesh(cases[i].ranges), cases[i].want) << i;
}

TEST(MaterialClassOfPath, WordsAreTriedInOrderAndFolderWordsStandBetweenSlashes) {
    struct Case {
        std::string_view path;
        MaterialClass want;
    };
    const Case cases[] = {
        {"Materials/Characters/Farmer_OpaqueCharacterMaterial.rsc", MaterialClass::Character},
        {"Materials\\Trees\\Billboard\\AlphaTest\\Oak.rsc", MaterialClass::Billboard},
        {"Materials/Trees/Billboard/Pine.rsc", MaterialClass::Billboard},
        {"Materials\\Foliage\\Bush.rsc", MaterialClass::Foliage},
        {"Materials\\FoliageBush.rsc", MaterialClass::Opaque},  // only a file name beginning with the word
        {"Materials\\OpaqueSnow\\Roof.rsc", MaterialClass::Snow},
        {"Materials\\opaquesnow\\Roof.rsc", MaterialClass::Opaque},  // the words are case-sensitive
        {"Materials/AlphaTest/Fence.rsc", MaterialClass::AlphaTest},
        {"Materials/Plain.rsc", MaterialClass::Opaque},
        {"", MaterialClass::Opaque},
    };
    for (const auto& c : cases) EXPECT_EQ(material_class_of_path(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace hm::gfx
