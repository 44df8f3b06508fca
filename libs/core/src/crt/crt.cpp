// The deterministic sine, cosine and arctangent. Every line is one IEEE-754
// double operation in the order written; the build forbids contracting a
// product and a sum into one fused operation, which would change the bits.
#include "hm/core/crt.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/core/dmath.hpp"
#include "hm/core/numeric.hpp"

namespace hm::core {
namespace {

constexpr double d(std::uint64_t bits) { return std::bit_cast<double>(bits); }
constexpr float f(std::uint32_t bits) { return std::bit_cast<float>(bits); }

constexpr std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }
constexpr int exponent_field(double v) { return static_cast<int>((bits_of(v) >> 52) & 0x7FF); }

// Argument reduction by pi/2 in three parts.
constexpr double kInvPio2 = d(0x3FE45F306DC9C883);
// The low 22 bits are zero, which leaves 31 significant bits. With n below 2^19 for Y < 500000, n
// * kPio2Hi fits in 53 bits and is exact.
constexpr double kPio2Hi = d(0x3FF921FB54400000);
// What kPio2Hi leaves out of pi/2, rounded to a double. kPio2Mid and kPio2MidTail split this same
// remainder again, with kPio2Mid short enough for an exact product with n.
constexpr double kPio2HiTail = d(0x3DD0B4611A626331);
constexpr double kPio2Mid = d(0x3DD0B4611A600000);
constexpr double kPio2MidTail = d(0x3BA3198A2E037073);

// The bits of pi/4 as a double. With the sign bit cleared, bit patterns order like magnitudes, so
// the callers compare integers.
constexpr std::uint64_t kPio4Bits = 0x3FE921FB54442D18;
// From 500000.0 on: the correctly rounded double sine and cosine, rounded to
// single (for every such float the same result as the C library's).
constexpr std::uint64_t kLargeBits = 0x411E848000000000;

// The two functions carry slightly different polynomial sets.
struct Coefficients {
    // With z = y * y, s1 to s4 multiply y^3, y^5, y^7 and y^9, and c2 to c5 multiply y^4 to y^10.
    // The leading terms y and 1 - z/2 are written out in the kernels. The initialisers below rely
    // on this order.
    double s1, s2, s3, s4, c2, c3, c4, c5;
};
// Used throughout crt_cosf, also in the odd quadrants where it evaluates a sine; mixing in kSin
// there could change the last bits.
constexpr Coefficients kCos = {
    d(0xBFC5555555555555), d(0x3F81111111110BB3), d(0xBF2A01A019E83E5C), d(0x3EC71DE3796CDE01),
    d(0x3FA5555555555555), d(0xBF56C16C16C16967), d(0x3EFA01A019F4EC90), d(0xBE927E4FA17F65F6),
};
constexpr Coefficients kSin = {
    d(0xBFC5555555555555), d(0x3F81111111111111), d(0xBF2A01A01A01A01A), d(0x3EC71DE3A556C734),
    d(0x3FA5555555555555), d(0xBF56C16C16C16C16), d(0x3EFA01A01A01A019), d(0xBE927E4FB7789F5C),
};

constexpr std::uint32_t kQuietNan = 0x7FC00000;

struct Reduced {
    // Quarter turns taken off. Bit 0 tells whether sine and cosine swap, bit 1 takes part in the
    // sign.
    std::int32_t n;
    double y;
    int ey;  // the exponent of y before the optional third step
};

// Y = n * pi/2 + y with |y| about pi/4 at most, for pi/4 < Y < 500000.
Reduced reduce(double Y) {
    // The added half makes n the nearest multiple. For Y = 2, t is about 1.773, so n = 1 and y is
    // about 2 - 1.5708 = 0.4292.
    const double t = Y * kInvPio2 + 0.5;
    const std::int32_t n = sat_f64_to_i32(t);
    const double N = static_cast<double>(n);
    // Exact: both operands are multiples of 2^-30 and the difference is below 1. The rounding
    // error enters with the tail in the next step.
    const double r = (-kPio2Hi) * N + Y;
    double y = (-kPio2HiTail) * N + r;
    const int ey = exponent_field(y);
    // A gap of 16 means y has lost about 15 or more leading bits against Y, so the rounding error
    // of kPio2HiTail * N starts to matter.
    if (exponent_field(Y) - ey >= 16) {
        // Heavy cancellation: take the next part of pi/2 as well.
        const double w = kPio2Mid * N;
        const double r2 = r - w;
        // (r - r2) - w recovers what the subtraction giving r2 rounded away; regrouping these
        // terms would lose it.
        y = r2 - (N * kPio2MidTail - ((r - r2) - w));
    }
    return {n, y, ey};
}

// Evaluates 1 - z/2 + c2 z^2 + c3 z^3 + c4 z^4 + c5 z^5 for z = y^2 and w = z^2. The first two
// terms are subtracted with their signs turned, so z = 0 gives exactly 1.
double cos_kernel_of_cosf(double z, double w) {
    const Coefficients& k = kCos;
    const double p = (k.c5 * z + k.c4) * w;
    const double q = (k.c3 * z + k.c2) + p;
    return q * w - (z * 0.5 + (-1.0));
}

// Evaluates y + y^3 (s1 + s2 z + s3 z^2 + s4 z^3). The set is a parameter because both functions
// need a sine, each with its own coefficients. Adding y last keeps the small correction from being
// rounded early.
double sin_kernel(const Coefficients& k, double y, double z, double w) {
    const double p = w * (k.s4 * z + k.s3);
    const double q = (k.s2 * z + k.s1) + p;
    return y + q * (y * z);
}

double cos_kernel_of_sinf(double z, double w) {
    const Coefficients& k = kSin;
    const double p = (k.c5 * z + k.c4) * w;
    const double q = ((k.c3 * z + k.c2) + p) * w;
    return (z * (-0.5) + 1.0) + q;
}

// The shift drops the sign. Infinity, 0x7F800000, becomes 0xFF000000, the first value above the
// limit, and every NaN lies higher still.
bool nan_or_infinite(float x) { return (std::bit_cast<std::uint32_t>(x) << 1) > 0xFEFFFFFFu; }

// atan((i + 16) / 256) for i = 0..240, each rounded toward zero.
constexpr std::array<std::uint64_t, 241> kAtanTable = {
    0x3FAFF55BB72CFDE9, 0x3FB0F99EA71D52A6, 0x3FB1F86DBF082D58,
    0x3FB2F719318A4A9A, 0x3FB3F59F0E7C559D, 0x3FB4F3FD677292FB,
    0x3FB5F2324FD2D7B2, 0x3FB6F03BDCEA4B0C, 0x3FB7EE182602F10E,
    0x3FB8EBC54478FB28, 0x3FB9E94153CFDCF1, 0x3FBAE68A71C722B8,
    0x3FBBE39EBE6F07C3, 0x3FBCE07C5C3CCA32, 0x3FBDDD21701EBA6E,
    0x3FBED98C2190043A, 0x3FBFD5BA9AAC2F6D, 0x3FC068D584212B3D,
    0x3FC0E6ADCCF40881, 0x3FC1646541060850, 0x3FC1E1FAFB043726,
    0x3FC25F6E171A535C, 0x3FC2DCBDB2FBA1FF, 0x3FC359E8EDEB99A3,
    0x3FC3D6EEE8C6626C, 0x3FC453CEC6092A9E, 0x3FC4D087A9DA4F17,
    0x3FC54D18BA11570A, 0x3FC5C9811E3EC269, 0x3FC645BFFFB3AA73,
    0x3FC6C1D4898933D8, 0x3FC73DBDE8A7D201, 0x3FC7B97B4BCE5B02,
    0x3FC8350BE398EBC7, 0x3FC8B06EE2879C28, 0x3FC92BA37D050271,
    0x3FC9A6A8E96C8626, 0x3FCA217E601081A5, 0x3FCA9C231B403279,
    0x3FCB1696574D780B, 0x3FCB90D7529260A2, 0x3FCC0AE54D768466,
    0x3FCC84BF8A742E6D, 0x3FCCFE654E1D5395, 0x3FCD77D5DF205736,
    0x3FCDF110864C9D9D, 0x3FCE6A148E96EC4D, 0x3FCEE2E1451D980C,
    0x3FCF5B75F92C80DD, 0x3FCFD3D1FC40DBE4, 0x3FD025FA510665B5,
    0x3FD061EEA03D6290, 0x3FD09DC597D86362, 0x3FD0D97EE509ACB3,
    0x3FD1151A362431C9, 0x3FD150973A9CE546, 0x3FD18BF5A30BF178,
    0x3FD1C735212DD883, 0x3FD2025567E47C95, 0x3FD23D562B381041,
    0x3FD278372057EF45, 0x3FD2B2F7FD9B5FE2, 0x3FD2ED987A823CFE,
    0x3FD328184FB58951, 0x3FD362773707EBCB, 0x3FD39CB4EB76157B,
    0x3FD3D6D129271134, 0x3FD410CBAD6C7D32, 0x3FD44AA436C2AF09,
    0x3FD4845A84D0C21B, 0x3FD4BDEE586890E6, 0x3FD4F75F73869978,
    0x3FD530AD9951CD49, 0x3FD569D88E1B4CD7, 0x3FD5A2E0175E0F4E,
    0x3FD5DBC3FBBE768D, 0x3FD614840309CFE1, 0x3FD64D1FF635C1C5,
    0x3FD685979F5FA6FD, 0x3FD6BDEAC9CBD76C, 0x3FD6F61941E4DEF0,
    0x3FD72E22D53AA2A9, 0x3FD7660752817501, 0x3FD79DC6899118D1,
    0x3FD7D5604B63B3F7, 0x3FD80CD46A14B1D0, 0x3FD84422B8DF95D7,
    0x3FD87B4B0C1EBEDB, 0x3FD8B24D394A1B25, 0x3FD8E92916F5CDE8,
    0x3FD91FDE7CD0C662, 0x3FD9566D43A34907, 0x3FD98CD5454D6B18,
    0x3FD9C3165CC58107, 0x3FD9F93066168001, 0x3FDA2F233E5E530B,
    0x3FDA64EEC3CC23FC, 0x3FDA9A92D59E98CF, 0x3FDAD00F5422058B,
    0x3FDB056420AE9343, 0x3FDB3A911DA65C6C, 0x3FDB6F962E737EFB,
    0x3FDBA473378624A5, 0x3FDBD9281E528191, 0x3FDC0DB4C94EC9EF,
    0x3FDC42191FF11EB6, 0x3FDC76550AAD71F8, 0x3FDCAA6872F3631B,
    0x3FDCDE53432C1350, 0x3FDD121566B7F2AD, 0x3FDD45AEC9EC862B,
    0x3FDD791F5A1226F4, 0x3FDDAC670561BB4F, 0x3FDDDF85BB026974,
    0x3FDE127B6B0744AF, 0x3FDE4548066CF51A, 0x3FDE77EB7F175A34,
    0x3FDEAA65C7CF28C4, 0x3FDEDCB6D43F8434, 0x3FDF0EDE98F393CF,
    0x3FDF40DD0B541417, 0x3FDF72B221A4E495, 0x3FDFA45DD3029258,
    0x3FDFD5E0175FDF83, 0x3FE0039C73C1A40B, 0x3FE01C341E82422D,
    0x3FE034B709250488, 0x3FE04D25314342E5, 0x3FE0657E94DB30CF,
    0x3FE07DC3324E9B38, 0x3FE095F30861A58F, 0x3FE0AE0E1639866C,
    0x3FE0C6145B5B43DA, 0x3FE0DE05D7AA6F7C, 0x3FE0F5E28B67E295,
    0x3FE10DAA77307A0D, 0x3FE1255D9BFBD2A8, 0x3FE13CFBFB1B056E,
    0x3FE1548596376469, 0x3FE16BFA6F5137E1, 0x3FE1835A88BE7C13,
    0x3FE19AA5E5299F99, 0x3FE1B1DC87904284, 0x3FE1C8FE7341F64F,
    0x3FE1E00BABDEFEB3, 0x3FE1F7043557138A, 0x3FE20DE813E823B1,
    0x3FE224B74C1D192A, 0x3FE23B71E2CC9E6A, 0x3FE25217DD17E501,
    0x3FE268A940696DA6, 0x3FE27F261273D1B3, 0x3FE2958E59308E30,
    0x3FE2ABE21ADED073, 0x3FE2C2215E024465, 0x3FE2D84C2961E48B,
    0x3FE2EE628406CBCA, 0x3FE30464753B090A, 0x3FE31A52048874BE,
    0x3FE3302B39B78856, 0x3FE345F01CCE37BB, 0x3FE35BA0B60ECCCE,
    0x3FE3713D0DF6C503, 0x3FE386C52D3DB11E, 0x3FE39C391CD41719,
    0x3FE3B198E5E2564A, 0x3FE3C6E491C78DC4, 0x3FE3DC1C2A188504,
    0x3FE3F13FB89E96F4, 0x3FE4064F47569F48, 0x3FE41B4AE06FEA41,
    0x3FE430328E4B26D5, 0x3FE445065B795B55, 0x3FE459C652BADC7F,
    0x3FE46E727EFE4715, 0x3FE4830AEB5F7BFD, 0x3FE4978FA3269EE1,
    0x3FE4AC00B1C71762, 0x3FE4C05E22DE94E4, 0x3FE4D4A8023414E8,
    0x3FE4E8DE5BB6EC04, 0x3FE4FD013B7DD17E, 0x3FE51110ADC5ED81,
    0x3FE5250CBEF1E9FA, 0x3FE538F57B89061E, 0x3FE54CCAF0362C8F,
    0x3FE5608D29C70C34, 0x3FE5743C352B33B9, 0x3FE587D81F732FBA,
    0x3FE59B60F5CFAB9D, 0x3FE5AED6C5909517, 0x3FE5C2399C244260,
    0x3FE5D58987169B18, 0x3FE5E8C6941043CF, 0x3FE5FBF0D0D5CC49,
    0x3FE60F084B46E05E, 0x3FE6220D115D7B8D, 0x3FE634FF312D1F3B,
    0x3FE647DEB8E20B8F, 0x3FE65AABB6C07B02, 0x3FE66D663923E086,
    0x3FE6800E4E7E2857, 0x3FE692A40556FB6A, 0x3FE6A5276C4B0575,
    0x3FE6B798920B3D98, 0x3FE6C9F7855C3198, 0x3FE6DC44551553AE,
    0x3FE6EE7F10204AEF, 0x3FE700A7C5784633, 0x3FE712BE84295198,
    0x3FE724C35B4FAE7B, 0x3FE736B65A172DFF, 0x3FE748978FBA8E0F,
    0x3FE75A670B82D8D8, 0x3FE76C24DCC6C6C0, 0x3FE77DD112EA22C7,
    0x3FE78F6BBD5D315E, 0x3FE7A0F4EB9C19A2, 0x3FE7B26CAD2E50FD,
    0x3FE7C3D311A6092B, 0x3FE7D528289FA093, 0x3FE7E66C01C114FD,
    0x3FE7F79EACB97898, 0x3FE808C03940694A, 0x3FE819D0B7158A4C,
    0x3FE82AD036000005, 0x3FE83BBEC5CDEE22, 0x3FE84C9C7653F7EA,
    0x3FE85D69576CC2C5, 0x3FE86E2578F87AE5, 0x3FE87ED0EADC5A2A,
    0x3FE88F6BBD023118, 0x3FE89FF5FF57F1F7, 0x3FE8B06FC1CF3DFE,
    0x3FE8C0D9145CF49D, 0x3FE8D13206F8C4CA, 0x3FE8E17AA99CC05D,
    0x3FE8F1B30C44F167, 0x3FE901DB3EEEF187, 0x3FE911F35199833B,
    0x3FE921FB54442D18,
};

// Near 1/3, 1/5 and -1/7: crt_atan2f uses them for r - r^3/3 + r^5/5 - r^7/7 when the ratio is at
// most 1/16.
constexpr double kA3 = d(0x3FD5555555555538);
constexpr double kA5 = d(0x3FC99999999643A3);
constexpr double kA7 = d(0xBFC2492482BD6BE1);
constexpr double kT3 = d(0xBFD5555555550877);
constexpr double kPio2 = d(0x3FF921FB54442D18);
constexpr double kPi = d(0x400921FB54442D18);
constexpr double kPio4 = d(0x3FE921FB54442D18);
constexpr double kPi3o4 = d(0x4002D97C7F3321D2);
constexpr double kSmall = d(0x3F1A36E2EB1C432D);

constexpr float kPio2F = f(0x3FC90FDB);
constexpr float kPiF = f(0x40490FDB);

// Sets the top mantissa bit, so a signalling NaN comes back quiet with its sign and remaining
// payload kept.
float quieted(float v) { return f(std::bit_cast<std::uint32_t>(v) | 0x00400000u); }

}  // namespace

