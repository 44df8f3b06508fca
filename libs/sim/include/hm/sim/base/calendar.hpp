// The simulation's calendar and the time conversions every driver pass shares.
#pragma once

#include <cstdint>

namespace hm::sim {

inline constexpr std::int64_t kYearMicros = 3'600'000'000;

struct Calendar {
    std::int64_t time = 0;  // microseconds within the year (`calendar.time`)
    std::int64_t year_length = kYearMicros;
    std::int32_t year = 1;  // `calendar.value`
    bool operator==(const Calendar&) const = default;
};

// dt / 0.000001 in double precision, truncated: NaN gives 0, anything at or
// above the i64 range the largest i64 (and below it the smallest).
std::int64_t step_micros(float dt);
// The same for a whole count of steps: (dt x count in f32) / 0.000001.
std::int64_t steps_micros(float dt, std::uint32_t count);

// Time within the year in seconds, rounded to f32.
float calendar_seconds(std::int64_t time_us);

// 0..11: seconds / 3600 x 12 in f32, to an unsigned integer (negative and NaN
// give 0), at most 11.
std::uint64_t calendar_month(std::int64_t time_us);

// Adds one step; the year moves on at most once.
void calendar_advance(Calendar& c, std::int64_t dt_us);

}  // namespace hm::sim
