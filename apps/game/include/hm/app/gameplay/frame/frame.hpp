// The game frame: one fixed update of a running game. In one fixed order it
// serves the multiplayer turn, writes recording digests, serves save
// requests and the autosave, steps the town 1, 2, 5 or 10 times by its speed,
// and lets goals, achievements, windows, views and sounds follow.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "hm/app/loops/save_load.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/gameplay/screen/speed.hpp"

namespace hm::formats {
class ResourceIndex;
}  // namespace hm::formats

namespace hm::app {

struct GameScreen;
struct LoopContext;
struct SaveRequest;
struct Settings;

inline constexpr std::string_view kSavingLog = "hollenmark::gameplay::saving";
inline constexpr std::string_view kRecordingLog = "hollenmark::gameplay::extensions::recording";
inline constexpr std::string_view kOnlineLog = "hollenmark::gameplay::extensions::online";
inline constexpr std::string_view kAchievementsLog = "hollenmark::gameplay::achievements";
// Played when a notification of a new event slides out.
inline constexpr std::string_view kWarningSound = "Audio/UI/WarningEffect.rsc:resource";


// (dt × steps) / 10⁻⁶ in double precision, toward zero; NaN gives 0, too
// large the largest i64.
std::int64_t elapsed_us(float dt, std::uint64_t steps);

// How many updates a save request waits for its snapshot before it is served
// without a new preview: ten seconds of updates. A game drawn with no scene
// never hands one over, and its request would block every later autosave.
inline constexpr std::uint64_t kSnapshotWaitLimit = 600;

// Writes the bytes to a path; the frame's default replaces the file through
// a temporary file and a rename.
using FileWriter =
    std::function<std::expected<void, std::error_code>(const std::filesystem::path&, std::span<const std::uint8_t>)>;
FileWriter atomic_file_writer();

// "{}.sav" of the name in the save folder: "no save folder" without a user
// folder; the parent is made when missing; "{path}: {error}" when the write
// fails. A failed write never replaces the previous file.
[[nodiscard]] std::expected<void, std::string> write_named_save(std::string_view name, std::span<const std::uint8_t> bytes,
                                                  const FileWriter& writer = atomic_file_writer());

// What the game does with a save/load dialog outcome (load_game of the
// game's loading, which sits above the frame and installs itself here at
// start-up). Without one, the frame closes the dialog and serves saves
// itself, and a chosen save is dropped with a warning.
using SaveOutcomeHandler = Transition (*)(GameScreen&, LoopContext&, SaveDialogOutcome);
void set_save_outcome_handler(SaveOutcomeHandler handler);

// The save request of a dialog's save: a save over a listed file whose
// ".sav" is not written in lower case goes to that file itself.
SaveRequest dialog_save_request(const save_outcome::Save& save);

// Step 9: the owner's report of the dialog's save, the dialog's refresh and
// its outcome; a transition when a load replaces the screen.
std::optional<Transition> save_dialog_step(GameScreen& screen, LoopContext& ctx, float dt);

// The debug form of a save target: Store("Auto"), File("/tmp/x.sav").
std::string save_target_text(const SaveRequest& request);

// An earned achievement as the boolean of section "Achievement" under its
// name, and the settings stored; a name with '=', a line break or blanks
// around it is not stored (one warning). True when stored.
bool store_achievement_setting(Settings& store, std::string_view name);

// Steps 1 to 39 of one update; Stay or a Switch to another screen.
Transition game_frame_update(GameScreen& screen, LoopContext& ctx, float dt);

// The same with the writer of save files (tests inject failing ones).
Transition game_frame_update(GameScreen& screen, LoopContext& ctx, float dt, const FileWriter& writer);

}  // namespace hm::app
