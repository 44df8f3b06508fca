// Draws per second of the deterministic generator, beside the standard engine.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "hm/core/random.hpp"

namespace {

using namespace hm::core;

// Times one draw per iteration, so items per second are draws per second. Each benchmark seeds its
// own generator before the loop and lets its state run on through the iterations. The raw draw has
// the standard engine beside it with the same seed number; the others add a bound, a conversion to
// float, or a bound with a trace attached.
void BM_RandNextU32(benchmark::State& state) {
    Mt19937 g = rand_seed(5489);
    for (auto _ : state) benchmark::DoNotOptimize(rand_next_u32(g));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandNextU32);

void BM_StdMt19937(benchmark::State& state) {
    std::mt19937 g(5489);
    for (auto _ : state) benchmark::DoNotOptimize(g());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMt19937);

void BM_RandBelow(benchmark::State& state) {
    Mt19937 g = rand_seed(5489);
    for (auto _ : state) benchmark::DoNotOptimize(rand_below(g, 1000));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandBelow);

void BM_RandFloatTol(benchmark::State& state) {
    Mt19937 g = rand_seed(5489);
    for (auto _ : state) benchmark::DoNotOptimize(rand_float_tol(g));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandFloatTol);

// With a trace attached every draw formats and stores an entry.
void BM_RandBelowTraced(benchmark::State& state) {
    Mt19937 g = rand_seed(5489);
    const auto shared = std::make_shared<DrawTrace>();
    g.trace.attach(shared);
    DrawTrace& trace = *shared;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rand_below(g, 1000));
        // Keeps the trace from growing without limit in a long run. The size test and the clearing
        // count towards the measured time.
        if (trace.entries.size() > 100000) trace.entries.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandBelowTraced);

}  // namespace
