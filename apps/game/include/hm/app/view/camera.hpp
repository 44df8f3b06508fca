// The world view's light and the camera record of one frame, as the renderer
// reads them.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>

#include "hm/gfx/math.hpp"

namespace hm::app {

// Degrees to radians.
inline constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
// The player's camera's vertical projection scale: 1 / tan(20 degrees), a
// vertical field of 40 degrees.
inline constexpr float kCameraYScale = 2.7474775f;

// The light of a world view. Colours are 0..1; the sun direction is where
// the sunlight travels.
struct Lighting {
    std::array<float, 4> season{};  // snow, autumn, leaf loss, rain
    gfx::Vec3 sun_dir{0, 0, -1};
    gfx::Vec3 light_colour{1, 1, 1};
    gfx::Vec3 ambient_colour{0, 0, 0};
    gfx::Vec3 fog_colour{0, 0, 0};
    float fog_max = 0.0f;
    float fog_start = 0.0f;
    float fog_end = 1.0f;
    bool operator==(const Lighting&) const = default;
};

// The camera record of one frame.
struct CameraGlobals {
    gfx::Mat4 view_proj = gfx::Mat4::identity();  // depth 0 at the near plane, 1 at the far one
    Lighting lighting;
    gfx::Vec3 eye;
    float far = 512.0f;
    gfx::Vec3 right{1, 0, 0};
    gfx::Vec3 forward{0, 1, 0};
    gfx::Vec3 up{0, 0, 1};
    float time = 0.0f;
    float h_fov = 40.0f;
    float v_fov = 40.0f;
    float near = 2.0f;
};

}  // namespace hm::app
