// LZF decode and encode beside liblzf on the same data, mounting a package of
// 100,000 entries, one lookup in it, and the registry's reference scan.
#include <benchmark/benchmark.h>

#include <lzf.h>

#include <random>
#include <string>

#include "hm/formats/lzf/lzf.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/testkit/block_stream.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace {

using namespace hm::formats;

// 4 MiB of word text with a sprinkle of noise, as resource data tends to be.
const std::vector<std::uint8_t>& sample() {
    static const std::vector<std::uint8_t> data = [] {
        static const char* const words[] = {"Template", "Model", "House", "resource", "Game", "Dialog", "the",
                                            "river",    "farm",  "0.5",   "1.0",      "-",    "_",      "\n"};
        // A fixed seed, and plain % on the engine's output instead of a distribution, give the
        // same bytes with any standard library.
        std::mt19937 rng(11);
        std::vector<std::uint8_t> out;
        while (out.size() < (4u << 20)) {
            // About one turn in eight adds four random bytes, the others a word.
            if (rng() % 8 == 0) {
                for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
            } else {
                // 14 is the number of words above and has to follow the list.
                const std::string w = words[rng() % 14];
                out.insert(out.end(), w.begin(), w.end());
            }
        }
        // The last word can overshoot by up to seven bytes, so the text is cut to exactly 4 MiB.
        out.resize(4u << 20);
        return out;
    }();
    return data;
}

// Returns views into data, which must outlive them. The last chunk is shorter when the size isn't
// a multiple of kBlockStreamChunk.
std::vector<Bytes> chunks_of(const std::vector<std::uint8_t>& data) {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < data.size(); at += kBlockStreamChunk) {
        out.push_back(Bytes(data).subspan(at, std::min(kBlockStreamChunk, data.size() - at)));
    }
    return out;
}

// The same compressed chunks for both decoders: ours, which liblzf reads too.
const std::vector<std::vector<std::uint8_t>>& compressed_chunks() {
    static const auto packed = [] {
        std::vector<std::vector<std::uint8_t>> out;
        for (Bytes c : chunks_of(sample())) out.push_back(lzf_compress(c));
        return out;
    }();
    return packed;
}

