// The environment's advance: effects, drift, temperature, seasons, the
// weather state of the current 48th of the year, and the tornado chance.
// Every value is single precision in the order written here, with the
// deterministic sine and noise, so that every machine draws the same weather.
#include "hm/game/nature/environment/environment.hpp"

#include <algorithm>

#include "hm/core/byte_reader.hpp"
#include "hm/core/byte_writer.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/noise.hpp"
#include "hm/core/numeric.hpp"

namespace hm::game {

namespace {

// 1 − 0.999 as single precision gives it.
constexpr float kDriftKeep = 0.999f;
constexpr float kDriftTake = 0.0009999871f;
constexpr float kDegrees = 0.017453292f;
constexpr float kTwelfth = 0.083333336f;
constexpr float kFreezing = 32.0f;
// Four slices make a month, which is why slice / 4 picks the row of monthly_weather.
constexpr std::int32_t kSlices = 48;

core::NoiseParams noise_params(const EnvironmentNoise& n) {
    return core::NoiseParams{.persistence = n.persistence, .octaves = n.octaves, .offset_x = n.offset_x,
                             .offset_y = n.offset_y};
}

// The argument order matters for NaN: the comparison with 0 fails and 0 is returned.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Moves each present effect by its share of the transition time: 2 s of a 10 s transition change
// the intensity by 0.2, up or down by direction. A missing time counts as 1 s.
void advance_effects(Environment& env, float dt) {
    for (std::size_t i = 0; i < kEnvironmentEffects; ++i) {
        std::optional<EnvironmentEffect>& e = env.effects[i];
        if (!e) continue;
        const float period = env.transition_times[i].value_or(1.0f);
        e->intensity = e->intensity + dt / period * e->direction;
        if (e->intensity > 1.0f) {
            e->intensity = 1.0f;
        } else if (!(e->intensity > 0.0f)) {
            // Below or at 0 the effect has faded out.
            e.reset();
        }
    }
}

float winter_of(float m) {
    if (m < 0.5f) return 1.0f - clamp01(2.0f * m);
    if (m <= 7.5f) return 0.0f;
    return clamp01(2.0f * (m - 7.5f));
}

// New noise offsets and drift targets, twice a year.
void renew_targets(Environment& env, core::Mt19937& rng) {
    env.noise.persistence = 0.25f;
    env.noise.octaves = 4.0f;
    // offset_y takes the first draw. Swapping these two lines would give other weather for the
    // same seed.
    env.noise.offset_y = static_cast<std::int32_t>(core::rand_next_u32(rng));
    env.noise.offset_x = static_cast<std::int32_t>(core::rand_next_u32(rng));
    float bias_sum = 0;
    float baseline_sum = 0;
    for (int i = 0; i < 24; ++i) {
        // Even draws go to the bias and odd ones to the baseline. Twelve draws of a twelfth each
        // add up to their mean.
        const float d = core::rand_float_tol(rng) * kTwelfth;
        if (i % 2 == 0)
            bias_sum = bias_sum + d;
        else
            baseline_sum = baseline_sum + d;
    }
    env.baseline_target = env.baseline_base + env.baseline_spread * baseline_sum;
    env.bias_target = env.bias_spread * bias_sum;
}

void draw_weather_state(Environment& env, std::int32_t slice, core::Mt19937& rng) {
    const float r = core::rand_float(rng);
    const auto& row = env.monthly_weather[static_cast<std::size_t>(slice / 4)];
    if (r < row[0] + env.bias) {
        env.state = 0;
        env.level = env.level + 1;
    } else if (r < row[1] + env.bias) {
        env.state = 1;
    } else if (r < row[2] + env.bias) {
        env.state = 2;
    } else {
        env.state = 3;
        env.level = env.level - 1;
    }
    env.level = std::clamp(env.level, 0, 5);
}

void start_effect(Environment& env, std::size_t i) {
    // An effect that is still fading is left to fade; it can start again after advance_effects has
    // removed it.
    if (env.effects[i] || !env.transition_times[i]) return;
    env.effects[i] = EnvironmentEffect{.intensity = 0.0f, .direction = 1.0f};
    env.state = 0;
}

// The effect must be present, as the optional is read without a test; both callers check it first.
void fade_effect(Environment& env, std::size_t i) {
    env.effects[i]->direction = -1.0f;
    env.state = 3;
}

}  // namespace

// The low byte is read as signed, so 0xFF gives -1. update_environment forms no tornado while the
// switch is negative.
std::int8_t tornado_switch_of(std::uint32_t word) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(word & 0xFFu));
}

Environment new_environment(const formats::ClimateGenerator& climate, std::uint32_t switch_word) {
    Environment env;
    env.monthly_weather = climate.monthly_weather;
    env.baseline_base = climate.climate_values[0];
    env.seasonal_amplitude = climate.climate_values[1];
    env.noise_amplitude = climate.climate_values[2];
    env.baseline_spread = climate.climate_values[3];
    env.tornado_years = climate.climate_values_2[0];
    env.tornado_factor = climate.climate_values_2[1];
    env.bias_spread = climate.climate_values_2[2];
    // Value and target start equal, so the baseline does not drift until the first renewal of the
    // targets.
    env.baseline = env.baseline_base;
    env.baseline_target = env.baseline_base;
    env.tornado_switch = tornado_switch_of(switch_word);
    return env;
}

