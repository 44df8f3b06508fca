// The pose operations, written out term by term so that the order of every
// single-precision operation is fixed.
#include "hm/formats/world/pose.hpp"

#include <algorithm>

namespace hm::formats {
namespace {

// Hamilton product a ⊗ b of quaternions stored as x, y, z, w.
Vec4f hamilton(const Vec4f& a, const Vec4f& b) {
    const float xa = a[0], ya = a[1], za = a[2], wa = a[3];
    const float xb = b[0], yb = b[1], zb = b[2], wb = b[3];
    return Vec4f{
        wa * xb + xa * wb + ya * zb - za * yb,
        wa * yb - xa * zb + ya * wb + za * xb,
        wa * zb + xa * yb - ya * xb + za * wb,
        wa * wb - xa * xb - ya * yb - za * zb,
    };
}

// For a unit quaternion this is the inverse rotation. Nothing here normalises, so a rotation of
// another length would also scale the points it turns.
Vec4f conjugate(const Vec4f& q) { return Vec4f{-q[0], -q[1], -q[2], q[3]}; }

// q·v·q*, as two Hamilton products with v taken as (v, 0).
Vec3f rotate(const Vec4f& q, const Vec3f& v) {
    const Vec4f r = hamilton(q, Vec4f{v[0], v[1], v[2], 0.0f});
    const Vec4f s = hamilton(r, conjugate(q));
    return Vec3f{s[0], s[1], s[2]};
}

PoseTransform bone_local(const MeshBone& bone) { return pose_from_stored(bone.local_rotation, bone.local_translation); }
PoseTransform bone_offset(const MeshBone& bone) {
    return pose_from_stored(bone.offset_rotation, bone.offset_translation);
}

// Accepts only a parent that comes earlier in the list and so has its result ready. For index 3
// that is 0, 1 or 2; a negative parent, the bone itself or a later bone makes it count as a root.
bool parent_before(std::int32_t parent, std::size_t index) {
    return parent >= 0 && static_cast<std::size_t>(parent) < index;
}

}  // namespace

// Stored rotations are the conjugate of those the pose functions work with, so stored values have
// to pass through here exactly once; a second pass would undo the first.
PoseTransform pose_from_stored(const Vec4f& rotation, const Vec3f& translation) {
    return PoseTransform{conjugate(rotation), translation};
}

// The result applies b first and then a. Without rotations, translations (1, 0, 0) and (0, 2, 0)
// give (1, 2, 0); with them, swapping the arguments generally changes the result.
PoseTransform pose_compose(const PoseTransform& a, const PoseTransform& b) {
    PoseTransform out;
    out.rotation = hamilton(a.rotation, b.rotation);
    // The translation of b is expressed in a's frame, so it is turned by a before a's own
    // translation is added.
    const Vec3f moved = rotate(a.rotation, b.translation);
    out.translation = Vec3f{moved[0] + a.translation[0], moved[1] + a.translation[1], moved[2] + a.translation[2]};
    return out;
}

Vec3f pose_transform_point(const PoseTransform& t, const Vec3f& p) {
    const Vec3f moved = rotate(t.rotation, p);
    return Vec3f{moved[0] + t.translation[0], moved[1] + t.translation[1], moved[2] + t.translation[2]};
}

std::vector<PoseTransform> pose_bind_transforms(std::span<const MeshBone> bones,
                                                std::span<const PoseTransform> locals) {
    // If the lengths differ, the surplus entries of the longer list are ignored and the result has
    // the shorter length.
    const std::size_t n = std::min(bones.size(), locals.size());
    std::vector<PoseTransform> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t k = bones[i].parent;
        // The parent's result already contains its own ancestors, so one composition per bone is
        // enough: in a chain 0, 1, 2 the last is (L0·L1)·L2. This needs parents to come before
        // their children.
        out.push_back(parent_before(k, i) ? pose_compose(out[static_cast<std::size_t>(k)], locals[i]) : locals[i]);
    }
    return out;
}

std::vector<PoseTransform> pose_apply_offsets(std::span<const PoseTransform> accumulated,
                                              std::span<const MeshBone> bones) {
    const std::size_t n = std::min(accumulated.size(), bones.size());
    std::vector<PoseTransform> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(pose_compose(accumulated[i], bone_offset(bones[i])));
    return out;
}

std::vector<PoseTransform> pose_bind_from_bones(std::span<const MeshBone> bones) {
    // The rest-pose locals are made on the fly, and the offsets are applied in
    // place once every parent has been used, so only the result is allocated.
    std::vector<PoseTransform> out;
    out.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const std::int32_t k = bones[i].parent;
        const PoseTransform local = bone_local(bones[i]);
        out.push_back(parent_before(k, i) ? pose_compose(out[static_cast<std::size_t>(k)], local) : local);
    }
    // This has to be a second pass. Applied in the first loop, a bone's offset would be carried
    // into all of its children. Here each entry depends only on itself, so it can be overwritten
    // in place.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pose_compose(out[i], bone_offset(bones[i]));
    return out;
}

std::vector<PoseTransform> pose_skin_transforms(std::span<const MeshBone> bones,
                                                std::span<const PoseTransform> locals) {
    std::vector<PoseTransform> out = pose_bind_transforms(bones, locals);
    // As in pose_bind_from_bones, offsets wait until the hierarchy is done. The result is never
    // longer than bones, so the index stays in range.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pose_compose(out[i], bone_offset(bones[i]));
    return out;
}

}  // namespace hm::formats
