// Scenarios: their start from the scenario list, the follow-up start a
// finished tutorial asks for, and the goals that end a running scenario.
#include "hm/app/gameplay/scenarios/scenarios.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "hm/app/game/context.hpp"
#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/game/global_data.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/random.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/text.hpp"
#include "hm/game/people/events/events.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Starts scenarios and decides when a running one is won or lost. start_scenario makes the game
// from the scenario's packed save or from new-game parameters, and start_next_scenario puts such a
// game behind a loading dialog. During play, evaluate_scenario_goals collects the context and lets
// visit_scenario_goals update the goal states. A decided result sets the scenario's done flag,
// which stops further evaluation, and goes to the event log. Resource references are matched by
// the part before the first colon, or whole when they have none.
std::string_view file_part(std::string_view reference) { return reference.substr(0, reference.find(':')); }

// The entry of the list that names the same file as `reference`; none
// without a reference.
template <class Description>
const DescriptionEntry<Description>* same_file_entry(const std::vector<DescriptionEntry<Description>>& list,
                                                     const std::optional<std::string>& reference) {
    if (!reference) return nullptr;
    const auto it = std::find_if(list.begin(), list.end(), [&](const DescriptionEntry<Description>& e) {
        return same_resource_file(e.key, *reference);
    });
    // The pointer leads into the list itself, so it holds only while the list is neither changed
    // nor destroyed.
    return it == list.end() ? nullptr : &*it;
}

// The packed save's game with the scenario as its own; none (after the error
// line) when the save cannot be read or parsed.
std::unique_ptr<GameScreen> packed_save_game(const ScenarioStart& from, const std::string& path, std::uint64_t index) {
    auto bytes = formats::pkg_read_resource(from.resources, path);
    // A read error and a parse error end up in the same result, so one branch reports both.
    auto parsed = bytes ? sim::parse_save_file(*bytes) : std::unexpected(bytes.error());
    if (!parsed) {
        HM_LOG(HM_LOGGER(kScenariosLog), err, "{}: {}", path, parsed.error().to_string());
        return nullptr;
    }
    auto screen = check_save_mods(std::make_shared<const sim::SaveFile>(std::move(*parsed)), from.mods);
    // enter_scenario looks the scenario up by this index when the game is entered.
    screen->start.scenario = index;
    // Makes enter_scenario pass over the goal states stored in the packed save, so the goals start
    // blank and the scenario not done.
    screen->from_scenario_save = true;
    return screen;
}

}  // namespace

// Ignores ASCII case and whatever follows the colon: "Maps/A.rsc:x" and "maps/a.rsc" are the same
// file. Directories count, so the same file name in another folder does not match.
bool same_resource_file(std::string_view a, std::string_view b) {
    a = file_part(a);
    b = file_part(b);
    return a.size() == b.size() && core::ascii_lower(a) == core::ascii_lower(b);
}

// Reduces a reference to its bare file name: "maps/hills.rsc:main" becomes "maps/hills.rsc", then
// "hills.rsc", then "hills". No reference gives an empty string.
std::string resource_stem(const std::optional<std::string>& reference) {
    if (!reference) return {};
    std::string_view s = file_part(*reference);
    if (const auto slash = s.find_last_of("\\/"); slash != std::string_view::npos) s.remove_prefix(slash + 1);
    // The search is case-sensitive, and a name without ".rsc" is kept whole.
    return std::string(s.substr(0, s.find(".rsc")));
}

// Starts from the default parameters and overwrites what the scenario defines. The lists may be
// null; names then come from the file names instead of the string tables.
sim::NewGameParams scenario_new_game_params(ui::UiContext& ui, const GlobalGameData* lists,
                                            const formats::Scenario& scenario, std::uint64_t index) {
    sim::NewGameParams p = sim::new_game_params_default();
    p.scenario = index;
    p.town_name = scenario.town_name;
    p.terrain = resource_stem(scenario.terrain);
    const auto* climate = lists ? same_file_entry(lists->climates, scenario.climate) : nullptr;
    if (climate) {
        p.climate_name = ui::string_table_text(ui.resources, climate->description.reference, climate->description.name);
        p.climate = climate->key;
    } else {
        // Only the display name is replaced here; the climate key keeps its default.
        p.climate_name = resource_stem(scenario.climate);
    }
    const auto* condition = lists ? same_file_entry(lists->start_conditions, scenario.start_condition) : nullptr;
    if (condition) {
        p.start_condition_name = ui::string_table_text(ui.resources, condition->description.description_table,
                                                       condition->description.name);
        p.start_condition = condition->key;
    } else {
        // Unlike the climate, an unlisted start condition still passes its own reference on as the
        // key, or an empty string when the scenario has none.
        p.start_condition_name = resource_stem(scenario.start_condition);
        p.start_condition = scenario.start_condition.value_or(std::string{});
    }
    p.size = static_cast<std::uint64_t>(formats::scenario_map_size(scenario));
    p.seed = scenario.seed;  // read as the file's 32 bits: -1 is 4294967295 on every machine
    p.disasters = scenario.disaster_setting;
    return p;
}

// Prefers the packed save. When the scenario names none, or it cannot be read, a new game is made
// from the parameters, so the caller gets a game either way.
std::unique_ptr<GameScreen> start_scenario(const ScenarioStart& from, const formats::Scenario& scenario,
                                           std::uint64_t index) {
    if (const auto path = formats::scenario_save_entry(scenario))
        if (auto game = packed_save_game(from, *path, index)) return game;
    return game_screen_new(scenario_new_game_params(from.ui, from.lists, scenario, index));
}

