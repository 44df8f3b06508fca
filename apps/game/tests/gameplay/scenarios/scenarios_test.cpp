// Scenarios: the names the start compares and cuts, the start from a packed
// save or from the entry's parameters, the follow-up start, the goals and the
// one notice that ends a scenario, run twice and across a save.
#include <gtest/gtest.h>

#include <memory>

#include "../game_support.hpp"
#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/game/global_data.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/scenarios/scenarios.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::scenarios_tests {
namespace {

using namespace game_support;
namespace pc = sim::player_command;
// One frame at 60 a second. The goal tests pass the same length as 16'666, since
// visit_scenario_goals takes its elapsed time in microseconds.
constexpr float kDt = 1.0f / 60.0f;

formats::Goal goal_of(formats::GoalKind kind) { return formats::Goal{std::nullopt, "goal", std::move(kind)}; }

// Builds the state directly, without reading a scenario entry or a goal resource. The goals keep
// the order given, and that order matters because they are visited one after another.
ScenarioState scenario_of(std::vector<formats::GoalKind> kinds) {
    ScenarioState s;
    for (auto& k : kinds) s.goals.push_back(ScenarioGoal{"Goals/List.rsc", goal_of(std::move(k))});
    // `states` runs parallel to `goals`: entry i of one belongs to entry i of the other, so both
    // need the same length before the first visit.
    s.states.assign(s.goals.size(), sim::GoalState{});
    s.title_key = "Goals met";
    return s;
}

sim::GoalContext context_of(const GameScreen& screen) {
    return sim::GoalContext{.sim = screen.sim, .history = screen.sim.history, .terrain_path = "", .climate = ""};
}

// Copies the end notices in log order. Kind 27 is what a failed goal leaves and 26 what a scenario
// with its goals met leaves. Being copies, the result stays valid when later updates add to the
// log.
std::vector<game::TownEvent> scenario_notices(const GameScreen& screen) {
    std::vector<game::TownEvent> out;
    for (const game::TownEvent& e : screen.sim.event_log.entries)
        if (e.kind == 26 || e.kind == 27) out.push_back(e);
    return out;
}

TEST(ScenarioNames, TheStemEndsAtTheFirstRscOfTheLastComponent) {
    // The last component is taken first and cut second. "Dir.rsc\Hills.rsc" therefore gives
    // "Hills", as the ".rsc" of the folder is already gone. "b.rsc.rsc:x:y" is cut at the first
    // ".rsc" and leaves "b", and "Mill.rscx" is cut although a letter follows. Both kinds of slash
    // separate components.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"Game\\Terrain\\Valleys.rsc:resource", "Valleys"},
        {"Game/Climate/Fair", "Fair"},
        {std::nullopt, ""},
        {"a/b.rsc.rsc:x:y", "b"},
        {"Mill.rscx", "Mill"},
        {"Dir.rsc\\Hills.rsc", "Hills"},
        {"Folder\\", ""},
    };
    for (const auto& [reference, stem] : cases) EXPECT_EQ(resource_stem(reference), stem) << reference.value_or("none");
}

TEST(ScenarioNames, TheSameFileIsTheTextBeforeTheColonWithoutCase) {
    // Only letter case is ignored: a slash and a backslash stay different characters here, unlike
    // in resource_stem. The last pair is the same file because the text before the colon is empty
    // on both sides.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"Game\\Climate\\Fair.rsc:resource", "game\\climate\\fair.rsc:other", true},
        {"Game\\Climate\\Fair.rsc:resource", "Game\\Climate\\Fair.rsc", true},
        {"Game\\Climate\\Fair.rsc:resource", "Game\\Climate\\Fair.rs:resource", false},
        {"Game\\Climate\\Fair.rsc", "Game\\Climate\\Fair.rscx", false},
        {"Game\\Climate\\Fair.rsc", "Game/Climate/Fair.rsc", false},
        {"", ":x", true},
    };
    for (const auto& [a, b, same] : cases) EXPECT_EQ(same_resource_file(a, b), same) << a << " | " << b;
}

