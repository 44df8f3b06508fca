/*
 * Checks one simulation step, the multi-step iterate call, the notices that fill the event log and
 * the sentences made from its entries. Most step tests build a World, take the fake passes, swap
 * in a lambda for the pass under test and then compare the recorded pass names or the state left
 * behind. Text lookups go to small fakes that echo the request or read a short table, so expected
 * strings can be worked out by hand. Times are in microseconds, and one step of kDt is worth
 * 16,666 of them. The profiler hook is process-wide, so the test that sets it also has to clear
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hm/core/profile.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/game/people/events/events.hpp"
#include "hm/sim/driver/event_text.hpp"
#include "hm/sim/driver/notices.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/nature.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/sim_fakes.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::sim {
namespace {

using game::TownEvent;
using Trace = std::vector<std::string>;
// Seconds per step. The expected numbers below rest on this becoming exactly 16,666 us, so
// changing it means recomputing the calendar, history and scheduler values.
constexpr float kDt = 0.016666f;

// The index is a function-local static, so the returned reference stays valid for the whole run
// and tests can pass it without owning an index.
const formats::ResourceIndex& no_resources() {
    static const formats::ResourceIndex index;
    return index;
}

// Answers every lookup with "table|key" or "table#index", so a test sees what
// was asked for.
class EchoText final : public TextLookup {
public:
    // A missing table is shown as "-", which tells it apart from an empty table name: no table
    // with key "child_key" gives "-|child_key".
    std::string text(std::optional<std::string_view> table, std::string_view key) override {
        return std::string(table.value_or("-")) + "|" + std::string(key);
    }
    // Keeps what follows the first colon of the table name, so "a.rsc:names" with index 3 gives
    // "names#3". Without a colon, find returns npos, npos + 1 wraps to 0 and the whole name is
    // kept.
    TextAt text_at(std::string_view table, std::int32_t index) override {
        return TextAt{std::string(table.substr(table.find(':') + 1)) + "#" + std::to_string(index), false};
    }
};

// Event templates and season names of a small string table.
class TableText final : public TextLookup {
public:
    std::vector<std::string> events, seasons;
    std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
    // Any table other than kEventsTable is answered from the seasons. A negative index sets the
    // second field to true, while an index past the end gives an empty text with that field false,
    // which is how a kind without a template looks to the caller.
    TextAt text_at(std::string_view table, std::int32_t index) override {
        const auto& list = table == kEventsTable ? events : seasons;
        if (index < 0) return {{}, true};
        return {static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : "", false};
    }
};

// A simulation with an optional town and an optional flat map of 17 by 17 heights. The sim keeps a
// pointer to the trace beside it, so a World must stay where it was built: a moved one would go on
// writing to the old trace.
struct World {
    SimState sim;
    PassTrace trace;
    World(bool town, bool map) {
        if (town) sim.town.emplace();
        if (map) sim.terrain = terrain::HeightField{std::vector<std::int16_t>(17 * 17, 0), 17};
        sim.pass_trace = &trace;
    }
};

// Counts its calls through a pointer to an int of the test, because the simulation owns the hook
// set and may destroy it. Each call also logs one event, so the log shows that writes through the
// view reach the simulation.
class CountingHooks final : public RuleHookSet {
public:
    int* calls;
    explicit CountingHooks(int* c) : calls(c) {}
    void run_after_iteration(HookTownView& view) override {
        ++*calls;
        TownEvent e;
        e.stored_text = "hook";
        e.year = view.year;
        view.log.entries.push_back(e);
    }
};

// --- pass order --------------------------------------------------------------

TEST(Step, PassOrderTable) {
    // First step with town and map. The tracker runs here and is absent from the second step,
    // because taking a sample sets the history timer back to its full interval and one step uses
    // up just 16,666 us of it.
    const Trace with_town_and_map{"town_registry_sync", "shared_animations_update", "update_character_sounds",
                                  "update_animals",     "update_growth",            "collect_scheduler_batches",
                                  "town_frame_update",  "calendar_advance",         "snapshot_town_statistics",
                                  "update_views",       "job_counters",             "update_tracker",
                                  "end_step_events",    "rule_hooks"};
    const Trace second_step_with_town_and_map{
        "town_registry_sync",        "shared_animations_update", "update_character_sounds", "update_animals",
        "update_growth",             "collect_scheduler_batches", "town_frame_update",      "calendar_advance",
        "snapshot_town_statistics",  "update_views",             "job_counters",            "end_step_events",
        "rule_hooks"};
    // Without a map, the animation, sound, growth, town frame and view passes drop out, while the
    // calendar, statistics, job counters, tracker, end-step events and hooks still run.
    const Trace town_only{"calendar_advance", "snapshot_town_statistics", "job_counters", "update_tracker",
                          "end_step_events", "rule_hooks"};
    // Adds three passes to the first list. Bridge construction comes between the town frame and
    // the calendar; the environment and the tornado come between the calendar and the statistics.
    const Trace everything{"town_registry_sync",       "shared_animations_update",  "update_character_sounds",
                           "update_animals",           "update_growth",             "collect_scheduler_batches",
                           "town_frame_update",        "update_bridge_construction", "calendar_advance",
                           "update_environment",       "spawn_tornado",             "snapshot_town_statistics",
                           "update_views",             "job_counters",              "update_tracker",
                           "end_step_events",          "rule_hooks"};
    struct Case {
        const char* name;
        bool town, map, environment, bridge;
        std::vector<Trace> steps;
        int hook_calls;
    };
    // The trace lists hold one entry per step to run, so the first case runs two steps and the
    // others one. Hooks are installed in every case but are expected to be called only where there
    // is a town.
    const Case cases[] = {
        {"town and map", true, true, false, false, {with_town_and_map, second_step_with_town_and_map}, 2},
        {"town without a map", true, false, false, false, {town_only}, 1},
        {"map without a town", false, true, false, false, {{"calendar_advance"}}, 0},
        {"neither", false, false, false, false, {{"calendar_advance"}}, 0},
        {"environment without a town", false, false, true, false, {{"calendar_advance", "update_environment"}}, 0},
        {"environment, bridge and a due tornado", true, true, true, true, {everything}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.town, c.map);
        if (c.environment) w.sim.environment.emplace();
        // One queued rectangle is enough to make the bridge pass run. This dereferences the town,
        // so a case that sets bridge must set town as well.
        if (c.bridge) w.sim.town->terraform_requests.push_back({0, 0, 1, 1});
        w.sim.tornado_template = "Template/Tornado.rsc";
        int calls = 0;
        w.sim.hooks = std::make_unique<CountingHooks>(&calls);
        SimPasses passes = testkit::fake_passes();
        // Returning true reports a tornado as due. A replaced pass has to trace itself, or its
        // name would be missing from the list. In the case without a town it also returns true,
        // yet no spawn_tornado follows.
        passes.update_environment = [](SimState& sim, float, float) {
            trace_pass(sim, "update_environment");
            return true;
        };
        for (const Trace& want : c.steps) {
            // The trace keeps growing across steps, so it is emptied to compare each step by
            // itself.
            w.trace.passes.clear();
            const StepResult r = simulation_step(w.sim, no_resources(), kDt, passes);
            EXPECT_EQ(w.trace.passes, want);
            EXPECT_EQ(r.changed, c.environment && c.town && c.map);  // only the tornado changes anything here
        }
        EXPECT_EQ(calls, c.hook_calls);
        // The step takes the hook set out of the simulation and must put it back, also when there
        // was no town to call it for.
        EXPECT_NE(w.sim.hooks, nullptr);
        EXPECT_EQ(w.sim.calendar.time, 16666 * static_cast<std::int64_t>(c.steps.size()));
    }
}

TEST(Step, PassesChangeTownAndMapBetweenPasses) {
    // A town frame that unloads the town: the rest of the step sees no town.
    World w(true, true);
    SimPasses passes = testkit::fake_passes();
    passes.town_frame_update = [](SimState& sim, const formats::ResourceIndex&, float, float, const StockPairs&) {
        trace_pass(sim, "town_frame_update");
        sim.town.reset();
        return true;
    };
    const StepResult r = simulation_step(w.sim, no_resources(), kDt, passes);
    EXPECT_TRUE(r.changed);
    // The calendar needs no town, so it still runs and is the last name recorded. The statistics,
    // job counters, tracker and end-step events after it have to look at the town again instead of
    // relying on a check made at the start of the step.
    EXPECT_EQ(w.trace.passes.back(), "calendar_advance");
}

TEST(Step, CalendarAndCounters) {
    World w(true, false);
    // A year is 3,600,000,000 us. 3,599,990,000 + 16,666 = 3,600,006,666, so the year goes from 7
    // to 8 and the remaining 6,666 us are kept, not dropped.
    w.sim.calendar.time = 3'599'990'000;
    w.sim.calendar.year = 7;
    w.sim.history.timer = 20'000;
    simulation_step(w.sim, no_resources(), kDt, testkit::fake_passes());
    EXPECT_EQ(w.sim.calendar.time, 6'666);
    EXPECT_EQ(w.sim.calendar.year, 8);
    EXPECT_EQ(w.sim.town->jobs.pass, 1);
    EXPECT_EQ(w.sim.town->jobs.clock, 16'666);
    // The timer counts down: 20,000 - 16,666 = 3,334. It has not run out, so no sample resets it.
    EXPECT_EQ(w.sim.history.timer, 3'334);

    // NaN seconds move nothing on.
    simulation_step(w.sim, no_resources(), std::nanf(""), testkit::fake_passes());
    EXPECT_EQ(w.sim.calendar.time, 6'666);
    EXPECT_EQ(w.sim.town->jobs.clock, 16'666);
    // The pass counter counts steps and not time, so it goes from 1 to 2 even though the clock
    // beside it stands still.
    EXPECT_EQ(w.sim.town->jobs.pass, 2);
    EXPECT_EQ(w.sim.history.timer, 3'334);
}

TEST(Step, HistorySamplesEvery75Seconds) {
    World w(true, false);
    // With 1 us left, the first step uses up the timer and takes the first sample.
    w.sim.history.timer = 1;
    int samples_taken = 0;
    // 9,010 steps, seven more than the third sample needs.
    for (int i = 0; i < 2 * 4500 + 10; ++i) {
        w.trace.passes.clear();
        simulation_step(w.sim, no_resources(), kDt, testkit::fake_passes());
        if (std::find(w.trace.passes.begin(), w.trace.passes.end(), "update_tracker") != w.trace.passes.end()) {
            ++samples_taken;
            // A sample sets the timer to the full interval and does not carry over the time by
            // which the step overshot. That is why samples lie 4,501 whole steps apart: after
            // 4,500 steps 3,000 us are still left.
            EXPECT_EQ(w.sim.history.timer, kHistoryInterval);
        }
    }
    // 75 s are 4500.18 steps of 16,666 us: samples at steps 1, 4502 and 9003.
    EXPECT_EQ(samples_taken, 3);
}

TEST(Step, HistorySampleFields) {
    SimState sim;
    sim.town.emplace();
    game::Town& t = *sim.town;
    t.rules.floats[game::RuleKey::AdultAge] = 18.0f;
    t.rules.ints[game::RuleKey::LessonsNeeded] = 5;
    // Adds a citizen and the record at the same index, since the two lists are matched by
    // position. Happiness is half of health, so swapping the two fields in a sample would show.
    auto add = [&](float age, std::int32_t education, bool alive, float health, std::int32_t clothing,
                   bool enrolled) {
        game::CitizenBase b;
        b.age = age;
        b.education = education;
        b.alive = alive;
        t.citizens.push_back(b);
        game::CitizenRecord r;
        r.health = health;
        r.happiness = health / 2;
        r.clothing = clothing;
        // A workplace does not make a worker: only a school enrols.
        r.workplace = 4;
        if (enrolled) r.school = 3;
        t.agents.citizen_records.push_back(r);
    };
    add(18.0f, 5, true, 0.5f, 1, true);
    add(17.9f, 4, true, 0.25f, 0, false);
    add(30.0f, 9, false, 1.0f, 1, true);  // not present
    add(std::nanf(""), 5, true, 1.0f, 1, false);
    t.citizens.push_back(game::CitizenBase{});  // no citizen record: past the shorter list
    const auto s = history_samples(sim);
    // Five citizens give three samples: the dead one and the one without a record are left out,
    // and those after a skipped citizen move up.
    ASSERT_EQ(s.size(), 3u);
    // Age 18.0 against a limit of 18 and education 5 against 5 lessons both count, so the limits
    // are inclusive. The next row sits just below each of them.
    EXPECT_EQ(s[0], (HistorySample{0.5f, 0.25f, true, true, true, true}));
    EXPECT_EQ(s[1], (HistorySample{0.25f, 0.125f, false, false, false, false}));
    EXPECT_FALSE(s[2].adult);  // a NaN age is not grown here
}

TEST(Step, SoundsAndSchedulerBatches) {
    World w(true, true);
    game::PlacedEntity p;
    p.position = {1, 2, 3};
    w.sim.town->placed.push_back(p);
    // Schedules an item that is due at once, so the first step must hand it out.
    ASSERT_TRUE(core::schedule_components(w.sim.scheduler, 0, 0, 0));
    w.sim.character_sounds.push_back(game::StepEvent{{9, 9, 9}, "Sound/Step.wav"});
    SimPasses passes = testkit::fake_passes();
    // Calls the fake first so that the pass is still recorded, then queues a sound during the
    // step. The request names placed entity 0 by index and carries no position of its own.
    passes.update_growth = [](SimState& sim, float dt) {
        testkit::fake_update_growth(sim, dt);
        sim.animation_sounds.push_back(AnimationSoundRequest{0, "Sound/Creak.wav"});
        return true;
    };
    const StepResult r = simulation_step(w.sim, no_resources(), kDt, passes);
    EXPECT_TRUE(r.changed);
    // The creak gets its position from entity 0. Animation sounds come before character sounds,
    // although here the step sound was queued first.
    EXPECT_EQ(r.events, (std::vector<game::StepEvent>{{{1, 2, 3}, "Sound/Creak.wav"}, {{9, 9, 9}, "Sound/Step.wav"}}));
    // Both queues are emptied once their sounds are in the result; otherwise the next step would
    // play them again.
    EXPECT_TRUE(w.sim.character_sounds.empty());
    EXPECT_TRUE(w.sim.animation_sounds.empty());
    EXPECT_EQ(w.sim.scheduler.clock, 16666);
    // The item lands in batch 0 with the time 16,666, the scheduler clock after this step.
    EXPECT_EQ(w.sim.scheduler_batches[0], (std::vector<core::DueItem>{{0, 0, 16666}}));
    EXPECT_TRUE(w.sim.scheduler.visited.empty());
}

TEST(Step, TerrainWorksRunWhileQueuedAndSetTerrainChangedWhenTheyReportIt) {
    struct Case {
        std::size_t jobs;
        std::size_t rects;
        bool reports;
        bool want;
    };
    // The first row has a pass that would report a change but nothing queued, so it must not run.
    // In the others either queue, jobs or rectangles, is enough to run it, and the result then
    // follows what the pass returns.
    const Case cases[] = {{0, 0, true, false}, {1, 0, false, false}, {1, 0, true, true}, {0, 2, true, true}};
    for (const Case& c : cases) {
        World w(true, true);
        w.sim.town->terrain_jobs.resize(c.jobs);
        w.sim.town->terraform_requests.resize(c.rects);
        SimPasses passes = testkit::fake_passes();
        if (c.reports) passes.update_bridge_construction = [](SimState&) { return true; };
        EXPECT_EQ(simulation_step(w.sim, no_resources(), kDt, passes).terrain_changed, c.want);
    }
}

TEST(Step, TornadoNeedsTemplateTownAndMap) {
    // The environment reports a tornado in both rounds and only the template differs, so the
    // changed flag shows whether one was spawned. The case without town and map is in the pass
    // order table.
    for (bool with_template : {false, true}) {
        World w(true, true);
        w.sim.environment.emplace();
        if (with_template) w.sim.tornado_template = "Template/Tornado.rsc";
        SimPasses passes = testkit::fake_passes();
        passes.update_environment = [](SimState&, float, float) { return true; };
        EXPECT_EQ(simulation_step(w.sim, no_resources(), kDt, passes).changed, with_template);
    }
}

TEST(Step, EndStepNoticesAreDatedAndAlert) {
    World w(true, false);
    w.sim.calendar.time = 900'000'000;  // month 3
    SimPasses passes = testkit::fake_passes();
    // The pass returns bare event kinds. The step turns them into log entries in the same order
    // and fills in severity, date and cell, with -1 for an event that has no place on the map.
    passes.end_step_events = [](SimState&, std::int64_t) { return std::vector<std::uint32_t>{11, 5}; };
    simulation_step(w.sim, no_resources(), kDt, passes);
    ASSERT_EQ(w.sim.event_log.entries.size(), 2u);
    EXPECT_EQ(w.sim.event_log.entries[0].kind, 11);
    EXPECT_EQ(w.sim.event_log.entries[0].severity, 3);
    EXPECT_EQ(w.sim.event_log.entries[0].month, 3);
    EXPECT_EQ(w.sim.event_log.entries[1].kind, 5);
    EXPECT_EQ(w.sim.event_log.entries[1].cell, -1);
    EXPECT_TRUE(w.sim.event_log.alert);
}

TEST(Step, SpansCoverTheirPasses) {
    struct Recorder final : core::ProfileSpan {};
    // Static because the hook lambda captures nothing and can still reach it; it is cleared since
    // a static outlives a single run of the test.
    static std::vector<std::string> spans;
    spans.clear();
    core::profiler_hook_slot() = [](std::string_view name) {
        spans.emplace_back(name);
        return std::make_unique<Recorder>();
    };
    World w(true, true);
    EchoText text;
    SimPasses passes = testkit::fake_passes();
    // The real smoothing pass replaces the fake so that its "smooth" span is recorded.
    passes.smooth_ambient_levels = &smooth_ambient_levels;
    simulation_iterate(w.sim, no_resources(), text, new_game_params_default(), 2, kDt, false, passes);
    // Emptied before the test ends, or later tests would go on recording spans into this list.
    core::profiler_hook_slot() = nullptr;
    // Each of the two steps opens its own three spans, while "smooth" comes once, after the last
    // step.
    EXPECT_EQ(spans, (std::vector<std::string>{"sim.iterate", "sim.town", "sim.citizens", "sim.iterate", "sim.town",
                                               "sim.citizens", "smooth"}));
}

// --- hooks -------------------------------------------------------------------

class ReplacingHooks final : public RuleHookSet {
public:
    SimState* sim;
    int* calls;
    int* replacement_calls;
    ReplacingHooks(SimState* s, int* c, int* r) : sim(s), calls(c), replacement_calls(r) {}
    // Checks the view from inside the call and then installs another set in the slot that was
    // emptied for it. The step puts the running set back afterwards, which destroys the new one
    // before it is ever called.
    void run_after_iteration(HookTownView& view) override {
        ++*calls;
        EXPECT_EQ(sim->hooks, nullptr);  // taken out while it runs
        // Three citizens, one of them dead: the view counts the living.
        EXPECT_EQ(view.citizens, 2u);
        EXPECT_EQ(view.stock[4], 8);
        // Compares addresses, so the view must hand out the simulation's own generator and not a
        // copy; numbers drawn by a hook advance the shared sequence.
        EXPECT_EQ(&view.rng, &sim->rng);
        sim->hooks = std::make_unique<CountingHooks>(replacement_calls);
    }
};

TEST(Hooks, SwappedMidRun) {
    World w(true, true);
    w.sim.town->citizens.resize(3);
    w.sim.town->citizens[1].alive = false;
    w.sim.stock.count[4] = 8;
    int calls = 0, replacement_calls = 0, later_calls = 0;
    w.sim.hooks = std::make_unique<ReplacingHooks>(&w.sim, &calls, &replacement_calls);
    const SimPasses passes = testkit::fake_passes();
    // A set that replaces itself during its call keeps running; the new one is dropped.
    for (int i = 0; i < 3; ++i) simulation_step(w.sim, no_resources(), kDt, passes);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(replacement_calls, 0);
    // A set installed between steps runs from the next step on.
    w.sim.hooks = std::make_unique<CountingHooks>(&later_calls);
    for (int i = 0; i < 2; ++i) simulation_step(w.sim, no_resources(), kDt, passes);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(later_calls, 2);
    // One entry for each call of the later set. The replacing set logs nothing, so a stray call of
    // its dropped replacement would show up here too.
    EXPECT_EQ(w.sim.event_log.entries.size(), 2u);
    // Without a town the set is taken and put back, not called.
    w.sim.town.reset();
    simulation_step(w.sim, no_resources(), kDt, passes);
    EXPECT_EQ(later_calls, 2);
    EXPECT_NE(w.sim.hooks, nullptr);
}

// --- iteration ---------------------------------------------------------------

TEST(Iterate, CountsAndAfterStepOperations) {
    // These run once per iterate call, after all of its steps, whatever the count. With a count of
    // 0 they are the whole trace.
    const Trace after{"achievement_tracker_step", "smooth_ambient_levels", "post_citizen_notices",
                      "post_building_notices"};
    struct Case {
        const char* name;
        std::uint32_t count;
        std::size_t step_passes;
    };
    // Twelve passes per step: the thirteen of an ordinary second step with town and map, less
    // rule_hooks, as no hook set is installed.
    const Case cases[] = {{"0 steps", 0, 0}, {"1 step", 1, 12}, {"10 steps", 10, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(true, true);
        w.sim.history.timer = kHistoryInterval;  // no sample in these steps
        EchoText text;
        w.sim.event_log.alert = true;
        const IterateResult r = simulation_iterate(w.sim, no_resources(), text, new_game_params_default(), c.count,
                                                   kDt, true, testkit::fake_passes());
        ASSERT_EQ(w.trace.passes.size(), c.step_passes + after.size());
        EXPECT_EQ(Trace(w.trace.passes.end() - 4, w.trace.passes.end()), after);
        EXPECT_EQ(w.sim.calendar.time, 16666 * static_cast<std::int64_t>(c.count));
        EXPECT_TRUE(r.alert);  // set before the call and read by it, even without a step
        // Reading the alert also clears it, so the next call does not report it again.
        EXPECT_FALSE(w.sim.event_log.alert);
    }
}

TEST(Iterate, AlertTable) {
    struct Case {
        const char* name;
        bool take_alert;
        bool set_during_steps;
        bool alerting_notice;
        bool want;
    };
    // The alert is reported only when the caller asks for it, but it is cleared either way: an
    // alert raised while nobody asks is lost and does not wait for the next call.
    const Case cases[] = {
        {"nothing", true, false, false, false},
        {"set during the steps", true, true, false, true},
        {"not taken: cleared and not reported", false, true, false, false},
        {"alerting notice taken", true, false, true, true},
        {"alerting notice not taken", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(true, false);
        // The notice is about citizen 0, so that citizen and its record must exist; a notice for
        // an index past the list is dropped.
        w.sim.town->citizens.resize(1);
        w.sim.town->agents.citizen_records.resize(1);
        if (c.alerting_notice) w.sim.town->notices.citizens.push_back(game::CitizenNotice{std::nullopt, std::nullopt, 0, 30, 3});
        SimPasses passes = testkit::fake_passes();
        if (c.set_during_steps) passes.end_step_events = [](SimState&, std::int64_t) { return std::vector<std::uint32_t>{12}; };
        EchoText text;
        const IterateResult r =
            simulation_iterate(w.sim, no_resources(), text, new_game_params_default(), 1, kDt, c.take_alert, passes);
        EXPECT_EQ(r.alert, c.want);
        EXPECT_FALSE(w.sim.event_log.alert);
    }
}

// Stands in for the tracker step and reports a finished achievement. The elapsed time must cover
// both steps of the iterate call, which shows that the tracker is called once with the total and
// not once per step. The paths come from the default new game parameters.
AchievementStep completes(SimState&, std::int64_t elapsed, const GoalContext& context, const formats::ResourceIndex&) {
    EXPECT_EQ(elapsed, steps_micros(kDt, 2));
    EXPECT_EQ(context.terrain_path, "Game\\Terrain\\Valleys.rsc");
    EXPECT_EQ(context.climate, "Game\\Climate\\Fair.rsc:resource");
    return AchievementStep{true, 4, "Dialog/Ach.rsc:titles", "first_harvest"};
}

TEST(Iterate, AchievementsOnlyInAnUnmoddedGame) {
    for (bool modded : {false, true}) {
        SCOPED_TRACE(modded);
        World w(true, true);
        formats::ResourceIndex resources;
        // A non-zero requested_mods makes the game count as modded. The tracker's result must then
        // leave no entry in the log.
        if (modded) resources.requested_mods = 1;
        SimPasses passes = testkit::fake_passes();
        passes.achievement_tracker_step = completes;
        EchoText text;
        simulation_iterate(w.sim, resources, text, new_game_params_default(), 2, kDt, false, passes);
        if (modded) {
            EXPECT_TRUE(w.sim.event_log.entries.empty());
            continue;
        }
        ASSERT_EQ(w.sim.event_log.entries.size(), 1u);
        const TownEvent& e = w.sim.event_log.entries[0];
        EXPECT_EQ(e.kind, 25);
        EXPECT_EQ(e.severity, 4);
        EXPECT_EQ(e.color, 0xFFEA7517u);
        EXPECT_EQ(e.icon, 9);  // the achievement icon; kind 25 opens no pop-up
        EXPECT_EQ(e.category, -1);
        EXPECT_EQ(e.texts[0], "Dialog/Ach.rsc:titles|first_harvest");
    }
    SimState no_town;
    EchoText text;
    SimPasses passes = testkit::fake_passes();
    passes.achievement_tracker_step = completes;
    // Without a town nothing may be completed and the tracker must not be reached: the 1 passed
    // here does not match the two steps that completes checks for.
    EXPECT_EQ(simulation_achievements_update(no_town, no_resources(), text, new_game_params_default(), 1, passes),
              (std::pair<bool, std::uint64_t>{false, 0}));
}

// --- notices -----------------------------------------------------------------

SimState notice_town() {
    SimState sim;
    sim.town.emplace();
    game::Town& t = *sim.town;
    t.rules.floats[game::RuleKey::AdultAge] = 16.0f;
    // Citizens point into this list by index, so index 0 means farmer. The student and child roles
    // replace that index for those who are not grown, and the child record has no table, which
    // shows up as "-" in the echoed text.
    sim.profession_records = {{"Farmer", "farmer_key", "Dialog/Prof.rsc:names"},
                              {"student", "student_key", "Dialog/Prof.rsc:names"},
                              {"child", "child_key", std::nullopt}};
    // Adds a citizen and its record together to keep the two lists matched. Being at school is
    // marked on the citizen itself, in school_copy.
    auto add = [&](std::string name, float age, bool school, std::uint64_t profession) {
        game::CitizenBase b;
        b.name = std::move(name);
        b.age = age;
        if (school) b.school_copy = 9;
        t.citizens.push_back(b);
        game::CitizenRecord r;
        r.profession = profession;
        t.agents.citizen_records.push_back(r);
    };
    add("Ada", 30, false, 0);
    add("Bo", 10, true, 0);   // a child at school: student
    add("Cy", 10, false, 0);  // child
    add("Di", 30, false, 7);  // profession beyond the records
    add("Ed", std::nanf(""), false, 0);  // NaN age counts as grown
    return sim;
}

TEST(Notices, CitizenRoleTexts) {
    SimState sim = notice_town();
    for (std::uint64_t c = 0; c < 5; ++c)
        sim.town->notices.citizens.push_back(game::CitizenNotice{std::nullopt, std::nullopt, c, 2, 1});
    // Carries its own table and key, which end up as the third text of the entry; the plain
    // notices above leave that text empty.
    sim.town->notices.citizens.push_back(game::CitizenNotice{"Dialog/Life.rsc:born", "born", 0, 3, 2});
    sim.town->notices.citizens.push_back(game::CitizenNotice{std::nullopt, "x", 5, 3, 2});  // beyond: dropped
    // A month is a twelfth of the year, 300,000,000 us, and months count from 0: 2,000,000,000 /
    // 300,000,000 rounds down to 6.
    sim.calendar.time = 2'000'000'000;
    sim.calendar.year = 3;
    EchoText text;
    post_citizen_notices(sim, text, false);
    EXPECT_TRUE(sim.town->notices.citizens.empty());
    const auto& log = sim.event_log.entries;
    ASSERT_EQ(log.size(), 6u);
    // Expected roles for Ada, Bo, Cy, Di and Ed. Di's profession 7 lies past the three records and
    // gives an empty text. Ed shows that a NaN age counts as grown here, the opposite of the
    // history samples; comparisons with NaN are false, so turning a check round in either place
    // changes its result.
    const std::string roles[] = {"Dialog/Prof.rsc:names|farmer_key", "Dialog/Prof.rsc:names|student_key", "-|child_key",
                                 "", "Dialog/Prof.rsc:names|farmer_key"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].texts[1], roles[i]) << i;
        EXPECT_EQ(log[i].texts[2], "");
        EXPECT_EQ(log[i].month, 6);
        EXPECT_EQ(log[i].year, 3);
        EXPECT_EQ(log[i].cell, -1);
    }
    EXPECT_EQ(log[0].texts[0], "Ada");
    EXPECT_EQ(log[5].texts[2], "Dialog/Life.rsc:born|born");
}

TEST(Notices, NothingWithoutATownAndNoAlertWhenNotAsked) {
    SimState sim;
    EchoText text;
    post_citizen_notices(sim, text, true);
    post_building_notices(sim, no_resources(), text, true);
    EXPECT_TRUE(sim.event_log.entries.empty());

    SimState town = notice_town();
    town.town->notices.citizens.push_back(game::CitizenNotice{std::nullopt, std::nullopt, 0, 11, 3});
    // The last argument decides whether the log may be alerted. With false the entry is still
    // written and just the alert stays off.
    post_citizen_notices(town, text, false);
    EXPECT_EQ(town.event_log.entries.size(), 1u);
    EXPECT_FALSE(town.event_log.alert);
}

formats::ResourceIndex toolbar_package() {
    formats::ToolbarDescription d;
    d.string_table = "Dialog/Build.rsc:names";
    d.title = "market_title";
    testkit::PkgFile pkg;
    // The entry name follows from the template key: "Template/Market.rsc:variant" loses its
    // variant and extension and gains "_toolbar.crs". The building's title is found through this
    // name.
    testkit::add_entry(pkg, "Template/Market_toolbar.crs", testkit::make_toolbar_description(d));
    auto p = formats::pkg_parse_header(testkit::write_package(pkg));
    EXPECT_TRUE(p);
    formats::ResourceIndex index;
    formats::pkg_mount(index, std::move(*p));
    return index;
}

TEST(Notices, BuildingTitleAndCell) {
    const formats::ResourceIndex resources = toolbar_package();
    SimState sim;
    sim.town.emplace();
    game::Town& t = *sim.town;
    // Cells are numbered row by row, y * width + x, so the width enters the expected cells below.
    t.town_map.width = 256;
    t.templates.resize(2);
    t.templates[0].key = "Template/Market.rsc:variant";
    t.templates[1].key = "Template/Nothing.rsc";
    game::PlacedEntity market;
    market.template_index = 0;
    market.x = 10;
    market.y = 20;
    market.w = 3;
    market.h = 2;
    t.placed.push_back(market);
    game::PlacedEntity other = market;
    other.template_index = 1;
    other.x = -3;
    other.w = 1;
    t.placed.push_back(other);
    // The third number is the index of the placed entity.
    t.event_requests = {{5, 2, 0}, {5, 2, 1}, {5, 2, 2}};
    EchoText text;
    post_building_notices(sim, resources, text, true);
    const auto& log = sim.event_log.entries;
    ASSERT_EQ(log.size(), 2u);  // entity 2 does not exist
    EXPECT_EQ(log[0].texts[0], "Dialog/Build.rsc:names|market_title");
    // The cell is the middle of the footprint, with sizes halved and rounded down: x = 10 + 3 / 2
    // = 11, y = 20 + 2 / 2 = 21, and 21 * 256 + 11 = 5387.
    EXPECT_EQ(log[0].cell, 5387);
    EXPECT_EQ(log[1].texts[0], "");  // no toolbar resource
    // A width of 1 adds nothing to x, so it stays -3. The column is not clamped to the map, and
    // the number falls into the row before.
    EXPECT_EQ(log[1].cell, 21 * 256 - 3);
}

// --- event texts -------------------------------------------------------------

TEST(EventText, Table) {
    TableText text;
    // The event kind picks the template. @0 is the season, @1 the year and @2 to @4 the three
    // texts of the entry. A placeholder is one digit long, so "@10" is the year followed by a 0:
    // year 7 gives "70".
    text.events = {"@0 of year @1: @2 (@3) @4", "no placeholders", "@5 stays, @10 is the year then 0", "@2 then @3"};
    // The month is the index into this list, so month 3 gives "High summer".
    text.seasons = {"Early spring", "Spring", "Summer", "High summer"};
    auto event = [](std::int32_t kind, std::int32_t month, std::int32_t year, std::array<std::string, 3> payload) {
        TownEvent e;
        e.kind = kind;
        e.month = month;
        e.year = year;
        e.texts = std::move(payload);
        return e;
    };
    struct Case {
        TownEvent e;
        std::string want;
    };
    // An entry with a stored text returns it as it stands: its "@1" is not replaced, and neither
    // the kind nor the date is used.
    TownEvent loaded = event(0, 0, 0, {});
    loaded.stored_text = "A saved sentence @1";
    // A dated entry gets its season and year in front of the stored text.
    TownEvent hook = event(0, 0, 2, {});
    hook.stored_text = "Hook says hi";
    hook.dated = true;
    const Case cases[] = {
        {event(0, 3, 12, {"Ada", "", ""}), "High summer of year 12: Ada () "},
        {event(1, 0, 1, {}), "no placeholders"},
        {event(2, 0, 7, {}), "@5 stays, 70 is the year then 0"},
        {event(0, 1, -3, {"a", "b", "c"}), "Spring of year -3: a (b) c"},
        {event(3, 0, 1, {"@3", "x", ""}), "x then x"},  // a replacement holding a later placeholder is replaced too
        {event(9, 0, 1, {}), ""},                         // a kind without a template
        {loaded, "A saved sentence @1"},
        {hook, "Early spring 2: Hook says hi"},
    };
    // Placeholders are filled in rising order, each over the whole sentence. For "@2 then @3" with
    // texts "@3" and "x", the first pass gives "@3 then @3" and the next "x then x"; another order
    // would give a different sentence.
    for (const Case& c : cases) EXPECT_EQ(town_event_text(text, c.e), c.want);
}

TEST(EventText, SavedEntries) {
    TableText text;
    // Holds kinds 0 to 26, so kind 27 below has no template and is saved with an empty text
    // instead of being left out.
    text.events.resize(27);
    text.events[0] = "@2 arrived";
    text.events[26] = "Goals met: @2";
    text.seasons = {"Early spring"};
    game::EventLog log;
    game::push_town_event(log, 0, 2, -1, 0, 1, {"Ada", {}, {}}, false);
    game::push_town_event(log, 26, 4, 513, 0, 1, {"Harbour", {}, {}}, false);
    game::push_town_event(log, 27, 9, -1, 0, 1, {}, false);
    // Sets its own color, category and icon, which must be saved unchanged and not looked up again
    // from kind 14.
    TownEvent loaded;  // as a loaded entry: the saved sentence, month and year 0
    loaded.stored_text = "Saved @2 sentence";
    loaded.kind = 14;
    loaded.severity = 3;
    loaded.color = 0xFFFF6060u;
    loaded.category = 0;
    loaded.icon = 8;
    log.entries.push_back(loaded);
    auto entry = [](std::uint32_t color, std::string sentence, std::int32_t kind, std::int32_t severity,
                    std::int32_t cell, std::int32_t category, std::int32_t icon) {
        return formats::Fields{{"color", color},       {"text", std::move(sentence)}, {"kind", kind},
                               {"severity", severity}, {"cell", cell},                {"category", category},
                               {"icon", icon}};
    };
    // Icon and category from the event log's own tables: the pop-up category
    // only for kinds 26 to 29.
    const std::vector<formats::Fields> want{
        entry(0xFF8080FFu, "Ada arrived", 0, 2, -1, -1, 0),
        entry(0xFFEA7517u, "Goals met: Harbour", 26, 4, 513, 12, 10),
        entry(0xFFFFFFFFu, "", 27, 9, -1, 13, 11),
        entry(0xFFFF6060u, "Saved @2 sentence", 14, 3, -1, 0, 8),
    };
    // The finished sentence is saved, without month, year or the separate texts. A loaded entry
    // therefore cannot be worded anew and has to keep its stored text.
    EXPECT_EQ(event_entries_save(log.entries, text), want);
}

}  // namespace
}  // namespace hm::sim
