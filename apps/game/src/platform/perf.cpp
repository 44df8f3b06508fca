// Frame times, spans, the hitch rule and the periodic profile.
#include "hm/app/platform/perf.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "hm/core/env.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"

namespace hm::app {
namespace {

// Times frames and named spans and logs the slow ones. perf_frame_begin marks a start, spans then
// add milliseconds to per-name totals, and frame_hitch_check closes the frame, compares it with
// the recent median and turns the totals into samples. After kProfilePeriod frames the samples are
// reported, if reports are on, and cleared. Each thread has its own FrameProfiler, so a frame's
// begin, spans and end must run on the same thread.
const std::shared_ptr<spdlog::logger>& perf_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::platform::perf")};
    return log.value;
}

// Integers that order like the IEEE 754 total order of the doubles.
std::int64_t double_order_key(double d) {
    // A negative double has its lower 63 bits flipped, so a larger magnitude gives a smaller
    // integer. Thus -0.0 becomes -1, just below 0.0 at 0, and NaN gets a fixed place too, which
    // plain < could not give the sorts.
    const auto bits = std::bit_cast<std::int64_t>(d);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// n must be at least 1, as n - 1 would wrap at 0. Halves round up: for n = 10, 0.5 gives 4.5 and
// index 5, and 0.95 gives 8.55 and index 9.
std::size_t rounded_index(double fraction, std::size_t n) {
    return static_cast<std::size_t>(std::round(fraction * static_cast<double>(n - 1)));
}

class SimSpan final : public core::ProfileSpan {
public:
    explicit SimSpan(PerfSpan span) : span_(span) {}
    ~SimSpan() override { end_perf_span(span_); }

private:
    PerfSpan span_;
};

}  // namespace

Percentiles percentiles(std::span<const double> times) {
    if (times.empty()) return {};
    std::vector<double> sorted(times.begin(), times.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](double a, double b) { return double_order_key(a) < double_order_key(b); });
    const std::size_t n = sorted.size();
    return {sorted[rounded_index(0.5, n)], sorted[rounded_index(0.95, n)], sorted.back()};
}

double perf_now_ms() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point origin = clock::now();
    const auto since = clock::now() - origin;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

FrameProfiler profile_from_env() {
    FrameProfiler p;
    const auto v = core::program_env_var("PROFILE");
    const auto* text = core::env_text(v);
    // A null text, like "0", turns profiling off; "hitches" keeps the hitch warnings without the
    // periodic report, and any other text gives both.
    if (text == nullptr || *text == "0") {
        p.enabled = false;
        p.report = true;
    } else if (*text == "hitches") {
        p.enabled = true;
        p.report = false;
    } else {
        p.enabled = true;
        p.report = true;
    }
    return p;
}

void profiler_frame_begin(FrameProfiler& p, double now) {
    if (!p.enabled) return;
    p.frame_start = now;
}

// Adds even while no frame is open; such time stays in the total until the next frame end takes
// it.
void profiler_span_add(FrameProfiler& p, std::string_view name, double ms) {
    auto& s = p.spans[name];
    s.frame_total += ms;
    s.calls += 1;
}