// Small arguments go straight to the kernel, large ones to dmath_cos, and the rest through reduce.
// Cosine is even, so the sign of x is dropped before the reduction and needs no restoring.
float crt_cosf(float x) {
    if (nan_or_infinite(x)) return f(kQuietNan);
    const double X = x;
    const std::uint64_t a = bits_of(X) & 0x7FFFFFFFFFFFFFFFu;
    if (a <= kPio4Bits) {
        const double z = X * X;
        const double w = z * z;
        return static_cast<float>(cos_kernel_of_cosf(z, w));
    }
    if (a >= kLargeBits) return static_cast<float>(dmath_cos(X));
    const Reduced red = reduce(std::fabs(X));
    const double y = red.y;
    const double z = y * y;
    const bool odd = (red.n & 1) != 0;
    double r;
    // From 1010 on, |y| is at least 2^-13 and takes the full polynomial. From 991 (2^-32) one
    // correction term is enough, and below that y^2/2 is too small to change 1.0 in double.
    if (red.ey >= 1010) {
        const double w = z * z;
        r = odd ? sin_kernel(kCos, y, z, w) : cos_kernel_of_cosf(z, w);
    } else if (red.ey >= 991) {
        r = odd ? y + (kCos.s1 * y) * z : z * (-0.5) + 1.0;
    } else {
        r = odd ? y : 1.0;
    }
    // True for n mod 4 equal to 1 or 2, where the cosine is -sin y or -cos y. For x = 2, n = 1 and
    // sin(0.4292) = 0.4161, so the result is -0.4161.
    if (((red.n + 1) & 2) != 0) r = 0.0 - r;
    return static_cast<float>(r);
}

