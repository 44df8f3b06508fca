// Achievement progress read back from a saved game, and the tracker in the
// form the savers take.
#include "hm/sim/persist/achievement_restore.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "hm/formats/save_fields/fields.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/driver/achievements.hpp"

namespace hm::sim {

// Follows each saved instance to its definition by name: instance object, its achievement
// reference, the resource name under that reference, then the definition with an equal name. A
// link missing on the way skips that instance alone, and its tracker entry keeps what it held.
void achievements_restore(AchievementTracker& tracker, std::span<const AchievementDefinition> definitions,
                          const LoadedSave& save) {
    const formats::SaveValue* list = formats::fields_find_path(save.achievements, "achievements.instances");
    const auto* elements = list != nullptr ? std::get_if<formats::SaveList>(list) : nullptr;
    if (elements == nullptr) return;
    for (const std::uint32_t id : instance_list(elements->items)) {
        const auto object = save.objects.find(id);
        if (object == save.objects.end()) continue;
        const formats::SaveValue* ref = formats::fields_find_path(object->second.fields, "instance.achievement");
        const auto* ext = ref != nullptr ? std::get_if<formats::SaveExt>(ref) : nullptr;
        if (ext == nullptr) continue;
        const auto named = save.references.find(ext->id);
        if (named == save.references.end()) continue;
        const auto match = std::ranges::find_if(definitions, [&](const AchievementDefinition& d) {
            return resource_names_equal(d.name, named->second);
        });
        if (match == definitions.end()) continue;
        // The tracker's goal states run parallel to the definitions, so the place of the matched
        // definition is also the place of its states.
        const auto entry = static_cast<std::size_t>(match - definitions.begin());
        // The states come back in the definition's goal order, one per goal, and replace the whole
        // entry. No result means the entry stays as it was.
        auto states = read_goal_instances(save, id, match->goal_paths, match->goals.size());
        if (states && entry < tracker.goal_states.size()) tracker.goal_states[entry] = std::move(*states);
    }
}

// The start has to come first, since the restore fills only entries that goal_states already has.
// With a null save the tracker stays as the start left it.
void restore_achievements(SimState& sim, const formats::ResourceIndex& resources, const LoadedSave* save) {
    achievements_start(sim, resources, false);
    if (save != nullptr) achievements_restore(sim.achievement_tracker, sim.achievement_definitions, *save);
}

std::vector<AchievementProgress> achievement_progress(const SimState& sim) {
    const auto& definitions = sim.achievement_definitions;
    const auto& states = sim.achievement_tracker.goal_states;
    std::vector<AchievementProgress> out;
    // Stops at the shorter list, so a definition without states gives no progress entry.
    for (std::size_t i = 0; i < std::min(definitions.size(), states.size()); ++i)
        out.push_back({definitions[i].name, states[i], definitions[i].goal_paths});
    return out;
}

namespace {

// The goal instance object that saves a goal of this kind.
std::string goal_instance_type(const formats::GoalKind& kind) {
    // The name matters beyond the object's type: save_achievement_instance writes a timer only for
    // "TimeGoalInstance".
    if (std::holds_alternative<formats::FinishTutorialGoal>(kind)) return "FinishTutorialInstance";
    if (std::holds_alternative<formats::TimeGoal>(kind)) return "TimeGoalInstance";
    return "GoalInstance";
}

}  // namespace

std::vector<AchievementRecord> achievement_records_of(const SimState& sim) {
    std::vector<std::vector<std::string>> names;
    std::vector<std::vector<std::string>> types;
    for (const AchievementDefinition& d : sim.achievement_definitions) {
        names.push_back(d.goal_paths);
        // The inner list is added even for a definition without goals, which keeps names, types
        // and progress aligned by index.
        std::vector<std::string>& kinds = types.emplace_back();
        for (const formats::Goal& g : d.goals) kinds.push_back(goal_instance_type(g.kind));
    }
    return achievement_records(achievement_progress(sim), names, types);
}

}  // namespace hm::sim
