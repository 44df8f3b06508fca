#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "hm/core/dmath.hpp"

namespace hm::core {
namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Distance in representable doubles between two finite doubles of one sign.
std::uint64_t ulps(double a, double b) {
    const std::uint64_t x = bits(a) & 0x7FFFFFFFFFFFFFFFull, y = bits(b) & 0x7FFFFFFFFFFFFFFFull;
    return x > y ? x - y : y - x;
}

std::uint64_t fnv(std::uint64_t h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}
constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull;

// Arguments at which glibc 2.36's pow, sin and cos answer differently with and
// without its FMA code path (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA), with
// the correctly rounded results, computed in 200-bit arithmetic. The platform
// routines fail this table on one path or the other.
TEST(Dmath, CorrectlyRoundedWhereThePlatformDisagreesWithItself) {
    struct Pow {
        std::uint64_t x, y, want;
    };
    const Pow pows[] = {
        {0x3FF19999A0000000ull, 0xC0B0806BE0000000ull, 0x1BA1790B6A7461E5ull},  // 1.1f^-4224.4214f, the mask's base
        {0x3FF19999A0000000ull, 0xC0A62C2D20000000ull, 0x278AF5F7BC7D3592ull},
        {0x3FF19999A0000000ull, 0xC088554820000000ull, 0x393E83DE5DF1E711ull},
        {0x3FE9B7EDC0000000ull, 0x403D000000000000ull, 0x3F5CFC4674AE309Bull},  // a persistence to the 29th
        {0x3FF5BB9980000000ull, 0x402C000000000000ull, 0x4052312D9D1A35D3ull},
        {0x3FFB1DBE60000000ull, 0x4018000000000000ull, 0x4037B1D9BFE09345ull},
        {0x3FEE179420000000ull, 0x402A000000000000ull, 0x3FDCC810804DBB85ull},
        {0x4030BDED00000000ull, 0xC060D35680000000ull, 0x1DBB7D6DF1BEC30Aull},  // a steepness
        {0x4012455980000000ull, 0x407A945A80000000ull, 0x7A2F6A557C456E95ull},
        {0x404D29AEA0000000ull, 0x405CB500E0000000ull, 0x6A081059D7D88FEBull},
    };
    for (const Pow& c : pows) {
        EXPECT_EQ(bits(dmath_pow(from_bits(c.x), from_bits(c.y))), c.want)
            << from_bits(c.x) << " ^ " << from_bits(c.y);
    }
    struct Unary {
        std::uint64_t x, want;
    };
    const Unary sines[] = {
        {0x411E853B40000000ull, 0xBFDE213821D65091ull},  // floats from 500000 on, as crt_sinf passes them
        {0x411E85AEA0000000ull, 0xBFB443EA8AE55C9Dull},
        {0x411E864440000000ull, 0x3FCB22B4EBEE2F78ull},
        {0x411E87D800000000ull, 0xBFC88A6192A43675ull},
        {0x411E897480000000ull, 0xBFD6396424E21A43ull},
        {0x5068D81990787403ull, 0xBFDA060B6CE5E771ull},
        {0x5C8E3FDF09D50412ull, 0x3FE4C7366A9D83DFull},
        {0x4129A05BE478881Aull, 0xBFCC115B2A1D2185ull},
        {0x77AD571B6191A46Aull, 0xBFCE57DD3677C7C7ull},
        {0x4125294E9726FEDAull, 0x3FC6859F3BEBBA6Bull},
    };
    for (const Unary& c : sines) EXPECT_EQ(bits(dmath_sin(from_bits(c.x))), c.want) << "sin " << from_bits(c.x);
    const Unary cosines[] = {
        {0x411E86D4E0000000ull, 0x3FC7A18FB863FEA7ull},
        {0x411E8718C0000000ull, 0x3FEC2601989FDD39ull},
        {0x411E88FBC0000000ull, 0x3FE48AAC4438215Full},
        {0x411E891600000000ull, 0x3FD9F63FE1E51997ull},
        {0x411E892580000000ull, 0x3FD3DF2025B658C7ull},
        {0x5D89302F7F2247A4ull, 0xBFCF6F179F1BCF31ull},
        {0x750480D8C85F4F0Eull, 0xBFB8A985B4CE5AF2ull},
        {0x411FE43510B7C3C8ull, 0x3FED2B36898A4539ull},
        {0x4B835BB418E8C0B6ull, 0xBFEEA4B7139C1F85ull},
        {0xC12D23FDA2308296ull, 0xBFD9E15BE300958Dull},
    };
    for (const Unary& c : cosines) EXPECT_EQ(bits(dmath_cos(from_bits(c.x))), c.want) << "cos " << from_bits(c.x);
}

TEST(Dmath, PowSpecialValues) {
    struct Case {
        double x, y, want;
    };
    const Case cases[] = {
        {kNan, 0.0, 1.0},   {kNan, -0.0, 1.0},  {1.0, kNan, 1.0},   {1.0, kInfinity, 1.0},    {-1.0, kInfinity, 1.0},
        {-1.0, -kInfinity, 1.0}, {0.5, kInfinity, 0.0},   {0.5, -kInfinity, kInfinity}, {2.0, kInfinity, kInfinity},   {2.0, -kInfinity, 0.0},
        {-0.5, kInfinity, 0.0},  {-2.0, kInfinity, kInfinity}, {0.0, 3.0, 0.0},    {-0.0, 3.0, -0.0},   {-0.0, 2.0, 0.0},
        {-0.0, 0.5, 0.0},   {0.0, -3.0, kInfinity},  {-0.0, -3.0, -kInfinity}, {-0.0, -2.0, kInfinity}, {-0.0, -0.5, kInfinity},
        {kInfinity, 2.0, kInfinity},  {kInfinity, -2.0, 0.0},  {-kInfinity, 3.0, -kInfinity}, {-kInfinity, 2.0, kInfinity}, {-kInfinity, -3.0, -0.0},
        {-kInfinity, -2.0, 0.0}, {-kInfinity, 0.5, kInfinity}, {-2.0, 3.0, -8.0},  {-2.0, -3.0, -0.125}, {-2.0, 2.0, 4.0},
        {2.0, 1024.0, kInfinity}, {-2.0, 1025.0, -kInfinity}, {10.0, 400.0, kInfinity}, {10.0, -400.0, 0.0}, {-10.0, -401.0, -0.0},
        {2.0, -1074.0, 0x1p-1074}, {2.0, -1075.0, 0.0}, {0.5, 1075.0, 0.0}, {2.0, 0.5, std::sqrt(2.0)},
        {4.0, 0.5, 2.0},    {0x1p-1074, 0.5, 0x1p-537}, {0x1p-1074, 1.0, 0x1p-1074}, {3.0, 1.0, 3.0},
        {1.0e300, 1e-300, 1.0}, {0.0, 1e-300, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(dmath_pow(c.x, c.y)), bits(c.want)) << c.x << " ^ " << c.y;
    }
    for (double x : {-2.0, -0.5, -3.5}) {
        EXPECT_TRUE(std::isnan(dmath_pow(x, 0.5))) << x;
        EXPECT_TRUE(std::isnan(dmath_pow(x, -2.25))) << x;
    }
    EXPECT_TRUE(std::isnan(dmath_pow(kNan, 1.0)));
    EXPECT_TRUE(std::isnan(dmath_pow(2.0, kNan)));
    EXPECT_TRUE(std::isnan(dmath_pow(-1.0, kNan)));
}

// Results that are exact or lie half-way between two doubles, checked against
// integer arithmetic: the conversion of a 64-bit integer rounds to nearest even.
TEST(Dmath, PowExactAndHalfWayResults) {
    for (std::uint64_t m = 208065; m < 212000; m += 2) {
        const double want = static_cast<double>(m * m * m);  // 54 bits: every odd cube is half-way
        ASSERT_EQ(bits(dmath_pow(static_cast<double>(m), 3.0)), bits(want)) << m;
        ASSERT_EQ(bits(dmath_pow(-static_cast<double>(m), 3.0)), bits(-want)) << m;
        ASSERT_EQ(bits(dmath_pow(static_cast<double>(m * m), 1.5)), bits(want)) << m;
        ASSERT_EQ(bits(dmath_pow(static_cast<double>(m) * 0x1p-300, 3.0)), bits(want * 0x1p-900)) << m;
    }
    for (std::uint64_t m = 3; m < 40000; m += 2) {
        const double x = static_cast<double>(m);
        ASSERT_EQ(bits(dmath_pow(x, 2.0)), bits(x * x)) << m;
        ASSERT_EQ(bits(dmath_pow(x * x, 0.5)), bits(x)) << m;
        ASSERT_EQ(bits(dmath_pow(x, -1.0)), bits(1.0 / x)) << m;
        if (m < 8192) {
            ASSERT_EQ(bits(dmath_pow(x * x * x * x, 0.75)), bits(x * x * x)) << m;  // all exact
        }
    }
    // Half-way between two subnormals: (3 * 2^-215)^5 is 121.5 * 2^-1074, and
    // (5 * 2^-215)^5 is 1562.5 * 2^-1074; both go to the even neighbour.
    EXPECT_EQ(bits(dmath_pow(3.0 * 0x1p-215, 5.0)), bits(122.0 * 0x1p-1074));
    EXPECT_EQ(bits(dmath_pow(5.0 * 0x1p-215, 5.0)), bits(1562.0 * 0x1p-1074));
    EXPECT_EQ(bits(dmath_pow(7.0 * 0x1p-215, 5.0)), bits(8404.0 * 0x1p-1074));  // 16807 / 2 = 8403.5
}

TEST(Dmath, SineAndCosineSpecialValues) {
    EXPECT_EQ(bits(dmath_sin(0.0)), bits(0.0));
    EXPECT_EQ(bits(dmath_sin(-0.0)), bits(-0.0));
    EXPECT_EQ(bits(dmath_sin(1e-10)), bits(1e-10));
    EXPECT_EQ(bits(dmath_sin(-0x1p-1074)), bits(-0x1p-1074));
    EXPECT_EQ(dmath_cos(0.0), 1.0);
    EXPECT_EQ(dmath_cos(-1e-9), 1.0);
    for (double x : {kInfinity, -kInfinity, kNan}) {
        EXPECT_TRUE(std::isnan(dmath_sin(x))) << x;
        EXPECT_TRUE(std::isnan(dmath_cos(x))) << x;
    }
    // The largest double, and the double nearest a multiple of pi/2 (where
    // reducing it leaves the fewest bits): sin of 6381956970095103 * 2^797.
    EXPECT_EQ(bits(dmath_sin(0x1.fffffffffffffp1023)), 0x3F7452FC98B34E97ull);
    EXPECT_EQ(bits(dmath_cos(0x1.fffffffffffffp1023)), 0xBFEFFFE62ECFAB75ull);
    EXPECT_EQ(bits(dmath_sin(6381956970095103.0 * 0x1p797)), 0x3FF0000000000000ull);
    EXPECT_EQ(bits(dmath_cos(6381956970095103.0 * 0x1p797)), 0xBC214AE72E6BA22Full);
    // Odd and even.
    for (double x : {0.5, 1.0, 3.0, 1e6, 1e22, 1e300}) {
        EXPECT_EQ(bits(dmath_sin(-x)), bits(-dmath_sin(x))) << x;
        EXPECT_EQ(bits(dmath_cos(-x)), bits(dmath_cos(x))) << x;
    }
}

// The platform's routines miss the correct rounding by one unit now and then;
// never by more.
TEST(Dmath, WithinOneUlpOfTheCLibrary) {
    std::uint64_t worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const double x = 0.001 + i * 0.00137, y = (i % 400) * 0.731 - 150.0;
        const double want = std::pow(x, y), got = dmath_pow(x, y);
        if (want == 0.0 || std::isinf(want)) {
            ASSERT_EQ(want, got) << x << " ^ " << y;
            continue;
        }
        worst = std::max(worst, ulps(want, got));
        ASSERT_LE(worst, 1u) << x << " ^ " << y;
    }
    for (int i = 0; i < 20000; ++i) {
        for (double x : {i * 0.0101, 500000.0 + i * 1234.567, std::ldexp(1.0 + i * 1e-5, i % 1000)}) {
            ASSERT_LE(ulps(std::sin(x), dmath_sin(x)), 1u) << x;
            ASSERT_LE(ulps(std::cos(x), dmath_cos(x)), 1u) << x;
        }
    }
}

