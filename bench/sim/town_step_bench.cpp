// One whole simulation step of the fixture town through the driver's
// production passes (the pending changes, shared clips, animals, the town
// frame with its citizens, scheduled agents, site machines and lives, the
// views and the commute cycle) at 300 and 1,000 citizens; the top game speed
// needs one step in under 1.67 ms.
#include <benchmark/benchmark.h>

#include "hm/core/scheduler.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/testkit/town_frame.hpp"

namespace {

using namespace hm;

void BM_StepFixtureTown(benchmark::State& state) {
    testkit::TownKit kit = testkit::fixture_town(static_cast<std::size_t>(state.range(0)));
    sim::SimState s;
    s.terrain = kit.heights();
    s.rng = kit.rng();
    s.town = std::move(kit.town());
    for (std::size_t c = 0; c < sim::kStockCategories; ++c) s.stock.limit[c] = 1000;
    for (std::size_t k = 0; k < s.town->agents.character_records.size(); ++k)
        (void)core::scheduler_add(s.scheduler, game::kCitizenAgentBase + k, 1);
    const formats::ResourceIndex resources;
    // Past the first rush of work orders.
    for (int i = 0; i < 600; ++i) (void)sim::simulation_step(s, resources, 1.0f / 60.0f);
    for (auto _ : state) {
        auto r = sim::simulation_step(s, resources, 1.0f / 60.0f);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StepFixtureTown)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
