// Heap allocations of one whole simulation step in the steady state, counted
// by the executable's replaced allocation functions (counting_allocator.cpp),
// which count only while this benchmark's steps run.
// Reported as counters, not timed: allocs_per_step and bytes_per_step.
#include <benchmark/benchmark.h>

#include <atomic>

#include "hm/sim/driver/step.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::bench_sim {
testkit::TownKit growing_town(std::size_t citizens);
sim::SimState step_state(testkit::TownKit kit);

std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_bytes{0};
std::atomic<bool> g_counting{false};
}  // namespace hm::bench_sim

namespace hm::bench_sim {
namespace {

void BM_StepAllocations(benchmark::State& state) {
    sim::SimState s = step_state(growing_town(static_cast<std::size_t>(state.range(0))));
    const formats::ResourceIndex resources;
    for (int i = 0; i < 600; ++i) (void)sim::simulation_step(s, resources, 1.0f / 60.0f);
    const std::uint64_t a0 = g_allocations.load();
    const std::uint64_t b0 = g_bytes.load();
    std::uint64_t steps = 0;
    g_counting = true;
    for (auto _ : state) {
        auto r = sim::simulation_step(s, resources, 1.0f / 60.0f);
        benchmark::DoNotOptimize(r);
        ++steps;
    }
    g_counting = false;
    const double n = steps == 0 ? 1.0 : static_cast<double>(steps);
    state.counters["allocs_per_step"] = static_cast<double>(g_allocations.load() - a0) / n;
    state.counters["bytes_per_step"] = static_cast<double>(g_bytes.load() - b0) / n;
}
BENCHMARK(BM_StepAllocations)->Arg(1000)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hm::bench_sim
