// Loading a saved game: what the game screen does with each outcome of the
// save/load dialog, the game screen built for a chosen save behind a loading
// dialog, and the check of a save's mods before its file is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/mods/packages/mod_package.hpp"

namespace hm::app {

struct LoopContext;

inline constexpr std::string_view kGameplayLog = "hollenmark::gameplay";
inline constexpr std::string_view kLoadingDialogs = "Dialog/Loading.rsc:gameLoad{}";
inline constexpr std::uint32_t kLoadingDialogCount = 12;
inline constexpr float kLoadingDialogSeconds = 0.5f;

// The dialog resource whose objects are the messages of the mods check.
inline constexpr std::string_view kSaveLoadMessages = "Dialog/SaveLoad.rsc:{}";
// While the chosen file is parsed the dialog shows its loading state for
// this long.
inline constexpr std::uint8_t kSaveDialogLoading = 2;
inline constexpr float kSaveDialogLoadingSeconds = 1.5f;

// What the game screen does with the dialog's outcome: Nothing stays;
// Closed drops the dialog; Save(name) asks for a save of that name (replacing
// a waiting request); Load(save) drops the dialog, closes the pause menu
// (unmuting the world's sounds), draws one of the twelve loading dialogs from
// the application's generator and switches to it around the new game screen.
Transition load_game(GameScreen& screen, LoopContext& ctx, SaveDialogOutcome outcome);

// Makes the game frame hand the save/load dialog's outcomes to load_game, and
// a reload of a running game resume it with check_save_mods.
void install_game_loading();

// The save's mod entries that the running game lacks: a package entry that
// does not match a present, enabled package (the mods check's rule), and a
// rule-hook entry ("Hooks/...") whose check value matches no installed hook.
std::vector<formats::SaveSummaryEntry> save_mods_not_loaded(const formats::SaveSummary& summary,
                                                            const mods::ModList& mods,
                                                            std::span<const formats::SaveSummaryEntry> installed_hooks);

// A new game screen for the save: one warning naming the save's mods that
// are not loaded, the save's parameters and calendar, and the save kept as
// the screen's loaded save. Loading never enables or mounts a mod.
std::unique_ptr<GameScreen> check_save_mods(SharedSave save, const mods::ModList& mods,
                                            std::span<const formats::SaveSummaryEntry> installed_hooks);
// The same against the rule hooks of the Hooks folder.
std::unique_ptr<GameScreen> check_save_mods(SharedSave save, const mods::ModList& mods);

// The message of a mods check result (1 to 4; any other value counts as 1),
// and none for 0.
std::optional<std::string_view> mods_message_key(std::uint8_t status);

// "@0" the entry's name, "@1" its file, "@2" "<version> (<target version text>)".
std::array<std::string, 3> mods_message_args(const formats::SaveSummaryEntry& entry);

// A message text with the arguments put in, in one pass: a name that holds
// "@1" stays as it is.
std::string fill_mods_message(std::string_view text, std::span<const std::string> args);

// The selected row of the save/load dialog as the check reads it: the file
// the listing found (none for the new-save row) and the summary's mod list.
struct SelectedSaveRow {
    std::optional<std::filesystem::path> file;
    std::vector<formats::SaveSummaryEntry> mods;
};

// The next step of loading the selected save.
namespace load_step {
struct Nothing {};
// Ask the player with the message `key`; a yes goes on from `resume`.
struct Ask {
    std::string key;
    std::size_t resume = 0;
    std::array<std::string, 3> args;
};
// The file's bytes, or the error text, for the dialog to parse.
struct Read {
    std::expected<std::vector<std::uint8_t>, std::string> bytes;
};
}  // namespace load_step
using LoadStep = std::variant<load_step::Nothing, load_step::Ask, load_step::Read>;

// Reads the listed file itself (not a path rebuilt from the save's name), at
// most kSaveFileLimit bytes of a regular file: "{path}: {error}".
std::expected<std::vector<std::uint8_t>, std::string> read_listed_save(const std::filesystem::path& file);

// From `start` on, each package entry of the row is checked against the mod
// list (rule hooks are passed over); the first mismatch asks. Once every
// entry has passed, the row's file is read; a row without a file, or no row,
// gives Nothing.
LoadStep load_selected_save(const SelectedSaveRow* row, const mods::ModList& mods, std::size_t start);

}  // namespace hm::app
