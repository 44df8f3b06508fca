// The pose operations against Eigen's own quaternions and rigid transforms.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <random>

#include "hm/formats/world/pose.hpp"

namespace hm::formats {
namespace {

// The reference side: Eigen in double precision, from the same inputs.
Eigen::Quaterniond quat(const Vec4f& q) { return Eigen::Quaterniond(q[3], q[0], q[1], q[2]); }
Eigen::Vector3d vec(const Vec3f& v) { return Eigen::Vector3d(v[0], v[1], v[2]); }

// A rigid transform as a matrix; valid for unit quaternions.
Eigen::Isometry3d isometry(const PoseTransform& t) {
    // Starting from the identity fills the fixed last row of the matrix; the two assignments below
    // only set the rotation and translation parts.
    Eigen::Isometry3d m = Eigen::Isometry3d::Identity();
    // Inputs are rounded to single precision, so even a unit quaternion is slightly off in double.
    // Normalising first matters because toRotationMatrix assumes unit length.
    m.linear() = quat(t.rotation).normalized().toRotationMatrix();
    m.translation() = vec(t.translation);
    return m;
}

// q·p·q* + t without assuming a unit quaternion.
Eigen::Vector3d apply(const Eigen::Quaterniond& q, const Eigen::Vector3d& t, const Eigen::Vector3d& p) {
    // Eigen's constructor takes the real part first, so the point becomes a quaternion with w = 0.
    // Without normalising, the result grows with the squared length of q: a factor of 0.5 on q
    // shrinks the moved point to 0.25.
    const Eigen::Quaterniond moved = q * Eigen::Quaterniond(0, p.x(), p.y(), p.z()) * q.conjugate();
    return moved.vec() + t;
}

// An absolute tolerance, about eight single-precision steps at 1.0. It suits the inputs here,
// whose components stay between -1.2 and 1.2; larger ones would need a larger value.
constexpr double kTolerance = 1e-6;

void expect_near(const Eigen::Vector3d& want, const Vec3f& got, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(want[i], got[static_cast<std::size_t>(i)], kTolerance) << what << " " << i;
}

// Rotations are compared as matrices because q and -q turn points the same way and either is a
// correct answer. isometry() normalises, so an error in the quaternion's length does not show
// here; the coefficient comparison for scaled inputs covers that.
void expect_same_transform(const Eigen::Isometry3d& want, const PoseTransform& got, const char* what) {
    const Eigen::Isometry3d m = isometry(got);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(want.linear()(r, c), m.linear()(r, c), kTolerance) << what;
    }
    expect_near(want.translation(), got.translation, what);
}

// A seeded source of random inputs. Every draw advances the one generator, so adding or reordering
// calls changes all later values in that test.
class Poses {
public:
    explicit Poses(std::uint32_t seed) : rng_(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    Vec3f point() { return {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)}; }
    Vec4f unit_quat() {
        Eigen::Vector4d v(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        v.normalize();
        return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
    }
    Vec4f scaled_quat() {
        Vec4f q = unit_quat();
        // The factor is kept well away from zero. Squared lengths run from about 0.25 to 1.44, far
        // enough from 1 that a hidden normalisation would show.
        const float s = uniform(0.5f, 1.2f);
        for (float& c : q) c *= s;
        return q;
    }
    PoseTransform pose() { return {unit_quat(), point()}; }
    std::mt19937& rng() { return rng_; }

private:
    std::mt19937 rng_;
};

TEST(PoseTransforms, IdentityOnEitherSideChangesNothing) {
    Poses g(1);
    const PoseTransform identity{};
    for (int i = 0; i < 50; ++i) {
        const PoseTransform t{g.scaled_quat(), g.point()};
        // Exact equality is possible because composing with the identity only multiplies by 0 or 1
        // and adds 0. Scaled quaternions also show that the result is not brought back to unit
        // length.
        EXPECT_EQ(pose_compose(identity, t), t);
        EXPECT_EQ(pose_compose(t, identity), t);
    }
}

TEST(PoseTransforms, ComposeAndMoveMatchEigen) {
    Poses g(2);
    for (int i = 0; i < 200; ++i) {
        const PoseTransform a = g.pose(), b = g.pose();
        const Vec3f p = g.point();
        // The right-hand transform acts first: compose(a, b) moves a point by b and then by a.
        expect_same_transform(isometry(a) * isometry(b), pose_compose(a, b), "unit compose");
        expect_near(isometry(a) * vec(p), pose_transform_point(a, p), "unit point");

        // Quaternions off unit length are used as they are, not normalised.
        const PoseTransform c{g.scaled_quat(), g.point()}, d{g.scaled_quat(), g.point()};
        const PoseTransform cd = pose_compose(c, d);
        const Eigen::Quaterniond q = quat(c.rotation) * quat(d.rotation);
        // Eigen's coeffs() are ordered x, y, z, w like Vec4f, unlike its constructor, so the
        // indices match directly.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(q.coeffs()[k], cd.rotation[static_cast<std::size_t>(k)], kTolerance);
        expect_near(apply(quat(c.rotation), vec(c.translation), vec(d.translation)), cd.translation, "scaled compose");
        expect_near(apply(quat(c.rotation), vec(c.translation), vec(p)), pose_transform_point(c, p), "scaled point");
    }
}

// A random skeleton whose parents come before their children, except for a
// few that name a later bone or none and so are roots.
std::vector<MeshBone> skeleton(Poses& g, std::size_t n) {
    std::vector<MeshBone> bones(n);
    for (std::size_t i = 0; i < n; ++i) {
        MeshBone& b = bones[i];
        b.name = "b" + std::to_string(i);
        const std::uint32_t pick = g.rng()() % 8;
        // Bone 0 is settled first, which also keeps the modulo by i below from dividing by zero.
        // After that, one draw in eight gives no parent, one gives an index 1 to 3 past this bone,
        // possibly beyond the list, and the rest pick an earlier bone.
        b.parent = i == 0 || pick == 0 ? -1
                   : pick == 1         ? static_cast<std::int32_t>(i + 1 + g.rng()() % 3)
                                       : static_cast<std::int32_t>(g.rng()() % i);
        b.local_rotation = g.unit_quat();
        b.local_translation = g.point();
        b.offset_rotation = g.unit_quat();
        b.offset_translation = g.point();
    }
    return bones;
}

// The stored rotations stand for their conjugates.
Eigen::Isometry3d stored(const Vec4f& rotation, const Vec3f& translation) {
    // Negating x, y and z gives the conjugate, which for a unit quaternion is the inverse
    // rotation. The translation is used as it stands.
    return isometry(PoseTransform{{-rotation[0], -rotation[1], -rotation[2], rotation[3]}, translation});
}

std::vector<Eigen::Isometry3d> accumulate(const std::vector<MeshBone>& bones,
                                          const std::vector<Eigen::Isometry3d>& locals) {
    std::vector<Eigen::Isometry3d> out;
    // One forward pass is enough because a parent is used only when its result is already in the
    // list. A parent index at or after the bone itself is treated like -1, which also rules out
    // cycles.
    for (std::size_t i = 0; i < std::min(bones.size(), locals.size()); ++i) {
        const int k = bones[i].parent;
        out.push_back(k >= 0 && static_cast<std::size_t>(k) < i ? out[static_cast<std::size_t>(k)] * locals[i]
                                                                : locals[i]);
    }
    return out;
}

TEST(PoseTransforms, SkeletonsMatchEigen) {
    Poses g(3);
    for (int round = 0; round < 20; ++round) {
        const auto bones = skeleton(g, 24);
        std::vector<PoseTransform> pose;
        std::vector<Eigen::Isometry3d> pose_ref, rest_ref;
        for (const auto& b : bones) {
            pose.push_back(g.pose());
            pose_ref.push_back(isometry(pose.back()));
            // The rest pose runs through the same accumulation, with each bone's own local
            // transform in place of the random pose.
            rest_ref.push_back(stored(b.local_rotation, b.local_translation));
        }
        const auto acc_ref = accumulate(bones, pose_ref);
        const auto rest_acc = accumulate(bones, rest_ref);

        const auto acc = pose_bind_transforms(bones, pose);
        const auto skin = pose_skin_transforms(bones, pose);
        const auto bind = pose_bind_from_bones(bones);
        ASSERT_EQ(acc.size(), bones.size());
        ASSERT_EQ(skin.size(), bones.size());
        ASSERT_EQ(bind.size(), bones.size());
        const auto offsets = pose_apply_offsets(acc, bones);
        for (std::size_t i = 0; i < bones.size(); ++i) {
            const Eigen::Isometry3d offset = stored(bones[i].offset_rotation, bones[i].offset_translation);
            expect_same_transform(acc_ref[i], acc[i], "accumulated");
            // The offset stands on the right, so it acts on a point before the bone's accumulated
            // transform does.
            expect_same_transform(acc_ref[i] * offset, skin[i], "skinning");
            expect_same_transform(rest_acc[i] * offset, bind[i], "rest pose");
            // Exact, not near: skinning in one call must give the same bits as accumulating first
            // and applying the offsets afterwards.
            EXPECT_EQ(offsets[i], skin[i]);
        }
    }
}

TEST(PoseTransforms, SkeletonEdges) {
    Poses g(4);
    auto bones = skeleton(g, 4);
    bones[1].parent = 0;
    // Index 5 is also past the end of the four bones, so it must not be looked up. Bone 3 still
    // hangs from bone 2, which shows that such a root can have children.
    bones[2].parent = 5;  // after itself: a root
    bones[3].parent = 2;
    std::vector<PoseTransform> pose;
    for (int i = 0; i < 4; ++i) pose.push_back(g.pose());
    const auto acc = pose_bind_transforms(bones, pose);
    EXPECT_EQ(acc[2], pose[2]);
    EXPECT_EQ(acc[3], pose_compose(pose[2], pose[3]));

    // The shorter list decides.
    EXPECT_EQ(pose_bind_transforms(bones, std::span(pose).first(2)).size(), 2u);
    EXPECT_EQ(pose_skin_transforms(bones, std::span(pose).first(3)).size(), 3u);
    EXPECT_EQ(pose_apply_offsets(acc, std::span(bones).first(1)).size(), 1u);
    EXPECT_TRUE(pose_bind_from_bones({}).empty());
    EXPECT_TRUE(pose_skin_transforms({}, pose).empty());

    MeshBone turned;
    turned.parent = -1;
    // A quarter turn about z. The identity offset leaves the accumulated rotation alone, so the
    // only change expected below is the sign of z from the conjugate.
    turned.local_rotation = {0, 0, 0.7071068f, 0.7071068f};
    turned.offset_rotation = {0, 0, 0, 1};
    const auto rest = pose_bind_from_bones(std::span(&turned, 1));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].rotation, (Vec4f{0, 0, -0.7071068f, 0.7071068f}));
    // The numbers are deliberately not of unit length: only the signs of x, y and z change, and
    // nothing is rescaled.
    EXPECT_EQ(pose_from_stored({1, -2, 3, 4}, {5, 6, 7}), (PoseTransform{{-1, 2, -3, 4}, {5, 6, 7}}));
}

}  // namespace
}  // namespace hm::formats
