// Sine, cosine and two-argument arctangent of single-precision values that give
// the same bits on every machine: fixed argument reduction, fixed polynomials
// and a fixed table, all in double precision, rounded to single once.
#pragma once

namespace hm::core {

// Identical everywhere. Below 500000 in magnitude the fixed polynomials; larger
// arguments take the correctly rounded double-precision sine and cosine
// (dmath_sin, dmath_cos), rounded to single. NaN and infinities give the quiet
// NaN 0x7FC00000.
float crt_sinf(float x);
float crt_cosf(float x);

// The angle of (x, y) in [-pi, pi], y first as in atan2.
float crt_atan2f(float y, float x);

}  // namespace hm::core
