// Saving a running game: the game state that a save holds (the town over the
// save the game came from, or a new game's fresh state), the records that
// only the application knows (minimap pictures, achievement and scenario
// progress, camera and its tool values), the summary with the mods and rule
// hooks in use, and the whole save file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/hooks/rule_hooks/hook_set.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/sim/base/achievements.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::formats {
class ResourceIndex;
}  // namespace hm::formats

namespace hm::app {

// The preview of a save taken from the window.
inline constexpr auto kSavePreviewWidth = static_cast<std::int32_t>(sim::kPreviewWidth);
inline constexpr auto kSavePreviewHeight = static_cast<std::int32_t>(sim::kPreviewHeight);

// The summary entry of a rule hook names its file "Hooks/<name>.wasm"; the
// mods check passes such entries over.
inline constexpr std::string_view kRuleHookFolder = "Hooks/";

// One goal's progress as the goal-instance writer takes it.
struct GoalInstanceRecord {
    std::string goal;  // the goal's resource reference
    std::string kind;  // "TimeGoalInstance", "FinishTutorialInstance" or "GoalInstance"
    std::uint8_t flags = 0;  // bit 0 done, bit 1 failed
    std::int64_t timer = 0;  // microseconds
    bool operator==(const GoalInstanceRecord&) const = default;
};

// An achievement's or a scenario's name and its goals' records.
struct GoalInstanceSet {
    std::string name;
    std::vector<GoalInstanceRecord> goals;
    bool operator==(const GoalInstanceSet&) const = default;
};

// The object kind of a goal's progress.
std::string goal_instance_kind(const formats::Goal& goal);

// One record per goal for the first min(descriptions, references) goals; a
// goal without a progress entry gets flags 0 and timer 0.
std::vector<GoalInstanceRecord> goal_instance_records(std::span<const formats::Goal> descriptions,
                                                      std::span<const std::string> references,
                                                      std::span<const sim::GoalState> progress);

// Every achievement of the simulation, in its list order; progress entry i
// belongs to achievement i.
std::vector<GoalInstanceSet> achievement_instances(const sim::SimState& sim);

// The running scenario's goals with its progress, under its name.
GoalInstanceSet scenario_goal_instances(const ScenarioState& scenario);

// The summary entries of the enabled mod packages, in the list's order.
std::vector<formats::SaveSummaryEntry> mod_save_entries(std::span<const mods::ModPackage> packages);

// One summary entry per rule-hook file, in the given order: "Rule hook: <name>",
// "Hooks/<name>.wasm", the CRC-32 of its bytes, target version and version 0.
std::vector<formats::SaveSummaryEntry> rule_hook_save_entries(std::span<const hooks::RuleHookFile> files);
// The same for the files of the Hooks folder (none in vanilla mode).
std::vector<formats::SaveSummaryEntry> rule_hook_save_entries();

// Records written by path. An integer goes into a field of kind I8, I16,
// U16, I32, U32 or Ext, cut to its width; an F32 only into an F32 field; a
// list replaces the field whatever its kind. A missing path, or a field of
// another kind, is left as it is.
void write_integer_record(formats::Fields& fields, std::string_view path, std::int64_t value);
void write_f32_record(formats::Fields& fields, std::string_view path, float value);
void replace_record(formats::Fields& fields, std::string_view path, formats::SaveValue value);

// The minimap picture's r, g, b, a bytes as one word per pixel:
// b + g × 256 + r × 65536 + a × 16777216.
std::vector<std::uint32_t> minimap_words(std::span<const std::uint8_t> rgba);

// The pitch a new game's tool record keeps for a zoom and a tilt blend:
// (1 − l)(−25h − 60(1 − h)) + l(−65h − 85(1 − h)), l = (zoom − 20) / 110.
float camera_tool_pitch(float zoom, float tilt);

// The saved camera of an orbit camera: rotation (x, y, z, w), position,
// target (x, y, 0), heading, pitch and distance. The eye stands `distance`
// away from the focus, behind it along the heading and above it.
formats::SaveCamera saved_camera_pose(const OrbitCamera& camera);

// The game state of a save of the running game, or none for a new game
// without a generated map (or when its fresh state cannot be made).
// `objects`, when given, receives the objects written for the town.
[[nodiscard]] std::optional<sim::LoadedSave> save_extensions(const GameScreen& screen, const formats::ResourceIndex& resources,
                                                             sim::SavedTownObjects* objects = nullptr);

// The bytes of a complete save file, or why none could be made, in words
// the save dialog shows the player after "Save failed: ".
struct [[nodiscard]] SaveGameResult : std::expected<std::vector<std::uint8_t>, std::string> {
    using std::expected<std::vector<std::uint8_t>, std::string>::expected;
};

// The bytes of a complete save file. A new game without a generated map, or a
// state that cannot be encoded, gives the error "the game state could not be
// written: {why}". The summary starts from the loaded save's, takes the title
// (or the town's name), the enabled mods and the rule hooks, and the snapshot
// as a 172 × 128 preview when one of that size is given (one of another size
// is left out with a warning).
SaveGameResult save_game(const GameScreen& screen, const formats::ResourceIndex& resources,
                         std::span<const mods::ModPackage> packages, std::optional<std::string> title,
                         std::optional<std::vector<std::uint8_t>> snapshot);
// The same with the rule-hook entries given.
SaveGameResult save_game(const GameScreen& screen, const formats::ResourceIndex& resources,
                         std::span<const mods::ModPackage> packages,
                         std::span<const formats::SaveSummaryEntry> hook_entries, std::optional<std::string> title,
                         std::optional<std::vector<std::uint8_t>> snapshot);

}  // namespace hm::app
