// Saturating i32 arithmetic for geometry: margins, sizes, spacings and counts
// come from element data, and plain signed overflow is undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "hm/core/numeric.hpp"

namespace hm::ui::sat {

inline std::int32_t add(std::int32_t a, std::int32_t b) { return core::saturating_add(a, b); }
inline std::int32_t sub(std::int32_t a, std::int32_t b) { return core::saturating_sub(a, b); }
inline std::int32_t mul(std::int32_t a, std::int32_t b) { return core::saturating_mul(a, b); }
inline std::int32_t clamp32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}
// Truncation toward zero; saturating, and 0 for a value that is not a number.
inline std::int32_t trunc32(double v) { return std::isnan(v) ? 0 : core::sat_f64_to_i32(v); }

}  // namespace hm::ui::sat
