// Path queries per second on town-sized grids with obstacles: the cell search,
// the sector distance with and without its cache, and the whole-map passes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "hm/path/pathfind/regions.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/path/sectors/search.hpp"

namespace {

using namespace hm::path;

// Open ground (kinds 2 and 10) with scattered rocks, buildings as solid
// rectangles, and a river of shallow and deep water crossing the map.
std::vector<std::uint8_t> town_grid(std::int32_t w, std::uint32_t seed) {
    // Everything random below comes from this one generator, so the same width and seed give the
    // same map again.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(w) * w);
    std::bernoulli_distribution rock(0.12), low(0.3);
    // Before the later steps overwrite cells, about 12% are kind 6, 26.4% are kind 10 (0.3 of the
    // remaining 88%) and 61.6% are kind 2.
    for (auto& c : cells) c = rock(rng) ? 6 : (low(rng) ? 10 : 2);
    std::uniform_int_distribution<std::int32_t> pos(0, w - 1), size(2, 12);
    // The number of buildings grows with the area: 163 for a width of 256 and 655 for 512. They
    // may overlap.
    for (int b = 0; b < w * w / 400; ++b) {
        const std::int32_t x0 = pos(rng), y0 = pos(rng), bw = size(rng), bh = size(rng);
        // Clipped at the map's edge: with a width of 256, a building 12 high that starts at row
        // 250 covers rows 250 to 255.
        for (std::int32_t y = y0; y < std::min(w, y0 + bh); ++y) {
            for (std::int32_t x = x0; x < std::min(w, x0 + bw); ++x) cells[x + y * w] = 12;
        }
    }
    for (std::int32_t y = 0; y < w; ++y) {
        // The river moves one column to the right every four rows. At a width of 256 its centre
        // runs from column 85 to 148.
        const std::int32_t centre = w / 3 + y / 4;
        for (std::int32_t x = centre - 3; x <= centre + 3; ++x) {
            // Drawn after the buildings, so it cuts through them. Three cells of kind 8 lie
            // between two of kind 7 on either side, and every 40th row is left as it was, which
            // gives gaps in the river.
            if (x >= 0 && x < w && y % 40 != 0) cells[x + y * w] = std::abs(x - centre) <= 1 ? 8 : 7;
        }
    }
    return cells;
}

// Start and goal pairs on walkable cells of one region, so that every query
// finds a way and has to work for it.
std::vector<std::pair<std::int32_t, std::int32_t>> reachable_pairs(std::int32_t w, const std::vector<std::uint8_t>& cells,
                                                                   std::size_t count) {
    const auto regions = label_regions(w, cells);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> cell(0, w * w - 1);
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    // Draws until enough pairs fit, so the grid must have at least one labelled region or this
    // never ends. Pairs can repeat, and both ends can be the same cell.
    while (pairs.size() < count) {
        const std::int32_t a = cell(rng), b = cell(rng);
        // Label 0 has to be ruled out separately, because two cells that both carry it would
        // otherwise count as one region.
        if (regions[a] != 0 && regions[a] == regions[b]) pairs.emplace_back(a, b);
    }
    return pairs;
}

// Times find_path with its own cost table, and also reports the mean path length and the mean of
// the search's order counter, which show how much work stands behind the time.
void BM_CellPath(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    const auto cells = town_grid(w, 1);
    const auto pairs = reachable_pairs(w, cells, 256);
    const auto regions = label_regions(w, cells);
    // One search object serves all the queries, so its construction is not timed.
    PathSearch search = new_path_search(w, cells);
    constexpr std::int32_t kProfile0[] = {3, 3, 4, 8, 16, 16, 16, 16, 16, 3, 4};
    // Overwrites only the first eleven costs; entries beyond them keep what new_path_search gave
    // them.
    std::copy(std::begin(kProfile0), std::end(kProfile0), search.kind_costs.begin());
    std::size_t i = 0, cells_walked = 0, opened = 0;
    for (auto _ : state) {
        // Wraps around: with 256 pairs, query 256 uses the first pair again.
        const auto& [a, b] = pairs[i++ % pairs.size()];
        auto path = find_path(search, cells, regions, kWalkableKinds, a, b);
        // A query without a path adds no cells but still counts in the average below.
        cells_walked += path ? path->cells.size() : 0;
        opened += static_cast<std::size_t>(search.next_order);
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    const auto n = static_cast<double>(state.iterations());
    state.counters["cells_per_path"] = static_cast<double>(cells_walked) / n;
    state.counters["opened_per_path"] = static_cast<double>(opened) / n;
}
BENCHMARK(BM_CellPath)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// Calls astar_cells directly with diagonal steps switched off. The walkable kinds are set on the
// search itself, since this call takes neither a mask nor region labels.
void BM_CellPathSquare(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    const auto cells = town_grid(w, 2);
    const auto pairs = reachable_pairs(w, cells, 256);
    PathSearch search = new_path_search(w, cells);
    search.diagonal = false;
    search.kind_mask = kWalkableKinds;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(astar_cells(search, a, b));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CellPathSquare)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// Every query searches: nothing is stored.
void BM_SectorDistanceCold(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    const auto cells = town_grid(w, 3);
    // The warm benchmark uses the same map seed and pair generator, so its first 1024 pairs are
    // these and the two times can be compared.
    const auto pairs = reachable_pairs(w, cells, 1024);
    SectorMap map = new_sector_map(w, cells);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(sector_distance(map, a, b, true, false, cells));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SectorDistanceCold)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// The travel-cost pattern: the same pairs asked again and again within the
// cache's lifetime.
void BM_SectorDistanceWarm(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    const auto cells = town_grid(w, 3);
    const auto pairs = reachable_pairs(w, cells, 4096);
    SectorMap map = new_sector_map(w, cells);
    // Asks for every pair once before the timing starts, with the same flags as the timed loop, so
    // that the timed queries repeat earlier ones.
    for (const auto& [a, b] : pairs) sector_distance(map, a, b, true, true, cells);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(sector_distance(map, a, b, true, true, cells));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SectorDistanceWarm)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_LabelRegions(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    const auto cells = town_grid(w, 4);
    for (auto _ : state) benchmark::DoNotOptimize(label_regions(w, cells));
    // Items are cells here, 65,536 per pass at width 256. The cast comes first so that the whole
    // product is computed in 64 bits.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * w);
}
BENCHMARK(BM_LabelRegions)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// Builds the complete sector map anew in each iteration from cells that do not change. Destroying
// the result is part of the time.
void BM_NewSectorMap(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    const auto cells = town_grid(w, 5);
    for (auto _ : state) benchmark::DoNotOptimize(new_sector_map(w, cells));
}
BENCHMARK(BM_NewSectorMap)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// One cell changes walkability between queries: its sector is relabelled and
// the 3 × 3 block around it relinked.
void BM_RebuildOneSector(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    auto cells = town_grid(w, 6);
    SectorMap map = new_sector_map(w, cells);
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int32_t> cell(0, w * w - 1);
    for (auto _ : state) {
        const std::int32_t c = cell(rng);
        // Kind 12 becomes 2 and anything else becomes 12, so a cell hit twice ends as 2 whatever
        // it was at first.
        cells[c] = cells[c] == 12 ? 2 : 12;
        // Splits the index into column and row: at width 512, cell 1000 is column 488 of row 1.
        // The cell must be changed and its sector marked before the rebuild, which reads both.
        mark_sector_dirty(map, c % w, c / w);
        rebuild_sectors(map, cells);
    }
}
BENCHMARK(BM_RebuildOneSector)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace
