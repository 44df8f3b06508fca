/*
 * Checks the noise functions against fixed bit patterns and against each other, so that a changed
 * rounding or lattice step shows up as a failure. Golden values pin single points, FNV
 * fingerprints pin whole grids, and the other tests compare calls that must agree or differ. Two
 * pieces of state outlive a call: the amplitudes kept per thread and the warning logged once per
 * process. Because of the second, just one test here goes past the octave cap.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "hm/core/dmath.hpp"
#include "hm/core/log.hpp"
#include "hm/core/noise.hpp"

namespace hm::core {
namespace {

// Comparing bits instead of floats tells -0.0f from 0.0f and lets no rounding difference pass.
std::uint32_t noise_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// FNV-1a over the four bytes of v, lowest byte first by shifting, so the hash does not depend on
// the byte order of the machine. h is the result of the previous call, which makes the order of
// the values count.
std::uint64_t noise_fnv(std::uint64_t h, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}
constexpr std::uint64_t kNoiseFnvStart = 0xCBF29CE484222325ull;

TEST(Noise, LatticeAndValueGolden) {
    EXPECT_EQ(noise_bits(noise_lattice_value(0)), noise_bits(-0.28179097f));
    EXPECT_EQ(noise_bits(noise_lattice_value(1)), noise_bits(-0.22637308f));
    EXPECT_EQ(noise_bits(noise_lattice_value(57)), noise_bits(0.20434397f));

    struct Case {
        std::int32_t x, y;
        float want;
    };
    const NoiseParams zero{};
    for (const Case& c : {Case{0, 0, 0.0074298233f}, Case{1, 2, -0.11816949f}, Case{-5, 7, 0.17501935f},
                          Case{100, -100, 0.362979f}}) {
        EXPECT_EQ(noise_bits(value_noise(zero, c.x, c.y)), noise_bits(c.want)) << c.x << ", " << c.y;
    }
}

TEST(Noise, OffsetsShiftTheLattice) {
    NoiseParams a{0.5f, 1.0f, 3, -9};
    NoiseParams b = a;
    b.offset_x += 1;
    NoiseParams c = a;
    c.offset_y -= 1;
    for (std::int32_t x : {-40, 0, 17}) {
        for (std::int32_t y : {-3, 0, 25}) {
            EXPECT_EQ(value_noise(b, x, y), value_noise(a, x + 1, y));
            EXPECT_EQ(value_noise(c, x, y), value_noise(a, x, y - 1));
        }
    }
    // The lattice arithmetic wraps at 32 bits instead of overflowing.
    NoiseParams edge{0.5f, 1.0f, INT32_MAX, INT32_MIN};
    // INT32_MAX + INT32_MAX is 4294967294, which wraps to -2, and INT32_MIN + INT32_MIN wraps to
    // 0.
    const float v = value_noise(edge, INT32_MAX, INT32_MIN);
    EXPECT_TRUE(v >= -1.0f && v <= 1.0f);
}

TEST(Noise, FractalGolden) {
    const NoiseParams p{0.5f, 5.0f, 0, 0};
    struct Case {
        float x, y, want;
    };
    // At the origin each octave samples the same lattice point, so the last case can be checked by
    // hand: 0.0074298233 * (1 + 0.5 + 0.25 + 0.125 + 0.0625) = 0.014395283.
    for (const Case& c : {Case{0.25f, 0.75f, 0.09457569f}, Case{3.5f, 2.25f, -0.21539617f},
                          Case{-1.5f, 0.5f, 0.043818217f}, Case{0.0f, 0.0f, 0.014395283f}}) {
        EXPECT_EQ(noise_bits(fractal_noise(p, c.x, c.y)), noise_bits(c.want)) << c.x << ", " << c.y;
    }
    EXPECT_EQ(noise_bits(fractal_noise(NoiseParams{0.5f, 0.5f, 0, 0}, 0.25f, 0.75f)), noise_bits(0.09148965f));
    EXPECT_EQ(noise_bits(fractal_noise(NoiseParams{0.75f, 3.0f, 0, 0}, 0.25f, 0.75f)), noise_bits(0.05506381765007973f));
}

// The octave amplitudes are kept per thread for the last persistence: a
// thread that switches between fields gets the values of a fresh thread.
TEST(Noise, AmplitudesFollowThePersistence) {
    // 0.8037022f^29 is one of the powers whose double result the platform's pow
    // gives differently with and without FMA.
    const float persistences[] = {0.8037022352218628f, 0.5f, 0.0f, -0.0f, 1.3f, 0.8037022352218628f};
    // 30 octaves use the powers 0 to 29, so the sensitive 29th power takes part in each sum.
    auto sweep = [](float persistence) {
        const NoiseParams p{persistence, 30.0f, 7, -3};
        std::vector<std::uint32_t> out;
        for (int i = 0; i < 16; ++i) out.push_back(noise_bits(fractal_noise(p, 0.37f * i, -1.1f * i)));
        return out;
    };
    std::vector<std::vector<std::uint32_t>> fresh;
    // Each thread is joined before the next starts, so the sweeps begin with no amplitudes from an
    // earlier persistence and the push_back needs no lock.
    for (float p : persistences) std::thread([&] { fresh.push_back(sweep(p)); }).join();
    // Here one thread runs the whole list. 0.0f is followed by -0.0f, which compares equal to it
    // but has other bits.
    std::vector<std::vector<std::uint32_t>> switching;
    for (float p : persistences) switching.push_back(sweep(p));
    EXPECT_EQ(switching, fresh);
    EXPECT_EQ(fresh.front(), fresh.back());
    EXPECT_NE(fresh[0], fresh[1]);
    // The amplitude is the double-precision power rounded to single: with one
    // octave left over the last term shows it.
    const float p = persistences[0];
    const float a29 = static_cast<float>(dmath_pow(static_cast<double>(p), 29.0));
    EXPECT_EQ(noise_bits(a29), 0x3AE7E234u);
    const NoiseParams n29{p, 29.0f, 0, 0}, n30{p, 30.0f, 0, 0};
    // With 29 octaves the last power is 28, so the 30th octave adds exactly a29 times the lattice
    // value at the origin.
    EXPECT_EQ(noise_bits(fractal_noise(n30, 0.0f, 0.0f)),
              noise_bits(fractal_noise(n29, 0.0f, 0.0f) + a29 * value_noise(n29, 0, 0)));
}

TEST(Noise, OctaveCountRoundsUp) {
    struct Case {
        float a, b;
        bool same;
    };
    const Case cases[] = {
        {4.5f, 5.0f, true},  {4.0f, 5.0f, false}, {4.0f, 3.5f, true},
        {0.5f, 1.0f, true},  {1.0f, 2.0f, false}, {0.0001f, 1.0f, true},
    };
    for (const Case& c : cases) {
        const float a = fractal_noise(NoiseParams{0.5f, c.a, 0, 0}, 0.3f, 0.6f);
        const float b = fractal_noise(NoiseParams{0.5f, c.b, 0, 0}, 0.3f, 0.6f);
        EXPECT_EQ(a == b, c.same) << c.a << " vs " << c.b;
    }
    // NaN compares false with any count, so like zero and negative counts it must give no octave
    // at all, and the sum stays +0.0f with all bits clear.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float none : {0.0f, -0.0f, -3.0f, nan, -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(noise_bits(fractal_noise(NoiseParams{0.5f, none, 0, 0}, 0.25f, 0.75f)), 0u) << none;
    }
}

TEST(Noise, HugeOctaveCountsAreCappedWithAWarning) {
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto lg = logger("hollenmark::core::noise");
    lg->sinks().push_back(sink);
    const float capped = fractal_noise(NoiseParams{0.5f, kMaxNoiseOctaves, 1, 2}, 0.25f, 0.75f);
    EXPECT_TRUE(log.str().empty());
    // 33 comes first because the single warning names the count that triggered it.
    for (float many : {33.0f, 1.0e30f, std::numeric_limits<float>::infinity()}) {
        // Without the cap these would never finish.
        EXPECT_EQ(noise_bits(fractal_noise(NoiseParams{0.5f, many, 1, 2}, 0.25f, 0.75f)), noise_bits(capped)) << many;
    }
    // The logger outlives this test but the stream does not, so the sink has to go before log is
    // destroyed.
    lg->sinks().pop_back();
    EXPECT_NE(log.str().find("noise: 33 octaves is more than 32; using 32"), std::string::npos) << log.str();
    // Once per process: the noise runs per map cell.
    EXPECT_EQ(log.str().find("octaves", log.str().find("octaves") + 1), std::string::npos) << log.str();
}

TEST(Noise, BitsAreFixedAcrossBuilds) {
    // Fingerprints from an independent transcription of the algorithms, over
    // negative, fractional and saturating coordinates.
    const NoiseParams p{0.5f, 5.0f, 13, -7};
    std::uint64_t h = kNoiseFnvStart;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            const float x = static_cast<float>((i - 20) * 0.37), y = static_cast<float>((j - 17) * 0.61);
            h = noise_fnv(h, noise_bits(fractal_noise(p, x, y)));
        }
    }
    h = noise_fnv(h, noise_bits(fractal_noise(p, 3.0e9f, -3.0e9f)));
    // 2147483520 is the largest float below 2^31, so this pair sits at the two ends of the 32-bit
    // range.
    h = noise_fnv(h, noise_bits(fractal_noise(p, -2147483648.0f, 2147483520.0f)));
    h = noise_fnv(h, noise_bits(fractal_noise(p, 1e-3f, -1e-3f)));
    EXPECT_EQ(h, 0xD0042D08611C434Dull);

    // For x above 0 the offset INT32_MAX makes the sum wrap, so the fingerprint covers both sides
    // of the wrap.
    const NoiseParams q{0.0f, 0.0f, INT32_MAX, -5};
    std::uint64_t hv = kNoiseFnvStart;
    for (int x = -30; x <= 30; x += 3) {
        for (int y = -30; y <= 30; y += 3) hv = noise_fnv(hv, noise_bits(value_noise(q, x, y)));
    }
    EXPECT_EQ(hv, 0x898135C38ED38E95ull);
}

}  // namespace
}  // namespace hm::core
