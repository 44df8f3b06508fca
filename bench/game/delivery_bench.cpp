// Delivery costs: ranking candidate deliveries for a worker by the patience
// rule and travel cost, and building delivery orders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

struct Candidate {
    Job job{};
    std::int32_t from = 0;
    std::int32_t to = 0;
};

// A large town with a worker and range(0) delivery jobs between cells spread
// over both banks of its river; each candidate is tested by the patience
// rule and the accepted ones are ranked by travel cost, ties kept in order.
void BM_RankDeliveries(benchmark::State& state) {
    TownKit kit = TownKit::large();
    kit.add_profession("p:laborer");
    const auto smith = kit.add_profession("p:smith");
    const CitizenIndex worker = kit.add_citizen(10, 10, {.profession = smith});
    kit.town().agents.citizen_records[worker].workplace = 0;
    auto& t = kit.town().thresholds;
    t[16] = 10;
    t[17] = 80;
    t[18] = 1;
    t[19] = 40;
    t[20] = std::bit_cast<std::uint32_t>(0.0f);
    TownContext ctx = kit.context({.temperature = 10.0f});
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Candidate> candidates(n);
    for (std::size_t i = 0; i < n; ++i) {
        candidates[i].job.patience = static_cast<Micros>(i % 300) * 1'000'000;
        candidates[i].from = kit.cell(static_cast<std::int32_t>((i * 7) % 64), static_cast<std::int32_t>((i * 13) % 48));
        candidates[i].to = kit.cell(static_cast<std::int32_t>((i * 29) % 64), static_cast<std::int32_t>((i * 3) % 48));
    }
    std::vector<std::pair<TravelCost, std::size_t>> ranked;
    ranked.reserve(n);
    for (auto _ : state) {
        ranked.clear();
        for (std::size_t i = 0; i < n; ++i) {
            Job job = candidates[i].job;
            if (!job_accepts_distance(ctx, job, worker, candidates[i].from, candidates[i].to, 0)) continue;
            ranked.emplace_back(travel_cost_between_cells(ctx, candidates[i].from, candidates[i].to), i);
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(ranked.data());
    }
    state.counters["accepted"] = static_cast<double>(ranked.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_RankDeliveries)->Arg(1000)->Unit(benchmark::kMillisecond);

// range(0) delivery orders built for one carrier from a store to a site,
// each reserving its load.
void BM_OrderDeliveries(benchmark::State& state) {
    TownKit kit = TownKit::small();
    const auto wood = kit.add_material("wood");
    const EntityId store = kit.place_storage(2, 2, 2, 2, 1'000'000'000);
    SiteTemplate st;
    st.entity_template = kit.building("hall", 2, 2);
    const EntityId site = kit.place_site(kit.add_site_template(st), 10, 10);
    const CitizenIndex carrier = kit.add_citizen(6, 6);
    const std::uint64_t from = kit.town().sites.at(store).inventory;
    TownContext ctx = kit.context();
    const auto n = state.range(0);
    for (auto _ : state) {
        kit.town().inventories[from].items = {{wood, 1'000'000, 0}};
        Job job;
        for (std::int64_t i = 0; i < n; ++i) {
            // The kit's stand-in for clip playing stacks a layer per step;
            // the real one replaces them, so the stack is kept short.
            kit.town().agents.character_records[carrier].animations.layers.resize(1);
            order_gather_for_site(ctx, carrier, job, site, kit.centre_of(9, 10), from, store, kit.centre_of(4, 2),
                                  wood, 1, 0);
        }
        benchmark::DoNotOptimize(kit.town().inventories[from].items.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_OrderDeliveries)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
