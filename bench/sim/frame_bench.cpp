// The town frame over a town of 20,000 entities spread over the scheduler's
// buckets 0 to 4 (a tenth of them ending each step, so the ended list is
// never empty), and a fenced area of 40 × 40 cells placed with its gate and
// fence pieces.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hm/core/scheduler.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm;

// Moves the kit's town into a simulation, together with its heights and random generator. Whatever
// the kit is to place must be placed before this, since its town is moved from afterwards.
sim::SimState sim_of(testkit::TownKit& kit) {
    sim::SimState s;
    s.terrain = kit.heights();
    s.rng = kit.rng();
    s.town = std::move(kit.town());
    return s;
}

void BM_TownFrame20000Entities(benchmark::State& state) {
    testkit::TownKit kit(256);
    const std::uint64_t stone = kit.natural("Template/Stone.rsc");
    // Fills the map row by row, 256 to a row, so the last stone, i = 19,999, stands at (31, 78).
    for (std::int32_t i = 0; i < 20'000; ++i) kit.place(stone, i % 256, i / 256);
    sim::SimState s = sim_of(kit);
    // The remainder by 5 puts 4,000 entities in each of buckets 0 to 4. The ids are the same
    // numbers that index the placed list below.
    for (std::uint64_t e = 0; e < 20'000; ++e) (void)core::schedule_components(s.scheduler, e, e, e % 5);
    const formats::ResourceIndex resources;
    std::uint64_t next = 0;
    for (auto _ : state) {
        // Two entities end and two come back in every step.
        state.PauseTiming();
        for (int k = 0; k < 2; ++k) {
            const std::uint64_t e = next++ % 20'000;
            game::PlacedEntity& p = s.town->placed[e];
            if (p.alive == 0) {
                p.alive = 1;
                (void)core::schedule_components(s.scheduler, e, e, e % 5);
            } else {
                p.alive = 0;
                s.town->ended.push_back(e);
            }
        }
        // The batches are drawn and the clock moved on while timing is paused, so the frame is
        // charged only for working through them. The 16,666 added to the clock is one sixtieth of
        // a second in microseconds, in line with the time passed to the frame.
        for (std::size_t b = 0; b < core::kSchedulerBuckets; ++b)
            s.scheduler_batches[b] = core::run_bucket(s.scheduler, b);
        s.scheduler.clock += 16'666;
        state.ResumeTiming();
        const bool changed = sim::town_frame_update(s, resources, 1.0f / 60.0f, 0.0f, sim::StockPairs{});
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_TownFrame20000Entities)->Unit(benchmark::kMicrosecond);

void BM_PlaceFenced40x40(benchmark::State& state) {
    testkit::ResourceSet set;
    // The pen needs a template for itself and for each of the six fence parts named below, as the
    // description refers to those by path.
    for (const char* n : {"Gate", "Post", "Corner", "End", "Fence", "Feature", "Pen"})
        testkit::put_template(set, std::string("Template/") + n + ".rsc", 2, {});
    formats::CreateFencedDescription fenced;
    // The mask has one bit for each cell kind, and only the flat kind is set.
    fenced.cell_mask = 1u << game::kKindFlat;
    fenced.fence_parts = {"Template/Gate.rsc", "Template/Post.rsc",  "Template/Corner.rsc",
                          "Template/End.rsc",  "Template/Fence.rsc", "Template/Feature.rsc"};
    // The sides may run from 3 to 64 cells, so the 40 asked for below is within the limits.
    fenced.max_width = fenced.max_height = 64;
    fenced.min_width = fenced.min_height = 3;
    fenced.centred = true;
    set.put("Template\\Pen.rsc:createfenced", testkit::make_description(fenced));
    formats::CreatePlacedDescription gate;
    gate.width = 3;
    gate.height = 1;
    set.put("Template\\Gate.rsc:createplaced", testkit::make_description(gate));
    const formats::ResourceIndex index = set.mount();
    for (auto _ : state) {
        state.PauseTiming();
        // Placing changes the town, so each iteration gets a fresh map; on a kept one the second
        // pen would meet the first. The building of it is not timed.
        testkit::TownKit kit(64);
        sim::SimState s = sim_of(kit);
        state.ResumeTiming();
        // Both corners belong to the area: 49 - 10 + 1 = 40 cells a side.
        const auto placed = sim::place_created_entity(s, index, "Template/Pen.rsc", {10, 10}, {49, 49}, 0);
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(BM_PlaceFenced40x40)->Unit(benchmark::kMicrosecond);

}  // namespace
