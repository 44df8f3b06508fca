// Map generation for the common map sizes, whole and stage by stage, so that
// the slowest stage is visible; then the queries and mesh over the result.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "hm/terrain/carving/carving.hpp"
#include "hm/terrain/heights/base_heights.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/terrain/pipeline/pipeline.hpp"
#include "hm/terrain/query/query.hpp"
#include "hm/terrain/ribbon/ribbon.hpp"
#include "hm/terrain/rivers/rivers.hpp"
#include "hm/terrain/surface/surface.hpp"
#include "hm/terrain/water/water.hpp"

namespace {

using namespace hm::terrain;

// Times each generation stage on its own by rebuilding the state that leads up to it, then running
// only that stage on a fresh copy per iteration. The BM_ functions named after stages all go
// through run_stage, which gets its starting state from state_before, while BM_MapGenerate times
// the complete generator call. The query and mesh benchmarks take their input from field_of, which
// generates a map before timing starts. All of them use the same entry and this one seed, so a
// given map size means the same work from run to run.
constexpr std::uint32_t kSeed = 20240601;

// A terrain of the usual make: its counts and radii grow with the map.
hm::formats::TerrainSizeEntry entry(std::int32_t map_size) {
    // Whole-number division: 64 gives 1, 128 gives 2, 256 gives 4. At 128 that makes 24 flats, 12
    // hills and 3 branch rivers. A size under 64 gives 0, which leaves no flats, hills or
    // droplets.
    const std::int32_t k = map_size / 64;
    hm::formats::TerrainSizeEntry e{};
    e.map_size = map_size;
    e.flat_count = 12 * k;
    e.flat_radius_min = 8;
    e.flat_radius_max = 20;
    e.hill_count = 6 * k;
    e.hill_radius_min = 16;
    e.hill_radius_max = 40;
    e.branch_river_count = 1 + k;
    e.lake_count_min = 1;
    e.lake_count_max = 1 + k;
    e.lake_radius_min = 10;
    e.lake_radius_max = 18;
    e.lake_lobe_count = 4;
    e.lake_lobe_radius_min = 3;
    e.lake_lobe_radius_max = 6;
    // Grows with the area, not the side, so the droplets per cell stay the same: 2,000 at size 64
    // and 32,000 at 256, which has 16 times the cells.
    e.droplet_count = 2000 * k * k;
    return e;
}

// The order matters, as state_before compares these values to decide which stages have already
// run.
enum Stage { kBase, kRivers, kHills, kDroplets, kCarve, kSurface, kWater };

// The state as the pipeline hands it to `stage`.
TerrainGenState state_before(std::int32_t map_size, Stage stage) {
    TerrainGenState s = make_terrain_state(entry(map_size), kSeed);
    // Each test is strict, so the stage being timed is not run here. For kDroplets the base
    // heights, rivers and hills are made and the carving is left out; kSurface and kWater both
    // start after carve_rivers.
    if (stage > kBase) generate_base_heights(s);
    if (stage > kRivers) generate_rivers(s);
    if (stage > kHills) place_hills(s);
    if (stage > kDroplets) carve_droplet_valleys(s);
    if (stage > kCarve) carve_rivers(s);
    return s;
}

void run_stage(benchmark::State& st, Stage stage, std::size_t threads) {
    const auto map_size = static_cast<std::int32_t>(st.range(0));
    const TerrainGenState before = state_before(map_size, stage);
    std::vector<std::int16_t> fixed;
    // Only the kWater case reads these heights; they are converted ahead of the loop so that the
    // conversion is not timed.
    for (const float h : before.heights) fixed.push_back(height_to_fixed(h));
    for (auto _ : st) {
        st.PauseTiming();
        // The stages change the state in place, so each iteration needs its own copy; otherwise a
        // second pass would, for example, carve valleys that are already carved. The timer is
        // paused to keep the copy out of the result.
        TerrainGenState s = before;
        st.ResumeTiming();
        switch (stage) {
            case kBase: generate_base_heights(s); break;
            case kRivers: generate_rivers(s); break;
            case kHills: place_hills(s); break;
            case kDroplets: carve_droplet_valleys(s); break;
            case kCarve: carve_rivers(s); break;
            // The one stage that uses the thread count. This and kWater return their result, so it
            // is the returned value that must be kept from being optimised away.
            case kSurface: benchmark::DoNotOptimize(build_surface(s, threads)); break;
            case kWater: benchmark::DoNotOptimize(build_water(s.rivers, s.lakes, fixed, s.grid_cells)); break;
        }
        benchmark::DoNotOptimize(s.heights.data());
    }
    // The grid has two cells per map unit on each side: size 128 gives 256 x 256 = 65,536 cells.
    st.counters["cells"] = static_cast<double>(2 * map_size) * (2 * map_size);
}

void BM_MapGenerate(benchmark::State& st) {
    const auto map_size = static_cast<std::int32_t>(st.range(0));
    const auto threads = static_cast<std::size_t>(st.range(1));
    hm::formats::TerrainGenerator g;
    g.name = "Bench";
    g.sizes = {entry(map_size)};
    for (auto _ : st) benchmark::DoNotOptimize(map_generate_with(threads, g, 0, kSeed));
    st.counters["cells"] = static_cast<double>(2 * map_size) * (2 * map_size);
}
// The first list is read as range(0), the map size, and the second as range(1), the thread count,
// which makes eight runs.
BENCHMARK(BM_MapGenerate)->ArgsProduct({{64, 128, 192, 256}, {1, 8}})->Unit(benchmark::kMillisecond);

void BM_BaseHeights(benchmark::State& st) { run_stage(st, kBase, 1); }
void BM_Rivers(benchmark::State& st) { run_stage(st, kRivers, 1); }
void BM_PlaceHills(benchmark::State& st) { run_stage(st, kHills, 1); }
void BM_Droplets(benchmark::State& st) { run_stage(st, kDroplets, 1); }
void BM_CarveRivers(benchmark::State& st) { run_stage(st, kCarve, 1); }
// Reads a second argument, so it has to be registered with ArgsProduct; the other stages are given
// a size alone.
void BM_Surface(benchmark::State& st) { run_stage(st, kSurface, static_cast<std::size_t>(st.range(1))); }
void BM_Water(benchmark::State& st) { run_stage(st, kWater, 1); }
BENCHMARK(BM_BaseHeights)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rivers)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceHills)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Droplets)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarveRivers)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Surface)->ArgsProduct({{128, 256}, {1, 8}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Water)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_RiverRibbon(benchmark::State& st) {
    // Stopping before kHills runs just the base heights and the rivers, which is enough to fill
    // s.rivers; the first river must exist.
    const TerrainGenState s = state_before(static_cast<std::int32_t>(st.range(0)), kHills);
    for (auto _ : st) benchmark::DoNotOptimize(river_ribbon(s.rivers[0]));
}
BENCHMARK(BM_RiverRibbon)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

HeightField field_of(std::int32_t map_size) {
    hm::formats::TerrainGenerator g;
    g.sizes = {entry(map_size)};
    // Dereferenced unchecked, so generation has to succeed for this entry. The eight threads
    // shorten only the set-up, as callers build the field before their timed loops.
    return terrain_height_field(*map_generate_with(8, g, 0, kSeed));
}

void BM_TileClassWholeMap(benchmark::State& st) {
    const HeightField f = field_of(static_cast<std::int32_t>(st.range(0)));
    // The field has one more sample than tiles along each side.
    const auto width = static_cast<std::int32_t>(f.size - 1);
    for (auto _ : st) {
        std::uint32_t sum = 0;
        // Tiles are visited by flat index up to width * width - 1. Adding up the classes makes
        // every lookup count towards a value that is kept.
        for (std::int32_t i = 0; i < width * width; ++i) sum += tile_class_at(f, width, i);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * width * width);
}
BENCHMARK(BM_TileClassWholeMap)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_RaycastPick(benchmark::State& st) {
    const HeightField f = field_of(static_cast<std::int32_t>(st.range(0)));
    const float r = static_cast<float>(st.range(0));
    // A camera ray from high above one corner, looking across the map.
    const Vec3 origin{-r * 0.8f, -r * 0.8f, 60.0f};
    // Of unit length: 0.36 + 0.49 + 0.15 = 1. From height 60 the ray drops to 0 after about 155
    // units, well within the limit of 4r, which is 512 for size 128.
    const Vec3 direction{0.6f, 0.7f, -0.38729833f};
    for (auto _ : st) benchmark::DoNotOptimize(raycast_terrain(f, origin, direction, 4.0f * r));
}
BENCHMARK(BM_RaycastPick)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_TerrainMesh(benchmark::State& st) {
    const HeightField f = field_of(static_cast<std::int32_t>(st.range(0)));
    // The same tile width as in BM_TileClassWholeMap, so the mesh spans the whole field.
    for (auto _ : st) benchmark::DoNotOptimize(build_terrain_mesh(f, f.size - 1));
}
BENCHMARK(BM_TerrainMesh)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