float crt_sinf(float x) {
    if (nan_or_infinite(x)) return f(kQuietNan);
    const double X = x;
    const std::uint64_t a = bits_of(X) & 0x7FFFFFFFFFFFFFFFu;
    if (a <= kPio4Bits) {
        // The bounds are 2^-7 and 2^-13. Between them the cubic term alone is enough; below 2^-13
        // even x^3/6 is under half a unit in the last place of a float.
        if (a >= 0x3F80000000000000u) {
            const double z = X * X;
            const double w = z * z;
            const double p = (kSin.s4 * z + kSin.s3) * w;
            const double q = (kSin.s2 * z + kSin.s1) + p;
            return static_cast<float>((z * X) * q + X);
        }
        if (a < 0x3F20000000000000u) return x;  // keeps -0.0
        return static_cast<float>(((X * X) * X) * kSin.s1 + X);
    }
    if (a >= kLargeBits) return static_cast<float>(dmath_sin(X));
    const Reduced red = reduce(std::fabs(X));
    const double y = red.y;
    const bool odd = (red.n & 1) != 0;
    double r;
    if (red.ey >= 1010) {
        const double z = y * y;
        const double w = z * z;
        r = odd ? cos_kernel_of_sinf(z, w) : sin_kernel(kSin, y, z, w);
    } else if (red.ey >= 991) {
        const double z = y * y;
        r = odd ? z * (-0.5) + 1.0 : y + (kSin.s1 * y) * z;
    } else {
        r = odd ? 1.0 : y;
    }
    // Sine is odd and the reduction used |x|, so the sign of x is combined with bit 1 of n. For x
    // = -2, n = 1 and cos(0.4292) = 0.9093; the two signs differ, giving -0.9093.
    if (std::signbit(X) != ((red.n & 2) != 0)) r = 0.0 - r;
    return static_cast<float>(r);
}

