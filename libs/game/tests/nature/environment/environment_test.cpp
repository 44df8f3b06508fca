// The weather: the slice draws against a reference generator, the weather
// state and level, rain and snow at the freezing edge, the seasons, the
// tornado chance (with the climate that would divide by 0), the climate's
// parameters, and the progress a save does not keep.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/nature/environment/environment.hpp"

namespace hm::game {
namespace {

// The draws the environment makes, from the standard library's generator.
struct Reference {
    // The standard generator runs beside the environment's own from the same seed, so a test has
    // to call next(), unit() and tol() in exactly the order in which the step draws.
    std::mt19937 mt;
    explicit Reference(std::uint32_t seed) : mt(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(mt()); }
    // The constant is 2^-32, which maps a 32-bit draw to 0 to 1. The top end is included: a draw
    // near 2^32 rounds up to 2^32 as a float and gives exactly 1.0.
    float unit() { return static_cast<float>(next()) * std::bit_cast<float>(0x2F800000u); }
    // Maps one draw to a value from 1 down to -1: minus 2^-32 times the draw, doubled, plus 1. A
    // draw of 0 gives 1, a draw of 0x80000000 gives 0. The arithmetic keeps to these separate
    // steps because the results are compared bit for bit.
    float tol() {
        float t = static_cast<float>(next()) * std::bit_cast<float>(0xAF800000u);
        t = t + t;
        return t + 1.0f;
    }
};

// A climate whose temperature is the seasonal wave alone (no noise, no
// drift), so that a test picks the temperature by the time of year.
Environment still_climate(float amplitude) {
    Environment env;
    env.seasonal_amplitude = amplitude;
    // A draw is at most 1.0, so it lies below the first threshold of 2 in whichever month the test
    // picks.
    for (auto& row : env.monthly_weather) row = {2.0f, 2.0f, 2.0f, 0.0f};  // always state 0
    return env;
}

// 1200 s is the crest of the yearly wave: the temperature is the amplitude.
constexpr float kCrest = 1200.0f;

TEST(Environment, TheWaveCrestIsTheAmplitudeExactly) {
    // 1200 s is 900 s past the zero of the wave: 900 / 3600 × 360 = 90 degrees, whose sine is 1.
    // The other tests compare temperatures with == and rest on this being exact.
    EXPECT_EQ(core::crt_sinf((kCrest - 300.0f) / 3600.0f * 360.0f * 0.017453292f), 1.0f);
}

// Runs one step from a chosen stored slice and replays the expected draws on the reference. A
// slice is 3600 / 48 = 75 s long. Draws happen only when the computed slice differs from the
// stored one, and slices 0 and 24 also renew the noise and the half-year's targets.
TEST(Environment, SliceDrawsMatchTheReferenceGenerator) {
    struct Case {
        const char* name;
        float s;
        std::int32_t stored;
        std::int32_t slice;
        // The 27 are two noise offsets, twelve pairs of tolerance draws and the weather state, in
        // that order.
        int raw_draws;  // 0 none, 1 the weather state, 27 also the renewal
    };
    for (const Case c : {
             Case{"time 0 from another slice renews", 0.0f, 47, 0, 27},
             Case{"time 0 in slice 0 draws nothing", 0.0f, 0, 0, 0},
             Case{"3600 s counts as slice 0", 3600.0f, 47, 0, 27},
             Case{"past the year counts as slice 0", 5000.0f, 3, 0, 27},
             Case{"NaN counts as slice 0", std::numeric_limits<float>::quiet_NaN(), 5, 0, 27},
             Case{"half the year renews", 1800.0f, 23, 24, 27},
             Case{"a new slice draws the state", 75.0f, 0, 1, 1},
             Case{"within a slice nothing", 74.9f, 0, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        Environment env;
        env.baseline_base = 40.0f;
        env.baseline_spread = 8.0f;
        env.bias_spread = 0.5f;
        // A negative switch keeps the tornado check from drawing, which would otherwise upset the
        // count of draws.
        env.tornado_switch = -1;
        env.slice = c.stored;
        // Each month has the same row, so the expected state does not depend on the month the time
        // falls in.
        for (auto& row : env.monthly_weather) row = {0.25f, 0.5f, 0.75f, 0.0f};
        core::Mt19937 rng = core::rand_seed(77);
        Reference ref(77);
        update_environment(env, c.s, 0.016666f, rng);
        EXPECT_EQ(env.slice, c.slice);
        if (c.raw_draws == 27) {
            // The y offset is drawn before the x offset; swapping the two would give other noise
            // for the same seed.
            const auto y = static_cast<std::int32_t>(ref.next());
            const auto x = static_cast<std::int32_t>(ref.next());
            EXPECT_EQ(env.noise.offset_y, y);
            EXPECT_EQ(env.noise.offset_x, x);
            EXPECT_EQ(env.noise.persistence, 0.25f);
            EXPECT_EQ(env.noise.octaves, 4.0f);
            float bias = 0, baseline = 0;
            // Each target is the mean of twelve draws between -1 and 1, the factor being 1/12.
            // Within a pass the bias draws first, then the baseline, so two separate loops would
            // not match.
            for (int i = 0; i < 12; ++i) {
                bias = bias + ref.tol() * 0.083333336f;
                baseline = baseline + ref.tol() * 0.083333336f;
            }
            // As the mean stays between -1 and 1, the target stays within the spread of the base,
            // here 32 to 48.
            EXPECT_EQ(env.baseline_target, 40.0f + 8.0f * baseline);
            EXPECT_EQ(env.bias_target, 0.5f * bias);
        }
        if (c.raw_draws >= 1) {
            const float r = ref.unit();
            // The state is the number of the first threshold the draw lies below, or 3 when it
            // lies below none. A draw equal to a threshold goes to the next state.
            const std::int32_t state = r < 0.25f ? 0 : r < 0.5f ? 1 : r < 0.75f ? 2 : 3;
            EXPECT_EQ(env.state, state);
        }
        // Nothing else drew.
        EXPECT_EQ(core::rand_next_u32(rng), ref.next());
    }
}

// State 0 raises the level by one, state 3 lowers it by one, and states 1 and 2 leave it, within 0
// to 5.
TEST(Environment, TheDrawnStateMovesTheLevelWithinItsBounds) {
    // The thresholds are put around the draw the step will make.
    const float r = Reference(5).unit();
    struct Case {
        std::array<float, 3> thresholds;
        float bias;
        std::int32_t level_before;
        std::int32_t state;
        std::int32_t level;
    };
    // The offset of 0.01 is half the bias of 0.02 used below, so the bias carries a threshold
    // across the draw: r - 0.01 + 0.02 = r + 0.01 lies above r and turns state 3 into state 0.
    const float up = r + 0.01f;
    const float down = r - 0.01f;
    for (const Case c : {
             Case{{up, up, up}, 0.0f, 4, 0, 5},
             Case{{up, up, up}, 0.0f, 5, 0, 5},              // the level stops at 5
             Case{{down, up, up}, 0.0f, 4, 1, 4},
             Case{{down, down, up}, 0.0f, 4, 2, 4},
             Case{{down, down, down}, 0.0f, 4, 3, 3},
             Case{{down, down, down}, 0.0f, 0, 3, 0},        // and at 0
             Case{{down, down, down}, 0.02f, 2, 0, 3},       // the bias raises every threshold
             Case{{up, up, up}, -0.02f, 2, 3, 1},
         }) {
        Environment env;
        env.tornado_switch = -1;
        // Any stored slice other than 1 makes the step at 80 s draw. It is not slice 0 or 24, so
        // there is no renewal and the state's draw is the first of the seed.
        env.slice = 2;
        env.level = c.level_before;
        env.bias = c.bias;
        // The target equals the bias, so the bias has nothing to move towards and the thresholds
        // stay as set.
        env.bias_target = c.bias;
        env.monthly_weather[0] = {c.thresholds[0], c.thresholds[1], c.thresholds[2], 0.0f};
        core::Mt19937 rng = core::rand_seed(5);
        update_environment(env, 80.0f, 0.016666f, rng);  // slice 1, month row 0, one draw
        EXPECT_EQ(env.slice, 1);
        EXPECT_EQ(env.state, c.state) << c.bias << " " << c.level_before;
        EXPECT_EQ(env.level, c.level);
    }
}

// Checks both sides of the edge: at exactly 34 state 0 brings snow and the tornado timer only
// gathers time, while just above it brings rain and the tornado check runs, costing one draw and
// setting the timer to 0.
TEST(Environment, ThirtyFourIsColdAndThirtyFourOhOneWarm) {
    struct Case {
        float amplitude;
        bool rain, snow;
        // In microseconds: 1,000,000 plus the step's 16,666 when cold, 0 after a check.
        std::int64_t timer_after;  // of a timer at 1 s before the step
        int draws;
    };
    for (const Case c : {Case{34.0f, false, true, 1'016'666, 0}, Case{34.01f, true, false, 0, 1}}) {
        Environment env = still_climate(c.amplitude);
        // 1200 / 75 = 16, so the stored slice already matches and the step makes no weather draw.
        // The tests at the crest set this for the same reason.
        env.slice = 16;
        env.transition_times = {2.0f, 2.0f};
        env.tornado_factor = 1.0f;
        env.tornado_years = 1.0f;
        env.tornado_timer = 1'000'000;
        core::Mt19937 rng = core::rand_seed(3);
        EXPECT_FALSE(update_environment(env, kCrest, 0.016666f, rng));
        EXPECT_EQ(env.temperature, c.amplitude);
        EXPECT_EQ(env.effects[kRain].has_value(), c.rain);
        EXPECT_EQ(env.effects[kSnow].has_value(), c.snow);
        EXPECT_EQ(env.state, 0);
        EXPECT_EQ(env.tornado_timer, c.timer_after);
        core::Mt19937 ref = core::rand_seed(3);
        // Comparing the whole generator state after skipping the expected draws pins their number
        // without naming their values.
        for (int i = 0; i < c.draws; ++i) core::rand_next_u32(ref);
        EXPECT_EQ(rng, ref);
    }
}

TEST(Environment, SnowWithoutATransitionTimeNeverStarts) {
    Environment env = still_climate(10.0f);
    env.slice = 16;
    // The times are in the order rain, snow. An empty one means that the effect has no fade to
    // run, so it must not start even though the cold and state 0 call for it.
    env.transition_times = {2.0f, std::nullopt};
    core::Mt19937 rng = core::rand_seed(1);
    for (int i = 0; i < 100; ++i) update_environment(env, kCrest, 0.016666f, rng);
    EXPECT_FALSE(env.effects[kSnow]);
    EXPECT_FALSE(env.effects[kRain]);
    EXPECT_EQ(env.state, 0);
}

TEST(Environment, EffectsFadeInToOneAndOutToExactlyZero) {
    // Warm and state 0: the rain fades in and stays at 1.
    Environment env = still_climate(40.0f);
    env.slice = 16;
    // With steps of 0.25 s and a fade of 0.5 s, the intensity moves by 0.5 a step, which floats
    // hold exactly.
    env.transition_times = {0.5f, 0.5f};
    core::Mt19937 rng = core::rand_seed(1);
    update_environment(env, kCrest, 0.25f, rng);
    ASSERT_TRUE(env.effects[kRain]);
    // The step that starts the effect leaves it at 0; the fade begins with the next one.
    EXPECT_EQ(env.effects[kRain]->intensity, 0.0f);
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
        update_environment(env, kCrest, 0.25f, rng);
        seen.push_back(env.effects[kRain]->intensity);
    }
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(env.season[3], 1.0f);  // wetness
    EXPECT_EQ(active_effect_intensities(env), std::vector<float>{1.0f});

    // A drawn state 1 turns the rain away: state 3 while it fades, and the
    // slot empties when it reaches 0 exactly.
    env.state = 1;
    seen.clear();
    // The first step still shows 1.0 as the rain turns, the second 0.5, and the third reaches 0
    // and empties the slot, so only two values are gathered. The check on the slot keeps the loop
    // from reading an empty one.
    for (int i = 0; i < 3 && env.effects[kRain]; ++i) {
        update_environment(env, kCrest, 0.25f, rng);
        if (env.effects[kRain]) seen.push_back(env.effects[kRain]->intensity);
        EXPECT_EQ(env.state, 3);
    }
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.5f}));
    // One more step shows that the rain does not come back in state 3.
    update_environment(env, kCrest, 0.25f, rng);
    EXPECT_FALSE(env.effects[kRain]);
    EXPECT_TRUE(active_effect_intensities(env).empty());
    EXPECT_EQ(env.season[3], 0.0f);
}

