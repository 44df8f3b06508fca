// Pasture costs: the periodic update of one pasture of 40 animals (gathering,
// breeding, the ground marks and the produce laid out), and a whole town
// frame with ten herded pastures.
#include <benchmark/benchmark.h>

#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/testkit/town_frame.hpp"

namespace {

using namespace hm::game;

// A 16 × 10 pasture of 40 sheep at its capacity, with 12 units of wool
// waiting; the piles laid are taken away again after each round, so every
// round finds its point cells free.
void BM_PastureUpdate40(benchmark::State& state) {
    hm::testkit::TownKit kit{64};
    hm::testkit::FrameTables tables;
    const hm::testkit::PastureFarm farm = hm::testkit::add_pasture_farm(kit, tables);
    const EntityId p = hm::testkit::add_pasture(kit, tables, farm, 20, 20, 0);
    auto& pasture = kit.town().characters.pasture_livestock.at(p);
    pasture.rect = {20, 20, 16, 10};
    TownContext ctx = kit.context();
    pasture_set_kind(ctx, kit.town().jobs, p, farm.sheep);
    hm::testkit::add_stray_sheep(kit, tables, farm, 40, 28, 25);
    pasture_update(ctx, kit.town().jobs, p);
    if (kit.town().characters.pasture_livestock.at(p).animals.size() != 40) state.SkipWithError("not 40 animals");
    for (auto _ : state) {
        state.PauseTiming();
        kit.town().characters.pasture_livestock.at(p).produce = 12;
        for (const std::int32_t c : pasture_collect_cells(ctx, p)) kit.town().town_map.ground_cells[static_cast<std::size_t>(c)] = {};
        state.ResumeTiming();
        pasture_update(ctx, kit.town().jobs, p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PastureUpdate40)->Unit(benchmark::kMicrosecond);

// Ten pastures of sheep with two herders each on a 64 × 64 map, filled from
// strays, past their first minute of herding.
void BM_TownFrameTenPastures(benchmark::State& state) {
    hm::testkit::TownKit kit{64};
    hm::testkit::FrameTables tables;
    hm::testkit::install_walk_animations(kit);
    hm::testkit::set_fixture_needs(kit);
    const hm::testkit::PastureFarm farm = hm::testkit::add_pasture_farm(kit, tables);
    for (std::int32_t i = 0; i < 10; ++i) {
        const std::int32_t x = 8 + (i % 5) * 10;
        const std::int32_t y = 10 + (i / 5) * 20;
        const EntityId p = hm::testkit::add_pasture(kit, tables, farm, x, y, 2);
        hm::testkit::add_stray_sheep(kit, tables, farm, 6, x + 3, y + 8);
        kit.town().changes.commands.push_back(command::SetCrop{p, farm.sheep});
    }
    hm::testkit::run_town_steps(kit, tables, 3600);
    for (auto _ : state) hm::testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TownFrameTenPastures)->Unit(benchmark::kMicrosecond);

}  // namespace
