// Gatherer and quarry costs: one herbalist call whose 35 darts find nothing on
// a 256-cell map, and a quarry's 400 dig points written into the height grid.
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/game/layout/world/quarry.hpp"
#include "hm/game/production/gatherers/gatherers.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

constexpr std::int32_t kGatherSide = 256;

// A herbalist's hut in the middle of bare ground with a work radius of 20:
// every call throws its 35 darts, finds no plant and waits.
void BM_HerbalistEmptyCircle(benchmark::State& state) {
    hm::testkit::TownKit kit{kGatherSide};
    const std::uint64_t herb = kit.natural("b:herb");
    const std::uint64_t hut = kit.workplace("b:hut", 2, 2, 0, 2);
    SiteTemplate& st = kit.town().site_templates[hut];
    st.radius = 20;
    st.has_herbalist = true;
    st.herb_templates = std::vector<std::uint64_t>{herb};
    for (ProductionLimit& l : kit.town().production_limits) l = {0, 1000};
    const EntityId site = kit.place_site(hut, 127, 127);
    const CitizenIndex worker = kit.add_citizen(120, 120);
    Job job{.kind = job::HerbalistWork{}, .entity = site, .id = 1, .cell = kit.cell(128, 128)};
    TownContext ctx = kit.context();
    for (auto _ : state) {
        auto& work = std::get<job::HerbalistWork>(job.kind);
        work.value_58 = 0;
        work.citizens.clear();
        benchmark::DoNotOptimize(herbalist_work_step(ctx, job, worker));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HerbalistEmptyCircle);

// 400 dig points (a 20 × 20 pit one unit deep) turned by 30 degrees, written
// into a 257 × 257 height grid; every other round writes them back up.
void BM_QuarryTerrain400Points(benchmark::State& state) {
    hm::terrain::HeightField heights;
    heights.size = kGatherSide + 1;
    heights.heights.assign(static_cast<std::size_t>(heights.size) * heights.size, 0);
    std::vector<Vec3> down, up;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            down.push_back({static_cast<float>(x - 10), static_cast<float>(y - 10), -1.0f});
            up.push_back({static_cast<float>(x - 10), static_cast<float>(y - 10), 0.0f});
        }
    bool deep = false;
    for (auto _ : state) {
        deep = !deep;
        benchmark::DoNotOptimize(quarry_terrain(heights, deep ? down : up, {3.5f, -7.25f, 0.0f}, 30.0f, -5.0f));
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_QuarryTerrain400Points);

}  // namespace
