// A running scenario's goals, evaluated once per update, on a town of about
// 1,000 citizens (360 founding families): eight goals of every kind, one of
// them out of reach so that the scenario never ends.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/scenarios/scenarios.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "town_packages.hpp"

namespace {

using namespace hm;

app::ScenarioGoal goal(formats::GoalKind kind) {
    return app::ScenarioGoal{"Goals/Bench.rsc:resource", formats::Goal{std::nullopt, "goal", std::move(kind)}};
}

void BM_ScenarioGoalsPerUpdate(benchmark::State& state) {
    app::AppContext ctx =
        bench_support::bench_context({bench_support::ground_package(), bench_support::families_package(360)});
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    if (!screen->sim.town) std::abort();
    formats::StatGoal stat;
    stat.stat_a = 5;  // the population against a value
    stat.value = 10;
    formats::StatGoal pair = stat;
    pair.comparison = 1;  // against a second statistic
    pair.stat_b = 6;
    app::ScenarioState s;
    s.goals = {goal(formats::PopulationGoal{10}),
               goal(formats::PopulationGoal{1'000'000}),
               goal(formats::BuildingGoal{false, {datagen::kNewGameHouse, datagen::kNewGameStorehouse}}),
               goal(formats::BuildingGoal{true, {datagen::kNewGameWorkshop}}),
               goal(stat),
               goal(pair),
               goal(formats::TimeGoal{1, false}),
               goal(formats::FinishTutorialGoal{"Tutorial/Bench.rsc"})};
    s.states.assign(s.goals.size(), sim::GoalState{});
    screen->scenario = std::move(s);
    for (auto _ : state) {
        app::evaluate_scenario_goals(*screen, loop, 16'666);
        benchmark::DoNotOptimize(screen->scenario->states.data());
    }
    if (screen->scenario->done) std::abort();  // a notice would have ended the measured work
    state.counters["citizens"] = static_cast<double>(screen->sim.town->citizens.size());
}
BENCHMARK(BM_ScenarioGoalsPerUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
