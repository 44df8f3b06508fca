// Job registry costs: adding and removing many jobs, as a town's piles,
// sites and roads come and go.
#include <benchmark/benchmark.h>

#include "hm/game/work/jobs/registry.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

Job worker_job(std::int64_t i) {
    Job j;
    j.kind = job::FireWork{};
    j.profession = static_cast<std::uint64_t>(i % 8);
    j.cell = static_cast<std::int32_t>(i % 256);
    return j;
}

// range(0) jobs added in counter mode, filed alternately in a site and the
// fire category, then removed in the order they were added.
void BM_AddRemoveJobs(benchmark::State& state) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    const auto n = state.range(0);
    std::vector<JobId> ids(static_cast<std::size_t>(n));
    for (auto _ : state) {
        JobRegistry& r = kit.town().jobs;
        for (std::int64_t i = 0; i < n; ++i)
            ids[static_cast<std::size_t>(i)] = add_job(r, worker_job(i), (i & 1) != 0 ? 0x2001u : 0x4000u, 0, 0, ctx);
        for (JobId id : ids) remove_job(r, id, ctx);
        benchmark::DoNotOptimize(r.works.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddRemoveJobs)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same with kept priorities, as rebuilt site jobs add them: every
// requested priority is free, below the counter's.
void BM_AddRemoveKeptPriorityJobs(benchmark::State& state) {
    TownKit kit = TownKit::small();
    TownContext ctx = kit.context();
    const auto n = state.range(0);
    std::vector<JobId> ids(static_cast<std::size_t>(n));
    for (auto _ : state) {
        JobRegistry& r = kit.town().jobs;
        for (std::int64_t i = 0; i < n; ++i)
            ids[static_cast<std::size_t>(i)] =
                add_job(r, worker_job(i), 0x2001u, kKeepPriority, static_cast<std::int32_t>(-1 - i), ctx);
        for (JobId id : ids) remove_job(r, id, ctx);
        benchmark::DoNotOptimize(r.works.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddRemoveKeptPriorityJobs)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