TEST(Dmath, BitsAreFixedAcrossBuilds) {
    // Fingerprints of sweeps over ordinary and extreme arguments, taken from the
    // correctly rounded results of a 200-bit computation; a contracted
    // multiply-add or an excess-precision intermediate anywhere changes them.
    std::uint64_t hp = kFnvBasis;
    for (int i = 0; i < 3000; ++i) {
        const double x = std::ldexp(1.0 + (i % 97) * 0.0103, (i % 61) - 30);
        const double y = ((i * 7919) % 2001 - 1000) * 0.173;
        hp = fnv(hp, bits(dmath_pow(x, y)));
        hp = fnv(hp, bits(dmath_pow(static_cast<double>(static_cast<float>(x)), static_cast<double>(i % 33))));
    }
    std::uint64_t hs = kFnvBasis;
    for (int i = 0; i < 3000; ++i) {
        const double x = std::ldexp(1.0 + (i % 89) * 0.0113, (i % 1100) - 60);
        hs = fnv(hs, bits(dmath_sin(x)));
        hs = fnv(hs, bits(dmath_cos(-x)));
    }
    EXPECT_EQ(hp, 0x89833D7641D6C3C0ull);
    EXPECT_EQ(hs, 0xDD9A50F11A4569A5ull);
}

}  // namespace
}  // namespace hm::core
