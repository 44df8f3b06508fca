// Decoding speed of WMA version 2 streams, as multiples of real time on one core.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "hm/wma/wma.hpp"

namespace {

struct Stream {
    hm::wma::WmaFormat format;
    std::vector<std::uint8_t> data;
    double seconds = 0;
};

Stream load(const std::string& name) {
    std::ifstream in(std::string(HM_WMA_FIXTURES) + "/" + name + ".wav", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Stream s;
    std::vector<std::uint8_t> header;
    for (std::size_t p = 12; p + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[p + 4], 4);
        if (std::memcmp(&bytes[p], "fmt ", 4) == 0) header.assign(&bytes[p + 8], &bytes[p + 8] + size);
        if (std::memcmp(&bytes[p], "data", 4) == 0) s.data.assign(&bytes[p + 8], &bytes[p + 8] + size);
        p += 8 + size + (size & 1);
    }
    header.resize(40);
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(header[at] | header[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    s.format = {u32(4), u32(8), u16(0), u16(2), u16(12), hm::wma::wma_options_from_header(header)};
    return s;
}

// The fixture's packets 25 times over (five seconds; each packet holds whole
// frames), so that the decoder's set-up weighs as it does on a real sound.
void decode(benchmark::State& state, const char* name) {
    Stream s = load(name);
    const std::vector<std::uint8_t> once = s.data;
    for (int i = 1; i < 25; ++i) s.data.insert(s.data.end(), once.begin(), once.end());
    double audio_seconds = 0;
    for (auto _ : state) {
        auto out = hm::wma::decode_wma(s.format, s.data);
        if (!out) state.SkipWithError("decode failed");
        audio_seconds += static_cast<double>(out->size()) / s.format.channels / s.format.sample_rate;
        benchmark::DoNotOptimize(out);
    }
    // Seconds of audio per second of decoding.
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(decode, stereo_44k_128k, "s44k_high");
BENCHMARK_CAPTURE(decode, stereo_44k_48k, "s44k_low");
BENCHMARK_CAPTURE(decode, mono_22k_32k, "s22k_low");

}  // namespace
