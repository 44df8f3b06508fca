// The 4x4 transform with which the scene view places a model instance, from
// the placement values the town keeps.
#pragma once

#include <array>

#include "hm/core/pose.hpp"

namespace hm::sim {

// Four columns of four floats, column 0 first.
using Mat4 = std::array<std::array<float, 4>, 4>;

// Position, a scale per axis and a yaw in degrees about the up axis (z).
Mat4 model_matrix_yaw(core::Vec3 position, core::Vec3 scale, float yaw_degrees);

}  // namespace hm::sim