// Frost follows the temperature, falling from 1 at 31 to 0 at 32 and clamped outside. Autumn and
// winter follow the time of year alone, with 300 s to a month.
TEST(Environment, SeasonsFollowTheTemperatureAndTheMonth) {
    struct Case {
        float amplitude;  // the temperature at the crest
        float frost;
    };
    // At 31.5 the frost is 32 - 31.5 = 0.5; -40 and 90 check that it does not leave 0 to 1.
    for (const Case c : {Case{31.0f, 1.0f}, Case{31.5f, 0.5f}, Case{32.0f, 0.0f}, Case{-40.0f, 1.0f}, Case{90.0f, 0.0f}}) {
        Environment env = still_climate(c.amplitude);
        env.slice = 16;
        core::Mt19937 rng = core::rand_seed(1);
        update_environment(env, kCrest, 0.016666f, rng);
        EXPECT_EQ(env.season[0], c.frost) << c.amplitude;
    }
    struct Month {
        float s;
        float autumn, winter;
    };
    // Winter fades out over the first 150 s, so 75 s gives 0.5. Autumn rises from 1800 s to 2250
    // s, so 2025 s gives 0.5, and it stays at 1 while winter rises again.
    for (const Month c : {Month{0.0f, 0.0f, 1.0f}, Month{75.0f, 0.0f, 0.5f}, Month{150.0f, 0.0f, 0.0f},
                          Month{1800.0f, 0.0f, 0.0f}, Month{2025.0f, 0.5f, 0.0f}, Month{2250.0f, 1.0f, 0.0f},
                          Month{2325.0f, 1.0f, 0.5f}, Month{3000.0f, 1.0f, 1.0f}}) {
        Environment env = still_climate(0.0f);
        // Stores the slice the step will compute, for example 2025 / 75 = 27, so that no slice
        // change comes into the result.
        env.slice = core::sat_f32_to_i32(c.s / 3600.0f * 48.0f) % 48;
        core::Mt19937 rng = core::rand_seed(1);
        update_environment(env, c.s, 0.016666f, rng);
        EXPECT_EQ(env.season[1], c.autumn) << c.s;
        EXPECT_EQ(env.season[2], c.winter) << c.s;
    }
}

