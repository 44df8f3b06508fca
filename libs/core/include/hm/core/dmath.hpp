// Double-precision maths that gives the same bits on every machine: plain
// IEEE-754 operations in a fixed order, never the platform's libm (whose
// results differ between processors with and without FMA). Each result is the
// correctly rounded one (to nearest, ties to even) wherever a double-double
// evaluation with an error below 2^-92, or an exact computation, settles it:
// for all but a vanishing share of arguments, and for every exact result.
#pragma once

namespace hm::core {

// x^y with the special values of C's pow (pow(x, 0) = 1 and pow(1, y) = 1
// even for NaN, a negative x with a non-integer y gives NaN, zeros and
// infinities by the sign of y and the parity of an integer y).
double dmath_pow(double x, double y);

// sin and cos of any finite double (x in radians, reduced with 1,536 bits of
// 2/pi); NaN and infinities give NaN.
double dmath_sin(double x);
double dmath_cos(double x);

}  // namespace hm::core
