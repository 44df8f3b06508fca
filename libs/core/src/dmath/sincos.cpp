// sin and cos from plain double operations: reduction by pi/2 in integers with
// the bits of 2/pi (exact for every double), then a table of sin and cos at
// multiples of 1/32 and short series in double-double.
#include <bit>
#include <cmath>
#include <cstdint>

#include "dd.hpp"
#include "hm/core/dmath.hpp"

namespace hm::core {
namespace {

using namespace dmath_detail;
__extension__ typedef unsigned __int128 u128;

constexpr Dd kPio2Dd = {from_bits(0x3FF921FB54442D18), from_bits(0x3C91A62633145C07)};
// Just below pi/4: smaller arguments need no reduction.
constexpr double kReduceFrom = 0.7853981633974483;

// 1/k! for the series of sin and cos in d, |d| <= 1/64 (4 to 9 in dd.hpp).
constexpr Dd kInvFact2 = {0.5, 0.0};
constexpr Dd kInvFact3 = {from_bits(0x3FC5555555555555), from_bits(0x3C65555555555555)};
constexpr double kInvFact10 = from_bits(0x3E927E4FB7789F5C);
constexpr double kInvFact11 = from_bits(0x3E5AE64567F544E4);
constexpr double kInvFact12 = from_bits(0x3E21EED8EFF8D898);
constexpr double kInvFact13 = from_bits(0x3DE6124613A86D09);

// The relative error of the kernels' results is below 2^-96; the rounding is
// taken as decided when it holds for an error of 2^-88.
constexpr double kErr = 0x1p-88;

// x = n * pi/2 + r with |r| <= pi/4 (a little more at the ends), n mod 4.
struct ExactReduction {
    unsigned n;
    Dd r;
};

// Bits [pos, pos + 53) of a 384-bit number (little-endian words), zeros below bit 0.
std::uint64_t bits_at(const std::uint64_t (&w)[6], int pos) {
    constexpr std::uint64_t kMask = (1ull << 53) - 1;
    if (pos < 0) return pos <= -53 ? 0 : (bits_at(w, 0) << -pos) & kMask;
    const int i = pos / 64, b = pos % 64;
    std::uint64_t v = w[i] >> b;
    if (b != 0 && i + 1 < 6) v |= w[i + 1] << (64 - b);
    return v & kMask;
}

// 2^k for a k of the normal range.
double pow2(int k) { return from_bits(static_cast<std::uint64_t>(k + 1023) << 52); }

// For a finite ax >= pi/4: ax * 2/pi in fixed point, from the 320 bits of 2/pi
// that decide its value mod 4 to 2^-200 (earlier bits only add multiples of 4).
ExactReduction reduce_exactly(double ax) {
    const std::uint64_t u = to_bits(ax);
    const int e = static_cast<int>(u >> 52) - 1075;  // ax = m * 2^e
    const std::uint64_t m = (u & 0x000FFFFFFFFFFFFFull) | (1ull << 52);
    const int first = e >= 2 ? (e - 2) / 64 : 0;

    // m times five words of 2/pi; the product's lowest bit weighs 2^(e - 64 (first + 5)).
    std::uint64_t p[6] = {};
    u128 carry = 0;
    for (int i = 0; i < 5; ++i) {
        const u128 t = static_cast<u128>(m) * kTwoOverPiWords[first + 4 - i] + carry;
        p[i] = static_cast<std::uint64_t>(t);
        carry = t >> 64;
    }
    p[5] = static_cast<std::uint64_t>(carry);

    // Shift so that the units bit lands on bit 382: bits 382 and 383 are n mod 4,
    // the 382 below them the fraction.
    const int units = 64 * (first + 5) - e;
    const int shift = 382 - units;  // 9 to 127
    std::uint64_t q[6] = {};
    const int ws = shift / 64, bs = shift % 64;
    for (int i = 5; i >= 0; --i) {
        const int src = i - ws;
        if (src < 0) continue;
        std::uint64_t v = p[src] << bs;
        if (bs != 0 && src >= 1) v |= p[src - 1] >> (64 - bs);
        q[i] = v;
    }
    unsigned n = static_cast<unsigned>(q[5] >> 62);
    q[5] &= (1ull << 62) - 1;
    bool negative = false;
    if ((q[5] >> 61) != 0) {
        // Fraction of a half or more: round n up, the remainder is 1 - fraction.
        n += 1;
        negative = true;
        std::uint64_t borrow = 1;
        for (int i = 0; i < 6; ++i) {
            const std::uint64_t v = ~q[i] + borrow;
            borrow = (borrow != 0 && v == 0) ? 1 : 0;
            q[i] = v;
        }
        q[5] &= (1ull << 62) - 1;
    }
    // The leading one, then 159 bits from it as three exact doubles.
    int lead = -1;
    for (int i = 5; i >= 0 && lead < 0; --i) {
        if (q[i] != 0) lead = i * 64 + 63 - std::countl_zero(q[i]);
    }
    if (lead < 0) return {n & 3, {0.0, 0.0}};  // no double is a multiple of pi/2
    const int unit = lead - 52 - 382;          // exponent of the first chunk's last bit
    const double c1 = static_cast<double>(bits_at(q, lead - 52)) * pow2(unit);
    const double c2 = static_cast<double>(bits_at(q, lead - 105)) * pow2(unit - 53);
    const double c3 = static_cast<double>(bits_at(q, lead - 158)) * pow2(unit - 106);
    const Dd f = dd_add(fast_two_sum(c1, c2), c3);
    const Dd r = dd_mul(f, kPio2Dd);
    return {n & 3, negative ? neg(r) : r};
}

struct SinCos {
    Dd sin, cos;
};

// sin and cos of r, |r| <= pi/4 + 2^-40.
SinCos kernel(Dd r) {
    const bool negative = r.hi < 0.0;
    if (negative) r = neg(r);
    // r = a + d with a = j/32 and |d| <= 1/64; a - r.hi is exact.
    const int j = static_cast<int>(r.hi * 32.0 + 0.5);
    const Dd d = fast_two_sum(r.hi - static_cast<double>(j) * 0.03125, r.lo);
    const Dd dd2 = dd_mul(d, d);
    const double z = dd2.hi;

    // sin d = d (1 - d^2/3! + ...), cos d - 1 = -d^2/2! + ...; the terms below
    // 2^-45 of the result in double.
    const double sin_tail = -kInvFact7 + z * (kInvFact9 + z * (-kInvFact11 + z * kInvFact13));
    Dd s = dd_add(kInvFact5, z * sin_tail);
    s = dd_add(neg(kInvFact3), dd_mul(dd2, s));
    const Dd sin_d = dd_add(d, dd_mul(d, dd_mul(dd2, s)));
    const double cos_tail = -kInvFact6 + z * (kInvFact8 + z * (-kInvFact10 + z * kInvFact12));
    Dd c = dd_add(kInvFact4, z * cos_tail);
    c = dd_add(neg(kInvFact2), dd_mul(dd2, c));
    const Dd cos_d_minus_1 = dd_mul(dd2, c);

    const Dd sa = dd_of(kSinCosTable[j][0]);
    const Dd ca = dd_of(kSinCosTable[j][1]);
    // sin(a + d) = sin a + (sin a (cos d - 1) + cos a sin d), and likewise cos.
    Dd sin_r = dd_add(sa, dd_add(dd_mul(sa, cos_d_minus_1), dd_mul(ca, sin_d)));
    const Dd cos_r = dd_add(ca, dd_add(dd_mul(ca, cos_d_minus_1), neg(dd_mul(sa, sin_d))));
    if (negative) sin_r = neg(sin_r);
    return {sin_r, cos_r};
}

double rounded(Dd v) {
    const bool negative = v.hi < 0.0;
    if (negative) v = neg(v);
    int e = 0;
    double out;
    if (!round_if_decided(v, e, kErr, out)) {
        // Closer to a rounding boundary than the error bound: keep the nearest
        // of the double-double (the same on every machine).
        normalize(v, e);
        out = scale_rounded(v, e);
    }
    return negative ? -out : out;
}

// Which of sin r, cos r, -sin r, -cos r a quadrant gives.
Dd pick(const SinCos& k, unsigned quadrant) {
    switch (quadrant & 3) {
        case 0: return k.sin;
        case 1: return k.cos;
        case 2: return neg(k.sin);
        default: return neg(k.cos);
    }
}

}  // namespace

double dmath_sin(double x) {
    const double ax = std::fabs(x);
    if (!std::isfinite(x)) return x / x;  // NaN, as the platform makes it
    if (ax < 0x1p-26) return x;           // sin x rounds to x
    if (ax < kReduceFrom) return rounded(kernel({x, 0.0}).sin);
    ExactReduction red = reduce_exactly(ax);
    const Dd v = pick(kernel(red.r), red.n);
    return rounded(x < 0.0 ? neg(v) : v);
}

double dmath_cos(double x) {
    const double ax = std::fabs(x);
    if (!std::isfinite(x)) return x / x;
    if (ax < 0x1p-27) return 1.0;  // cos x rounds to 1
    if (ax < kReduceFrom) return rounded(kernel({ax, 0.0}).cos);
    ExactReduction red = reduce_exactly(ax);
    return rounded(pick(kernel(red.r), red.n + 1));
}

}  // namespace hm::core
