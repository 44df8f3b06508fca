// Achievement and goal instance objects of a saved game.
#include "hm/sim/persist/achievements.hpp"

#include <algorithm>

#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/save/context.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

namespace {

// Gives a pointer into save.references, so it holds only as long as that entry does. Null covers a
// missing field, a field of another kind and an id without a name.
const std::string* reference_name(const LoadedSave& save, const Fields& fields, std::string_view path) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    const auto* ext = v != nullptr ? std::get_if<SaveExt>(v) : nullptr;
    if (ext == nullptr) return nullptr;
    const auto it = save.references.find(ext->id);
    return it != save.references.end() ? &it->second : nullptr;
}

// The result is a view into the list inside the fields and must not outlive it. A missing path or
// a value that is no list reads as an empty list.
std::span<const Fields> list_at(const Fields& fields, std::string_view path) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    const auto* list = v != nullptr ? std::get_if<SaveList>(v) : nullptr;
    if (list == nullptr) return {};
    return list->items;
}

// The entry a saved goal stands for: the first goal name equal to its
// resource's name (whole: "A.rsc:resource" is not "A.rsc"), else its own
// position. Reading and writing find a goal alike, so a goal's progress goes
// back where it came from.
std::size_t goal_entry(const LoadedSave& save, const Fields& goal, std::span<const std::string> goal_names,
                       std::size_t position) {
    // With goal names {"A", "B"}, a goal saved at position 0 whose resource is "B" gets entry 1.
    // One whose name matches neither gets entry 0, its position.
    const std::string* name = reference_name(save, goal, "goal.goal");
    if (name == nullptr || name->empty() || goal_names.empty()) return position;
    for (std::size_t k = 0; k < goal_names.size(); ++k)
        if (resource_names_equal(goal_names[k], *name)) return k;
    return position;
}

}  // namespace

// Writes the goal objects first, because the instance's list needs their ids, and the instance
// object last. The caller gets the instance's id, or nothing when that object could not be made.
std::optional<std::uint32_t> save_achievement_instance(LoadedSave& save, const AchievementRecord& achievement) {
    ResourceLookup lookup = build_resource_lookup(save);
    std::vector<Fields> goals;
    for (const GoalRecord& goal : achievement.goals) {
        const std::uint32_t id = save_resource_ref(lookup, save, goal.goal);
        const auto object = formats::save_new_object(save, goal.type_name);
        // A goal whose object cannot be made is left out, and later goals move up one place. Their
        // goal.goal reference still leads goal_entry to the right name.
        if (!object) continue;
        // The object is looked up by its id after it was made, and this reference is done with
        // before the next object is added.
        Fields& fields = save.objects.at(*object).fields;
        formats::fields_replace(fields, "goal.goal", SaveExt{id});
        formats::fields_write_int(fields, "goal.value", goal.value);
        // goal_states_save updates a timer only where one exists, so the field has to be made here
        // for timed goals.
        if (goal.type_name == "TimeGoalInstance") formats::fields_write_time(fields, "timer.time", goal.time);
        goals.push_back(Fields{{"goal", SavePtr{*object}}});
    }
    const std::uint32_t id = save_resource_ref(lookup, save, achievement.name);
    const auto instance = formats::save_new_object(save, "AchievementInstance");
    if (!instance) return std::nullopt;
    Fields& fields = save.objects.at(*instance).fields;
    formats::fields_replace(fields, "instance.achievement", SaveExt{id});
    formats::fields_replace(fields, "instance.goals.goals", SaveList{std::move(goals)});
    return instance;
}

// Makes the entries of the save's instance list, in the order of the records. A record whose
// instance could not be made leaves no entry.
std::vector<Fields> collect_achievement_instances(LoadedSave& save, std::span<const AchievementRecord> achievements) {
    std::vector<Fields> out;
    for (const AchievementRecord& achievement : achievements) {
        if (const auto id = save_achievement_instance(save, achievement)) out.push_back(Fields{{"instance", SavePtr{*id}}});
    }
    return out;
}

// No result means the instance object is missing. An instance with a missing or empty goal list
// still gives n default states, so a caller that stores the result resets that achievement's
// goals.
std::optional<std::vector<GoalState>> read_goal_instances(const LoadedSave& save, std::uint32_t instance,
                                                          std::span<const std::string> goal_names, std::size_t n) {
    const auto object = save.objects.find(instance);
    if (object == save.objects.end()) return std::nullopt;
    std::vector<GoalState> out(n);
    const auto goals = goal_list(list_at(object->second.fields, "instance.goals.goals"));
    // The index counts empty entries too, so i stays the goal's position in the saved list, which
    // goal_entry falls back on.
    for (std::size_t i = 0; i < goals.size(); ++i) {
        const auto& id = goals[i];
        if (!id) continue;
        const auto goal = save.objects.find(*id);
        if (goal == save.objects.end()) continue;
        const Fields& fields = goal->second.fields;
        const std::size_t k = goal_entry(save, fields, goal_names, i);
        // The entry can lie past the end when an unnamed goal's position does, or when there are
        // more goal names than n.
        if (k >= n) continue;
        const SaveValue* value = formats::fields_find_path(fields, "goal.value");
        // Bit 0 is complete and bit 1 is failed: a value of 2 reads as failed and not complete, 3
        // as both. A missing or unreadable value counts as 0.
        const std::int32_t bits = value != nullptr ? formats::read_int_value(*value).value_or(0) : 0;
        out[k].complete = (bits & 1) != 0;
        out[k].failed = (bits & 2) != 0;
        const SaveValue* time = formats::fields_find_path(fields, "timer.time");
        // Goals without a timer, or with one of another type, keep the default time.
        if (const auto* t = time != nullptr ? std::get_if<std::int64_t>(time) : nullptr) out[k].time = *t;
    }
    return out;
}