TEST(ScenarioStart, TheEntrysParametersWithTheNewGameLists) {
    AppContext app = demo_context();
    GlobalGameData lists;
    formats::ClimateGeneratorHead hail;
    hail.name = "Hailstones";  // no table: the key is the text
    lists.climates.push_back({"Hail", hail, "Game\\Climate\\Hail.rsc:resource"});
    formats::MapGenerator hard;
    hard.name = "Hard going";
    lists.start_conditions.push_back({"Hard", hard, "Game\\StartCondition\\Hard.rsc:resource"});

    formats::Scenario s;
    s.town_name = "Fennick";
    s.terrain = "Game\\Terrain\\Valleys.rsc:resource";
    // Differs from the list's Hail entry in case and in the part after the colon, so it matches by
    // file only. The result must then carry the list's spelling, not this one.
    s.climate = "game\\climate\\HAIL.rsc:other";
    s.start_condition = "Game\\StartCondition\\Hard.rsc:other";
    // A negative size must come out as 0. Converted straight to an unsigned number, -4 would
    // become a huge map size.
    s.map_size = -4;
    s.seed = 0xFFFFFFFFu;  // -1 as the entry stores it
    s.disaster_setting = true;
    const sim::NewGameParams found = scenario_new_game_params(app.ui, &lists, s, 3);
    EXPECT_EQ(found.scenario, std::optional<std::uint64_t>(3));
    EXPECT_EQ(found.town_name, "Fennick");
    EXPECT_EQ(found.terrain, "Valleys");
    EXPECT_EQ(found.climate_name, "Hailstones");
    EXPECT_EQ(found.climate, "Game\\Climate\\Hail.rsc:resource");
    EXPECT_EQ(found.start_condition_name, "Hard going");
    EXPECT_EQ(found.start_condition, "Game\\StartCondition\\Hard.rsc:resource");
    EXPECT_EQ(found.size, 0u);
    EXPECT_EQ(found.seed, 4294967295u);
    EXPECT_TRUE(found.disasters);

    // Missing from the lists (or no lists): the stems, the default climate
    // and the entry's own start condition; an absent one is empty.
    s.climate = "Game/Climate/Dry";
    s.map_size = 2;
    // The casts give both elements one type; a plain nullptr beside a pointer would stop the
    // loop's list from being deduced.
    for (const GlobalGameData* given : {static_cast<const GlobalGameData*>(&lists), static_cast<const GlobalGameData*>(nullptr)}) {
        const sim::NewGameParams p = scenario_new_game_params(app.ui, given, s, 0);
        EXPECT_EQ(p.climate_name, "Dry");
        // With no match in the lists the name and the reference part ways: the name is the stem
        // "Dry" of the entry's climate, while the reference is the default one.
        EXPECT_EQ(p.climate, sim::new_game_params_default().climate);
        EXPECT_EQ(p.size, 2u);
        // The start condition is still in the lists, so with them its name comes from the
        // generator. Without them it is the stem of the entry's reference.
        EXPECT_EQ(p.start_condition_name, given ? "Hard going" : "Hard");
    }
    s.start_condition.reset();
    const sim::NewGameParams none = scenario_new_game_params(app.ui, nullptr, s, 0);
    EXPECT_EQ(none.start_condition_name, "");
    EXPECT_EQ(none.start_condition, "");
}

