// The work host: 300 idle workers each searching 500 open jobs.
#include <benchmark/benchmark.h>

#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

// Every job asks the distance test and then has nothing for the worker, so
// each search walks every job.
JobStepResult distance_only(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros t) {
    job_accepts_distance(ctx, job, citizen, job.cell, job.cell, t);
    return JobStepResult::Skip;
}
bool no_fire(const TownContext&, EntityId) { return false; }

void BM_FindWork(benchmark::State& state) {
    hm::testkit::TownKit kit(64);
    const std::uint64_t laborer = kit.add_profession("t:laborer");
    kit.town().profession_settings.laborer = laborer;
    kit.town().profession_settings.professions[laborer].job_order_hiring = true;
    for (ProductionLimit& l : kit.town().production_limits) l = {0, 100};
    std::vector<CitizenIndex> workers;
    for (std::int32_t i = 0; i < 300; ++i)
        workers.push_back(kit.add_citizen(i % 60 + 2, i / 60 * 10 + 2, {30.0f, 0, laborer, 10}));
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    for (std::int32_t i = 0; i < 500; ++i) {
        Job j;
        j.kind = job::LocationWork{};
        j.profession = laborer;
        j.cell = kit.cell(i % 50 + 5, i / 50 * 6 + 3);
        // Spread over the open-offer categories and the laborers' list.
        add_job(reg, j, 1u << (i % 12 + 1), 0, 0, ctx);
    }
    JobStepTable table;
    table.steps[5] = distance_only;
    table.building_on_fire = no_fire;
    reg.pass = 1;
    for (auto _ : state) {
        for (const CitizenIndex c : workers) find_work(table, reg, c, ctx);
        benchmark::DoNotOptimize(reg.works.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(workers.size()));
}
BENCHMARK(BM_FindWork)->Unit(benchmark::kMillisecond);

}  // namespace
