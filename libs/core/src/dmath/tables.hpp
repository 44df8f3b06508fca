// The constant tables of the machine-independent pow, sin and cos, as exact
// bit patterns (tables.cpp is written by make_tables.py).
#pragma once

#include <cstdint>

namespace hm::core::dmath_detail {

struct DdBits {
    std::uint64_t hi, lo;
};

// For interval i of the logarithm's reduced argument: 1/c rounded to double,
// and -log of that value as a double-double.
struct LogEntry {
    std::uint64_t invc, logc_hi, logc_lo;
};

extern const LogEntry kLogTable[128];
// 2^(j/128) for j = 0..127.
extern const DdBits kExp2Table[128];
// sin(j/32) and cos(j/32) for j = 0..26.
extern const DdBits kSinCosTable[27][2];
// The fraction bits of 2/pi, 64 to a word, most significant first.
extern const std::uint64_t kTwoOverPiWords[24];

}  // namespace hm::core::dmath_detail
