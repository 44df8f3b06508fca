// The town's weather: the temperature that follows the year, the four season
// factors, rain and snow fading in and out, the weather state drawn from the
// climate's monthly table, and the chance that a tornado forms. One record,
// both what the environment update advances and what a save stores (the save
// layer calls it the environment state).
#pragma once

#include <array>
#include <cstdint>
#include <optional>


namespace hm::game {

// Effect 0 is rain, effect 1 snow.
inline constexpr std::size_t kEnvironmentEffects = 2;
inline constexpr std::size_t kRain = 0;
inline constexpr std::size_t kSnow = 1;

// An effect that is active: its intensity 0 … 1 and its direction (+1 fading
// in, −1 fading out). An inactive effect is an empty slot.
struct EnvironmentEffect {
    float intensity = 0;
    float direction = 0;
    friend bool operator==(const EnvironmentEffect&, const EnvironmentEffect&) = default;
};

// The temperature noise: persistence, octaves and the offsets that vary it
// (the fields of the noise generator's parameters).
struct EnvironmentNoise {
    float persistence = 0.25f;
    float octaves = 4.0f;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    friend bool operator==(const EnvironmentNoise&, const EnvironmentNoise&) = default;
};

// One month of the climate's weather table: the cumulative thresholds of
// weather states 0, 1 and 2, then a value the update does not read.
using MonthlyWeather = std::array<std::array<float, 4>, 12>;

struct Environment {
    std::array<std::optional<EnvironmentEffect>, kEnvironmentEffects> effects{};
    // Seconds for a full fade of rain and of snow (the weather kinds'
    // `state_value`). An effect without one never starts.
    std::array<std::optional<float>, kEnvironmentEffects> transition_times{};
    std::array<float, 4> season{};  // frost, autumn, winter, wetness
    // The temperature noise; renewed twice a year.
    EnvironmentNoise noise{};
    // Time gathered since the last tornado chance (µs).
    std::int64_t tornado_timer = 0;
    MonthlyWeather monthly_weather{};
    // The climate's parameters (`new_environment` says which is which).
    float tornado_years = 0;
    float tornado_factor = 0;  // 0 or less: no tornadoes
    float baseline_base = 0;
    float seasonal_amplitude = 0;
    float noise_amplitude = 0;
    float baseline_spread = 0;
    float bias_spread = 0;
    std::int32_t state = 0;  // weather state 0 … 3
    std::int32_t level = 4;  // weather level 0 … 5
    float temperature = 0;
    float baseline = 0;
    float baseline_target = 0;
    float bias = 0;  // added to the monthly thresholds
    float bias_target = 0;
    std::int32_t slice = -1;  // the current 48th of the year
    // Negative: no tornado forms. A new game takes it from its disaster
    // setting, a loaded one from its save header (`tornado_switch_of`).
    std::int8_t tornado_switch = 0;
    friend bool operator==(const Environment&, const Environment&) = default;
};

}  // namespace hm::game
