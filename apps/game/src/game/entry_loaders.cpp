// The loaders that entering a game runs: tutorial, goal lists, achievements.
#include "hm/app/game/entry_loaders.hpp"

#include <algorithm>

#include "hm/formats/registry/registry.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/core/names.hpp"

namespace hm::app {

namespace {

// Turns package resources into what a game needs at its start: a tutorial with its steps, the
// scenario list, goal lists and the achievement tracker. Tutorial parts and goal lists are read by
// name through read_entry, while the scenario list and its scenarios are read by key. A step,
// part, scenario or goal that is missing or does not parse is skipped, so one bad entry does not
// stop the rest. The achievement functions depend on order: definitions first, then a tracker
// sized from them, then the saved progress.
std::string with_slashes(std::string_view name) {
    return core::slashed_name(name);
}

// The reason for a failed read is dropped here: callers learn only that there are no bytes, and
// they treat that as an absent entry.
std::optional<std::vector<std::uint8_t>> read_entry(const formats::ResourceIndex& resources, std::string_view name) {
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(with_slashes(name)));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Sorts tutorial parts into the three lists of a loaded step; Other is for parts that belong in
// none of them.
enum class Family : std::uint8_t { Other, Setup, Goal, Image };

// The type is matched at compile time for each alternative of the variant. A new alternative
// compiles without a change here but lands in Other, and load_tutorial then drops it.
Family family_of(const formats::TutorialPart& part) {
    return std::visit(
        [](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, formats::TutorialSetupDialog> ||
                          std::is_same_v<P, formats::TutorialSetupCamera> ||
                          std::is_same_v<P, formats::TutorialSetupGameSpeed> ||
                          std::is_same_v<P, formats::TutorialSetupRestrictPlayer>) {
                return Family::Setup;
            } else if constexpr (std::is_same_v<P, formats::TutorialGoalButton> ||
                                 std::is_same_v<P, formats::TutorialGoalCount> ||
                                 std::is_same_v<P, formats::TutorialGoalDialog> ||
                                 std::is_same_v<P, formats::TutorialGoalGameSpeed>) {
                return Family::Goal;
            } else if constexpr (std::is_same_v<P, formats::TutorialImage>) {
                return Family::Image;
            } else {
                return Family::Other;  // a Tutorial or a TutorialStep named as a part
            }
        },
        part);
}

}  // namespace

// Serves the tutorial root, its steps and their parts alike, so the caller must still check which
// alternative came back.
std::optional<formats::TutorialPart> read_tutorial_part(const formats::ResourceIndex& resources,
                                                        std::string_view reference) {
    const auto bytes = read_entry(resources, reference);
    if (!bytes) return std::nullopt;
    auto part = formats::parse_tutorial(*bytes);
    if (!part) return std::nullopt;
    return std::move(*part);
}

// Walks three levels: the root, its steps, and the parts each step refers to. Only a bad root
// makes the whole load fail; a bad step or part is left out.
std::optional<LoadedTutorial> load_tutorial(const formats::ResourceIndex& resources, std::string_view name) {
    auto root = read_tutorial_part(resources, name);
    if (!root) return std::nullopt;
    // A resource that parses but is a step, goal or other part is refused as a root.
    const auto* tutorial = std::get_if<formats::Tutorial>(&*root);
    if (!tutorial) return std::nullopt;
    LoadedTutorial out;
    out.text = tutorial->dialog.value_or(std::string());
    out.finish_value = tutorial->finish_value;
    for (const formats::CrsReference& step_ref : tutorial->steps) {
        if (!step_ref) continue;
        auto part = read_tutorial_part(resources, *step_ref);
        if (!part) continue;
        auto* step = std::get_if<formats::TutorialStep>(&*part);
        if (!step) continue;
        LoadedTutorialStep loaded;
        // The step is moved in first because the loop below walks the reference lists of the
        // stored copy.
        loaded.step = std::move(*step);
        // The three lists are read in this order, so within setups, goals and images the parts of
        // parts_a come before those of parts_b and parts_c.
        for (const auto* list : {&loaded.step.parts_a, &loaded.step.parts_b, &loaded.step.parts_c}) {
            for (const formats::CrsReference& ref : *list) {
                if (!ref) continue;
                auto sub = read_tutorial_part(resources, *ref);
                if (!sub) continue;
                switch (family_of(*sub)) {
                case Family::Setup: loaded.setups.push_back(std::move(*sub)); break;
                case Family::Goal: loaded.goals.push_back(std::move(*sub)); break;
                case Family::Image: loaded.images.push_back(std::move(*sub)); break;
                case Family::Other: break;
                }
            }
        }
        // A step is kept even when none of its parts could be read. Skipped steps leave no gap, so
        // an index here can be lower than in the tutorial's own list.
        out.steps.push_back(std::move(loaded));
    }
    return out;
}

