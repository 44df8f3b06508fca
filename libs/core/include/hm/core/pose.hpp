// Poses and the rotations that the simulation applies to them, built on the
// deterministic trigonometry.
#pragma once

namespace hm::core {

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quat&) const = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

struct PoseTransform {
    Quat rotation;
    Vec3 translation;
    bool operator==(const PoseTransform&) const = default;
};

// The pose facing `heading` degrees about the z axis (turning +x towards +y)
// at `position`.
PoseTransform pose_from_heading(float heading, Vec3 position);

// Turns the point by the pose's rotation, then moves it by the translation.
Vec3 quat_transform_point(const PoseTransform& pose, Vec3 point);

// The heading in degrees, in (-180, 180], of `rotation` turned further by
// `turn` degrees.
float quat_angle_degrees(Quat rotation, float turn);

}  // namespace hm::core