void profiler_frame_end(FrameProfiler& p, double now) {
    if (!p.enabled || !p.frame_start) return;
    const double ms = now - *p.frame_start;
    p.frame_start.reset();
    p.frame_count += 1;
    // The median is taken before this frame joins recent, so a slow frame does not raise its own
    // threshold. With a median of 16 ms, 32 ms is no hitch but 33 ms is, if above kHitchMinMs.
    const std::vector<double> recent(p.recent.begin(), p.recent.end());
    const double median = percentiles(recent).p50;

    if (p.recent.size() >= kHitchHistory && ms > kHitchMinMs && ms > 2.0 * median) {
        p.hitches += 1;
        const auto& log = perf_log();
        if (log->should_log(spdlog::level::warn)) {
            std::vector<std::pair<std::string_view, double>> busy;
            for (const auto& [name, s] : p.spans) {
                if (s.frame_total > 0.5) busy.emplace_back(name, s.frame_total);
            }
            std::stable_sort(busy.begin(), busy.end(), [](const auto& a, const auto& b) {
                return double_order_key(a.second) > double_order_key(b.second);
            });
            std::string text;
            for (std::size_t i = 0; i < busy.size() && i < 6; ++i) {
                if (i > 0) text += ", ";
                text += fmt::format("{} {:.1f}", busy[i].first, busy[i].second);
            }
            log->warn("hitch: frame {} took {:.1f} ms (median {:.1f}): {}", p.frame_count, ms, median, text);
        }
    }

    if (p.recent.size() >= kRecentFrames) p.recent.pop_front();
    p.recent.push_back(ms);
    p.frames.push_back(ms);
    // Must follow the hitch text, which needs the totals. A known span that did not run gets a 0.0
    // sample, so percentiles are per frame, not per call.
    for (auto& [name, s] : p.spans) {
        s.samples.push_back(s.frame_total);
        s.frame_total = 0.0;
    }

    if (p.frames.size() >= kProfilePeriod) {
        if (p.report) profiler_report(p);
        // recent is kept, so the hitch rule goes on across periods without gathering its history
        // again.
        p.frames.clear();
        p.hitches = 0;
        for (auto& [name, s] : p.spans) {
            s.samples.clear();
            s.calls = 0;
        }
    }
}

void profiler_report(const FrameProfiler& p) {
    const auto& log = perf_log();
    if (!log->should_log(spdlog::level::info)) return;
    const Percentiles frame = percentiles(p.frames);
    log->info("profile: {} frames, frame p50 {:.1f} p95 {:.1f} max {:.1f} ms, {} hitches", p.frames.size(), frame.p50,
              frame.p95, frame.max, p.hitches);

    struct Row {
        std::string_view name;
        Percentiles pct;
        std::uint64_t calls;
    };
    std::vector<Row> rows;
    for (const auto& [name, s] : p.spans) rows.push_back({name, percentiles(s.samples), s.calls});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return double_order_key(a.pct.max) > double_order_key(b.pct.max);
    });
    for (const Row& r : rows) {
        if (!(r.pct.max >= 0.05)) continue;
        log->info("  {:<28} p50 {:6.2f}  p95 {:6.2f}  max {:7.2f} ms  ({} calls)", r.name, r.pct.p50, r.pct.p95,
                  r.pct.max, r.calls);
    }
}

FrameProfiler& thread_frame_profiler() {
    thread_local FrameProfiler profiler = profile_from_env();
    return profiler;
}

bool perf_enabled() { return thread_frame_profiler().enabled; }

void perf_frame_begin() {
    auto& p = thread_frame_profiler();
    if (!p.enabled) return;
    profiler_frame_begin(p, perf_now_ms());
    // Repeated until a first frame has ended; with profiling off, the hook is not set here.
    if (p.frame_count == 0) core::profiler_hook_slot() = sim_span_hook;
}

void frame_hitch_check() {
    auto& p = thread_frame_profiler();
    if (!p.enabled || !p.frame_start) return;
    profiler_frame_end(p, perf_now_ms());
}

PerfSpan perf_span_start(std::string_view name) {
    PerfSpan span;
    span.name = name;
    span.active = thread_frame_profiler().enabled;
    if (span.active) span.start = perf_now_ms();
    return span;
}

// active was fixed at the start, so a span begun while profiling was off, with no start time, adds
// nothing.
void end_perf_span(const PerfSpan& span) {
    if (!span.active) return;
    perf_span_add(span.name, perf_now_ms() - span.start);
}

void perf_span_add(std::string_view name, double ms) { profiler_span_add(thread_frame_profiler(), name, ms); }

void profile_report() { profiler_report(thread_frame_profiler()); }

// Destroying the returned object adds the time, so the caller must hold it for as long as the work
// lasts.
std::unique_ptr<core::ProfileSpan> sim_span_hook(std::string_view name) {
    return std::make_unique<SimSpan>(perf_span_start(name));
}

}  // namespace hm::app