// An unreadable list and a list without usable scenarios both give an empty vector.
std::vector<ScenarioEntry> read_scenario_list(const formats::ResourceIndex& resources) {
    std::vector<ScenarioEntry> out;
    auto bytes = formats::pkg_read_by_key(resources, kScenarioList);
    if (!bytes) return out;
    auto list = formats::parse_external_list(*bytes);
    if (!list) return out;
    for (const std::string& name : list->names) {
        std::string key = core::slashed_name(name);
        auto scenario_bytes = formats::pkg_read_by_key(resources, key);
        if (!scenario_bytes) continue;
        auto scenario = formats::parse_scenario(*scenario_bytes);
        if (!scenario) continue;
        // The entry keeps the name as the list spells it; the slashed key serves only for the
        // read.
        out.push_back(ScenarioEntry{name, std::move(*scenario)});
    }
    return out;
}

// Fills names and lists in parallel: lists[i] is the goal list called names[i]. With the inputs
// "a", nothing and "b", both readable, the result has two entries, "a" and "b".
ScenarioGoalLists load_goal_lists(std::span<const std::optional<std::string>> names,
                                  const formats::ResourceIndex& resources) {
    ScenarioGoalLists out;
    for (const std::optional<std::string>& name : names) {
        if (!name) continue;
        const auto bytes = read_entry(resources, *name);
        if (!bytes) continue;
        // A goal-list resource holds one goal record.
        auto goal = formats::parse_goal(*bytes);
        if (!goal) continue;
        // Both pushes come after the last check, so a failed parse cannot put names and lists out
        // of step.
        out.names.push_back(*name);
        out.lists.push_back({std::move(*goal)});
    }
    return out;
}

// Gives one flag per definition, in the same order. In lockstep every flag is false, whatever the
// settings hold.
std::vector<bool> achievements_unlocked_before(std::span<const sim::AchievementDefinition> definitions,
                                               const Settings& settings, bool lockstep) {
    std::vector<bool> out;
    out.reserve(definitions.size());
    for (const sim::AchievementDefinition& d : definitions) {
        // The call's result is not looked at, so false must be set beforehand for an achievement
        // that has no stored value.
        bool unlocked = false;
        settings_get_bool(settings, kAchievementSection, d.name, unlocked);
        out.push_back(unlocked && !lockstep);
    }
    return out;
}

// Builds a tracker without progress, whose per-achievement vectors share the index of the
// definitions. It must be rebuilt whenever the definitions change.
sim::AchievementTracker new_achievement_tracker(std::span<const sim::AchievementDefinition> definitions,
                                                const Settings& settings, bool lockstep) {
    sim::AchievementTracker t;
    const std::vector<bool> before = achievements_unlocked_before(definitions, settings, lockstep);
    t.unlocked_before.reserve(before.size());
    for (const bool b : before) t.unlocked_before.push_back(b ? 1 : 0);
    t.elapsed.assign(definitions.size(), 0);
    // Each state is built from its definition's goal count, so an achievement with three goals
    // gets an entry made for 3.
    for (const sim::AchievementDefinition& d : definitions) t.goal_states.emplace_back(d.goals.size());
    t.cursor = 0;
    return t;
}

void reset_achievements(AchievementArea area, const formats::ResourceIndex& resources, const sim::LoadedSave* town,
                        const Settings& settings, bool lockstep) {
    // The definitions must be replaced before the tracker is made, since its vectors take their
    // sizes from them.
    area.definitions = sim::achievement_list_load(resources);
    area.tracker = new_achievement_tracker(area.definitions, settings, lockstep);
    // Restoring comes last because it writes into the fresh tracker; without a save the tracker
    // stays at its start values.
    if (town) sim::achievements_restore(area.tracker, area.definitions, *town);
}

}  // namespace hm::app