// Updates the goal states in list order, then judges them together. Returns the won or failed
// event kind, or nothing while the scenario is undecided.
std::optional<std::uint32_t> visit_scenario_goals(ScenarioState& scenario, bool tutorial_finished,
                                                  std::int64_t elapsed_us, const sim::GoalContext& context,
                                                  const formats::ResourceIndex& resources) {
    std::vector<sim::GoalState>& states = scenario.states;
    // The shorter length bounds each index below; goals without a state, or states without a goal,
    // are ignored.
    const std::size_t n = std::min(scenario.goals.size(), states.size());
    for (std::size_t k = 0; k < n; ++k) {
        const formats::Goal& goal = scenario.goals[k].goal;
        sim::GoalState& s = states[k];
        if (std::holds_alternative<formats::TimeGoal>(goal.kind)) {
            // The clock counts only time during which the other goals are all complete. With
            // 5,000,000 on it, a step of 16,000 gives 5,016,000, but one incomplete goal puts it
            // back to 0. The addition stops at the type's limit instead of overflowing.
            s.time = core::saturating_add(s.time, elapsed_us);
            for (std::size_t other = 0; other < n; ++other)
                if (other != k && !states[other].complete) s.time = 0;
        }
        // Failure is final: a failed goal is not evaluated again. Completion is not, as it is
        // recomputed on each visit and can be lost.
        if (s.failed) continue;
        // 0 means still open, 1 complete, and 2 or more failed. A tutorial goal takes its answer
        // from the screen's flag and can therefore never yield a failure.
        const std::uint8_t outcome = std::holds_alternative<formats::FinishTutorialGoal>(goal.kind)
                                         ? (tutorial_finished ? 1 : 0)
                                         : sim::evaluate_goal(goal, s, context, resources);
        if (outcome >= 2)
            s.failed = true;
        else
            s.complete = outcome == 1;
    }
    // A scenario without goals has nothing to win or lose.
    if (n == 0) return std::nullopt;
    const auto first = states.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(n);
    std::optional<std::uint32_t> kind;
    // A failed goal keeps the complete flag of its earlier visits, so the win test must check both
    // flags. One failure is enough to lose.
    if (std::all_of(first, last, [](const sim::GoalState& s) { return s.complete && !s.failed; }))
        kind = kScenarioWonEvent;
    else if (std::any_of(first, last, [](const sim::GoalState& s) { return s.failed; }))
        kind = kScenarioFailedEvent;
    // The flag also goes into the save as its root flag, so a decided scenario stays decided after
    // loading.
    if (kind) scenario.done = true;
    return kind;
}

void evaluate_scenario_goals(GameScreen& screen, LoopContext& ctx, std::int64_t elapsed_us) {
    // Runs only with a scenario, a town and no result yet, which keeps the won or failed event
    // from being pushed twice.
    if (!screen.scenario || screen.scenario->done || !screen.sim.town) return;
    sim::SimState& sim = screen.sim;
    const sim::GoalContext context{
        .sim = sim,
        .history = sim.history,
        .terrain_path = sim::terrain_resource_path(screen.start.terrain),
        .climate = screen.start.climate,
        .year = sim.calendar.year,
        .time_in_year = sim::calendar_seconds(sim.calendar.time),
        .terrain_size = screen.start.size,
    };
    const auto kind = visit_scenario_goals(*screen.scenario, screen.tutorial_finished, elapsed_us, context,
                                           *ctx.resources);
    if (!kind) return;
    sim::SimStringTables texts(*ctx.resources);
    const ScenarioState& s = *screen.scenario;
    // Only a view of the scenario's own string, so the scenario must stay in place until the event
    // text has been looked up.
    const std::optional<std::string_view> table =
        s.title_table ? std::optional<std::string_view>(*s.title_table) : std::nullopt;
    game::push_town_event(sim.event_log, *kind, kScenarioEventSeverity, -1, sim::calendar_month(sim.calendar.time),
                          sim.calendar.year, {texts.text(table, s.title_key), {}, {}}, false);
}

// Reads the list anew and starts the entry at next_scenario_index. An empty result means there is
// no such scenario and no change of screen.
std::optional<Transition> start_next_scenario(GameScreen& screen, LoopContext& ctx) {
    const std::vector<ScenarioEntry> list = read_scenario_list(*ctx.resources);
    const std::uint64_t index = screen.next_scenario_index;
    // Covers both an index past the end and an entry without a name, the same test that
    // enter_scenario makes.
    if (index >= list.size() || list[index].name.empty()) return std::nullopt;
    // Without global data the lists pointer is null, and the parameters fall back to file names.
    const ScenarioStart from{*ctx.resources, ctx.ui(), ctx.global ? &*ctx.global : nullptr, ctx.mods};
    auto game = start_scenario(from, list[index].scenario, index);
    // The application's generator: the town's own draws stay untouched.
    const std::uint32_t n = core::rand_below(ctx.rng, kLoadingDialogCount);
    // The random number is put into the dialog name's pattern, and the loader loop takes ownership
    // of the finished game.
    return Transition::to(std::make_unique<DialogLoaderLoop>(fmt::format(fmt::runtime(kLoadingDialogs), n),
                                                             std::move(game), kLoadingDialogSeconds));
}

}  // namespace hm::app
