// Citizens' life costs: one life step of every citizen of a town of growing
// population, and finding homes for that many homeless adults (the search
// walks the residence list for each of them).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "hm/game/layout/town/employment.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/people/life/households.hpp"
#include "hm/game/people/life/life.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

// A 64 × 64 town with `homes` one-family houses in service and `citizens`
// adults standing on open ground; the rule values of a plain town.
void fill_town(TownKit& kit, std::int64_t homes, std::int64_t citizens, std::int32_t families = 1) {
    Town& town = kit.town();
    auto& f = town.rules.floats;
    f = {{RuleKey::AgePerSecond, 1.0f / 3600}, {RuleKey::AdultAge, 16}, {RuleKey::MarriageAge, 18}, {RuleKey::AgeDifference, 10},
         {RuleKey::MaxHealth, 10}, {RuleKey::HealthPeriod, 1}, {RuleKey::CatchHealthyTime, 10}, {RuleKey::CatchHealthyRate, 10},
         {RuleKey::CatchFrailTime, 5}, {RuleKey::CatchFrailRate, 5}, {RuleKey::CatchVisitorTime, 2}, {RuleKey::CatchVisitorRate, 2},
         {RuleKey::DiseaseLength, 1}, {RuleKey::DiseaseSpread, 0.5f}, {RuleKey::Immunity, 12}, {RuleKey::HappinessPeriod, 1},
         {RuleKey::MaxHappiness, 16}, {RuleKey::HungerPerHour, 1}, {RuleKey::Hungry, 6}, {RuleKey::MaxHunger, 10},
         {RuleKey::ColdPerMonth, 1}, {RuleKey::Cold, 6}, {RuleKey::MaxCold, 10}, {RuleKey::WarmthLimit, 5}};
    const std::uint64_t house = kit.residence("house", 1, 1, families);
    for (std::int64_t i = 0; i < homes; ++i) {
        const auto x = static_cast<std::int32_t>(i % 64);
        const auto y = static_cast<std::int32_t>(32 + (i / 64) % 32);
        const EntityId id = kit.place_site(house, x, y);
        town.building_records[id] = new_residence_record(*town.site_templates[house].residence, town.sites.at(id).inventory);
        town.professions.residences.push_back(id);
    }
    for (std::int64_t i = 0; i < citizens; ++i) {
        const CitizenIndex c = kit.add_citizen(static_cast<std::int32_t>(i % 64), static_cast<std::int32_t>((i / 64) % 30),
                                               {.age = 20.0f + static_cast<float>(i % 40), .sex = static_cast<std::uint8_t>(i & 1)});
        town.citizens[c].lifespan = 1000;
        town.citizens[c].spouse = c ^ 1u;  // couples: no marriage search
        town.agents.citizen_records[c].health = 10;
    }
    kit.refresh_paths();
}

void BM_LifeStepEveryCitizen(benchmark::State& state) {
    TownKit kit(64);
    const auto n = state.range(0);
    fill_town(kit, n / 2, n);
    TownContext ctx = kit.context();
    const LifeHooks hooks = default_life_hooks();
    LifeContext life = make_life_context(ctx, hooks);
    // House the couples first, so the steps measure a settled town.
    for (CitizenIndex c = 0; c < static_cast<CitizenIndex>(n); ++c) update_citizen_life(life, c, 0);
    for (auto _ : state) {
        for (CitizenIndex c = 0; c < static_cast<CitizenIndex>(n); ++c) update_citizen_life(life, c, 16667);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LifeStepEveryCitizen)->Arg(100)->Arg(1000);

// The same town living in blocks of three families: every adult of a block
// asks at every step whether the town has room for it to move out, which
// looks at every other citizen.
void BM_LifeStepInBlocks(benchmark::State& state) {
    TownKit kit(64);
    const auto n = state.range(0);
    fill_town(kit, n / 6 + 1, n, 3);
    TownContext ctx = kit.context();
    const LifeHooks hooks = default_life_hooks();
    LifeContext life = make_life_context(ctx, hooks);
    for (CitizenIndex c = 0; c < static_cast<CitizenIndex>(n); ++c) update_citizen_life(life, c, 0);
    for (auto _ : state) {
        for (CitizenIndex c = 0; c < static_cast<CitizenIndex>(n); ++c) update_citizen_life(life, c, 16667);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LifeStepInBlocks)->Arg(250)->Arg(500)->Arg(1000);

// What the search costs a frame: the scheduler gives at most 15 citizens a
// life step in a step, each with the time since its last one, and the lives
// pass makes a life context for each (which walks every character once).
// The town lives in blocks of three families (second argument 3), where each
// of those steps looks at every other citizen, or in houses (1).
void BM_ScheduledLifeSteps(benchmark::State& state) {
    TownKit kit(64);
    const auto n = state.range(0);
    const auto families = static_cast<std::int32_t>(state.range(1));
    fill_town(kit, n / (2 * families) + 1, n, families);
    TownContext ctx = kit.context();
    const LifeHooks hooks = default_life_hooks();
    {
        LifeContext life = make_life_context(ctx, hooks);
        for (CitizenIndex c = 0; c < static_cast<CitizenIndex>(n); ++c) update_citizen_life(life, c, 0);
    }
    constexpr std::int64_t kPerStep = 15;
    const Micros elapsed = 16667 * std::max<std::int64_t>(1, n / kPerStep);
    CitizenIndex next = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kPerStep; ++i) {
            LifeContext life = make_life_context(ctx, hooks);
            update_citizen_life(life, next, elapsed);
            next = (next + 1) % static_cast<CitizenIndex>(n);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPerStep);
}
BENCHMARK(BM_ScheduledLifeSteps)->Args({250, 3})->Args({1000, 1})->Args({1000, 3})->Args({4000, 1})->Args({4000, 3});

void BM_FindHomesForHomeless(benchmark::State& state) {
    TownKit kit(64);
    const auto n = state.range(0);
    fill_town(kit, n, n);
    Town& town = kit.town();
    for (auto& b : town.citizens) b.spouse.reset();
    TownContext ctx = kit.context();
    const LifeHooks hooks = default_life_hooks();
    LifeContext life = make_life_context(ctx, hooks);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& [id, r] : town.building_records)
            for (auto& family : r.families) family.clear();
        for (auto& r : town.agents.citizen_records) {
            r.home.reset();
            r.home_slot = -1;
        }
        state.ResumeTiming();
        for (CitizenIndex c = 0; c < static_cast<CitizenIndex>(n); ++c) homes_step(life, c);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FindHomesForHomeless)->Arg(250)->Arg(500)->Arg(1000);

}  // namespace
