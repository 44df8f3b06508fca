// simulation_step and simulation_iterate: the order of the passes, what each is
// given, and what the driver does with their results.
#include "hm/sim/driver/step.hpp"

#include <array>
#include <optional>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/profile.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/events/events.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/sim/agents/agents.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/driver/notices.hpp"
#include "hm/sim/frame/nature.hpp"

namespace hm::sim {

namespace {

// Advances the simulation in equal steps. simulation_iterate runs simulation_step count times,
// joins the results, then does the work needed once per batch: achievements, smoothing and
// notices. A step syncs the registry, runs the town passes and terrain works, then moves the
// calendar and goes on to environment, statistics, views, history, warnings and rule hooks. Passes
// before the calendar move see the time at the step's start, later ones the time at its end. The
// passes share and change one SimState, so their order is part of the result.
bool town_and_map(const SimState& sim) { return has_town(sim) && has_map(sim); }

void run_rule_hooks(SimState& sim) {
    // Taken out of the state while it runs, so this function owns the set and an assignment to
    // sim.hooks during the call cannot destroy it.
    std::unique_ptr<RuleHookSet> hooks = std::move(sim.hooks);
    if (!hooks) return;
    if (has_town(sim)) {
        trace_pass(sim, "rule_hooks");
        std::uint64_t citizens = 0;
        for (const game::CitizenBase& c : sim.town->citizens)
            if (c.alive) ++citizens;
        // Built after the calendar has moved, so time, month and year are those of the step's end.
        HookTownView view{
            .time_in_year = sim.calendar.time,
            .year_length = sim.calendar.year_length,
            .year = sim.calendar.year,
            .stock = {},
            .rng = sim.rng,
            .log = sim.event_log,
            .month = calendar_month(sim.calendar.time),
            .citizens = citizens,
        };
        for (std::size_t i = 0; i < kHookStockCounts; ++i) view.stock[i] = sim.stock.count[i];
        hooks->run_after_iteration(view);
    }
    // A set that replaced itself during its call keeps running as it was.
    sim.hooks = std::move(hooks);
}

}  // namespace

// True when mods were asked for, loaded or not, and when more packages are loaded than the base
// ones: with base_count 3, a fourth package is enough. Achievements stop while this holds.
bool mods_enabled(const formats::ResourceIndex& resources) {
    return resources.requested_mods != 0 || resources.packages.size() > resources.base_count;
}

void collect_scheduler_batches(SimState& sim) {
    trace_pass(sim, "collect_scheduler_batches");
    // Each bucket's list keeps its room from step to step.
    for (std::size_t b = 0; b < core::kSchedulerBuckets; ++b)
        core::run_bucket(sim.scheduler, b, sim.scheduler_batches[b]);
}

bool sim_town_pass(SimState& sim, const SimPasses& passes, float dt, float temperature) {
    passes.shared_animations_update(sim, step_micros(dt));
    passes.update_character_sounds(sim);
    passes.update_animals(sim, temperature);
    const bool changed = passes.update_growth(sim, dt);
    collect_scheduler_batches(sim);
    // Cleared last, after growth and the batches have used the scheduler, so the next step starts
    // with no visited marks.
    sim.scheduler.visited.clear();
    return changed;
}

// Needs a town: sim.town is read unchecked, so the caller tests first. The list handed on lines up
// with town.citizens, with an empty entry for the dead and for those whose shared record is
// absent.
void commute_pass(SimState& sim, const SimPasses& passes, std::int64_t dt_us) {
    // The town's own views pass reads no list of characters (its commute
    // cycle works them out itself when it needs them): it is spared the walk
    // over every citizen and handed an empty list.
    if (passes.update_views == &agents_update_views) {
        passes.update_views(sim, {}, dt_us);
        return;
    }
    const game::Town& town = *sim.town;
    // The list keeps its room from step to step on this thread. A commute
    // pass that ran inside the views pass would find it busy and build its
    // own.
    std::vector<std::optional<std::size_t>> characters;
    const core::KeptList<std::optional<std::size_t>, struct CommuteCharacters> kept(characters);
    // Every entry is reset because the reused list may hold the last step's values, and the loop
    // below skips dead citizens without writing.
    characters.assign(town.citizens.size(), std::nullopt);
    // Sex 1 takes the first shared record, sex 0 the second: the entries of
    // the two are looked up once, any other sex for each citizen.
    const auto entry_at = [&town](std::size_t at) -> std::optional<std::size_t> {
        if (at < town.shared_characters.size() && town.shared_characters[at]) return at;
        return std::nullopt;
    };
    const std::array<std::optional<std::size_t>, 2> entry_of{entry_at(0), entry_at(1)};
    for (std::size_t i = 0; i < town.citizens.size(); ++i) {
        const game::CitizenBase& c = town.citizens[i];
        if (!c.alive) continue;
        const std::size_t at = static_cast<std::size_t>(c.sex ^ 1u);
        // Sex 1 gives 0 and sex 0 gives 1, both looked up already. Sex 2 would give 3 and take the
        // checked lookup.
        characters[i] = at < entry_of.size() ? entry_of[at] : entry_at(at);
    }
    passes.update_views(sim, characters, dt_us);
}

std::vector<HistorySample> history_samples(const SimState& sim) {
    std::vector<HistorySample> out;
    if (!has_town(sim)) return out;
    const game::Town& town = *sim.town;
    const auto& records = town.agents.citizen_records;
    // Lives and records are matched by index; if one list is shorter, the citizens beyond it are
    // left out.
    const std::size_t n = std::min(town.citizens.size(), records.size());
    for (std::size_t i = 0; i < n; ++i) {
        const game::CitizenBase& life = town.citizens[i];
        if (!life.alive) continue;
        const game::CitizenRecord& r = records[i];
        // The flags are independent, so a citizen may count as enrolled and educated at once. Both
        // limits are inclusive: with 3 lessons needed, an education of 3 counts as educated.
        out.push_back(HistorySample{
            .health = r.health,
            .happiness = r.happiness,
            .adult = life.age >= game::rule_value(town.rules, game::RuleKey::AdultAge),
            .enrolled = r.school.has_value(),
            .educated = game::rule_int(town.rules, game::RuleKey::LessonsNeeded) <= life.education,
            .clothed = r.clothing != 0,
        });
    }
    return out;
}

StepResult simulation_step(SimState& sim, const formats::ResourceIndex& resources, float dt, const SimPasses& passes) {
    StepResult result;
    const std::int64_t dt_us = step_micros(dt);

    if (town_and_map(sim)) {
        game::Town& town = *sim.town;
        // The town gets its own copy of the calendar before any pass runs. The later advance moves
        // only sim.calendar, so this copy stays at the step's start time until the next step.
        town.calendar_seconds = calendar_seconds(sim.calendar.time);
        town.calendar_year = sim.calendar.year;
        // 1 only when there is an environment and its state is 0; with no environment the flag is
        // 0.
        town.environment_flag = sim.environment && sim.environment->state == 0 ? 1 : 0;
        passes.town_registry_sync(sim, resources);
    }

    if (town_and_map(sim)) {
        const float temperature = sim.environment ? sim.environment->temperature : 0.0f;
        bool changed_a = false;
        {
            core::ProfileScope span("sim.town");
            changed_a = sim_town_pass(sim, passes, dt, temperature);
        }
        // Taken before the frame pass, so these pairs keep the old counts even if that pass
        // changes the stock.
        StockPairs stock{};
        for (std::size_t i = 0; i < kStockCategories; ++i)
            stock[i] = {static_cast<float>(sim.stock.count[i]), static_cast<float>(sim.stock.limit[i])};
        bool changed_b = false;
        {
            core::ProfileScope span("sim.citizens");
            changed_b = passes.town_frame_update(sim, resources, dt, temperature, stock);
        }
        // The exchange leaves the queue empty for the next step. Requests hold an index, not a
        // position, so they are resolved now, while the index still fits the placed list.
        std::vector<AnimationSoundRequest> requests = std::exchange(sim.animation_sounds, {});
        for (AnimationSoundRequest& r : requests) {
            HM_ASSERT(has_town(sim) && r.entity < sim.town->placed.size(),
                      "animation sound request for an entity beyond the placed list");
            result.events.push_back(game::StepEvent{sim.town->placed[r.entity].position, std::move(r.sound)});
        }
        // Character sounds follow the animation sounds. Their contents are moved out, so the list
        // must be cleared before it is filled again.
        for (game::StepEvent& e : sim.character_sounds) result.events.push_back(std::move(e));
        sim.character_sounds.clear();
        result.changed = changed_a || changed_b;
    }

    if (town_and_map(sim) && (!sim.town->terrain_jobs.empty() || !sim.town->terraform_requests.empty()))
        result.terrain_changed = passes.update_bridge_construction(sim) || result.terrain_changed;

    // The display queues leave with the step: nothing in the town reads them.
    if (has_town(sim)) {
        game::Town& town = *sim.town;
        // Emptied after the terrain works, so that updates queued there leave with this step.
        // Whatever is queued later in the step waits for the next one.
        result.view.updates = std::exchange(town.view_updates, {});
        result.view.road_cells = std::exchange(town.road_views, {});
        result.view.toggles = std::exchange(town.entity_toggles, {});
    }

    trace_pass(sim, "calendar_advance");
    // The dividing line of the step: moving a pass across it changes the time that pass sees.
    calendar_advance(sim.calendar, dt_us);

    if (sim.environment) {
        const bool due = passes.update_environment(sim, calendar_seconds(sim.calendar.time), dt);
        if (due && sim.tornado_template && town_and_map(sim)) {
            // A copy, since the pass may change the whole state, including the template name it
            // was started with.
            const std::string name = *sim.tornado_template;
            passes.spawn_tornado(sim, resources, name);
            result.changed = true;
        }
    }

    if (has_town(sim)) {
        // Has to come before the history sample, the stock warnings and the hooks, which all read
        // sim.stock. The next step's frame pass is given these counts too.
        passes.snapshot_town_statistics(sim);
        if (has_map(sim) && has_town(sim)) commute_pass(sim, passes, dt_us);
    }
    if (has_town(sim)) {
        trace_pass(sim, "job_counters");
        // The next work pass: every job may be offered once more.
        game::advance_job_pass(sim.town->jobs, static_cast<double>(dt));
        // One countdown, the history's own: set back to the interval, not
        // added to, after each sample. The samples are only read when due.
        if (game::tracker_due(sim.history, dt_us)) {
            const std::vector<HistorySample> samples = history_samples(sim);
            const float health_scale = game::rule_value(sim.town->rules, game::RuleKey::MaxHealth);
            const float happiness_scale = game::rule_value(sim.town->rules, game::RuleKey::MaxHappiness);
            passes.update_tracker(sim, samples, health_scale, happiness_scale);
        }
    }
    if (has_town(sim)) {
        // Worked out after the calendar has moved, so a warning in a step that crosses into a new
        // month carries the new month.
        const std::uint64_t month = calendar_month(sim.calendar.time);
        for (std::uint32_t kind : passes.end_step_events(sim, dt_us))
            game::push_town_event(sim.event_log, kind, 3, -1, month, sim.calendar.year, {}, true);
    }

    // Last, so that the hooks see the results of the whole step.
    run_rule_hooks(sim);
    return result;
}

std::pair<bool, std::uint64_t> simulation_achievements_update(SimState& sim, const formats::ResourceIndex& resources,
                                                              TextLookup& text, const NewGameParams& game,
                                                              std::int64_t elapsed_us, const SimPasses& passes) {
    // With mods on or no town, the tracker is not called at all, so this batch's time does not
    // count towards any goal.
    if (mods_enabled(resources) || !has_town(sim)) return {false, 0};
    const GoalContext context{
        .sim = sim,
        .history = sim.history,
        .terrain_path = terrain_resource_path(game.terrain),
        .climate = game.climate,
        .year = sim.calendar.year,
        .time_in_year = calendar_seconds(sim.calendar.time),
        .terrain_size = game.size,
    };
    AchievementStep step = passes.achievement_tracker_step(sim, elapsed_us, context, resources);
    // The entry is handed back even when nothing was completed, so callers must look at the flag
    // first.
    if (!step.completed) return {false, step.entry};
    const std::optional<std::string_view> table =
        step.title_table ? std::optional<std::string_view>(*step.title_table) : std::nullopt;
    // table is only a view into step.title_table, so step has to stay alive until this call is
    // done.
    std::string title = text.text(table, step.title_key);
    game::push_town_event(sim.event_log, 25, 4, -1, calendar_month(sim.calendar.time), sim.calendar.year,
                          {std::move(title), {}, {}}, false);
    return {true, step.entry};
}

// With count 0 no step runs, but the achievement, smoothing and notice work after the loop still
// does.
IterateResult simulation_iterate(SimState& sim, const formats::ResourceIndex& resources, TextLookup& text,
                                 const NewGameParams& game, std::uint32_t count, float dt, bool take_alert,
                                 const SimPasses& passes) {
    IterateResult result;
    for (std::uint32_t i = 0; i < count; ++i) {
        StepResult step;
        {
            core::ProfileScope span("sim.iterate");
            step = simulation_step(sim, resources, dt, passes);
        }
        result.changed = result.changed || step.changed;
        result.terrain_changed = result.terrain_changed || step.terrain_changed;
        for (game::StepEvent& e : step.events) result.events.push_back(std::move(e));
        // Appending step by step keeps the display queues in the order the steps produced them.
        auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
        append(result.view.updates, step.view.updates);
        append(result.view.road_cells, step.view.road_cells);
        append(result.view.toggles, step.view.toggles);
    }
    // The achievement tracker runs once per batch, so it gets the time of all steps together: for
    // count 3, that of three steps.
    const std::int64_t elapsed_us = steps_micros(dt, count);
    simulation_achievements_update(sim, resources, text, game, elapsed_us, passes);
    // The growth the models show: display only, outside every digest.
    result.changed = passes.smooth_ambient_levels(sim) || result.changed;
    post_citizen_notices(sim, text, take_alert);
    post_building_notices(sim, resources, text, take_alert);
    // Read after the notices, which can still add to the log. The flag is then cleared even when
    // take_alert is false, so an alert not taken does not carry over to the next batch.
    result.alert = take_alert && sim.event_log.alert;
    sim.event_log.alert = false;
    return result;
}

}  // namespace hm::sim