TEST(ScenarioStart, APackedSaveStartsItsGameAndAMissingOrBrokenOneFallsBackToTheParameters) {
    AppContext app = demo_context();
    auto demo = demo_game(app);
    auto bytes = save_game(*demo, *app.resources, {}, {}, "Packed", std::nullopt);
    ASSERT_TRUE(bytes);
    datagen::UiPackageBuilder packed;
    // Added with a slash, though the start names its file with a backslash, as the logged lines
    // below show. The lookup has to treat both as the same resource.
    packed.add("Save/Packed.sav", *bytes);
    packed.add("Save/Broken.sav", {1, 2, 3});
    const auto resources = packed.index();
    const ScenarioStart from{*resources, app.ui, nullptr, app.mods};

    formats::Scenario s;
    s.town_name = "Fennick";
    s.save = "Packed";
    {
        testkit::LogCapture log(kScenariosLog);
        auto game = start_scenario(from, s, 4);
        EXPECT_TRUE(game->from_scenario_save);
        ASSERT_TRUE(game->loaded_save);
        // The index comes from the call, also when the game itself comes out of a save, so the
        // running game knows which entry of the list it belongs to.
        EXPECT_EQ(game->start.scenario, std::optional<std::uint64_t>(4));
        EXPECT_EQ(game->sim.calendar, demo->sim.calendar);
        EXPECT_EQ(log.text(), "");
    }
    // The missing save's line is given whole. For the broken one only the beginning is compared,
    // so the wording of the parse error is left open.
    const std::pair<const char*, const char*> failing[] = {
        {"Missing", "error Save\\Missing.sav: format error: no such resource: Save\\Missing.sav"},
        {"Broken", "error Save\\Broken.sav: "},
    };
    for (const auto& [name, line] : failing) {
        s.save = name;
        testkit::LogCapture log(kScenariosLog);
        auto game = start_scenario(from, s, 4);
        EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
        EXPECT_FALSE(game->from_scenario_save) << name;
        EXPECT_FALSE(game->loaded_save) << name;
        EXPECT_EQ(game->start.scenario, std::optional<std::uint64_t>(4));
        EXPECT_EQ(game->start.town_name, "Fennick");
    }
}

TEST(ScenarioStart, TheFollowUpStartsBehindALoadingDialogAndAnIndexPastTheListDoesNothing) {
    AppContext app = demo_context();
    const std::vector<ScenarioEntry> list = read_scenario_list(*app.resources);
    ASSERT_FALSE(list.empty());
    // The first valid index, the first one past the end, and 2^40. The low 32 bits of 2^40 are all
    // zero, so an index cut to 32 bits anywhere on the way would wrongly start entry 0.
    for (const std::uint64_t index : {std::uint64_t{0}, list.size(), std::uint64_t{1} << 40}) {
        auto screen = demo_game(app);
        screen->next_scenario_requested = true;
        screen->next_scenario_index = index;
        LoopContext ctx = loop_context(app);
        const core::Mt19937 before = app.rng;
        Transition t = game_frame_update(*screen, ctx, kDt);
        // The request is consumed by the update even when its index leads nowhere; otherwise it
        // would come up again in each later frame.
        EXPECT_FALSE(screen->next_scenario_requested);
        if (index >= list.size()) {
            EXPECT_EQ(t.kind, Transition::Kind::Stay) << index;
            // A refused request must not touch the shared generator: the index is checked before a
            // loading dialog is drawn.
            EXPECT_EQ(app.rng, before);
            continue;
        }
        ASSERT_EQ(t.kind, Transition::Kind::Switch);
        auto* loader = dynamic_cast<DialogLoaderLoop*>(t.next.get());
        ASSERT_NE(loader, nullptr);
        // Repeats the draw on a copy of the generator from before the update. The dialog name
        // shows the same number was drawn, and the equal end states show that nothing else was
        // drawn in between.
        core::Mt19937 drawn = before;
        EXPECT_EQ(loader->resource(), fmt::format("Dialog/Loading.rsc:gameLoad{}", core::rand_below(drawn, 12)));
        EXPECT_EQ(app.rng, drawn);
        const auto* game = dynamic_cast<const GameScreen*>(loader->target());
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->start.scenario, std::optional<std::uint64_t>(index));
        EXPECT_EQ(game->start.town_name, list[index].scenario.town_name);
    }
}