// Advances the weather by dt seconds at second s of the year and returns true when a tornado
// forms. The order is part of the result: temperature uses the drifted values, and the random
// draws must keep their sequence.
bool update_environment(Environment& env, float s, float dt, core::Mt19937& rng) {
    advance_effects(env, dt);

    // The drift is per call and does not depend on dt, so another step length changes how fast the
    // targets are reached.
    env.baseline = env.baseline * kDriftKeep + env.baseline_target * kDriftTake;
    env.bias = env.bias * kDriftKeep + env.bias_target * kDriftTake;

    // The wave is 0 at 300 s and peaks at 1200 s, where the angle is 90 degrees.
    const float wave = core::crt_sinf((s - 300.0f) / 3600.0f * 360.0f * kDegrees);
    env.temperature = core::fractal_noise(noise_params(env.noise), s / 180.0f, 0.0f) * env.noise_amplitude +
                      (wave * env.seasonal_amplitude + env.baseline);

    const float m = s / kMonthSeconds;
    // Rises from 0 at 32 degrees to 1 at 31 and below; 31.25 gives 0.75.
    env.season[0] = clamp01(kFreezing - env.temperature);
    env.season[1] = m >= 6.0f ? clamp01((m - 6.0f) / 1.5f) : 0.0f;
    env.season[2] = winter_of(m);
    float wetness = 0.0f;
    for (const float v : active_effect_intensities(env)) wetness = std::max(wetness, v);
    env.season[3] = wetness;

    std::int32_t k = core::sat_f32_to_i32(s / kYearSeconds * static_cast<float>(kSlices));
    // A time outside the year (a damaged calendar) counts as its start.
    if (k >= kSlices || k < 0) k = 0;
    // Draws once per change of slice, even if a long step passed over several. The targets are
    // renewed first, so their draws precede the state's.
    if (k != env.slice) {
        env.slice = k;
        if (k == 0 || k == kSlices / 2) renew_targets(env, rng);
        draw_weather_state(env, k, rng);
    }

    const bool warm = env.temperature > kWarmAbove;
    if (env.state == 0 && warm)
        start_effect(env, kRain);
    else if (env.effects[kRain])
        fade_effect(env, kRain);
    // Rain caught by falling temperature has just been faded and the state set to 3, so snow waits
    // until a later slice draws state 0.
    if (env.state == 0 && env.temperature <= kWarmAbove)
        start_effect(env, kSnow);
    else if (env.effects[kSnow])
        fade_effect(env, kSnow);

    const std::int64_t dt_us = core::sat_f64_to_i64(static_cast<double>(dt) / 0.000001);
    env.tornado_timer = core::saturating_add(env.tornado_timer, dt_us);
    // Time keeps gathering while conditions are unsuitable. The first suitable step spends it all
    // in one draw, so the wait raises the chance: half the mean interval gives 0.5.
    if (!(env.temperature > kWarmAbove) || env.state != 0 || env.tornado_switch < 0) return false;
    const float gathered = static_cast<float>(static_cast<double>(env.tornado_timer) * 0.000001);
    env.tornado_timer = 0;
    // A climate without a positive mean interval would divide by 0 or less
    // and form a tornado at every warm step; it has no tornadoes.
    if (env.tornado_factor <= 0.0f || env.tornado_years <= 0.0f) return false;
    const float r = core::rand_float(rng);
    return gathered / (env.tornado_factor * env.tornado_years * 12.0f * kMonthSeconds) > r;
}

std::vector<float> active_effect_intensities(const Environment& env) {
    std::vector<float> out;
    for (const auto& e : env.effects)
        if (e) out.push_back(e->intensity);
    return out;
}

// Writes 16 bytes: both noise offsets, then the timer with its low word first.
// restore_environment_progress reads them in the same order.
std::vector<std::uint8_t> save_environment_progress(const Environment& env) {
    std::vector<std::uint8_t> out;
    core::append_u32le(out, static_cast<std::uint32_t>(env.noise.offset_x));
    core::append_u32le(out, static_cast<std::uint32_t>(env.noise.offset_y));
    const auto timer = static_cast<std::uint64_t>(env.tornado_timer);
    core::append_u32le(out, static_cast<std::uint32_t>(timer));
    core::append_u32le(out, static_cast<std::uint32_t>(timer >> 32));
    return out;
}

// Everything is read and checked before the first assignment, so a failed restore leaves env
// unchanged.
core::FormatResult<void> restore_environment_progress(Environment& env, std::span<const std::uint8_t> bytes) {
    core::ByteReader r(bytes);
    HM_TRY(const std::int32_t x, r.read_i32());
    HM_TRY(const std::int32_t y, r.read_i32());
    HM_TRY(const std::int64_t timer, r.read_i64());
    if (!r.at_end()) return core::format_error("environment progress: {} bytes left over", r.remaining());
    if (timer < 0) return core::format_error("environment progress: negative tornado timer {}", timer);
    env.noise.offset_x = x;
    env.noise.offset_y = y;
    env.tornado_timer = timer;
    return {};
}

}  // namespace hm::game