// The counterpart of read_goal_instances for goal objects that already exist: it changes their
// values in place and adds no objects. Both go through goal_entry, so the list positions and goal
// names must mean the same on both sides.
void goal_states_save(LoadedSave& save, std::uint32_t instance, std::span<const std::string> goal_names,
                      std::span<const GoalState> states) {
    const auto object = save.objects.find(instance);
    if (object == save.objects.end()) return;
    const auto goals = goal_list(list_at(object->second.fields, "instance.goals.goals"));
    for (std::size_t p = 0; p < goals.size(); ++p) {
        const auto& id = goals[p];
        if (!id) continue;
        const auto goal = save.objects.find(*id);
        if (goal == save.objects.end()) continue;
        Fields& fields = goal->second.fields;
        const SaveValue* ref = formats::fields_find_path(fields, "goal.goal");
        // A goal without a resource reference is left untouched, even though the reader would take
        // it by its position.
        if (ref == nullptr || !std::holds_alternative<SaveExt>(*ref)) continue;
        const std::size_t i = goal_entry(save, fields, goal_names, p);
        if (i >= states.size()) continue;
        // The sum gives the same bits the reader splits: complete alone is 1, failed alone 2, both
        // 3.
        formats::fields_write_int(fields, "goal.value",
                                  static_cast<std::int32_t>(states[i].complete) + 2 * static_cast<std::int32_t>(states[i].failed));
        SaveValue* time = formats::fields_get_path(fields, "timer.time");
        // Only a timer that is already there with a 64-bit value is overwritten; no timer is added
        // to other goals.
        if (time != nullptr && std::holds_alternative<std::int64_t>(*time)) *time = states[i].time;
    }
}

// Brings the save's existing instances up to date from the tracker. It walks the save's list and
// not the tracker's, so progress without a saved instance is not written;
// save_achievement_instance is what makes new ones.
void achievement_states_save(std::span<const AchievementProgress> tracker, LoadedSave& save) {
    for (const std::uint32_t id : instance_list(list_at(save.achievements, "achievements.instances"))) {
        const auto object = save.objects.find(id);
        if (object == save.objects.end()) continue;
        const SaveValue* ref = formats::fields_find_path(object->second.fields, "instance.achievement");
        const auto* ext = ref != nullptr ? std::get_if<SaveExt>(ref) : nullptr;
        if (ext == nullptr) continue;
        const auto named = save.references.find(ext->id);
        const std::string name = named != save.references.end() ? named->second : std::string();
        // An instance whose reference has no name, or an empty one, cannot be matched and keeps
        // its saved goals.
        if (name.empty()) continue;
        const auto match = std::ranges::find_if(
            tracker, [&](const AchievementProgress& entry) { return resource_names_equal(entry.name, name); });
        // Achievements the tracker does not know keep their saved values.
        if (match == tracker.end()) continue;
        goal_states_save(save, id, match->goal_names, match->goals);
    }
}

// The three inputs belong together by index: entry a of the names and types describes achievement
// a of the progress. The result has one record per progress entry, in the same order.
std::vector<AchievementRecord> achievement_records(std::span<const AchievementProgress> progress,
                                                   std::span<const std::vector<std::string>> goal_names,
                                                   std::span<const std::vector<std::string>> goal_types) {
    std::vector<AchievementRecord> out;
    for (std::size_t a = 0; a < progress.size(); ++a) {
        AchievementRecord record;
        record.name = progress[a].name;
        // An achievement past the end of the names or types gets an empty list, so its record
        // carries a name and no goals.
        const auto names = a < goal_names.size() ? std::span<const std::string>(goal_names[a]) : std::span<const std::string>();
        const auto types = a < goal_types.size() ? std::span<const std::string>(goal_types[a]) : std::span<const std::string>();
        // A goal needs both a name and a type: three names with two types give two goals.
        const std::size_t n = std::min(names.size(), types.size());
        for (std::size_t g = 0; g < n; ++g) {
            GoalRecord goal{.goal = names[g], .type_name = types[g]};
            // A goal without a state is still recorded, with the default value and time of
            // GoalRecord.
            if (g < progress[a].goals.size()) {
                const GoalState& s = progress[a].goals[g];
                // The same encoding as goal_states_save and read_goal_instances, with failed in
                // bit 1.
                goal.value = static_cast<std::int32_t>(s.complete) | (static_cast<std::int32_t>(s.failed) << 1);
                goal.time = s.time;
            }
            record.goals.push_back(std::move(goal));
        }
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace hm::sim