TEST(ScenarioGoals, ATutorialGoalIsMetInTheUpdateTheTutorialEnds) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    ScenarioState s = scenario_of({formats::FinishTutorialGoal{"Tutorial/One.rsc"}});
    // The second argument says whether the tutorial ended in this update. The return value is the
    // kind of the notice to log, or nothing while the scenario goes on.
    EXPECT_EQ(visit_scenario_goals(s, false, 16'666, context_of(*screen), *app.resources), std::nullopt);
    EXPECT_FALSE(s.done);
    EXPECT_EQ(visit_scenario_goals(s, true, 16'666, context_of(*screen), *app.resources),
              std::optional<std::uint32_t>(kScenarioWonEvent));
    EXPECT_TRUE(s.done);
    // A list without goals has nothing to win.
    ScenarioState empty = scenario_of({});
    // "Every goal is complete" is true of an empty list as well, so the empty list needs its own
    // rule or it would be won at once.
    EXPECT_EQ(visit_scenario_goals(empty, true, 16'666, context_of(*screen), *app.resources), std::nullopt);
    EXPECT_FALSE(empty.done);
}

TEST(ScenarioGoals, ATimeGoalCountsOnlyWhileThePopulationHoldsAndRestartsAtZero) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    // The population goal of 1 used below can only be met if somebody lives in the town.
    ASSERT_FALSE(screen->sim.town->citizens.empty());
    ScenarioState s = scenario_of({formats::TimeGoal{1, false}, formats::PopulationGoal{1}});
    // Changes the target of the goal in place and leaves its state alone, so the next visit judges
    // the same town against a new number.
    const auto population = [&](std::uint32_t n) { std::get<formats::PopulationGoal>(s.goals[1].goal.kind).population = n; };
    struct Step {
        std::uint32_t population;
        std::int64_t elapsed;
        std::int64_t timer;
        bool met;
    };
    // The timer is visited before the population: a change shows in the
    // timer one update later.
    const Step steps[] = {
        {1, 1000, 0, true},          {1, 1000, 1000, true}, {1, 500, 1500, true},
        {1'000'000, 700, 2200, false}, {1'000'000, 700, 0, false}, {1, 700, 0, true}, {1, 900, 900, true},
    };
    // Step 1 leaves the timer at 0, as the population was not yet met when the timer was visited.
    // Steps 2 and 3 add up to 1000 + 500 = 1500. In step 4 the timer still sees the old result and
    // reaches 2200 before the population fails. Step 5 sets it back to 0, step 6 keeps it there
    // and meets the population again, and step 7 counts 900.
    for (const Step& step : steps) {
        population(step.population);
        EXPECT_EQ(visit_scenario_goals(s, false, step.elapsed, context_of(*screen), *app.resources), std::nullopt);
        EXPECT_EQ(s.states[0].time, step.timer);
        EXPECT_EQ(s.states[1].complete, step.met);
    }
    // An hour held with the population met ends it.
    EXPECT_EQ(visit_scenario_goals(s, false, 3'600'000'000, context_of(*screen), *app.resources),
              std::optional<std::uint32_t>(kScenarioWonEvent));
}

TEST(ScenarioGoals, AFailedGoalEndsItOnceAndNothingComesAfter) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    screen->scenario = scenario_of({formats::PopulationGoal{1}, formats::PopulationGoal{1}});
    // Set by hand before the first visit. One failed goal is enough to lose, although the other
    // goal asks for a single inhabitant.
    screen->scenario->states[1].failed = true;
    const std::size_t before = screen->sim.event_log.entries.size();
    evaluate_scenario_goals(*screen, ctx, 16'666);
    const std::vector<game::TownEvent> notices = scenario_notices(*screen);
    ASSERT_EQ(notices.size(), 1u);
    const game::TownEvent& notice = notices.front();
    EXPECT_EQ(notice.kind, 27);
    EXPECT_EQ(notice.severity, 4);
    EXPECT_EQ(notice.cell, -1);
    // The title_key that scenario_of put into the state.
    EXPECT_EQ(notice.texts[0], "Goals met");
    EXPECT_EQ(notice.year, screen->sim.calendar.year);
    // Counts the whole log, so the evaluation may not add an event of another kind beside the
    // notice either.
    EXPECT_EQ(screen->sim.event_log.entries.size(), before + 1);
    EXPECT_TRUE(screen->scenario->done);
    // The failed goal meets its target later: nothing more.
    screen->scenario->states[1].failed = false;
    // With the failure cleared, both goals ask for just one inhabitant and the scenario would
    // count as won. `done` has to keep a notice of kind 26 from following the 27.
    evaluate_scenario_goals(*screen, ctx, 16'666);
    EXPECT_EQ(scenario_notices(*screen).size(), 1u);
    EXPECT_TRUE(screen->scenario->states[0].complete);
}

// A package whose scenario list, over the demo's, holds a population goal
// beside a time goal of an hour (held) and of none (ended at once).
BasePackage timed_scenarios_package() {
    datagen::UiPackageBuilder b;
    const auto scenario = [](std::string title, std::string time_goal) {
        formats::Scenario s;
        s.achievement.title = std::move(title);
        // Population first, time second, the reverse of the timer test above. The time goal thus
        // sees the population met within the same update, which lets a goal of 0 hours end the
        // scenario in update 0.
        s.achievement.goals = {std::string("Goals/Population.rsc:resource"), std::move(time_goal)};
        s.seed = 290;
        s.town_name = "Heldby";
        s.terrain = "Game\\Terrain\\Valleys.rsc:resource";
        s.climate = "Game\\Climate\\Fair.rsc:resource";
        s.start_condition = "Game\\StartCondition\\Medium.rsc:resource";
        return s;
    };
    b.add("Goals/Population.rsc:resource", datagen::make_goal(goal_of(formats::PopulationGoal{1})));
    b.add("Goals/Hour.rsc:resource", datagen::make_goal(goal_of(formats::TimeGoal{1, false})));
    b.add("Goals/Now.rsc:resource", datagen::make_goal(goal_of(formats::TimeGoal{0, false})));
    for (auto& [key, bytes] : datagen::scenario_list_resources(
             {{"Game\\Scenario\\Held.rsc:resource", scenario("Held", "Goals/Hour.rsc:resource")},
              {"Game\\Scenario\\Now.rsc:resource", scenario("Now", "Goals/Now.rsc:resource")}}))
        b.add(key, bytes);
    return BasePackage{"patch0.pkg", datagen::write_package(b.package())};
}

struct ScenarioRun {
    std::vector<std::pair<std::uint64_t, std::int32_t>> notices;  // update, kind
    std::vector<sim::GoalState> states;
    bool done = false;
    std::uint32_t crc = 0;
};

// Takes a started or loaded game to the point where it can be updated: first the world, then the
// session's interface. Used for the first start and again after the save, so both go the same way.
std::unique_ptr<GameScreen> entered(AppContext& app, std::unique_ptr<GameScreen> screen) {
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx, JobThreads{1});
    enter_game_session_ui(*screen, ctx);
    // Without the autosave, a run saves only where `save_at` asks for it.
    screen->autosave.reset();
    return screen;
}

// The entry's game for `updates` updates with the same commands at the same
// updates; with `save_at`, saved there and continued from its save.
ScenarioRun run_scenario(AppContext& app, std::uint64_t index, std::uint64_t updates,
                         std::optional<std::uint64_t> save_at) {
    const std::vector<ScenarioEntry> list = read_scenario_list(*app.resources);
    const ScenarioStart from{*app.resources, app.ui, nullptr, app.mods};
    auto screen = entered(app, start_scenario(from, list.at(index).scenario, index));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function returns a
    // run.
    EXPECT_TRUE(screen->scenario);
    ScenarioRun run;
    std::size_t seen = 0;
    for (std::uint64_t u = 0; u < updates; ++u) {
        if (u == 2) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetSpeed{3}});
        if (u == 9) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetPaused{true}});
        if (u == 12) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetPaused{false}});
        // Saved before update `u` runs: with 20, updates 0 to 19 belong to the old screen and 20
        // to 39 to the loaded one. All three commands lie before that point.
        if (save_at && u == *save_at) {
            auto bytes = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
            EXPECT_TRUE(bytes);
            auto file = sim::parse_save_file(*bytes);
            EXPECT_TRUE(file);
            // Read before the old screen is replaced and set again on the new one, so the
            // continued run goes on at the speed chosen in update 2 and with the same update
            // number.
            const auto speed = screen->speed_index;
            const auto update = screen->update_count;
            screen = entered(app, check_save_mods(std::make_shared<const sim::SaveFile>(std::move(*file)), app.mods));
            screen->speed_index = speed;
            screen->update_count = update;
            EXPECT_TRUE(screen->scenario);
            // Notices that came back with the save count as seen. Otherwise one logged in update 0
            // would be recorded a second time, as if it had come in update 20.
            seen = scenario_notices(*screen).size();
        }
        LoopContext ctx = loop_context(app);
        (void)game_frame_update(*screen, ctx, kDt);
        const auto notices = scenario_notices(*screen);
        // Records only what this update added and moves `seen` along, so each notice is paired
        // with the update it appeared in.
        for (; seen < notices.size(); ++seen) run.notices.emplace_back(u, notices[seen].kind);
    }
    if (screen->scenario) {
        run.states = screen->scenario->states;
        run.done = screen->scenario->done;
    }
    const auto digest = game_state_digest(*screen, *app.resources, 0);
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // digest that holds a value.
    EXPECT_TRUE(digest) << digest.error();
    run.crc = digest ? digest->crc : 0;
    return run;
}

