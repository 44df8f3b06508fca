// Calendar arithmetic, in the precisions and order the saved towns were made with.
#include "hm/sim/base/calendar.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"

namespace hm::sim {

// Converts between float seconds and integer microseconds, and advances the calendar into the next
// year.
std::int64_t step_micros(float dt) { return core::sat_f64_to_i64(static_cast<double>(dt) / 0.000001); }

// The product is rounded to float before it is widened, so the result can differ from count times
// step_micros(dt).
std::int64_t steps_micros(float dt, std::uint32_t count) {
    const float span = dt * static_cast<float>(count);
    return core::sat_f64_to_i64(static_cast<double>(span) / 0.000001);
}

float calendar_seconds(std::int64_t time_us) { return static_cast<float>(static_cast<double>(time_us) * 0.000001); }

// Months run from 0 to 11 over 3600 seconds: 1800 s gives 0.5 × 12 = 6, and 3600 s or more is held
// at 11.
std::uint64_t calendar_month(std::int64_t time_us) {
    const float months = calendar_seconds(time_us) / 3600.0f * 12.0f;
    return std::min<std::uint64_t>(core::sat_cast<std::uint64_t>(months), 11);
}

void calendar_advance(Calendar& c, std::int64_t dt_us) {
    c.time = core::saturating_add(c.time, dt_us);
    // At most one year is taken off per call, so a step must not exceed year_length if the time is
    // to end up below it.
    if (c.time >= c.year_length) {
        c.year = core::wrapping_add(c.year, std::int32_t{1});
        c.time -= c.year_length;
    }
}

}  // namespace hm::sim
