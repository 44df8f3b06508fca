// Double-double arithmetic from plain IEEE-754 double operations: a value is
// the unevaluated sum hi + lo with |lo| at most half an ulp of hi. Products
// are exact through Dekker's splitting, not a fused multiply-add, so every
// machine computes the same bits.
#pragma once

#include <bit>
#include <cstdint>

#include "tables.hpp"

namespace hm::core::dmath_detail {

struct Dd {
    double hi = 0;
    double lo = 0;
};

constexpr double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
constexpr std::uint64_t to_bits(double v) { return std::bit_cast<std::uint64_t>(v); }

constexpr Dd neg(Dd a) { return {-a.hi, -a.lo}; }

// 1/k! for the series of exp, sin and cos: double-doubles where a series needs
// the low part, else doubles.
constexpr Dd kInvFact4 = {from_bits(0x3FA5555555555555), from_bits(0x3C45555555555555)};
constexpr Dd kInvFact5 = {from_bits(0x3F81111111111111), from_bits(0x3C01111111111111)};
constexpr double kInvFact6 = from_bits(0x3F56C16C16C16C17);
constexpr double kInvFact7 = from_bits(0x3F2A01A01A01A01A);
constexpr double kInvFact8 = from_bits(0x3EFA01A01A01A01A);
constexpr double kInvFact9 = from_bits(0x3EC71DE3A556C734);
inline Dd dd_of(const DdBits& b) { return {from_bits(b.hi), from_bits(b.lo)}; }

// a + b exactly, for any a and b.
inline Dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, when |a| >= |b| (or a is 0).
inline Dd fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, for |a|, |b| below 2^996 and a product that does not underflow.
inline Dd two_prod(double a, double b) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = kSplit * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplit * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline Dd dd_add(Dd a, Dd b) {
    const Dd s = two_sum(a.hi, b.hi);
    const Dd t = two_sum(a.lo, b.lo);
    const Dd u = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(u.hi, u.lo + t.lo);
}

inline Dd dd_add(Dd a, double b) {
    const Dd s = two_sum(a.hi, b);
    return fast_two_sum(s.hi, s.lo + a.lo);
}

inline Dd dd_mul(Dd a, Dd b) {
    const Dd p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline Dd dd_mul(Dd a, double b) {
    const Dd p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// 1 / a, for a normal a of a moderate exponent.
inline Dd dd_recip(Dd a) {
    const double q1 = 1.0 / a.hi;
    const Dd r = dd_add(Dd{1.0, 0.0}, dd_mul(a, -q1));  // 1 - a*q1, small
    const double q2 = r.hi / a.hi;
    const Dd r2 = dd_add(r, dd_mul(a, -q2));
    const double q3 = r2.hi / a.hi;
    return dd_add(fast_two_sum(q1, q2), q3);
}

// The rounding of (hi + lo) * 2^e to the nearest double, ties to even, for an
// exact positive double-double with hi in [1, 2): one correct rounding also
// where the result is subnormal or overflows to infinity.
inline double scale_rounded(Dd v, int e) {
    if (e >= -1022) {
        const double s = v.hi + v.lo;
        if (e > 1023) return s * from_bits(0x7FE0000000000000) * 2.0;  // overflows
        return s * from_bits(static_cast<std::uint64_t>(e + 1023) << 52);
    }
    if (e < -1080) return 0.0;
    // Subnormal: round to a multiple of q = 2^(-1074 - e) (at least 2^-51)
    // by adding c = 2^52 q, and settle the ties that lo decides by hand.
    const double q = from_bits(static_cast<std::uint64_t>(-1074 - e + 1023) << 52);
    const double c = from_bits(static_cast<std::uint64_t>(-1022 - e + 1023) << 52);
    const Dd t = two_sum(v.hi, v.lo);
    const Dd u = two_sum(c, t.hi);  // u.hi a multiple of q, |u.lo| <= q/2 and a multiple of ulp(t.hi)
    double s = u.hi;
    if (u.lo == 0.5 * q && t.lo > 0.0) s += q;
    if (u.lo == -0.5 * q && t.lo < 0.0) s -= q;
    // s - c is exact and a multiple of q, so both products are exact.
    return (s - c) * 0x1p-60 * from_bits(static_cast<std::uint64_t>(e + 60 + 1023) << 52);
}

// Brings a positive double-double to hi in [1, 2), exactly, changing e to match.
inline void normalize(Dd& v, int& e) {
    const int k = static_cast<int>((to_bits(v.hi) >> 52) & 0x7FF) - 1023;
    const double f = from_bits(static_cast<std::uint64_t>(1023 - k) << 52);
    v = {v.hi * f, v.lo * f};
    e += k;
}

// The correctly rounded value of v * 2^e when v (positive) is known to within
// a relative error of err and that is enough to decide the rounding; false
// when the exact value may lie on the other side of a rounding boundary.
inline bool round_if_decided(Dd v, int e, double err, double& out) {
    normalize(v, e);
    const double eps = v.hi * err;
    const double up = scale_rounded({v.hi, v.lo + eps}, e);
    const double down = scale_rounded({v.hi, v.lo - eps}, e);
    if (up != down) return false;
    out = up;
    return true;
}

}  // namespace hm::core::dmath_detail
