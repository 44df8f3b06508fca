// Speed of a mod install's two heavy steps: a 200 MB download over HTTPS from
// a server on this machine (libcurl, 64 KiB reads, a Progress message each),
// and the unpacking of a 200 MB deflated package into a target that drops
// the bytes (the writing is the disk's).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hm/mods/install/install.hpp"
#include "hm/mods/web/http.hpp"
#include "hm/testkit/peak_memory.hpp"
#include "hm/testkit/mod_site_server.hpp"

namespace {

using namespace hm::mods;

// Two benchmarks time the download and the unpacking, and each ends with an error if the result is
// not exactly 200,000,000 bytes, so a short result is never reported as speed. The download side
// gives a local server one generated answer, builds a worker on that server's transport, and
// empties the worker's receiver after each transfer. The unpacking side compresses one archive in
// memory before the timing starts. It then feeds that archive to a fresh counting target in each
// iteration and keeps the largest memory rise seen.
constexpr std::uint64_t kDownloadBytes = 200'000'000;

void BM_DownloadFromLocalServer(benchmark::State& state) {
    // Static, so repeated runs of this function share one server instead of starting another.
    static hm::testkit::ModSiteServer server;
    if (!server.ready()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    hm::testkit::SiteAnswer big;
    big.generated_size = kDownloadBytes;
    big.pattern = "a mod package of some size ";
    big.chunk = 1 << 20;
    server.answer("/big.zip", big);
    ModBrowserWorker worker = make_mod_browser_worker(ModSite::Nexus, "", std::nullopt, server.transport());
    const ModSiteJob job = mod_site_job(worker, mod_site_request::Install{std::nullopt, 1});
    // The receiver is emptied inside the timed loop, so the queue starts each download empty and
    // the draining is part of the measured time. At one message per full 64 KiB read, a download
    // would give about 3,052.
    std::size_t messages = 0;
    for (auto _ : state) {
        auto got = http_download(server.url("/big.zip"), job);
        if (!got || got->size() != kDownloadBytes) {
            state.SkipWithError("the download failed");
            return;
        }
        while (worker.receiver.try_receive()) ++messages;
        benchmark::DoNotOptimize(got->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
    state.counters["progress_messages"] = benchmark::Counter(static_cast<double>(messages) / state.iterations());
}
BENCHMARK(BM_DownloadFromLocalServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A ZIP holding one deflated package of text-like bytes (about 2:1).
std::vector<std::byte> deflated_archive(std::size_t size) {
    std::vector<unsigned char> content(size);
    std::mt19937 rng(136);
    // Sixteen equally likely letters carry 4 bits in each 8-bit byte, which is where the 2:1 ratio
    // comes from. The fixed seed gives the same content in every run.
    for (auto& b : content) b = static_cast<unsigned char>('a' + rng() % 16);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference to the target and gives it up in zip_close. This extra
    // reference keeps the written bytes readable afterwards, and zip_source_free below releases
    // it.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // The final 0 leaves ownership with `content`. libzip reads the buffer only when zip_close
    // compresses the entry, so the vector must live until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "Big.pkm", data, ZIP_FL_OVERWRITE);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    zip_close(archive);
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t length = zip_source_tell(target);
    // Finding the length moved the position to the end; without this rewind the read would return
    // nothing.
    zip_source_seek(target, 0, SEEK_SET);
    std::vector<std::byte> out(static_cast<std::size_t>(length));
    zip_source_read(target, out.data(), out.size());
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

// Counts what arrives and keeps nothing.
class CountingTarget final : public UnpackTarget {
public:
    std::uint64_t bytes = 0;
    std::expected<void, ModSiteError> expect(std::span<const UnpackedPackage>) override { return {}; }
    std::expected<void, ModSiteError> begin_package(const UnpackedPackage&) override { return {}; }
    // Returning an empty expected reports success, so the extraction goes on to the next chunk.
    std::expected<void, ModSiteError> append(std::span<const std::byte> chunk) override {
        bytes += chunk.size();
        return {};
    }
    std::expected<void, ModSiteError> end_package() override { return {}; }
};

void BM_UnpackDeflatedPackage(benchmark::State& state) {
    constexpr std::size_t kSize = 200'000'000;
    // Built on the first call and kept, so the compression stays outside the timed loop.
    static const std::vector<std::byte> archive = deflated_archive(kSize);
    std::uint64_t peak_rise = 0;
    for (auto _ : state) {
        // A new probe and a new target for each iteration keep one unpacking's figures out of the
        // next.
        const hm::testkit::PeakMemoryProbe probe;
        CountingTarget target;
        auto got = extract_pkm_from_archive("mod.zip", archive, target);
        if (!got || target.bytes != kSize) {
            state.SkipWithError("the unpacking failed");
            return;
        }
        peak_rise = std::max(peak_rise, probe.rise_bytes());
        benchmark::DoNotOptimize(target.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["archive_bytes"] = static_cast<double>(archive.size());
    // The unpacking streams: its memory does not grow with the package.
    state.counters["peak_rise_MiB"] = static_cast<double>(peak_rise) / (1 << 20);
}
BENCHMARK(BM_UnpackDeflatedPackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