TEST(ScenarioGoals, TwoRunsWithTheSameCommandsAgreeAndASaveCarriesTheGoalsOn) {
    std::vector<BasePackage> packages = demo_packages();
    // Added after the demo's packages, so that its scenario list takes the place of theirs. The
    // check of entry 0 below confirms this before the runs rely on indices 0 and 1.
    packages.push_back(timed_scenarios_package());
    auto made = headless_context(std::move(packages), std::nullopt);
    ASSERT_TRUE(made) << made.error();
    AppContext& app = *made;
    ASSERT_EQ(read_scenario_list(*app.resources).at(0).name, "Game\\Scenario\\Held.rsc:resource");
    // Held: the hour runs on across the save.
    const ScenarioRun first = run_scenario(app, 0, 40, std::nullopt);
    // Runs on the same `app` as the first, so anything the first run left there must not influence
    // the outcome.
    const ScenarioRun second = run_scenario(app, 0, 40, std::nullopt);
    const ScenarioRun saved = run_scenario(app, 0, 40, 20);
    ASSERT_EQ(first.states.size(), 2u);
    EXPECT_TRUE(first.states[0].complete);
    // The timer has moved but is far from its hour: 40 updates of a sixtieth are under a second of
    // frame time.
    EXPECT_GT(first.states[1].time, 0);
    EXPECT_TRUE(first.notices.empty());
    EXPECT_EQ(second.states, first.states);
    EXPECT_EQ(second.crc, first.crc);
    // Compares the goal states only; the digest is compared just between the two runs without a
    // save.
    EXPECT_EQ(saved.states, first.states);
    // Now: ended in its first update, once, and still ended after the save.
    const ScenarioRun now = run_scenario(app, 1, 30, std::nullopt);
    const ScenarioRun now_again = run_scenario(app, 1, 30, std::nullopt);
    const ScenarioRun now_saved = run_scenario(app, 1, 30, 20);
    const std::vector<std::pair<std::uint64_t, std::int32_t>> once = {{0, 26}};
    EXPECT_EQ(now.notices, once);
    EXPECT_EQ(now_again.notices, once);
    EXPECT_EQ(now_again.crc, now.crc);
    EXPECT_EQ(now_saved.notices, once);
    // Read from the loaded screen, so the end itself has to be in the save. If it were lost, the
    // goals, still met, would log a second notice after update 20.
    EXPECT_TRUE(now_saved.done);
    EXPECT_EQ(now_saved.states, now.states);
}

}  // namespace
}  // namespace hm::app::scenarios_tests
