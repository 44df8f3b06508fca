// Achievements and the step's statistics: one tracker step over 40
// achievements whose goal walks every citizen and every placed entity, the
// select kinds of 300 known templates, and the stock snapshot of 200
// storages.
#include <benchmark/benchmark.h>

#include <string>

#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/town_statistics.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm;

sim::GoalContext context_of(const sim::SimState& s) {
    return {.sim = s, .history = s.history, .terrain_path = "Game\\Terrain\\Valleys.rsc",
            .climate = "Game\\Climate\\Fair.rsc:resource", .year = 2, .time_in_year = 0, .terrain_size = 1};
}

// 1,000 citizens, 2,000 huts; each achievement compares the huts standing
// (every placed entity is looked at) with the working adults holding a tool
// (every citizen), a goal that is never met, so no entry is ever passed over.
void BM_AchievementTrackerStep40(benchmark::State& state) {
    testkit::TownKit kit(128);
    const std::uint64_t hut = kit.building("Template/Hut.rsc", 1, 1);
    for (std::int32_t i = 0; i < 2'000; ++i) kit.place(hut, i % 128, i / 128);
    kit.add_material("Game/Goods/Axe.rsc", 0x40);
    for (std::int32_t i = 0; i < 1'000; ++i) kit.add_citizen(i % 128, 20 + i / 128);
    sim::SimState s;
    s.town = std::move(kit.town());
    formats::StatGoal worst{.stat_a = 25, .stat_b = 1, .comparison = 1, .name_a = "Template/Hut.rsc",
                            .name_b = "Game/Goods/Axe.rsc"};
    for (int a = 0; a < 40; ++a) {
        sim::AchievementDefinition d;
        d.name = "Game/Achievement/A" + std::to_string(a) + ".rsc";
        d.goals = {{std::nullopt, "", worst}};
        s.achievement_definitions.push_back(std::move(d));
    }
    s.achievement_tracker = sim::new_goal_progress_table(s.achievement_definitions);
    const formats::ResourceIndex resources;
    const sim::GoalContext context = context_of(s);
    for (auto _ : state) {
        const auto r = sim::achievement_tracker_step(s.achievement_tracker, s.achievement_definitions, 16'666,
                                                     context, resources);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AchievementTrackerStep40)->Unit(benchmark::kMicrosecond);

// Statistic 15 reads the select record of every known template from the
// packages on every evaluation.
void BM_Statistic15Over300Known(benchmark::State& state) {
    testkit::TownKit kit(16);
    testkit::ResourceSet set;
    for (int t = 0; t < 300; ++t) {
        const std::string path = "Template/T" + std::to_string(t) + ".rsc";
        kit.town().known.push_back(kit.building(path, 1, 1));
        set.put(path + ":select", testkit::make_resource("SelectDescription", 0, [&](testkit::CrsBuilder& b) {
                    b.ref("Game/Text.rsc").str("name").no_ref().str("").u32(static_cast<std::uint32_t>(t % 3));
                }));
    }
    const formats::ResourceIndex resources = set.mount();
    sim::SimState s;
    s.town = std::move(kit.town());
    const sim::GoalContext context = context_of(s);
    for (auto _ : state) benchmark::DoNotOptimize(sim::stat_value(15, "", 0, 0, context, &resources));
}
BENCHMARK(BM_Statistic15Over300Known)->Unit(benchmark::kMicrosecond);

// 200 storages of ten goods each.
void BM_StockSnapshot200Storages(benchmark::State& state) {
    testkit::TownKit kit(64);
    std::vector<std::uint64_t> goods;
    for (int m = 0; m < 10; ++m) goods.push_back(kit.add_material("Game/Goods/G" + std::to_string(m) + ".rsc", 0x20u << m));
    for (std::int32_t i = 0; i < 200; ++i) {
        kit.place_storage((i % 32) * 2, (i / 32) * 2, 1, 1);
        for (const std::uint64_t g : goods) kit.stock(kit.town().storages.back().inventory, g, 5 + i % 7);
    }
    sim::SimState s;
    s.town = std::move(kit.town());
    for (auto _ : state) {
        sim::snapshot_stock_statistics(s);
        benchmark::DoNotOptimize(s.stock.count);
    }
}
BENCHMARK(BM_StockSnapshot200Storages)->Unit(benchmark::kMicrosecond);

}  // namespace
