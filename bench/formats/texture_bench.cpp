// Decoding a 2048 × 2048 block-compressed texture on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "hm/formats/texture/texture.hpp"

namespace {

using namespace hm::formats;

std::vector<std::uint8_t> blocks(std::size_t bytes) {
    // The fixed seed gives the same bytes on every run, so timings taken at different times decode
    // equal input.
    std::mt19937 g(2048);
    std::vector<std::uint8_t> v(bytes);
    for (auto& b : v) b = static_cast<std::uint8_t>(g());
    return v;
}

void BM_TextureDecode2048(benchmark::State& state, std::uint8_t format) {
    const std::size_t threads = static_cast<std::size_t>(state.range(0));
    // Both formats store 4 × 4 pixels per block, so a side has 2048 / 4 = 512 blocks: 4 MiB at 16
    // bytes each for BC3, 2 MiB at 8 for BC1.
    const std::vector<std::uint8_t> data = blocks(512 * 512 * (format == kTextureBc3 ? 16 : 8));
    for (auto _ : state) {
        auto img = texture_to_rgba_with(threads, format, 2048, 2048, data);
        benchmark::DoNotOptimize(img);
    }
    // Counts the decoded RGBA bytes, 16 MiB an image.
    state.SetBytesProcessed(state.iterations() * 2048 * 2048 * 4);
}
BENCHMARK_CAPTURE(BM_TextureDecode2048, bc1, kTextureBc1)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextureDecode2048, bc3, kTextureBc3)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
