// Achievements: loading their definitions, the tracker's round robin, the
// goals, and the start values and instance lists of a saved game.
#include "hm/sim/driver/achievements.hpp"

#include <algorithm>
#include <variant>

#include "hm/core/assert.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/sim/base/keys.hpp"

namespace hm::sim {

namespace {

// Inherits from each lambda and brings all their call operators into one overload set, so
// std::visit picks the lambda by the goal's type. A goal type without a lambda then fails to
// compile instead of being skipped.
template <class... F>
struct GoalVisitor : F... {
    using F::operator()...;
};
// Clang 16 does not deduce an aggregate's bases from its initialisers.
template <class... F>
GoalVisitor(F...) -> GoalVisitor<F...>;

// A goal's resource: read with '/' for '\', parsed; none on any failure.
std::optional<formats::Goal> load_goal_resource(const formats::ResourceIndex& resources, std::string_view path) {
    const auto bytes = read_resource_by_key(resources, path);
    if (!bytes) return std::nullopt;
    auto goal = formats::parse_goal(*bytes);
    if (!goal) return std::nullopt;
    return std::move(*goal);
}

// Whether some placed entity in use has a template of this name.
bool goal_template_in_use(const game::Town& town, std::string_view name) {
    if (name.empty()) return false;
    for (const game::PlacedEntity& p : town.placed) {
        // Skipped before the assertion below, so an entry no longer in use may hold a template
        // index outside the list.
        if (p.alive == 0) continue;
        HM_ASSERT(p.template_index < town.templates.size(), "placed entity's template outside the template list");
        if (resource_names_match(town.templates[p.template_index].key, name)) return true;
    }
    return false;
}

// Counts names, not buildings: five placed entities of one template still satisfy one name. With
// require_all, every name must be found, so a blank name keeps the goal unmet, while an empty list
// is met at once (0 of 0). Without it one name is enough and an empty list is never met.
std::uint8_t building_goal_result(const formats::BuildingGoal& goal, const game::Town& town) {
    std::size_t found = 0;
    for (const std::string& name : goal.templates)
        if (goal_template_in_use(town, name)) ++found;
    if (goal.require_all) return found == goal.templates.size() ? 1 : 0;
    return found > 0 ? 1 : 0;
}

}  // namespace

// Gives none when the achievement itself cannot be read or parsed. A goal that cannot be loaded is
// left out and the achievement is kept with the others, so d.goals can be shorter than
// achievement.goals and must not be indexed by positions in it.
std::optional<AchievementDefinition> load_achievement_definition(const formats::ResourceIndex& resources,
                                                                 std::string_view name) {
    const auto bytes = read_resource_by_key(resources, name);
    if (!bytes) return std::nullopt;
    auto achievement = formats::parse_achievement(*bytes);
    if (!achievement) return std::nullopt;
    AchievementDefinition d;
    d.name = std::string(name);
    for (const formats::CrsReference& ref : achievement->goals) {
        if (!ref) continue;
        auto goal = load_goal_resource(resources, *ref);
        if (!goal) continue;
        // Both lists grow together, so goal_paths[k] is the path that goals[k] was loaded from.
        d.goal_paths.push_back(*ref);
        d.goals.push_back(std::move(*goal));
    }
    // Moved last because the loop above still reads the goal references from it.
    d.achievement = std::move(*achievement);
    return d;
}

// Names that fail to load leave no gap: if the second of three fails, the third ends up at index
// 1. Positions here therefore need not match positions in names.
std::vector<AchievementDefinition> load_achievement_definitions(const formats::ResourceIndex& resources,
                                                                std::span<const std::string> names) {
    std::vector<AchievementDefinition> out;
    for (const std::string& name : names)
        if (auto d = load_achievement_definition(resources, name)) out.push_back(std::move(*d));
    return out;
}

std::vector<AchievementDefinition> achievement_list_load(const formats::ResourceIndex& resources) {
    const auto bytes = read_resource_by_key(resources, kAchievementListKey);
    if (!bytes) return {};
    const auto list = formats::parse_external_list(*bytes);
    if (!list) return {};
    return load_achievement_definitions(resources, list->names);
}

// The tracker is built from the definitions, so it must come after they are loaded. With several
// players the list stays empty, and achievement_tracker_step then returns without evaluating
// anything.
void achievements_start(SimState& sim, const formats::ResourceIndex& resources, bool several_players) {
    sim.achievement_definitions.clear();
    if (!several_players) sim.achievement_definitions = achievement_list_load(resources);
    sim.achievement_tracker = new_goal_progress_table(sim.achievement_definitions);
}

// Returns 0 for not met, 1 for met and 2 for failed; just a StatGoal can give 2. It changes
// nothing: achievement_tracker_step stores the result and advances the time that a TimeGoal reads
// from state.
std::uint8_t evaluate_goal(const formats::Goal& goal, const GoalState& state, const GoalContext& context,
                           const formats::ResourceIndex& resources) {
    return std::visit(
        GoalVisitor{
            [&](const formats::BuildingGoal& g) -> std::uint8_t {
                return context.sim.town ? building_goal_result(g, *context.sim.town) : 0;
            },
            [&](const formats::PopulationGoal& g) -> std::uint8_t {
                // Statistic 5 is the number of living citizens, children and students included.
                const std::int32_t present = stat_value(5, {}, 0, 0, context, &resources);
                return static_cast<std::int32_t>(g.population) <= present ? 1 : 0;
            },
            [&](const formats::StatGoal& g) -> std::uint8_t {
                const std::int32_t a = stat_value(g.stat_a, g.name_a, g.stat_flags, g.stat_param, context, &resources);
                // Bit 0 of comparison selects the right-hand side: set, a second statistic with
                // the same flags and parameter as the first; clear, the fixed value in the goal.
                const std::int32_t b = (g.comparison & 1) != 0
                                           ? stat_value(g.stat_b, g.name_b, g.stat_flags, g.stat_param, context,
                                                        &resources)
                                           : g.value;
                switch (formats::stat_goal_result(g, a, b)) {
                    case formats::GoalResult::NotMet: return 0;
                    case formats::GoalResult::Met: return 1;
                    case formats::GoalResult::Failed: return 2;
                }
                return 0;
            },
            [&](const formats::TimeGoal& g) -> std::uint8_t {
                // The held time is in microseconds and is compared in seconds: a goal of 2 hours
                // needs 7200, reached when state.time is 7200000000.
                const auto need = static_cast<float>(g.hours * 3600u);
                const auto held = static_cast<float>(static_cast<double>(state.time) * 1e-6);
                return need <= held ? 1 : 0;
            },
            [&](const formats::FinishTutorialGoal&) -> std::uint8_t { return 0; },
        },
        goal.kind);
}

// Evaluates at most one achievement per call and moves the cursor on, so the cost of a call does
// not grow with the goals of the whole list. Time for the others is saved up: with three locked
// entries and 100 microseconds a call, entry 0 is evaluated in calls 1 and 4, and the fourth call
// gives it the 300 that have built up. Returns whether the entry was completed in this call, and
// its index.
std::pair<bool, std::uint64_t> achievement_tracker_step(AchievementTracker& tracker,
                                                        std::span<const AchievementDefinition> definitions,
                                                        std::uint64_t elapsed_us, const GoalContext& context,
                                                        const formats::ResourceIndex& resources) {
    // Every list must hold the entry: a tracker kept across a changed list of
    // definitions is read only as far as all of them reach.
    const std::size_t n = std::min({tracker.goal_states.size(), definitions.size(), tracker.unlocked_before.size(),
                                    tracker.elapsed.size()});
    if (n == 0) return {false, 0};
    // Every locked entry gains the time before one is chosen, otherwise those waiting their turn
    // would lose it.
    for (std::size_t i = 0; i < n; ++i)
        tracker.elapsed[i] = tracker.unlocked_before[i] != 0 ? 0 : tracker.elapsed[i] + elapsed_us;
    // A cursor beyond the usable entries, as after the list has become shorter, starts again at 0.
    std::size_t pos = tracker.cursor < n ? static_cast<std::size_t>(tracker.cursor) : 0;
    // Steps over unlocked entries, wrapping at the end. Counting the entries seen ends the loop
    // when all n are unlocked; without that it would never stop.
    for (std::size_t seen = 0; tracker.unlocked_before[pos] != 0; pos = (pos + 1) % n) {
        if (++seen == n) {
            tracker.cursor = pos;
            return {false, pos};
        }
    }
    const std::uint64_t e = tracker.elapsed[pos];
    const AchievementDefinition& d = definitions[pos];
    std::vector<GoalState>& states = tracker.goal_states[pos];
    // States beyond the loaded goals are not evaluated, but the checks below still look at all
    // states, so such a state holds the achievement back unless it is already complete.
    const std::size_t goals = std::min(states.size(), d.goals.size());
    for (std::size_t k = 0; k < goals; ++k) {
        const formats::Goal& g = d.goals[k];
        GoalState& s = states[k];
        if (std::holds_alternative<formats::TimeGoal>(g.kind)) {
            // Added as unsigned so that an overflow wraps; overflow in signed addition would be
            // undefined.
            s.time = static_cast<std::int64_t>(static_cast<std::uint64_t>(s.time) + e);
            // The clock of a time goal runs only while every other goal is complete, and one
            // incomplete goal sets it back to 0. Goals earlier in the list have already been
            // evaluated in this call, while later ones still show the result of their previous
            // turn.
            for (std::size_t other = 0; other < states.size(); ++other)
                if (other != k && !states[other].complete) s.time = 0;
        }
        // Failure is final for this step: a failed goal is not evaluated again, so nothing here
        // can clear it.
        if (s.failed) continue;
        if (std::holds_alternative<formats::FinishTutorialGoal>(g.kind)) {
            s.complete = false;
            continue;
        }
        switch (evaluate_goal(g, s, context, resources)) {
            case 0: s.complete = false; break;
            case 1: s.complete = true; break;
            // The complete flag keeps its old value on failure, which is why the completion test
            // below checks both flags.
            default: s.failed = true; break;
        }
    }
    // Cleared once the goals have used it, or the same time would be added again on the next turn.
    tracker.elapsed[pos] = 0;
    // std::all_of is true for an empty range, so without the first test an achievement with no
    // goal states would unlock on its first turn.
    const bool completed = !states.empty() && tracker.unlocked_before[pos] == 0 &&
                           std::all_of(states.begin(), states.end(),
                                       [](const GoalState& s) { return s.complete && !s.failed; });
    if (completed) tracker.unlocked_before[pos] = 1;
    tracker.cursor = (pos + 1) % n;
    return {completed, pos};
}

AchievementStep achievement_pass(SimState& sim, std::int64_t elapsed_us, const GoalContext& context,
                                 const formats::ResourceIndex& resources) {
    trace_pass(sim, "achievement_tracker_step");
    const auto [completed, entry] =
        achievement_tracker_step(sim.achievement_tracker, sim.achievement_definitions,
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed_us, 0)), context, resources);
    AchievementStep step;
    step.completed = completed;
    step.entry = entry;
    if (completed && entry < sim.achievement_definitions.size()) {
        const formats::Achievement& a = sim.achievement_definitions[entry].achievement;
        step.title_table = a.text_table;
        step.title_key = a.title;
    }
    return step;
}

