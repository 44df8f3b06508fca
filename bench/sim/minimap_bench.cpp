// The minimap of a 1024-cell map with 100,000 entities.
#include <benchmark/benchmark.h>

#include "hm/core/random.hpp"
#include "hm/sim/frame/minimap.hpp"

namespace {

using namespace hm;

// Scatters entities over a square town map from a fixed seed, so each run renders the same town,
// and times only the render of the finished state. Columns and rows run from 0 to 1023 and sides
// from 1 to 3, so an entity at column 1023 with width 3 reaches past the edge.
void BM_MinimapRender(benchmark::State& state) {
    sim::SimState sim;
    game::Town& town = sim.town.emplace();
    town.town_map.width = 1024;
    for (std::uint32_t k = 0; k < 8; ++k) {
        game::EntityTemplate t;
        t.key = "t" + std::to_string(k);
        // Templates 3 and 7 get minimap 0, the other six 1. The colour product wraps at 32 bits: k
        // = 2 gives 0xFE204060.
        t.map = game::MapPart{.footprint = {}, .cell_kind = 2, .marking = false, .suppressing = false,
                              .minimap = static_cast<std::uint8_t>(k % 4 == 3 ? 0 : 1), .colour = 0xFF102030u * k};
        town.templates.push_back(t);
    }
    core::Mt19937 rng = core::rand_seed(11);
    town.placed.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
        game::PlacedEntity p;
        p.template_index = core::rand_below(rng, 8);
        p.x = static_cast<std::int32_t>(core::rand_below(rng, 1024));
        p.y = static_cast<std::int32_t>(core::rand_below(rng, 1024));
        p.w = 1 + static_cast<std::int32_t>(core::rand_below(rng, 3));
        p.h = 1 + static_cast<std::int32_t>(core::rand_below(rng, 3));
        town.placed.push_back(p);
    }
    for (auto _ : state) benchmark::DoNotOptimize(sim::minimap_render(sim));
}
BENCHMARK(BM_MinimapRender)->Unit(benchmark::kMillisecond);

}  // namespace
