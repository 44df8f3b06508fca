// The driver's own cost per step: steps of an empty simulation, of an empty
// town and of an empty town on a map, with every unbuilt pass a stand-in.
#include <benchmark/benchmark.h>

#include "hm/sim/driver/step.hpp"

namespace {

using namespace hm;

void run_steps(benchmark::State& state, sim::SimState& s) {
    const formats::ResourceIndex resources;
    for (auto _ : state) {
        auto r = sim::simulation_step(s, resources, 0.016666f);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StepWithoutTown(benchmark::State& state) {
    sim::SimState s;
    run_steps(state, s);
}
BENCHMARK(BM_StepWithoutTown);

void BM_StepEmptyTownWithoutMap(benchmark::State& state) {
    sim::SimState s;
    s.town.emplace();
    run_steps(state, s);
}
BENCHMARK(BM_StepEmptyTownWithoutMap);

void BM_StepEmptyTownOnMap(benchmark::State& state) {
    sim::SimState s;
    s.town.emplace();
    s.terrain = terrain::HeightField{std::vector<std::int16_t>(257 * 257, 0), 257};
    s.environment.emplace();
    run_steps(state, s);
}
BENCHMARK(BM_StepEmptyTownOnMap);

// The same town with 100 entities in each scheduler bucket.
void BM_StepTownWithScheduledEntities(benchmark::State& state) {
    sim::SimState s;
    s.town.emplace();
    s.terrain = terrain::HeightField{std::vector<std::int16_t>(257 * 257, 0), 257};
    for (std::uint64_t id = 0; id < 500; ++id) (void)core::schedule_components(s.scheduler, id, id, id % 5);
    run_steps(state, s);
}
BENCHMARK(BM_StepTownWithScheduledEntities);

void BM_IterateTenSteps(benchmark::State& state) {
    sim::SimState s;
    s.town.emplace();
    s.terrain = terrain::HeightField{std::vector<std::int16_t>(257 * 257, 0), 257};
    const formats::ResourceIndex resources;
    sim::SimStringTables text(resources);
    const sim::NewGameParams game = sim::new_game_params_default();
    for (auto _ : state) {
        auto r = sim::simulation_iterate(s, resources, text, game, 10, 0.016666f, true);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_IterateTenSteps);

}  // namespace
