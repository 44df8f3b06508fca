// Town model costs: building the context of a pass over towns of growing
// population, and the walking height query on open ground and over decks.
#include <benchmark/benchmark.h>

#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

// Times two queries on a prepared town: building a context over a given number of citizens, and
// asking for the floor height under stacked decks. The set-up stays outside the timed loops, so
// refresh_paths and the deck tables are paid for once. Items are counted per call, which makes the
// first figure contexts per second, not citizens.
void BM_BuildTownContext(benchmark::State& state) {
    TownKit kit(64);
    const auto citizens = state.range(0);
    for (std::int64_t i = 0; i < citizens; ++i) kit.add_citizen(static_cast<std::int32_t>(i % 64), 5, {.sex = static_cast<std::uint8_t>(i & 1)});
    kit.refresh_paths();
    const TownContextValues values{.temperature = 50.0f, .time_in_year = 100.0f, .year = 2};
    for (auto _ : state) {
        TownContext ctx = build_town_context(kit.town(), kit.rng(), kit.heights(), kit.hooks(), values);
        benchmark::DoNotOptimize(ctx.can_work.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildTownContext)->Arg(0)->Arg(200)->Arg(2000);

// Decks stacked over the middle of a 256-cell map; range(0) of them.
void BM_FloorHeightAt(benchmark::State& state) {
    TownKit kit(256);
    kit.raise(0, 0, 256, 256, 0.25f);
    TownMap& m = kit.town().town_map;
    const auto decks = static_cast<int>(state.range(0));
    for (int d = 0; d < decks; ++d) {
        FloorStructure s;
        const float z = 0.5f + 0.1f * static_cast<float>(d);
        // Eight strips one unit wide cover x from -4 to 4, each cut along its diagonal into two
        // triangles, so a deck has 16.
        for (int i = 0; i < 8; ++i) {
            const auto x0 = static_cast<float>(i) - 4.0f;
            s.triangles.push_back({{Vec3{x0, -4.0f, z}, Vec3{x0 + 1.0f, -4.0f, z}, Vec3{x0 + 1.0f, 4.0f, z}}});
            s.triangles.push_back({{Vec3{x0, -4.0f, z}, Vec3{x0 + 1.0f, 4.0f, z}, Vec3{x0, 4.0f, z}}});
        }
        m.floors.floor_structures[static_cast<EntityId>(d)] = std::move(s);
        m.floors.floor_bounds[static_cast<EntityId>(d)] = {-4.0f, -4.0f, 4.0f, 4.0f};
    }
    // The counts are kept by cell, the decks in units around the map's centre: cells 124 to 131
    // span -4 to 4 once 128 is taken off.
    for (std::int32_t y = 124; y < 132; ++y)
        for (std::int32_t x = 124; x < 132; ++x) m.floors.floor_counts[static_cast<std::size_t>(x + y * 256)] = static_cast<std::uint8_t>(decks);
    float px = -3.9f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor_height_at(m.floors, 256, kit.heights(), px, 0.3f));
        // The point sweeps across the strips and jumps back once past 3.8, so the largest x asked
        // for is about 3.813, still inside the deck bounds.
        px = px > 3.8f ? -3.9f : px + 0.013f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorHeightAt)->Arg(0)->Arg(1)->Arg(16);

}  // namespace
