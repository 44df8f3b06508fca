// Saturating and wrapping arithmetic. Plain signed overflow and out-of-range
// float-to-integer casts are undefined in C++; the rules that depend on their
// results call these instead.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace hm::core {

// Float to integer: truncates toward zero, NaN gives 0, out-of-range values
// give the nearest bound.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F v) {
    // NaN fails both comparisons below, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    // max + 1 is a power of two and exact in every float type.
    constexpr F hi = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    // For unsigned targets the bound is 0, so every negative input, -0.5 included, gives 0.
    if (v <= lo) return std::numeric_limits<I>::min();
    // The bound is max + 1 because max itself may not be exact: as a float, 2147483647 rounds to
    // 2147483648. For uint8 the bound is 256, so 255.9 passes and truncates to 255.
    if (v >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

constexpr std::int32_t sat_f32_to_i32(float v) { return sat_cast<std::int32_t>(v); }
constexpr std::uint32_t sat_f32_to_u32(float v) { return sat_cast<std::uint32_t>(v); }
constexpr std::int64_t sat_f32_to_i64(float v) { return sat_cast<std::int64_t>(v); }
constexpr std::int64_t sat_f64_to_i64(double v) { return sat_cast<std::int64_t>(v); }
constexpr std::int32_t sat_f64_to_i32(double v) { return sat_cast<std::int32_t>(v); }
constexpr std::uint32_t sat_f64_to_u32(double v) { return sat_cast<std::uint32_t>(v); }
constexpr std::uint64_t sat_f64_to_u64(double v) { return sat_cast<std::uint64_t>(v); }
constexpr std::uint8_t sat_f32_to_u8(float v) { return sat_cast<std::uint8_t>(v); }
constexpr std::int16_t sat_f32_to_i16(float v) { return sat_cast<std::int16_t>(v); }
constexpr std::uint16_t sat_f32_to_u16(float v) { return sat_cast<std::uint16_t>(v); }

// Two's-complement wrapping arithmetic.
template <std::integral T>
constexpr T wrapping_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    // Unsigned sums wrap by definition. Narrow types are added as int, so the inner cast cuts the
    // sum back to width: for uint8, 200 + 100 = 300 gives 44.
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <std::integral T>
constexpr T wrapping_sub(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
template <std::integral T>
constexpr T wrapping_mul(T a, T b) {
    using U = std::make_unsigned_t<T>;
    // Promote narrow types so the unsigned product cannot overflow int.
    using W = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;
    // For uint16, 65535 * 65535 is too large for int but fits unsigned; the cast back to 16 bits
    // leaves 1.
    return static_cast<T>(static_cast<U>(static_cast<W>(static_cast<U>(a)) * static_cast<W>(static_cast<U>(b))));
}
template <std::integral T>
constexpr T wrapping_neg(T a) {
    // The minimum of a signed type has no positive counterpart and comes back unchanged.
    return wrapping_sub(T(0), a);
}

template <std::integral T>
constexpr T saturating_add(T a, T b) {
    T r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // A signed sum overflows only when both operands have the same sign, so the sign of b alone
    // picks the bound.
    if constexpr (std::is_signed_v<T>) return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else return std::numeric_limits<T>::max();
}
template <std::integral T>
constexpr T saturating_sub(T a, T b) {
    T r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // Overflow with b > 0 means a was negative and the result fell below the minimum; with b < 0
    // it passed the maximum, as in 0 - min. Unsigned results can only fall below 0.
    if constexpr (std::is_signed_v<T>) return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else return T(0);
}
template <std::integral T>
constexpr T saturating_mul(T a, T b) {
    T r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // An overflowing product has no zero operand, so differing signs mean a negative result: for
    // int8, -128 * -1 gives 127.
    if constexpr (std::is_signed_v<T>) return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else return std::numeric_limits<T>::max();
}

template <std::integral T>
constexpr std::optional<T> checked_add(T a, T b) {
    T r;
    // On overflow r holds the wrapped value, which is dropped here.
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}
template <std::integral T>
constexpr std::optional<T> checked_sub(T a, T b) {
    T r;
    // For unsigned types this includes any b larger than a, such as 3 - 5.
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
    return r;
}
template <std::integral T>
constexpr std::optional<T> checked_mul(T a, T b) {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

}  // namespace hm::core
