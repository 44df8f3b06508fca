// The machine-independent pow, sin and cos per call, beside the C library's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hm/core/dmath.hpp"

namespace {

using namespace hm::core;

// Times the dmath functions and the C library's through the same two templates, so a pair of
// results differs just in the function passed as template argument. The inputs are tables of 1,024
// values built on first use: pow takes base and exponent from the same index of two parallel
// vectors, sine and cosine take an angle from the large or the small table. The index is masked
// with 1023, so the tables have to keep that length.
struct Args {
    std::vector<double> x, y;
};

// As the map generator calls pow: the mask's base 1.1 to distances in cells,
// logistic profiles, and persistences to whole octave numbers.
const Args& pow_args() {
    static const Args a = [] {
        Args r;
        for (int i = 0; i < 1024; ++i) {
            // Mixes the three kinds of call in turn. Each case pushes one x and one y, which keeps
            // the vectors in step, and the bases are positive, so fractional exponents are valid.
            switch (i % 3) {
                case 0:
                    // Widened from float, so the base is the double nearest to nothing rounder
                    // than 1.1f, about 1.10000002.
                    r.x.push_back(static_cast<double>(1.1f));
                    // Exponents from -180 to about 198.5.
                    r.y.push_back(static_cast<double>(static_cast<float>(i) * 0.37f - 180.0f));
                    break;
                case 1:
                    r.x.push_back(static_cast<double>(1.25f + static_cast<float>(i % 7)));
                    r.y.push_back(static_cast<double>(static_cast<float>(i % 40) * 0.5f - 10.0f));
                    break;
                default:
                    r.x.push_back(static_cast<double>(0.3f + static_cast<float>(i % 5) * 0.1f));
                    r.y.push_back(static_cast<double>(i % 32));
                    break;
            }
        }
        return r;
    }();
    return a;
}

// Arguments from 500000 up, as crt_sinf and crt_cosf pass them on, and small ones.
const std::vector<double>& angles(bool large) {
    static const std::vector<double> big = [] {
        std::vector<double> v;
        // Rounded to float before widening, so the values are ones a float caller could pass. They
        // end near 10.6 million.
        for (int i = 0; i < 1024; ++i) v.push_back(static_cast<double>(static_cast<float>(500000.0 + i * 9876.5)));
        return v;
    }();
    static const std::vector<double> small = [] {
        std::vector<double> v;
        // About -6.3 to 6.3, one turn either way.
        for (int i = 0; i < 1024; ++i) v.push_back((i - 512) * 0.0123);
        return v;
    }();
    return large ? big : small;
}

double libm_pow(double x, double y) { return std::pow(x, y); }
double libm_sin(double x) { return std::sin(x); }
double libm_cos(double x) { return std::cos(x); }

template <double (*F)(double, double)>
void binary(benchmark::State& state) {
    const Args& a = pow_args();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(a.x[i], a.y[i]));
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}

template <double (*F)(double), bool Large>
void unary(benchmark::State& state) {
    // Fetched before the loop, so building the table isn't timed.
    const auto& a = angles(Large);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(a[i]));
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(binary<dmath_pow>)->Name("BM_DmathPow");
BENCHMARK(binary<libm_pow>)->Name("BM_LibmPow");
BENCHMARK(unary<dmath_sin, true>)->Name("BM_DmathSinLarge");
BENCHMARK(unary<libm_sin, true>)->Name("BM_LibmSinLarge");
BENCHMARK(unary<dmath_cos, true>)->Name("BM_DmathCosLarge");
BENCHMARK(unary<libm_cos, true>)->Name("BM_LibmCosLarge");
BENCHMARK(unary<dmath_sin, false>)->Name("BM_DmathSinSmall");
BENCHMARK(unary<libm_sin, false>)->Name("BM_LibmSinSmall");

}  // namespace
