// One whole town frame of the fixture town (animals, citizens with the
// production think step, scheduled agents, site machines, lives, views and
// the commute cycle) at 300 and 1,000 citizens; the top game speed needs one
// step in under 1.67 ms.
#include <benchmark/benchmark.h>

#include "hm/testkit/town_frame.hpp"

namespace {

void BM_TownFrame(benchmark::State& state) {
    hm::testkit::TownKit kit = hm::testkit::fixture_town(static_cast<std::size_t>(state.range(0)));
    hm::testkit::FrameTables tables;
    // Past the first rush of work orders.
    hm::testkit::run_town_steps(kit, tables, 600);
    for (auto _ : state) hm::testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TownFrame)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
