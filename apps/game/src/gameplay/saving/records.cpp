// The application's own records in a save: goal and achievement progress,
// the summary entries of mods and rule hooks, the records written by path,
// the minimap words and the camera.
#include <zlib.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/hooks/rule_hooks.hpp"
#include "hm/mods/packages/saved_records.hpp"

namespace hm::app {

using formats::SaveKind;
using formats::SaveValue;

// Gives the kind name that goes into a goal's record. Goals of time and tutorial type have their
// own names, and the rest share the general one.
std::string goal_instance_kind(const formats::Goal& goal) {
    if (std::holds_alternative<formats::TimeGoal>(goal.kind)) return "TimeGoalInstance";
    if (std::holds_alternative<formats::FinishTutorialGoal>(goal.kind)) return "FinishTutorialInstance";
    return "GoalInstance";
}

// Builds one record per goal by matching the lists on their index. A goal without progress is
// still written, with the default flags and timer of the record.
std::vector<GoalInstanceRecord> goal_instance_records(std::span<const formats::Goal> descriptions,
                                                      std::span<const std::string> references,
                                                      std::span<const sim::GoalState> progress) {
    // Only complete pairs are written: 3 descriptions and 2 references give 2 records.
    const std::size_t n = std::min(descriptions.size(), references.size());
    std::vector<GoalInstanceRecord> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        GoalInstanceRecord r{.goal = references[i], .kind = goal_instance_kind(descriptions[i])};
        if (i < progress.size()) {
            // Bit 0 means complete and bit 1 failed, so a goal with both set is stored as 3.
            r.flags = static_cast<std::uint8_t>((progress[i].complete ? 1u : 0u) | (progress[i].failed ? 2u : 0u));
            r.timer = progress[i].time;
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<GoalInstanceSet> achievement_instances(const sim::SimState& sim) {
    std::vector<GoalInstanceSet> out;
    const auto& states = sim.achievement_tracker.goal_states;
    for (std::size_t i = 0; i < sim.achievement_definitions.size(); ++i) {
        const sim::AchievementDefinition& a = sim.achievement_definitions[i];
        // An achievement the tracker has no state for gets an empty list, so its goals are still
        // written, without progress.
        const std::span<const sim::GoalState> progress =
            i < states.size() ? std::span<const sim::GoalState>(states[i]) : std::span<const sim::GoalState>();
        out.push_back(GoalInstanceSet{a.name, goal_instance_records(a.goals, a.goal_paths, progress)});
    }
    return out;
}

// Splits the scenario's goals into two lists of equal length, so goal_instance_records drops none
// of them.
GoalInstanceSet scenario_goal_instances(const ScenarioState& scenario) {
    std::vector<formats::Goal> descriptions;
    std::vector<std::string> references;
    for (const ScenarioGoal& g : scenario.goals) {
        descriptions.push_back(g.goal);
        references.push_back(g.reference);
    }
    return GoalInstanceSet{scenario.name, goal_instance_records(descriptions, references, scenario.states)};
}

std::vector<formats::SaveSummaryEntry> mod_save_entries(std::span<const mods::ModPackage> packages) {
    std::vector<formats::SaveSummaryEntry> out;
    // The loop owns the returned records, which is why their strings can be moved out. The numbers
    // are stored as content id, game version and mod version.
    for (mods::SavedModRecord& r : mods::saved_mod_records(packages))
        out.push_back(formats::SaveSummaryEntry{std::move(r.title), std::move(r.path),
                                                {r.content_id, r.game_version, r.mod_version}});
    return out;
}

// Describes each rule hook in the same form as a mod, with the checksum of its module in the first
// number and zeros in the other two.
std::vector<formats::SaveSummaryEntry> rule_hook_save_entries(std::span<const hooks::RuleHookFile> files) {
    std::vector<formats::SaveSummaryEntry> out;
    out.reserve(files.size());
    for (const hooks::RuleHookFile& f : files) {
        // zlib's crc32 takes its length as a uInt: a module past 4 GiB is
        // summed in pieces.
        uLong crc = ::crc32(0L, Z_NULL, 0);
        const std::uint8_t* p = f.contents.data();
        for (std::size_t left = f.contents.size(); left > 0;) {
            // A module of 5 GiB is summed as 4,294,967,295 bytes and then 1,073,741,825. An empty
            // module skips the loop and keeps the starting checksum.
            const auto piece = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
            crc = ::crc32(crc, p, piece);
            p += piece;
            left -= piece;
        }
        out.push_back(formats::SaveSummaryEntry{fmt::format("Rule hook: {}", f.name),
                                                fmt::format("{}{}.wasm", kRuleHookFolder, f.name),
                                                {static_cast<std::uint32_t>(crc), 0, 0}});
    }
    return out;
}

// Loads the files anew on each call and keeps them in a local, because the other overload only
// views them through a span.
std::vector<formats::SaveSummaryEntry> rule_hook_save_entries() {
    const std::vector<hooks::RuleHookFile> files = load_rule_hook_files();
    return rule_hook_save_entries(files);
}

// Writes a number into a field that already exists and keeps the kind it has, so the layout of the
// save does not change. A missing path is ignored.
void write_integer_record(formats::Fields& fields, std::string_view path, std::int64_t value) {
    SaveValue* slot = formats::fields_get_path(fields, path);
    if (slot == nullptr) return;
    const auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    // A value too wide for the field keeps its low bits: 300 in an I8 becomes 44, and 70000 in an
    // I16 becomes 4464. Fields of other kinds are left as they are.
    switch (formats::save_kind(*slot)) {
        case SaveKind::I8: *slot = static_cast<std::int8_t>(bits & 0xFFu); break;
        case SaveKind::I16: *slot = static_cast<std::int16_t>(bits & 0xFFFFu); break;
        case SaveKind::U16: *slot = static_cast<std::uint16_t>(bits & 0xFFFFu); break;
        case SaveKind::I32: *slot = static_cast<std::int32_t>(bits); break;
        case SaveKind::U32: *slot = bits; break;
        case SaveKind::Ext: *slot = formats::SaveExt{bits}; break;
        default: break;
    }
}

// Writes only where a float is already stored; a missing path or another kind is left alone.
void write_f32_record(formats::Fields& fields, std::string_view path, float value) {
    SaveValue* slot = formats::fields_get_path(fields, path);
    if (slot != nullptr && std::holds_alternative<float>(*slot)) *slot = value;
}

// Unlike the two writers above, this can change the kind of the field, but it too never adds a
// missing path.
void replace_record(formats::Fields& fields, std::string_view path, SaveValue value) {
    if (SaveValue* slot = formats::fields_get_path(fields, path)) *slot = std::move(value);
}

// Packs each pixel into one word with alpha in the top byte, then red, green and blue: the bytes
// 1, 2, 3, 4 give 0x04010203. Bytes left over after the last full pixel are dropped.
std::vector<std::uint32_t> minimap_words(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint32_t> out;
    out.reserve(rgba.size() / 4);
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const std::uint32_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
        out.push_back(b + g * 256u + r * 65536u + a * 16777216u);
    }
    return out;
}

// Blends four pitches by zoom and tilt. Zoom 20 runs from -60 to -25 degrees as tilt goes from 0
// to 1, and zoom 130 from -85 to -65. Zoom 75 with tilt 0.5 gives -58.75. Neither input is
// limited.
float camera_tool_pitch(float zoom, float tilt) {
    const float l = (zoom - 20.0f) / 110.0f;
    const float h = tilt;
    return (1.0f - l) * (h * -25.0f + (1.0f - h) * -60.0f) + l * (h * -65.0f + (1.0f - h) * -85.0f);
}

// Stores the pose in 13 numbers: the rotation in 0 to 3, the eye in 4 to 6, the target in 7 to 9,
// then heading, pitch and distance as the camera holds them, with angles in degrees.
formats::SaveCamera saved_camera_pose(const OrbitCamera& camera) {
    constexpr float kRadians = 0.017453292f;
    const float w = camera.heading * kRadians;
    const float p = camera.pitch * kRadians;
    const float d = camera.distance;
    formats::SaveCamera c{};
    // A unit quaternion in the order x, y, z, w: a turn by the negated pitch about x, followed by
    // the heading about z.
    c[0] = std::sin(-p / 2.0f) * std::cos(w / 2.0f);
    c[1] = std::sin(-p / 2.0f) * std::sin(w / 2.0f);
    c[2] = std::cos(-p / 2.0f) * std::sin(w / 2.0f);
    c[3] = std::cos(-p / 2.0f) * std::cos(w / 2.0f);
    // The eye lies `distance` away from the target. With heading 0, pitch -30 and distance 10 it
    // is about 8.66 below the target in y and 5 above it in z, since a negative pitch raises it.
    c[4] = camera.x + d * std::cos(p) * std::sin(w);
    c[5] = camera.y - d * std::cos(p) * std::cos(w);
    c[6] = -d * std::sin(p);
    c[7] = camera.x;
    c[8] = camera.y;
    c[9] = 0.0f;
    c[10] = camera.heading;
    c[11] = camera.pitch;
    c[12] = camera.distance;
    return c;
}

}  // namespace hm::app