// Settles NaN, zeros and extreme ratios first, then takes the arctangent of the smaller magnitude
// over the larger and unfolds it into the right octant. When both arguments are NaN, x supplies
// the result.
float crt_atan2f(float y, float x) {
    if (std::isnan(x)) return quieted(x);
    if (std::isnan(y)) return quieted(y);
    const double Y = y, X = x;
    const bool sy = std::signbit(Y), sx = std::signbit(X);
    if (Y == 0.0) {
        // signbit also sees -0.0, so a zero y with x = -0.0 gives pi with the sign of y.
        if (sx) return sy ? -kPiF : kPiF;
        return y;
    }
    if (sy && X == 0.0) return -kPio2F;
    // Every nonzero float is a normal double, with a biased exponent of at least 874. A positive y
    // over a zero x therefore passes the limit of 26 below, and no division by zero is reached.
    const int e = exponent_field(Y) - exponent_field(X);
    if (e > 26) return sy ? -kPio2F : kPio2F;
    if (!sx && e <= -14) {
        // Here y / x is below 2^-150, half the smallest subnormal float, and rounds to zero. Up to
        // -127 the quotient is a subnormal float, so it is formed in double and narrowed once.
        if (e < -150) return sy ? -0.0f : 0.0f;
        if (e <= -127) return static_cast<float>(Y / X);
        return y / x;
    }
    if (sx && e < -26) return sy ? -kPiF : kPiF;

    const double ax = std::fabs(X), ay = std::fabs(Y);
    double h;
    // The exponent tests have already settled a single infinity. With two, lo / hi would be NaN,
    // so the diagonal angle is given directly.
    if (std::isinf(ax) && std::isinf(ay)) {
        h = sx ? kPi3o4 : kPio4;
    } else {
        const double hi = ax < ay ? ay : ax;
        const double lo = ax < ay ? ax : ay;
        const double r = lo / hi;
        double a;
        if (r > 0.0625) {
            // Nearest table point u/256, then atan of the small remainder.
            const std::int32_t u = sat_f64_to_i32(r * 256.0 + 0.5);
            const double U = static_cast<double>(u);
            // From atan(p) - atan(q) = atan((p - q) / (1 + p q)), scaled by 256 * hi to avoid
            // using the rounded r. For lo = 1 and hi = 3, u = 85 and s = 1/853; atan(85/256) + s
            // is about 0.32175.
            const double s = (lo * 256.0 - hi * U) / (hi * 256.0 + lo * U);
            HM_ASSERT(u >= 16 && u <= 256, "arctangent table index in bounds");
            a = ((s * s) * s) * kT3 + (d(kAtanTable[static_cast<std::size_t>(u - 16)]) + s);
        } else if (r < kSmall) {
            a = r;
        } else {
            const double z = r * r;
            a = r - (z * r) * (kA3 - (kA7 * z + kA5) * z);
        }
        // Undoes the swap, then the mirroring in x. For y = 2 and x = -1, a = 0.4636 becomes
        // 1.1071 and then 2.0344.
        h = ax < ay ? kPio2 - a : a;
        if (sx) h = kPi - h;
    }
    if (sy) h = -h;
    return static_cast<float>(h);
}

}  // namespace hm::core