// A tornado needs warmth, a switch that is not negative, and a factor and years above 0. When the
// climate allows none, the timer is reset without a draw; when the cold or the switch holds them
// off, it goes on gathering.
TEST(Environment, TheTornadoChance) {
    struct Case {
        const char* name;
        float amplitude;
        float factor, years;
        std::int8_t switch_value;
        bool result;
        std::int64_t timer;  // after a step of 16,666 µs from 10 s
        int draws;
    };
    constexpr std::int64_t kKept = 10'016'666;
    for (const Case c : {
             // With 1e-9 years the mean interval is 3.6 µs, so the 10 s gathered are far more than
             // any draw of at most 1. With 1e9 years the share is about 3e-12.
             Case{"likely", 40.0f, 1.0f, 1e-9f, 0, true, 0, 1},
             Case{"unlikely", 40.0f, 1.0f, 1e9f, 0, false, 0, 1},
             Case{"factor 0 resets without a draw", 40.0f, 0.0f, 1.0f, 0, false, 0, 0},
             Case{"years 0 is no tornado, not one at every step", 40.0f, 1.0f, 0.0f, 0, false, 0, 0},
             Case{"negative years too", 40.0f, 1.0f, -2.0f, 0, false, 0, 0},
             Case{"the switch keeps them off", 40.0f, 1.0f, 1e-9f, -16, false, kKept, 0},
             Case{"cold keeps the timer", 34.0f, 1.0f, 1e-9f, 0, false, kKept, 0},
         }) {
        SCOPED_TRACE(c.name);
        Environment env = still_climate(c.amplitude);
        env.slice = 16;
        env.tornado_factor = c.factor;
        env.tornado_years = c.years;
        env.tornado_switch = c.switch_value;
        env.tornado_timer = 10'000'000;
        core::Mt19937 rng = core::rand_seed(9);
        EXPECT_EQ(update_environment(env, kCrest, 0.016666f, rng), c.result);
        EXPECT_EQ(env.tornado_timer, c.timer);
        core::Mt19937 ref = core::rand_seed(9);
        for (int i = 0; i < c.draws; ++i) core::rand_next_u32(ref);
        EXPECT_EQ(rng, ref);
    }
    // The chance grows with the time gathered: the step forms a tornado when
    // the gathered share of the mean interval exceeds the draw.
    const float r = Reference(9).unit();
    for (const float share : {r - 0.01f, r + 0.01f}) {
        Environment env = still_climate(40.0f);
        env.slice = 16;
        env.tornado_factor = 1.0f;
        env.tornado_years = 1.0f;
        // The step adds its 16,666 µs before it compares, so they are taken off here and the
        // compared time is the share of a 3600 s mean interval. The 0.01 on either side of the
        // draw is 36 s, far more than the rounding.
        env.tornado_timer = core::sat_f64_to_i64(static_cast<double>(share) * 3600.0 * 1e6) - 16'666;
        core::Mt19937 rng = core::rand_seed(9);
        EXPECT_EQ(update_environment(env, kCrest, 0.016666f, rng), share > r) << share;
    }
}

