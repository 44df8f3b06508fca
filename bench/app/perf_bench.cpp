// What the frame profiler costs a frame: a span with the profiler off and on,
// and the end of a frame with a typical number of spans.
#include <benchmark/benchmark.h>

#include <array>

#include "hm/app/platform/perf.hpp"

namespace {

void span_cost(benchmark::State& state, bool enabled) {
    auto& p = hm::app::thread_frame_profiler();
    const bool was = p.enabled;
    p.enabled = enabled;
    for (auto _ : state) {
        const auto span = hm::app::perf_span_start("draw");
        hm::app::end_perf_span(span);
    }
    p.enabled = was;
}

void BM_PerfSpanOff(benchmark::State& state) { span_cost(state, false); }
BENCHMARK(BM_PerfSpanOff);

void BM_PerfSpanOn(benchmark::State& state) { span_cost(state, true); }
BENCHMARK(BM_PerfSpanOn);

void BM_FrameEndWithTwentySpans(benchmark::State& state) {
    static constexpr std::array<const char*, 20> kNames = {
        "update", "draw", "sim.iterate", "sim.town", "sim.citizens", "smooth", "ui", "audio", "view", "shadow",
        "reflect", "water", "weather", "select", "models", "terrain", "decals", "particles", "icons", "present"};
    hm::app::FrameProfiler p;
    p.enabled = true;
    p.report = false;
    double t = 0.0;
    for (auto _ : state) {
        hm::app::profiler_frame_begin(p, t);
        for (const char* name : kNames) hm::app::profiler_span_add(p, name, 0.25);
        t += 16.0;
        hm::app::profiler_frame_end(p, t);
    }
}
BENCHMARK(BM_FrameEndWithTwentySpans);

}  // namespace