void BM_LzfDecode(benchmark::State& state) {
    const auto& packed = compressed_chunks();
    std::vector<std::uint8_t> out;
    out.reserve(kBlockStreamChunk);
    for (auto _ : state) {
        for (const auto& c : packed) {
            // Clearing keeps the capacity reserved above, so the buffer is reused from chunk to
            // chunk.
            out.clear();
            auto r = lzf_decompress(c, out, kLzfWindow);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Counts unpacked bytes, as the encoders do, so rates can be compared in both directions.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_LzfDecode)->Unit(benchmark::kMillisecond);

void BM_LiblzfDecode(benchmark::State& state) {
    const auto& packed = compressed_chunks();
    // One chunk is enough room, since no piece was longer than that before it was packed.
    std::vector<std::uint8_t> out(kBlockStreamChunk);
    for (auto _ : state) {
        for (const auto& c : packed) {
            // The leading :: picks liblzf's function, which takes raw pointers and sizes and
            // returns the unpacked length, or 0 on failure.
            unsigned n = ::lzf_decompress(c.data(), static_cast<unsigned>(c.size()), out.data(),
                                          static_cast<unsigned>(out.size()));
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_LiblzfDecode)->Unit(benchmark::kMillisecond);

void BM_LzfEncode(benchmark::State& state) {
    const auto chunks = chunks_of(sample());
    for (auto _ : state) {
        for (Bytes c : chunks) {
            // Returns a new buffer per chunk, so its allocation is timed, whereas the liblzf loop
            // writes into one buffer made beforehand.
            auto out = lzf_compress(c);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_LzfEncode)->Unit(benchmark::kMillisecond);

void BM_LiblzfEncode(benchmark::State& state) {
    const auto chunks = chunks_of(sample());
    // Data that doesn't compress grows: LZF puts a control byte before each run of at most 32
    // literals, about 1/32 more. The extra sixteenth and 64 bytes leave room for that.
    std::vector<std::uint8_t> out(kBlockStreamChunk + kBlockStreamChunk / 16 + 64);
    for (auto _ : state) {
        for (Bytes c : chunks) {
            unsigned n = ::lzf_compress(c.data(), static_cast<unsigned>(c.size()), out.data(),
                                        static_cast<unsigned>(out.size()));
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_LiblzfEncode)->Unit(benchmark::kMillisecond);

void BM_ReadBlockStream(benchmark::State& state) {
    const auto stream = hm::testkit::make_block_stream(sample());
    for (auto _ : state) {
        auto r = read_block_stream(stream);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_ReadBlockStream)->Unit(benchmark::kMillisecond);

std::string entry_name(int i) { return "Game/Template/Building" + std::to_string(i) + "_resource.crs"; }

const std::vector<std::uint8_t>& large_package() {
    // Built once and shared by the mount and lookup benchmarks. Each entry's content is its own
    // number as text, one to five bytes, so names make up most of the data.
    static const auto file = [] {
        hm::testkit::PkgFile pkg;
        pkg.name = "Bench";
        for (int i = 0; i < 100000; ++i) hm::testkit::add_entry(pkg, entry_name(i), std::to_string(i));
        return hm::testkit::write_package(pkg);
    }();
    return file;
}

void BM_MountPackage100k(benchmark::State& state) {
    const auto& file = large_package();
    for (auto _ : state) {
        auto p = pkg_parse_header(file);  // the copy of the file is part of reading it
        // A new index per pass, so that each mount starts from empty. Its destruction is timed
        // too.
        ResourceIndex index;
        pkg_mount(index, std::move(*p));
        benchmark::DoNotOptimize(index.names.size());
    }
    state.counters["entries"] = 100000;
}
BENCHMARK(BM_MountPackage100k)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
    ResourceIndex index;
    pkg_mount(index, std::move(*pkg_parse_header(large_package())));
    // Differs from entry_name(54321) in the case of GAME and in its backslashes, so it can match
    // that entry only if the lookup folds both.
    const std::string name = "GAME\\Template\\Building54321_resource.crs";
    for (auto _ : state) {
        auto r = pkg_read_resource(index, name);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Lookup);

// The reference scan over 4 MiB of resource-like bytes with a stored
// reference every few hundred bytes, and over 4 MiB in which every sixth byte
// is a presence byte claiming a megabyte of text (quadratic before the scan
// kept its cursors).
void BM_ScanReferences(benchmark::State& state) {
    std::vector<std::uint8_t> bytes;
    if (state.range(0) == 0) {
        bytes = sample();
        const std::string ref = "Game/Template/Building.rsc:model";
        // A reference takes 1 + 4 + 32 = 37 bytes, so the margin of 40 keeps the last one inside
        // the buffer.
        for (std::size_t at = 0; at + 40 < bytes.size(); at += 300) {
            bytes[at] = 1;
            // The length carries a set top bit and is stored low byte first: 32 becomes
            // 0x80000020, written as 20 00 00 80.
            const std::uint32_t n = static_cast<std::uint32_t>(ref.size()) | 0x80000000u;
            for (int i = 0; i < 4; ++i) bytes[at + 1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
            std::copy(ref.begin(), ref.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 5));
        }
    } else {
        // Read the same way, the four length bytes give 0x800FFFFF, a claim of 1,048,575
        // characters, though the next unit starts after a single one.
        const std::uint8_t unit[] = {1, 0xFF, 0xFF, 0x0F, 0x80, 'A'};
        while (bytes.size() < (4u << 20)) bytes.insert(bytes.end(), std::begin(unit), std::end(unit));
    }
    std::size_t found = 0;
    for (auto _ : state) {
        auto refs = registry_parse_references(bytes);
        // Overwritten on each pass, so the counter shows the references of one scan and not a sum.
        found = refs.size();
        benchmark::DoNotOptimize(refs.data());
    }
    state.counters["references"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScanReferences)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