// The seven values lie in two arrays, and each is given a different number so that a swapped pair
// would show.
TEST(Environment, ANewEnvironmentTakesTheClimatesSevenValues) {
    formats::ClimateGenerator climate;
    climate.climate_values = {50.0f, 30.0f, 6.0f, 4.0f};
    climate.climate_values_2 = {5.0f, 1.5f, 0.2f};
    climate.monthly_weather[3] = {0.1f, 0.2f, 0.3f, 0.4f};
    const Environment env = new_environment(climate, 240);
    EXPECT_EQ(env.baseline_base, 50.0f);
    EXPECT_EQ(env.seasonal_amplitude, 30.0f);
    EXPECT_EQ(env.noise_amplitude, 6.0f);
    EXPECT_EQ(env.baseline_spread, 4.0f);
    EXPECT_EQ(env.tornado_years, 5.0f);
    EXPECT_EQ(env.tornado_factor, 1.5f);
    EXPECT_EQ(env.bias_spread, 0.2f);
    EXPECT_EQ(env.monthly_weather[3], (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    // The baseline and its target both start at the base, so there is no drift until the first
    // renewal sets a new target.
    EXPECT_EQ(env.baseline, 50.0f);
    EXPECT_EQ(env.baseline_target, 50.0f);
    EXPECT_EQ(env.bias, 0.0f);
    EXPECT_EQ(env.state, 0);
    EXPECT_EQ(env.level, 4);
    // No time of year gives slice -1, so the first step always counts as a new slice and draws.
    EXPECT_EQ(env.slice, -1);
    EXPECT_EQ(env.noise.persistence, 0.25f);
    EXPECT_EQ(env.noise.octaves, 4.0f);
    // A new environment has no transition times; whoever creates it must set them before rain or
    // snow can be expected.
    EXPECT_FALSE(env.effects[0] || env.effects[1] || env.transition_times[0] || env.transition_times[1]);
    // 240 keeps tornadoes off, 0 lets them form.
    EXPECT_LT(env.tornado_switch, 0);
    EXPECT_EQ(new_environment(climate, 0).tornado_switch, 0);
    // The switch is the low byte of the setting read as signed: 0x10 is 16, while 240 is 0xF0 and
    // becomes -16, which is negative and so keeps tornadoes off.
    EXPECT_EQ(tornado_switch_of(0x1234'5610u), 16);
}

// Only what a saved town keeps: the members the save writes, over a fresh
// environment of the same climate.
Environment saved_members_only(const Environment& running, const Environment& fresh) {
    // What is not copied below stays as in the fresh environment, above all the noise offsets and
    // the tornado timer. Those are what the progress bytes carry.
    Environment env = fresh;
    env.effects = running.effects;
    env.season = running.season;
    env.state = running.state;
    env.level = running.level;
    env.temperature = running.temperature;
    env.baseline = running.baseline;
    env.baseline_target = running.baseline_target;
    env.bias = running.bias;
    env.bias_target = running.bias_target;
    env.slice = running.slice;
    return env;
}

// Runs a town, restores one copy with its progress and one without, and steps all three on. The
// first copy must match in every member and every draw; the second shows that the progress
// matters.
TEST(Environment, ATownRestoredWithItsProgressDrawsTheWeatherOfTheTownThatWentOn) {
    formats::ClimateGenerator climate;
    climate.climate_values = {20.0f, 25.0f, 8.0f, 5.0f};
    climate.climate_values_2 = {0.05f, 1.0f, 0.2f};
    for (auto& row : climate.monthly_weather) row = {0.6f, 0.75f, 0.9f, 0.0f};
    Environment fresh = new_environment(climate, 0);
    // Set on the fresh environment because the copies take their transition times from it.
    fresh.transition_times = {20.0f, 30.0f};

    const float dt = 0.016666f;
    Environment going = fresh;
    core::Mt19937 rng = core::rand_seed(2026);
    float s = 0;
    int tornadoes_before = 0;
    for (int i = 0; i < 30'000; ++i) {  // 500 s, cold still, inside the first half-year
        s = s + dt;
        tornadoes_before += update_environment(going, s, dt, rng) ? 1 : 0;
    }
    // The timer must hold gathered time here, or losing it would make no difference to compare.
    ASSERT_GT(going.tornado_timer, 0);
    ASSERT_EQ(tornadoes_before, 0);

    Environment restored = saved_members_only(going, fresh);
    ASSERT_TRUE(restore_environment_progress(restored, save_environment_progress(going)).has_value());
    Environment timer_lost = saved_members_only(going, fresh);
    // Each town gets its own generator, copied at the same point. Sharing one would mix their
    // draws and part the towns even with equal states.
    core::Mt19937 rng_restored = rng;
    core::Mt19937 rng_lost = rng;

    int formed_going = 0, formed_restored = 0;
    bool temperatures_part = false;
    // These steps add about 1,000 s and end near 1,500 s, before the renewal at 1,800 s that would
    // draw new noise offsets for all three.
    for (int i = 0; i < 60'000; ++i) {
        s = s + dt;
        formed_going += update_environment(going, s, dt, rng) ? 1 : 0;
        formed_restored += update_environment(restored, s, dt, rng_restored) ? 1 : 0;
        update_environment(timer_lost, s, dt, rng_lost);
        temperatures_part = temperatures_part || timer_lost.temperature != going.temperature;
    }
    EXPECT_EQ(restored, going);
    EXPECT_EQ(rng_restored, rng);
    EXPECT_EQ(formed_restored, formed_going);
    // At least one tornado must form, or equal counts would only compare 0 with 0.
    EXPECT_GT(formed_going, 0);
    // Without the progress the noise of the half-year is another one.
    EXPECT_TRUE(temperatures_part);
}

// A round trip must give back both offsets and the timer, and bytes that are refused must leave
// the environment as it was, with no member half restored.
TEST(Environment, ProgressBytesAreCheckedBeforeAnythingChanges) {
    Environment env;
    // A negative offset is valid, as offsets are raw draws read as signed; only the timer may not
    // be negative.
    env.noise.offset_x = -5;
    env.noise.offset_y = 7;
    env.tornado_timer = 123'456'789'012;
    const std::vector<std::uint8_t> good = save_environment_progress(env);
    // Two offsets of 4 bytes and a timer of 8.
    ASSERT_EQ(good.size(), 16u);
    Environment back;
    ASSERT_TRUE(restore_environment_progress(back, good).has_value());
    EXPECT_EQ(back, env);

    std::vector<std::uint8_t> negative = good;
    // The last byte is the highest of the timer, so its top bit makes the timer negative.
    negative[15] = 0x80;
    // One byte short, one byte too long, empty, and the right length with a negative timer.
    for (const auto& bad : {std::vector<std::uint8_t>(good.begin(), good.end() - 1),
                            [&] { auto b = good; b.push_back(0); return b; }(), std::vector<std::uint8_t>{}, negative}) {
        Environment untouched;
        EXPECT_FALSE(restore_environment_progress(untouched, bad).has_value()) << bad.size();
        EXPECT_EQ(untouched, Environment{});
    }
}

}  // namespace
}  // namespace hm::game

namespace hm::game {
namespace {

// A year of steps of the game's frame, kept: the same bits on every build
// and processor (the temperature takes only the deterministic sine and
// noise).
TEST(Environment, AYearOfWeatherIsTheSameEverywhere) {
    // The three numbers checked at the end were recorded from a run with these settings. Changing
    // a parameter, the order of the draws or the order of a float operation can move them.
    formats::ClimateGenerator climate;
    climate.climate_values = {38.0f, 25.0f, 6.0f, 4.0f};
    climate.climate_values_2 = {0.05f, 1.0f, 0.3f};
    for (auto& row : climate.monthly_weather) row = {0.5f, 0.7f, 0.9f, 0.0f};
    Environment env = new_environment(climate, 0);
    env.transition_times = {30.0f, 40.0f};
    core::Mt19937 rng = core::rand_seed(48);
    // The 64-bit FNV-1a hash. The bytes are taken by shifting, lowest first, so the result does
    // not depend on the processor's byte order.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    };
    const float dt = 0.016666f;
    float s = 0;
    int tornadoes = 0;
    // 216,000 steps at 60 a second are 3,600 s, one year.
    for (int i = 0; i < 216'000; ++i) {
        s = s + dt;
        // Subtracting the year keeps the remainder, so that no time is lost at the turn.
        if (s >= 3600.0f) s = s - 3600.0f;
        tornadoes += update_environment(env, s, dt, rng) ? 1 : 0;
        // Samples every 100th step. The floats are mixed in as bits, so a difference in the last
        // place changes the hash, and so does a different number of active effects.
        if (i % 100 == 0) {
            mix(std::bit_cast<std::uint32_t>(env.temperature));
            mix(static_cast<std::uint32_t>(env.state));
            for (const float v : active_effect_intensities(env)) mix(std::bit_cast<std::uint32_t>(v));
        }
    }
    EXPECT_EQ(tornadoes, 11);
    EXPECT_EQ(h, 6505627975251194769u);
    // The next value of the generator also catches a change in the number of draws that the
    // samples do not show.
    EXPECT_EQ(core::rand_next_u32(rng), 936456731u);
}

}  // namespace
}  // namespace hm::game
