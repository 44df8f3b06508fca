// Rigid transforms of skeletons, animations and node meshes: a rotation
// quaternion and a translation, mapping p to q·p·q* + t. The town's floor
// geometry is computed with these inside the simulation, so every operation
// is plain single precision in a fixed order, with no normalisation.
#pragma once

#include <span>
#include <vector>

#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/vectors.hpp"

namespace hm::formats {

struct PoseTransform {
    Vec4f rotation{0, 0, 0, 1};  // x, y, z, w; not required to be of unit length
    Vec3f translation{0, 0, 0};
    bool operator==(const PoseTransform&) const = default;
};
static_assert(sizeof(PoseTransform) == 28);

// Stored rotations (bones, node meshes, animation samples) have x, y and z of
// the opposite sign; this is the transform they stand for.
PoseTransform pose_from_stored(const Vec4f& rotation, const Vec3f& translation);

// Applies b first, then a.
PoseTransform pose_compose(const PoseTransform& a, const PoseTransform& b);
Vec3f pose_transform_point(const PoseTransform& t, const Vec3f& p);

// Locals accumulated along the parents, one per bone up to the shorter list.
// A bone whose parent is negative or not below its own index is a root.
std::vector<PoseTransform> pose_bind_transforms(std::span<const MeshBone> bones, std::span<const PoseTransform> locals);
// Each accumulated transform followed by its bone's offset: skinning transforms.
std::vector<PoseTransform> pose_apply_offsets(std::span<const PoseTransform> accumulated,
                                              std::span<const MeshBone> bones);
// The skinning transforms of the rest pose.
std::vector<PoseTransform> pose_bind_from_bones(std::span<const MeshBone> bones);
// The skinning transforms of a pose (one local per bone).
std::vector<PoseTransform> pose_skin_transforms(std::span<const MeshBone> bones, std::span<const PoseTransform> locals);

}  // namespace hm::formats
