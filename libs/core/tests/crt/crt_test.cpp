/*
 * Pins the results of crt_sinf, crt_cosf and crt_atan2f, mostly down to the bit, and then checks
 * the poses made from headings. Hand-picked inputs cover special values and the points where the
 * method changes, sweeps measure the distance to the C library in ulps, and hashes of further
 * sweeps catch a change in a single bit. The pose tests build a quaternion from a heading, then
 * turn points with it and read the angle back.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "hm/core/crt.hpp"
#include "hm/core/dmath.hpp"
#include "hm/core/pose.hpp"

namespace hm::core {
namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

constexpr float kInf = std::numeric_limits<float>::infinity();

// Distance in representable floats between two finite floats.
std::int64_t ulps(float a, float b) {
    // Float patterns are sign and magnitude, so negative ones are mirrored below zero to make
    // neighbours differ by 1. Both zeros map to 0, and the smallest positive and negative
    // subnormals are 2 apart. The 64-bit type holds the difference between two large floats of
    // opposite sign, which would overflow 32 bits.
    auto key = [](float v) {
        const std::int64_t u = bits(v);
        return u & 0x80000000 ? -(u & 0x7FFFFFFF) : u;
    };
    return std::llabs(key(a) - key(b));
}

// Folds the four bytes of v into h as FNV-1a does, lowest byte first. Shifting instead of reading
// memory keeps the hash the same on machines of either byte order, and the multiplication wraps
// modulo 2^64 by design.
std::uint64_t fnv(std::uint64_t h, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}
constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325ull;

// The wanted result is held as bits, because a float comparison would take -0 for 0 and would
// never accept a NaN.
struct Golden {
    const char* what;
    float (*fn)(float);
    float x;
    std::uint32_t want;
};

// Infinities and NaNs are all expected to give the one pattern 0x7FC00000: the sign and payload of
// an input such as 0xFFC12345 are dropped, unlike in crt_atan2f below.
TEST(Crt, SineAndCosineGolden) {
    const Golden cases[] = {
        {"sin -0", crt_sinf, -0.0f, 0x80000000},
        {"sin 1e-8 unchanged", crt_sinf, 1.0e-8f, bits(1.0e-8f)},
        {"cos 0", crt_cosf, 0.0f, bits(1.0f)},
        {"cos -0", crt_cosf, -0.0f, bits(1.0f)},
        {"sin +inf", crt_sinf, kInf, 0x7FC00000},
        {"sin -inf", crt_sinf, -kInf, 0x7FC00000},
        {"cos +inf", crt_cosf, kInf, 0x7FC00000},
        {"sin nan", crt_sinf, from_bits(0xFFC12345), 0x7FC00000},
        {"cos signalling nan", crt_cosf, from_bits(0x7F800001), 0x7FC00000},
        {"sin 1", crt_sinf, 1.0f, bits(0.84147096f)},
        {"cos 1", crt_cosf, 1.0f, bits(0.5403023f)},
        {"sin 100", crt_sinf, 100.0f, bits(-0.50636566f)},
        {"cos 100", crt_cosf, 100.0f, bits(0.8623189f)},
        {"sin -100", crt_sinf, -100.0f, bits(0.50636566f)},
        {"cos -100", crt_cosf, -100.0f, bits(0.8623189f)},
    };
    for (const Golden& c : cases) EXPECT_EQ(bits(c.fn(c.x)), c.want) << c.what;
}

TEST(Crt, PathBoundaries) {
    // Just below pi/4 the polynomial runs on x itself; from the float nearest
    // pi/4 on the argument is reduced, with n = 1.
    const float below = from_bits(0x3F490FDA), nearest = from_bits(0x3F490FDB);
    struct Case {
        float x;
        std::uint32_t sin, cos;
    };
    // Between the two neighbours at pi/4 the sine keeps its bits while the cosine drops by one
    // unit. Floats are 1/32 apart just below 500000, so 499999.97f is the last one before the next
    // method takes over.
    const Case cases[] = {
        {below, 0x3F3504F3, 0x3F3504F4},
        {nearest, 0x3F3504F3, 0x3F3504F3},
        {499999.97f, 0x3E557EBD, 0xBF7A5FCC},
        {-499999.97f, 0xBE557EBD, 0xBF7A5FCC},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(crt_sinf(c.x)), c.sin) << c.x;
        EXPECT_EQ(bits(crt_cosf(c.x)), c.cos) << c.x;
    }
    // From 500000 on the correctly rounded double sine and cosine answer: the
    // bits that the C library gave here too (its double results at 500046.8125
    // and 500149.21875 differ with and without FMA, its single ones do not).
    const Case large[] = {
        {500000.0f, 0x3E361962, 0xBF7BEB6C},     {-500000.0f, 0xBE361962, 0xBF7BEB6C},
        {1.0e7f, 0x3ED7520A, 0xBF6842DF},        {3.0e38f, 0x3F5FF9C4, 0xBEF7F57C},
        {500046.8125f, 0xBEF109C1, 0x3F61DB44},  {500149.21875f, 0x3F7B9976, 0x3E3D0C7E},
        {-500075.65625f, 0x3DA21F54, 0xBF7F3256}, {1.0e20f, 0x3F281569, 0x3F411723},
    };
    for (const Case& c : large) {
        EXPECT_EQ(bits(crt_sinf(c.x)), c.sin) << c.x;
        EXPECT_EQ(bits(crt_cosf(c.x)), c.cos) << c.x;
    }
    // 0x48F42400 is the pattern of 500000.0f and 0x7F800000 that of infinity, so the walk covers
    // large finite floats only. The cosine is given -x but compared with that of x, which checks
    // that it is even as well.
    for (std::uint32_t b = 0x48F42400u; b < 0x7F800000u; b += 100003) {
        const float x = from_bits(b);
        EXPECT_EQ(bits(crt_sinf(x)), bits(static_cast<float>(dmath_sin(x)))) << x;
        EXPECT_EQ(bits(crt_cosf(-x)), bits(static_cast<float>(dmath_cos(x)))) << x;
    }
}

TEST(Crt, WithinOneUlpOfTheCLibrary) {
    // Every 997th float pattern of both signs below 500000, and a dense walk
    // through the first few periods where the reduction's branches change.
    std::vector<float> xs;
    // Equal steps in the pattern give each full power of two the same number of samples, so
    // subnormals and tiny values are covered as densely as large ones.
    for (std::uint32_t b = 0; b < 0x48F42400u; b += 997) {
        xs.push_back(from_bits(b));
        xs.push_back(from_bits(b | 0x80000000u));
    }
    // This reaches 24.6 either way, a little under four periods.
    for (int i = -20000; i <= 20000; ++i) xs.push_back(static_cast<float>(i) * 0.00123f);
    std::int64_t worst_sin = 0, worst_cos = 0;
    for (float x : xs) {
        worst_sin = std::max(worst_sin, ulps(crt_sinf(x), sinf(x)));
        worst_cos = std::max(worst_cos, ulps(crt_cosf(x), cosf(x)));
        // Checking inside the loop stops at the first argument that is off by more than one unit
        // and names it.
        if (worst_sin > 1 || worst_cos > 1) FAIL() << "at " << x;
    }
}

TEST(Crt, BitsAreFixedAcrossBuilds) {
    // Fingerprints of whole sweeps, taken from an independent transcription of
    // the algorithms; a contracted multiply-add or an excess-precision
    // intermediate anywhere changes them.
    std::uint64_t hs = kFnvStart, hc = kFnvStart;
    // The hash depends on the order of the values, so changing the stride, the bounds or the order
    // of the signs changes the result even if the functions are untouched. Sine and cosine have
    // separate hashes to show which of them moved.
    for (std::uint32_t b = 0; b < 0x48F42400u; b += 4099) {
        for (std::uint32_t s : {0u, 0x80000000u}) {
            hs = fnv(hs, bits(crt_sinf(from_bits(b | s))));
            hc = fnv(hc, bits(crt_cosf(from_bits(b | s))));
        }
    }
    EXPECT_EQ(hs, 0x70C31AD460A6987Dull);
    EXPECT_EQ(hc, 0xCBA853565CE78B41ull);

    std::vector<float> vals;
    for (int e = -40; e <= 40; e += 3) {
        for (double m : {1.0, 1.37, 3.0, 7.7}) vals.push_back(static_cast<float>(std::ldexp(m, e)));
    }
    for (float v : {0.0f, kInf, 1e-45f, 3.4e38f}) vals.push_back(v);
    // The size is taken first because the loop appends to the same vector. There are 27 exponents
    // times 4 factors plus 4 extremes, 112 values, doubled to 224 by the negatives, which makes
    // 50176 pairs.
    const std::size_t half = vals.size();
    for (std::size_t i = 0; i < half; ++i) vals.push_back(-vals[i]);
    std::uint64_t ha = kFnvStart;
    for (float y : vals) {
        for (float x : vals) ha = fnv(ha, bits(crt_atan2f(y, x)));
    }
    EXPECT_EQ(ha, 0xA17E493EC774C8B5ull);
}

TEST(Crt, ArctangentGolden) {
    // Both are signalling NaNs. Quieting sets bit 0x00400000 and keeps sign and payload, so
    // 0xFF800456 becomes 0xFFC00456.
    const float nan_x = from_bits(0x7F800123), nan_y = from_bits(0xFF800456);
    struct Case {
        float y, x;
        std::uint32_t want;
    };
    // With x negative, the sign of a zero y chooses between pi and -pi. The quotient 1e-40 is
    // subnormal, 71362 steps of 2^-149 or 0x116C2, so an implementation that flushed subnormals to
    // zero would fail here.
    const Case cases[] = {
        {0.0f, -1.0f, 0x40490FDB},
        {-0.0f, -1.0f, 0xC0490FDB},
        {-0.0f, 1.0f, 0x80000000},
        {0.0f, 1.0f, 0x00000000},
        {1.0f, 0.0f, 0x3FC90FDB},
        {1.0f, -0.0f, 0x3FC90FDB},
        {-1.0f, 0.0f, 0xBFC90FDB},
        {kInf, kInf, bits(static_cast<float>(M_PI / 4))},
        {-kInf, -kInf, bits(static_cast<float>(-3 * M_PI / 4))},
        {1.0e-30f, 1.0e10f, bits(static_cast<float>(1.0e-30 / 1.0e10))},
        {1.0e-30f, 1.0e10f, 0x000116C2},
        {1.0f, 1.0f, bits(static_cast<float>(M_PI / 4))},
        {nan_y, nan_x, 0x7FC00123},  // x wins, quieted
        {nan_y, 1.0f, 0xFFC00456},
        {2.0f, 1.0e-20f, 0x3FC90FDB},  // far steeper than 2^26: straight up
        {-1.0e-20f, -2.0f, 0xC0490FDB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(crt_atan2f(c.y, c.x)), c.want) << c.y << ", " << c.x;
    }
}

TEST(Crt, ArctangentNearTheCLibrary) {
    // Every branch: the table (ratio above 1/16), the series, the tiny ratio,
    // all four quadrants.
    std::int64_t worst = 0;
    // The angle t * 4 makes about four turns in all. The radius r leaves the ratio nearly alone
    // but changes how x and y round.
    for (int i = 0; i < 4000; ++i) {
        const float t = static_cast<float>(i) * 0.00157f;
        for (float r : {1.0f, 0.5f, 3.0f, 1.0e3f}) {
            const float x = r * std::cos(t * 4), y = r * std::sin(t * 4);
            for (float ys : {1.0f, -1.0f}) {
                for (float xs : {1.0f, -1.0f}) {
                    worst = std::max(worst, ulps(crt_atan2f(ys * y, xs * x), atan2f(ys * y, xs * x)));
                }
            }
        }
        // This ratio stays below 0.04 and so under the 1/16 where the table starts.
        const float small = 1.0e-5f * static_cast<float>(i);
        worst = std::max(worst, ulps(crt_atan2f(small, 1.0f), atan2f(small, 1.0f)));
    }
    EXPECT_LE(worst, 1);
}

void expect_vec(Vec3 got, Vec3 want, const char* what) {
    EXPECT_EQ(bits(got.x), bits(want.x)) << what;
    EXPECT_EQ(bits(got.y), bits(want.y)) << what;
    EXPECT_EQ(bits(got.z), bits(want.z)) << what;
}

TEST(Pose, HeadingGolden) {
    // The quaternion's z is negative although +x turns to +y: (1, 0) becomes (0, 1), and adding
    // the translation gives (10, 21). Flipping that sign means changing quat_transform_point and
    // quat_angle_degrees with it.
    const PoseTransform p = pose_from_heading(90.0f, Vec3{10, 20, 0});
    EXPECT_EQ(bits(p.rotation.x), 0x80000000u);
    EXPECT_EQ(bits(p.rotation.y), 0x80000000u);
    EXPECT_EQ(p.rotation.z, -0.70710677f);
    EXPECT_EQ(p.rotation.w, 0.70710677f);
    EXPECT_EQ(p.translation, (Vec3{10, 20, 0}));
    expect_vec(quat_transform_point(p, Vec3{1, 0, 0}), Vec3{10, 21, 0}, "x axis");
    expect_vec(quat_transform_point(p, Vec3{0, 1, 0}), Vec3{9, 20, 0}, "y axis");

    // A turn of zero keeps the identity.
    const PoseTransform still = pose_from_heading(0.0f, Vec3{});
    expect_vec(quat_transform_point(still, Vec3{3, -4, 5}), Vec3{3, -4, 5}, "no turn");
}

TEST(Pose, AngleGolden) {
    struct Case {
        float heading, turn, want;
    };
    // 170 + 20 is 190, which comes back as 190 - 360 = -170. The stray last digits are part of the
    // expected bits.
    const Case cases[] = {
        {170.0f, 20.0f, -170.00002f},  // wraps past 180
        {90.0f, 30.0f, 120.00001f},
        {0.0f, 0.0f, -0.0f},  // the signs of the zeros carry through
    };
    for (const Case& c : cases) {
        const Quat q = pose_from_heading(c.heading, Vec3{}).rotation;
        EXPECT_EQ(bits(quat_angle_degrees(q, c.turn)), bits(c.want)) << c.heading << " + " << c.turn;
    }
}

TEST(Pose, HeadingAndAngleAgreeAllRound) {
    // Steps of 7 from -179 end at 178, which keeps clear of 180, where a tiny error could flip the
    // angle to -180 and fail the comparison.
    for (int h = -179; h <= 180; h += 7) {
        const Quat q = pose_from_heading(static_cast<float>(h), Vec3{}).rotation;
        EXPECT_NEAR(quat_angle_degrees(q, 0.0f), static_cast<float>(h), 1e-3f) << h;
        // The pose turns +x by the heading.
        const Vec3 v = quat_transform_point(PoseTransform{q, Vec3{}}, Vec3{1, 0, 0});
        const double rad = h * M_PI / 180;
        EXPECT_NEAR(v.x, std::cos(rad), 1e-6) << h;
        EXPECT_NEAR(v.y, std::sin(rad), 1e-6) << h;
    }
}

}  // namespace
}  // namespace hm::core
