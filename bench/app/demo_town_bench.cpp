// Five game years of the demo town without a player, the way the first run
// and `--sim-continue` run it: the step's cost over a town that lives, and
// its curve (citizens, hunger and goods at the end of every game month)
// printed for the record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace {

using namespace hm;

// Builds a new town from the demo package, steps it through a little over sixty months and prints
// a census line as each full month ends. The loop hands the simulation to run_steps in slices of
// at most one month; between slices print_month reads the town and goods_of adds up its materials,
// both through const references. Loading the package, making the town and printing all fall inside
// the timed iteration.
constexpr std::uint64_t kMonthSteps = 18'000;
// Sixty months of 18,000 steps make 1,080,000, so 45 steps are left over after the last full
// month.
constexpr std::uint64_t kFiveYearSteps = 1'080'045;

// Goods by material key wherever they are: stores, piles and hands.
std::map<std::string, std::int64_t> goods_of(const game::Town& town) {
    std::map<std::string, std::int64_t> goods;
    // An index past the end of raw_materials is counted under "?" instead of being read out of
    // bounds.
    const auto key = [&](std::uint64_t m) { return m < town.raw_materials.size() ? town.raw_materials[m].key : "?"; };
    for (const game::Inventory& inv : town.inventories)
        for (const game::InventoryItem& item : inv.items) goods[key(item.material)] += item.count;
    for (const auto& [id, pile] : town.piles) goods[key(pile.material)] += pile.count;
    for (const game::CitizenRecord& r : town.agents.citizen_records)
        for (const game::InventoryItem& item : r.carried) goods[key(item.material)] += item.count;
    return goods;
}

void print_month(const sim::SimState& sim, std::uint64_t month) {
    const game::Town& town = *sim.town;
    int adults = 0;
    int children = 0;
    double hunger = 0;
    for (std::size_t i = 0; i < town.citizens.size() && i < town.agents.citizen_records.size(); ++i) {
        // The vector can still hold citizens who are no longer alive, so the printed "ever" figure
        // is its full size while adults, children and hunger cover the living.
        if (!town.citizens[i].alive) continue;
        (town.citizens[i].age >= town.household.adult_age ? adults : children) += 1;
        hunger += town.agents.citizen_records[i].hunger;
    }
    // With nobody alive the mean hunger prints as 0.0, which avoids dividing by zero.
    const int living = adults + children;
    std::printf("month %3llu  citizens %3d (%d adults, %d children)  hunger %5.1f  ever %zu  piles %zu ",
                static_cast<unsigned long long>(month), living, adults, children, living ? hunger / living : 0.0,
                town.citizens.size(), town.piles.size());
    for (const auto& [material, count] : goods_of(town)) std::printf(" %s=%lld", material.c_str(), static_cast<long long>(count));
    std::printf("\n");
    std::fflush(stdout);
}

void BM_DemoTownFiveYears(benchmark::State& state) {
    const std::span<const std::uint8_t> demo = app::demo_package();
    for (auto _ : state) {
        std::vector<app::BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
        auto context = app::headless_context(std::move(packages), std::nullopt);
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        auto game = app::new_town_simulation(*context->resources, params);
        print_month(game->sim, 0);
        for (std::uint64_t done = 0; done < kFiveYearSteps;) {
            const std::uint64_t n = std::min(kMonthSteps, kFiveYearSteps - done);
            app::run_steps(game->sim, *context->resources, params, n);
            done += n;
            // The last slice has 45 steps and prints nothing; without this test month 60 would
            // appear twice, since 1,080,045 / 18,000 also gives 60.
            if (n == kMonthSteps) print_month(game->sim, done / kMonthSteps);
        }
        state.counters["citizens"] = static_cast<double>(game->sim.town->citizens.size());
    }
}
BENCHMARK(BM_DemoTownFiveYears)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
