// The component scheduler's per-step visit and the restore merge of a loaded town.
#include <benchmark/benchmark.h>

#include "hm/core/scheduler.hpp"

namespace {

using namespace hm::core;

// Times a scheduler step and a restore on ids from 0 up, dealt over five groups by id % 5. The
// step benchmark keeps one scheduler and moves its clock on before each collection, while the
// restore benchmark begins each iteration with a copy of the built one.
Scheduler town_of(std::uint64_t entities) {
    Scheduler s;
    for (std::uint64_t id = 0; id < entities; ++id) (void)schedule_components(s, id, id, id % 5);
    return s;
}

// One step: the five bucket visits and the emptying of the visited list.
void BM_SchedulerStep(benchmark::State& state) {
    Scheduler s = town_of(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        s.clock += 16666;
        benchmark::DoNotOptimize(collect_due_lists(s, 0, kSchedulerBuckets));
        s.visited.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchedulerStep)->Arg(100)->Arg(10000);

void BM_SchedulerRestore(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const Scheduler built = town_of(n);
    std::array<std::vector<std::uint64_t>, kSchedulerBuckets> saved;
    std::vector<SavedSlot> slots;
    // Counts down without wrapping below zero: n = 3 gives 2, 1, 0. The saved lists are thus in
    // the reverse of the order town_of used.
    for (std::uint64_t id = n; id-- > 0;) {
        saved[id % 5].push_back(id);
        slots.push_back(SavedSlot{id, static_cast<std::int64_t>(id % 5), 7});
    }
    for (auto _ : state) {
        // The restore changes its scheduler, so each pass needs a new copy, and the copying is
        // timed too.
        Scheduler s = built;
        restore_scheduler(s, saved, {}, slots);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SchedulerRestore)->Arg(10000);

}  // namespace
