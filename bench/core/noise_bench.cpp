// A 1024 × 1024 field of five-octave value noise, as the map generator makes.
#include <benchmark/benchmark.h>

#include "hm/core/noise.hpp"

namespace {

using namespace hm::core;

// Times fractal_noise on 1,048,576 points an iteration. The step of 1/64 makes the field 16 × 16
// units wide, and the values are summed so that the compiler can't drop the calls.
void BM_FractalNoiseField1024(benchmark::State& state) {
    const NoiseParams p{0.5f, 5.0f, 1234, -567};
    for (auto _ : state) {
        float sum = 0;
        for (int y = 0; y < 1024; ++y) {
            for (int x = 0; x < 1024; ++x) {
                sum += fractal_noise(p, static_cast<float>(x) * (1.0f / 64), static_cast<float>(y) * (1.0f / 64));
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_FractalNoiseField1024)->Unit(benchmark::kMillisecond);

}  // namespace
