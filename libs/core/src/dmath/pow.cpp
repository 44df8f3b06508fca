// pow from plain double operations: log and exp in double-double precision
// through fixed tables, rounded once with a test that the error cannot change
// the rounding, and an exact computation for the results that are exact.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dd.hpp"
#include "hm/core/dmath.hpp"

namespace hm::core {
namespace {

using namespace dmath_detail;

// ln 2 in three parts, the first with 42 bits so that k * it is exact.
constexpr double kLn2Hi42 = from_bits(0x3FE62E42FEFA3800);
constexpr double kLn2Mid = from_bits(0x3D2EF35793C76730);
constexpr double kLn2Lo = from_bits(0x398F97B57A079A19);
// ln 2 / 128 in three parts, the first with 35 bits.
constexpr double kLn2By128Hi = from_bits(0x3F762E42FEFC0000);
constexpr double kLn2By128Mid = from_bits(0xBD3C610CA86C3899);
constexpr double kLn2By128Lo = from_bits(0x39C803F2F6AF40F3);
constexpr double kInvLn2x128 = from_bits(0x40671547652B82FE);
constexpr double kRoundShift = 0x1.8p52;

// 1/3, 1/5 and 1/6 as double-doubles (the inverse factorials are in dd.hpp).
constexpr Dd kThird = {from_bits(0x3FD5555555555555), from_bits(0x3C75555555555555)};
constexpr Dd kFifth = {from_bits(0x3FC999999999999A), from_bits(0xBC6999999999999A)};
constexpr Dd kSixth = {from_bits(0x3FC5555555555555), from_bits(0x3C65555555555555)};
constexpr double kLogC7 = 1.0 / 7.0;
constexpr double kLogC9 = 1.0 / 9.0;
// 1/j with the sign of log1p's term r^j, for j = 7..14.
constexpr double kLog1pTail[8] = {1.0 / 7, -1.0 / 8, 1.0 / 9, -1.0 / 10, 1.0 / 11, -1.0 / 12, 1.0 / 13, -1.0 / 14};

// The reduced argument z of log lies in [0.707, 1.414); its interval i is
// centred on the table's c (interval 74 on 1.0 itself).
constexpr std::uint64_t kLogOffset = 0x3FF0000000000000ull - (1ull << 44) - 74 * (1ull << 45);

// The relative error of the double-double results is below 2^-92; the
// rounding is taken as decided when it holds for an error of 2^-87.
constexpr double kAccurateErr = 0x1p-87;

// log(x) for a positive finite x, relative error below 2^-102.
Dd dd_log(double x) {
    int scale = 0;
    if (x < 0x1p-1022) {
        x *= 0x1p52;
        scale = -52;
    }
    const std::uint64_t u = to_bits(x);
    const std::int64_t t = static_cast<std::int64_t>(u - kLogOffset);
    const std::int64_t k = t >> 52;  // arithmetic shift: the exponent, possibly negative
    const std::size_t i = static_cast<std::size_t>((t >> 45) & 127);
    const double z = from_bits(u - (static_cast<std::uint64_t>(k) << 52));
    const LogEntry& e = kLogTable[i];
    // r = z/c - 1 exactly: the product is near 1, so subtracting 1 is exact.
    const Dd p = two_prod(z, from_bits(e.invc));
    const Dd r = two_sum(p.hi - 1.0, p.lo);

    // log1p(r) for |r| <= 2^-8: the terms from r^7 on in double, the rest in double-double.
    const double h = r.hi;
    double tail = kLog1pTail[7];
    for (int j = 6; j >= 0; --j) tail = tail * h + kLog1pTail[j];
    Dd q = dd_add(neg(kSixth), h * tail);
    q = dd_add(kFifth, dd_mul(r, q));
    q = dd_add(Dd{-0.25, 0.0}, dd_mul(r, q));
    q = dd_add(kThird, dd_mul(r, q));
    q = dd_add(Dd{-0.5, 0.0}, dd_mul(r, q));
    q = dd_add(Dd{1.0, 0.0}, dd_mul(r, q));
    const Dd log1p_r = dd_mul(r, q);

    const double kd = static_cast<double>(k + scale);
    const Dd mid = two_prod(kd, kLn2Mid);
    const Dd k_ln2 = dd_add(fast_two_sum(kd * kLn2Hi42, mid.hi), mid.lo + kd * kLn2Lo);
    const Dd logc = {from_bits(e.logc_hi), from_bits(e.logc_lo)};
    return dd_add(dd_add(k_ln2, logc), log1p_r);
}

// exp(t) = s * 2^e for |t| below 750, with s a double-double near [1, 2) of
// relative error below 2^-95.
void dd_exp(Dd t, Dd& s, int& e) {
    const double kd = (t.hi * kInvLn2x128 + kRoundShift) - kRoundShift;
    const std::int64_t k = static_cast<std::int64_t>(kd);
    // r = t - kd * ln2/128: the first difference is exact (Sterbenz).
    const double a = t.hi - kd * kLn2By128Hi;
    const Dd b = two_prod(kd, kLn2By128Mid);
    const Dd r = dd_add(two_sum(a, -b.hi), (t.lo - b.lo) - kd * kLn2By128Lo);

    // exp(r) for |r| <= 2^-8.5: the terms from r^5 on in double.
    const double h = r.hi;
    const double tail = kInvFact5.hi + h * (kInvFact6 + h * (kInvFact7 + h * (kInvFact8 + h * kInvFact9)));
    Dd q = dd_add(kInvFact4, h * tail);
    q = dd_add(kSixth, dd_mul(r, q));
    q = dd_add(Dd{0.5, 0.0}, dd_mul(r, q));
    q = dd_add(Dd{1.0, 0.0}, dd_mul(r, q));
    q = dd_add(Dd{1.0, 0.0}, dd_mul(r, q));

    s = dd_mul(dd_of(kExp2Table[k & 127]), q);
    e = static_cast<int>(k >> 7);  // floor division: the table takes the rest
}

// The fast path: x^y = s * 2^e from log and exp mostly in double, with a
// relative error below |t| 2^-75 + 2^-74 for t = y log x. Overflow and
// underflow are settled here; a subnormal x is left to the accurate path.
struct FastPow {
    enum class Kind { Approximation, Settled, Subnormal } kind = Kind::Subnormal;
    Dd s;
    int e = 0;
    double t = 0;
    double settled = 0;
};

FastPow pow_fast_dd(double x, double y) {
    if (x < 0x1p-1022) return {};
    const std::uint64_t u = to_bits(x);
    const std::int64_t it = static_cast<std::int64_t>(u - kLogOffset);
    const std::int64_t k = it >> 52;
    const LogEntry& entry = kLogTable[static_cast<std::size_t>((it >> 45) & 127)];
    const double z = from_bits(u - (static_cast<std::uint64_t>(k) << 52));
    const Dd p = two_prod(z, from_bits(entry.invc));
    const Dd r = two_sum(p.hi - 1.0, p.lo);  // exact, |r| <= 2^-8

    // log x = k ln2 + log c + r - r^2/2 + ...: the leading parts summed exactly,
    // the small ones in double.
    const double kd = static_cast<double>(k);
    const double rh = r.hi, rl = r.lo;
    const Dd a = two_sum(kd * kLn2Hi42, from_bits(entry.logc_hi));
    const Dd b = two_sum(a.hi, rh);
    const Dd sq = two_prod(rh, rh);
    const Dd c = two_sum(b.hi, -0.5 * sq.hi);
    // r^3/3 is still up to 2^-17 of the result: in double-double, summed exactly.
    const Dd cube = two_prod(rh, sq.hi);
    const Dd third = dd_mul(Dd{cube.hi, cube.lo + rh * sq.lo}, kThird);
    const Dd d = two_sum(c.hi, third.hi);
    const double rest =
        sq.hi * sq.hi * (-0.25 + rh * (kFifth.hi + rh * (-kSixth.hi + rh * (kLogC7 + rh * (-0.125 + rh * kLogC9)))));
    const double lo = a.lo + b.lo + c.lo + d.lo + third.lo - 0.5 * sq.lo + kd * kLn2Mid + from_bits(entry.logc_lo) +
                      (rl - rh * rl) + sq.hi * rl + rest;
    const Dd l = fast_two_sum(d.hi, lo);

    const double th = y * l.hi;
    if (th > 710.0) return {FastPow::Kind::Settled, {}, 0, th, from_bits(0x7FE0000000000000) * 2.0};  // overflow
    if (th < -746.0) return {FastPow::Kind::Settled, {}, 0, th, 0.0};                                 // underflow
    const Dd tp = two_prod(y, l.hi);
    const double tl = tp.lo + y * l.lo;

    // exp(t) = 2^(k/128) exp(r), |r| <= 2^-8.5.
    const double kk = (tp.hi * kInvLn2x128 + kRoundShift) - kRoundShift;
    const std::int64_t ki = static_cast<std::int64_t>(kk);
    const Dd rr = two_sum(tp.hi - kk * kLn2By128Hi, tl - kk * kLn2By128Mid);
    const double h = rr.hi;
    const Dd e1 = two_sum(1.0, h);
    const Dd hh = two_prod(h, h);
    const Dd e2 = two_sum(e1.hi, 0.5 * hh.hi);
    const double erest =
        hh.hi * h * (kSixth.hi + h * (kInvFact4.hi + h * (kInvFact5.hi + h * (kInvFact6 + h * kInvFact7))));
    const Dd em = fast_two_sum(e2.hi, e1.lo + e2.lo + 0.5 * hh.lo + rr.lo + h * rr.lo + erest);
    return {FastPow::Kind::Approximation, dd_mul(dd_of(kExp2Table[ki & 127]), em), static_cast<int>(ki >> 7), tp.hi, 0};
}

// The fast path's result where it settles the rounding (with the error bound
// 8 times the one above): all but a few in ten thousand; false for those.
bool pow_fast(double x, double y, double& out) {
    const FastPow f = pow_fast_dd(x, y);
    if (f.kind == FastPow::Kind::Subnormal) return false;
    if (f.kind == FastPow::Kind::Settled) {
        out = f.settled;
        return true;
    }
    const double err = std::fabs(f.t) * 0x1p-72 + 0x1p-71;
    return round_if_decided(f.s, f.e, err, out);
}

// From the bits: a double of exponent 52 or more is an integer, one below 1 (other than 0) is not.
bool is_integer(double y) {
    const int ex = static_cast<int>((to_bits(y) >> 52) & 0x7FF) - 1023;
    if (ex >= 52) return true;
    if (ex < 0) return y == 0.0;
    return (to_bits(y) & ((1ull << (52 - ex)) - 1)) == 0;
}

bool is_odd_integer(double y) {
    const int ex = static_cast<int>((to_bits(y) >> 52) & 0x7FF) - 1023;
    if (ex > 52 || ex < 0) return false;  // even (or not finite), or below 1
    if (!is_integer(y)) return false;
    return ((to_bits(y) >> (52 - ex)) & 1) != 0;
}

// x = m * 2^e with m odd, for a positive finite x.
struct OddMantissa {
    std::uint64_t m;
    int e;
};

OddMantissa odd_mantissa(double x) {
    std::uint64_t u = to_bits(x);
    int e = static_cast<int>(u >> 52);
    std::uint64_t m = u & 0x000FFFFFFFFFFFFFull;
    if (e == 0) {
        e = 1;  // subnormal
    } else {
        m |= 1ull << 52;
    }
    e -= 1075;
    const int z = std::countr_zero(m);
    return {m >> z, e + z};
}

std::uint64_t integer_sqrt(std::uint64_t v) {
    std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// The results that are exact or lie exactly half-way between two doubles:
// x^y is such a number only when x is a perfect 2^j-th power and y * 2^j an
// integer, and then (x^(1/2^j))^(y * 2^j) is computed in integers. Otherwise
// nothing: the caller keeps its approximation.
bool pow_exact(double x, double y, double& out) {
    OddMantissa b = odd_mantissa(x);
    while (!is_integer(y)) {
        if (b.e % 2 != 0) return false;
        const std::uint64_t s = integer_sqrt(b.m);
        if (s * s != b.m) return false;
        b = {s, b.e / 2};
        y *= 2.0;
    }
    if (!(std::fabs(y) < 0x1p62)) return false;
    const std::int64_t n = static_cast<std::int64_t>(y);
    if (b.m == 1) {
        // A power of two: its exponent, clamped far past overflow and underflow.
        // |b.e| >= 1 here (x = 1 never comes this far).
        const std::int64_t clamped = std::clamp<std::int64_t>(n, -10000, 10000);
        const std::int64_t ex = std::clamp<std::int64_t>(b.e * clamped, -5000, 5000);
        out = scale_rounded(Dd{1.0, 0.0}, static_cast<int>(ex));
        return true;
    }
    // With an odd m above 1 a negative power is never a binary fraction, and a
    // positive one with more than 64 bits is neither exact nor half-way.
    if (n < 0 || n > 64) return false;
    std::uint64_t v = 1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (v > UINT64_MAX / b.m) return false;
        v *= b.m;
    }
    // v exactly as a double-double, then scaled.
    const int top = 63 - std::countl_zero(v);
    const std::uint64_t low_mask = top > 52 ? (1ull << (top - 52)) - 1 : 0;
    Dd d = {static_cast<double>(v & ~low_mask), static_cast<double>(v & low_mask)};
    int ex = b.e * static_cast<int>(n);
    normalize(d, ex);
    out = scale_rounded(d, ex);
    return true;
}

// |x|^y for finite positive x and finite non-zero y.
double pow_positive(double x, double y) {
    double out;
    if (pow_fast(x, y, out)) return out;
    Dd s;
    int e;
    if (std::fabs(y) <= 64.0 && is_integer(y)) {
        // Whole powers by squaring, in double-double.
        int ex = 0;
        Dd base = {x, 0.0};
        if (x < 0x1p-1022) {
            base.hi *= 0x1p52;
            ex = -52;
        }
        normalize(base, ex);
        std::int64_t n = static_cast<std::int64_t>(std::fabs(y));
        Dd acc = {1.0, 0.0};
        int acc_ex = 0;
        while (true) {
            if ((n & 1) != 0) {
                acc = dd_mul(acc, base);
                acc_ex += ex;
                normalize(acc, acc_ex);
            }
            n >>= 1;
            if (n == 0) break;
            base = dd_mul(base, base);
            ex += ex;
            normalize(base, ex);
        }
        if (y < 0) {
            acc = dd_recip(acc);
            acc_ex = -acc_ex;
        }
        s = acc;
        e = acc_ex;
    } else {
        // The fast path has settled overflow and underflow (and a y too
        // large for the exact product) for a normal x; a subnormal x meets
        // them here.
        const Dd l = dd_log(x);
        const double th = l.hi * y;
        if (th > 710.0) return from_bits(0x7FE0000000000000) * 2.0;
        if (th < -746.0) return 0.0;
        dd_exp(dd_mul(l, y), s, e);
    }
    if (round_if_decided(s, e, kAccurateErr, out)) return out;
    if (pow_exact(x, y, out)) return out;
    normalize(s, e);
    return scale_rounded(s, e);
}

}  // namespace

double dmath_pow(double x, double y) {
    const double ax = std::fabs(x);
    if (y == 0.0 || x == 1.0) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const bool odd = is_odd_integer(y);
    if (std::isinf(y)) {
        if (ax == 1.0) return 1.0;
        return (ax < 1.0) == (y < 0.0) ? y * y : 0.0;
    }
    if (ax == 0.0 || std::isinf(ax)) {
        // Zero and infinity: the result's size by the sign of y (and whether x
        // is 0), its sign that of x for an odd integer y.
        const bool big = (ax == 0.0) == (y < 0.0);
        const double r = big ? std::numeric_limits<double>::infinity() : 0.0;
        return odd && std::signbit(x) ? -r : r;
    }
    if (x < 0.0 && !is_integer(y)) return (x - x) / (x - x);  // NaN, as the platform makes it
    const double r = pow_positive(ax, y);
    return odd && x < 0.0 ? -r : r;
}

}  // namespace hm::core
