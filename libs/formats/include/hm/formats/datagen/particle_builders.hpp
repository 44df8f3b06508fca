// Writers of particle systems and tornado visuals for tests, benchmarks and
// demo data: the records written back in the layout their readers read, and
// recipes that name each number by the role the particle view gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/world/particles.hpp"

namespace hm::datagen {

std::vector<std::uint8_t> make_particle_system(const formats::ParticleSystem& p);
std::vector<std::uint8_t> make_tornado(const formats::Tornado& t);

// A directed spray: rates per second, angles in degrees, times in seconds
// unless named in microseconds, colours ARGB.
struct SprayRecipe {
    std::optional<std::string> material;
    std::uint32_t limit = 100;
    float rate = 10, rate_growth_1 = 0, rate_growth_2 = 0;
    std::int64_t duration_us = 0;
    formats::Vec3f direction{0, 0, 1};
    float box_scale = 1;
    formats::Vec3f box{};
    float azimuth_spread = 0, elevation_spread = 0, speed = 1, speed_variation = 0;
    float acceleration_factor = 1, velocity_damping = 1, acceleration_scale = 1;
    formats::Vec3f acceleration{};
    float rotation = 0, rotation_variation = 0;
    float turn_rate = 0, turn_rate_variation = 0, turn_acceleration = 0, turn_damping = 1;
    float size = 0.5f, size_variation = 0, growth_acceleration = 0, growth_damping = 1;
    float lifetime = 1, lifetime_variation = 0;
    std::uint32_t birth_colour = 0xFFFFFFFFu, death_colour = 0x00FFFFFFu;
    float ramp_start = 0, ramp_end = 1;
    std::uint64_t fade_in_us = 0, fade_out_us = 0;
};
formats::ParticleSystem spray_record(const SprayRecipe& r);

// A tornado's funnel.
struct FunnelRecipe {
    std::optional<std::string> material;
    std::uint32_t limit = 200;
    float funnel_radius = 1, funnel_height = 10, sway_radius = 1, twist = 10, spawn_rate = 40;
    float lifetime = 3, lifetime_variation = 0, min_size = 0.2f, max_size = 1, size_scale = 1;
    std::uint32_t birth_colour = 0xFF808080u, death_colour = 0x00404040u;
    std::int64_t fade_in_us = 0, fade_out_us = 0;
    float turn_speed = 90;
};
formats::Tornado funnel_record(const FunnelRecipe& r);

}  // namespace hm::datagen