// Elements without an "instance" field are dropped, so the result can be shorter than the input.
// goal_list below keeps an empty entry for a missing field instead, and its positions match the
// input.
std::vector<std::uint32_t> instance_list(std::span<const formats::Fields> elements) {
    std::vector<std::uint32_t> out;
    for (const formats::Fields& e : elements)
        if (const auto object = formats::fields_get_ptr(e, "instance")) out.push_back(*object);
    return out;
}

std::vector<std::optional<std::uint32_t>> goal_list(std::span<const formats::Fields> elements) {
    std::vector<std::optional<std::uint32_t>> out;
    out.reserve(elements.size());
    for (const formats::Fields& e : elements) out.push_back(formats::fields_get_ptr(e, "goal"));
    return out;
}

// A saved value is taken as it is, even if it is 0; game_flag matters just when nothing was saved.
std::uint32_t game_start_flags(std::optional<std::uint32_t> saved_flags, bool game_flag) {
    return saved_flags ? *saved_flags : (game_flag ? 0u : 240u);
}

// Uses the first start list and ignores the others. With no lists the river points are emptied, so
// points from an earlier state do not remain.
void apply_game_start_values(SimState& sim, std::optional<std::uint32_t> saved_flags, bool game_flag,
                             std::span<const std::vector<std::pair<std::int32_t, std::int32_t>>> start_lists) {
    if (!sim.town) return;
    sim.town->option_word = game_start_flags(saved_flags, game_flag);
    sim.town->river_points =
        start_lists.empty() ? std::vector<std::pair<std::int32_t, std::int32_t>>{} : start_lists.front();
}

}  // namespace hm::sim
