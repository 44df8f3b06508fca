// Rotations of poses, in single precision in the order written: the results
// feed the simulation and must come out the same bits everywhere.
#include "hm/core/pose.hpp"

#include <bit>
#include <cstdint>

#include "hm/core/crt.hpp"

namespace hm::core {
namespace {

constexpr float kDegToRad = std::bit_cast<float>(0x3C8EFA35u);  // 0.017453292
constexpr float kRadToDeg = std::bit_cast<float>(0x42652EE1u);  // 57.29578

}  // namespace

PoseTransform pose_from_heading(float heading, Vec3 position) {
    const float h = (heading * 0.5f) * kDegToRad;
    const float sn = crt_sinf(h);
    const float cs = crt_cosf(h);
    PoseTransform pose;
    // Products with -0.0 rather than literal zeros: the signs of these zeros
    // reach later products.
    pose.rotation = Quat{cs * -0.0f, sn * -0.0f, -sn, cs};
    pose.translation = position;
    return pose;
}

Vec3 quat_transform_point(const PoseTransform& pose, Vec3 p) {
    const float qx = pose.rotation.x, qy = pose.rotation.y, qz = pose.rotation.z, qw = pose.rotation.w;
    const float px = p.x, py = p.y, pz = p.z;
    const float zero = 0.0f;
    // The point as a quaternion with w = 0, times q ...
    const float ux = (qz * py + (qw * px + qx * zero)) - qy * pz;
    const float uy = qx * pz + (qw * py + (qy * zero - qz * px));
    const float uz = qw * pz + ((qy * px + qz * zero) - qx * py);
    const float uw = ((zero * qw - px * qx) - py * qy) - pz * qz;
    // ... then the conjugate of q times that.
    const float rx = qz * uy + ((qw * ux - qx * uw) - qy * uz);
    const float ry = ((qx * uz + qw * uy) - qy * uw) - qz * ux;
    const float rz = (ux * qy + (uz * qw - uy * qx)) - uw * qz;
    return Vec3{rx + pose.translation.x, ry + pose.translation.y, rz + pose.translation.z};
}

float quat_angle_degrees(Quat q, float turn) {
    const float a = turn * kDegToRad;
    const float sn = crt_sinf(a);
    const float cs = crt_cosf(a);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float zero = 0.0f;
    const float g = (cs * w + (sn * z + y * zero)) + x * zero;
    const float h = (cs * z + (x * zero - sn * w)) - y * zero;
    const float j = ((sn * x + zero * w) - cs * y) - z * zero;
    const float k = ((z * zero - sn * y) - cs * x) + zero * w;
    const float m = z * g + ((w * h - x * j) - y * k);
    const float n = ((k * x + g * w) - j * y) - h * z;
    return crt_atan2f(-m, n) * kRadToDeg;
}

}  // namespace hm::core
