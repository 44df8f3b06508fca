// Need thinks: 1,000 hungry citizens choosing where to eat, and 1,000 cold
// ones choosing where to warm up, in a town of homes and storages (each think
// walks the residence list and searches the storages).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/people/needs/needs.hpp"
#include "hm/game/people/needs/trips.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

constexpr std::int32_t kCitizens = 1000;

// A 64 × 64 town: 1,000 citizens on the west bank, each at home in one of 100
// houses with nothing in store, 8 fuelled empty houses, and 10 storages with
// bread and logs on both banks.
void fill_town(TownKit& kit) {
    RuleHooks& h = kit.hooks();
    hm::testkit::use_anchor_activity_map(h);
    Town& town = kit.town();
    town.rules.floats[RuleKey::Hungry] = 5;
    town.rules.floats[RuleKey::Cold] = 5;
    const auto bread = kit.add_material("bread", 0x20);
    const auto logs = kit.add_material("logs", 0x40);
    const std::uint64_t house = kit.residence("house", 1, 1);
    std::vector<EntityId> homes;
    for (std::int32_t i = 0; i < 108; ++i) {
        const EntityId id = kit.place_site(house, (i % 27) + 1, 40 + i / 27);
        ResidenceRecord r = new_residence_record(*town.site_templates[house].residence, town.sites.at(id).inventory);
        r.warmth_threshold = 100.0f;
        if (i >= 100) r.fuel = 50;
        town.building_records[id] = std::move(r);
        town.professions.residences.push_back(id);
        if (i < 100) homes.push_back(id);
    }
    for (std::int32_t i = 0; i < 10; ++i) {
        kit.place_storage(i < 5 ? 4 + 5 * i : 36 + 5 * (i - 5), 56, 2, 2);
        kit.stock(town.storages.back().inventory, bread, 50);
        kit.stock(town.storages.back().inventory, logs, 50);
    }
    for (std::int32_t i = 0; i < kCitizens; ++i) {
        const CitizenIndex c = kit.add_citizen(i % 28, (i / 28) % 38);
        CitizenRecord& r = town.agents.citizen_records[c];
        r.hunger = 6;
        r.cold = 6;
        const EntityId home = homes[static_cast<std::size_t>(i) % homes.size()];
        r.home = home;
        town.building_records[home].families[0].push_back(c);
    }
    kit.refresh_paths();
}

template <bool (*Think)(GoalHandlerContext&)>
void BM_NeedThinks(benchmark::State& state) {
    TownKit kit = TownKit::large();
    fill_town(kit);
    TownContext ctx = kit.context();
    GoalTable table;
    std::int64_t planned = 0;
    for (auto _ : state) {
        for (CitizenIndex c = 0; c < kCitizens; ++c) {
            CitizenAIComponent ai;
            GoalHandlerContext h{ctx, table, ai, c, {}, 0.0f, 0};
            planned += Think(h) ? 1 : 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCitizens);
    benchmark::DoNotOptimize(planned);
}

void BM_ThinkFood(benchmark::State& state) { BM_NeedThinks<&think_food>(state); }
void BM_ThinkWarmth(benchmark::State& state) { BM_NeedThinks<&think_warmth>(state); }

}  // namespace

BENCHMARK(BM_ThinkFood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinkWarmth)->Unit(benchmark::kMillisecond);
