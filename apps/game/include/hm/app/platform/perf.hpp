// The frame profiler: how long each frame of a loop takes and how that time
// splits among named spans of work. It reports only through the log: a line for
// every hitch (a frame far slower than the recent ones) and, in its full mode, a
// profile every 600 frames. Every thread has its own profiler, made from
// HOLLENMARK_PROFILE on the thread's first use; it is off unless asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hm/core/profile.hpp"

namespace hm::app {

// Times are milliseconds from one monotonic origin fixed for the process.
struct SpanStats {
    std::vector<double> samples;  // one per frame closed in this period: the span's time in it
    double frame_total = 0.0;     // the span's time in the frame now running
    std::uint64_t calls = 0;      // closes in this period
};

struct FrameProfiler {
    bool enabled = false;
    bool report = true;  // whether the periodic profile is printed
    std::optional<double> frame_start;
    std::deque<double> recent;   // last frame times, oldest first; never cleared
    std::vector<double> frames;  // frame times of this period
    std::uint64_t frame_count = 0;
    // Span names are static texts; the map keeps them in byte order.
    std::map<std::string_view, SpanStats> spans;
    std::uint64_t hitches = 0;  // in this period
};

// One measurement in progress; closed with end_perf_span.
struct PerfSpan {
    bool active = false;
    double start = 0.0;
    std::string_view name;
};

struct Percentiles {
    double p50 = 0.0;
    double p95 = 0.0;
    double max = 0.0;
    bool operator==(const Percentiles&) const = default;
};

inline constexpr std::size_t kRecentFrames = 120;
inline constexpr std::size_t kHitchHistory = 60;
inline constexpr std::size_t kProfilePeriod = 600;
inline constexpr double kHitchMinMs = 25.0;

// Sorted by the IEEE 754 total order (a positive NaN last), indices rounded half
// away from zero; all 0 for an empty list.
Percentiles percentiles(std::span<const double> times);

double perf_now_ms();

// enabled/report from HOLLENMARK_PROFILE: unset or "0" off; "hitches" hitch
// lines only; any other text, the empty one too, hitch lines and profiles.
FrameProfiler profile_from_env();

// The profiler's rules on an explicit profiler and explicit times; the
// per-thread operations below call them with the clock.
void profiler_frame_begin(FrameProfiler& p, double now);
void profiler_frame_end(FrameProfiler& p, double now);
void profiler_span_add(FrameProfiler& p, std::string_view name, double ms);
void profiler_report(const FrameProfiler& p);

// The calling thread's profiler, made on first use.
FrameProfiler& thread_frame_profiler();
bool perf_enabled();

// Marks the start of a frame; the first frame of an enabled profiler also puts
// sim_span_hook into this thread's profiler hook slot, for good.
void perf_frame_begin();
// Closes the frame: measures it, logs a hitch, ends a period every 600 frames.
void frame_hitch_check();
PerfSpan perf_span_start(std::string_view name);
void end_perf_span(const PerfSpan& span);
void perf_span_add(std::string_view name, double ms);
void profile_report();

// What the profiler stores in the hook slot: a span closed when released.
std::unique_ptr<core::ProfileSpan> sim_span_hook(std::string_view name);

}  // namespace hm::app
