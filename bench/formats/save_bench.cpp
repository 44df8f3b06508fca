// Reading and writing a large synthetic saved town. Throughput counts the
// bytes of the decoded game-state section, so the numbers of the block tree
// alone and of the whole file (with LZF and the check value) compare.
#include <benchmark/benchmark.h>

#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/testkit/save_builders.hpp"

namespace {

using namespace hm::formats;

struct Town {
    SavedGameState state;
    SaveSummary summary;
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> file;
};

// About 4,000 citizens with their homes, workplaces, jobs and action stacks.
const Town& town() {
    static const Town t = [] {
        Town x;
        x.state = hm::testkit::make_large_state(4000);
        x.summary = hm::testkit::make_save_summary("Benchmark");
        x.section = hm::testkit::make_state_bytes(x.state);
        x.file = hm::testkit::make_save_file(x.state, x.summary);
        return x;
    }();
    return t;
}

void count(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["section_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SaveParseBlockTree(benchmark::State& state) {
    const Town& t = town();
    for (auto _ : state) {
        auto s = save_parse_block_tree(t.section);
        if (!s) state.SkipWithError(s.error().to_string().c_str());
        benchmark::DoNotOptimize(s);
    }
    count(state, t.section.size());
}
BENCHMARK(BM_SaveParseBlockTree)->Unit(benchmark::kMillisecond);

// The parse alone: the tree is freed outside the timed part, to show how
// much of the figure above is the freeing of its heap blocks.
void BM_SaveParseBlockTreeWithoutFreeing(benchmark::State& state) {
    const Town& t = town();
    for (auto _ : state) {
        auto s = save_parse_block_tree(t.section);
        if (!s) state.SkipWithError(s.error().to_string().c_str());
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        s = {};
        state.ResumeTiming();
    }
    count(state, t.section.size());
}
BENCHMARK(BM_SaveParseBlockTreeWithoutFreeing)->Unit(benchmark::kMillisecond);

void BM_SaveWriteState(benchmark::State& state) {
    const Town& t = town();
    for (auto _ : state) {
        auto bytes = save_write_state(t.state);
        if (!bytes) state.SkipWithError(bytes.error().to_string().c_str());
        benchmark::DoNotOptimize(bytes);
    }
    count(state, t.section.size());
}
BENCHMARK(BM_SaveWriteState)->Unit(benchmark::kMillisecond);

void BM_SaveReadFile(benchmark::State& state) {
    const Town& t = town();
    for (auto _ : state) {
        auto decoded = save_read_full(t.file);
        if (!decoded) state.SkipWithError(decoded.error().to_string().c_str());
        auto s = save_parse_block_tree(decoded->game_state);
        auto summary = save_parse_summary(decoded->summary);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(summary);
    }
    count(state, t.section.size());
    state.counters["file_MB"] = static_cast<double>(t.file.size()) / 1e6;
}
BENCHMARK(BM_SaveReadFile)->Unit(benchmark::kMillisecond);

void BM_SaveWriteFile(benchmark::State& state) {
    const Town& t = town();
    for (auto _ : state) {
        auto bytes = save_write_state(t.state);
        auto file = save_write_container(t.summary, *bytes);
        benchmark::DoNotOptimize(file);
    }
    count(state, t.section.size());
}
BENCHMARK(BM_SaveWriteFile)->Unit(benchmark::kMillisecond);

}  // namespace
