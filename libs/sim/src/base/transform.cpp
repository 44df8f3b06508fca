// Model transform from the quaternion (0, 0, sin h, cos h), written out term by
// term in the order the scene view has always used, so instances land on the
// same floats. It places what is drawn and decides nothing in the town, so it
// takes the platform's single-precision sine and cosine.
#include "hm/sim/base/transform.hpp"

#include <cmath>

namespace hm::sim {

Mat4 model_matrix_yaw(core::Vec3 p, core::Vec3 s, float yaw_degrees) {
    const float h = yaw_degrees * 0.017453292f * 0.5f;
    const float sn = std::sin(h);
    const float cs = std::cos(h);
    const float sn2 = sn + sn;
    const float ss = sn2 * sn;
    const float sc = sn2 * cs;
    Mat4 m{};
    m[0] = {s.x * (1.0f - ss), s.x * sc, s.x * 0.0f, s.x * 0.0f};
    m[1] = {s.y * -sc, s.y * (1.0f - ss), s.y * 0.0f, s.y * 0.0f};
    m[2] = {s.z * 0.0f, s.z * 0.0f, s.z * 1.0f, s.z * 0.0f};
    m[3] = {p.x, p.y, p.z, 1.0f};
    return m;
}

}  // namespace hm::sim
