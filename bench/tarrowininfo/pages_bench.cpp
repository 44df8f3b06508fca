// Reading a community mod page's download links from a page at the text cap
// (16 MiB): a page of repeated link markers must cost one pass, not one pass
// per marker.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "hm/tarrowininfo/pages/pages.hpp"

namespace {

using namespace hm::tarrowininfo;

std::string page_of(std::string_view piece) {
    std::string page;
    page.reserve(kMaxSiteTextBytes);
    while (page.size() + piece.size() <= kMaxSiteTextBytes) page += piece;
    return page;
}

// Every link the same, each with the version marker: one address kept.
void BM_DownloadLinksRepeatedLink(benchmark::State& state) {
    const std::string page = page_of("<a href=\"/mods/download/42-harbour/3\">Download version 1.2</a>\n");
    for (auto _ : state) benchmark::DoNotOptimize(parse_download_links(page, "https://mods.example", 42));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DownloadLinksRepeatedLink)->Unit(benchmark::kMillisecond);

// Bare link markers without a "/" or "<" after them until the page's end.
void BM_DownloadLinksOpenMarkers(benchmark::State& state) {
    const std::string page = page_of("/mods/download/42-") + "x";
    for (auto _ : state) benchmark::DoNotOptimize(parse_download_links(page, "https://mods.example", 42));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DownloadLinksOpenMarkers)->Unit(benchmark::kMillisecond);

// Distinct links whose versions run on without a "<".
void BM_DownloadLinksDistinctOpenVersions(benchmark::State& state) {
    std::string page;
    page.reserve(kMaxSiteTextBytes);
    for (int i = 0; page.size() < kMaxSiteTextBytes - 64; ++i) {
        page += fmt::format("/mods/download/42-a/{}\">Download version v{} ", i, i);
    }
    for (auto _ : state) benchmark::DoNotOptimize(parse_download_links(page, "https://mods.example", 42));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DownloadLinksDistinctOpenVersions)->Unit(benchmark::kMillisecond);

}  // namespace
