// Deterministic sine, cosine and arctangent per call, beside the C library's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hm/core/crt.hpp"

namespace {

using namespace hm::core;

// Angles as the simulation sees them: a few turns either way.
const std::vector<float>& angles() {
    // Built once, on the first call. The 1,024 values run from about -19.3 to 19.3, some three
    // turns each way.
    static const std::vector<float> v = [] {
        std::vector<float> a(1024);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = (static_cast<float>(i) - 512.0f) * 0.0377f;
        return a;
    }();
    return v;
}

template <float (*F)(float)>
void unary(benchmark::State& state) {
    const auto& a = angles();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(a[i]));
        // The mask wraps 1023 to 0 without a division. It works because the table has 1,024
        // entries, so the two must change together.
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}

template <float (*F)(float, float)>
void binary(benchmark::State& state) {
    const auto& a = angles();
    std::size_t i = 0;
    for (auto _ : state) {
        // Since 7 is odd, the second index also reaches the whole table, in another order: i = 200
        // pairs with 1403 & 1023 = 379.
        benchmark::DoNotOptimize(F(a[i], a[(i * 7 + 3) & 1023]));
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}

// Plain functions with exactly the signature the templates take as their argument.
float libm_sinf(float x) { return ::sinf(x); }
float libm_cosf(float x) { return ::cosf(x); }
float libm_atan2f(float y, float x) { return ::atan2f(y, x); }

BENCHMARK(unary<crt_sinf>)->Name("BM_CrtSinf");
BENCHMARK(unary<libm_sinf>)->Name("BM_LibmSinf");
BENCHMARK(unary<crt_cosf>)->Name("BM_CrtCosf");
BENCHMARK(unary<libm_cosf>)->Name("BM_LibmCosf");
BENCHMARK(binary<crt_atan2f>)->Name("BM_CrtAtan2f");
BENCHMARK(binary<libm_atan2f>)->Name("BM_LibmAtan2f");

}  // namespace
