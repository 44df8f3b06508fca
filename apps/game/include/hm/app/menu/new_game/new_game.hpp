// The new-game flow of the main menu: the NewGame dialog, where the player
// chooses a terrain, its size, a climate, a start condition and disasters
// and edits the town's name and the map's seed, and the game it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/game/global_data.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/menu/new_game/game_handover.hpp"
#include "hm/core/random.hpp"
#include "hm/formats/names/name_database.hpp"

namespace hm::app {

struct LoopContext;

inline constexpr std::string_view kNewGameLog = "hollenmark::menu::new_game";
inline constexpr std::string_view kNewGameDialog = "Dialog/NewGame.rsc:resource";
inline constexpr float kGameLoadingSeconds = 0.5f;
// The shortest town name drawn, and the longest when the name control is
// not an edit control.
inline constexpr std::int32_t kTownNameMin = 5;
inline constexpr std::int32_t kTownNameMaxWithoutEdit = 20;

// The menu's record of its NewGame dialog.
struct NewGameDialog {
    bool open = false;
    std::size_t new_game_index = 0;  // the dialog's place in the menu's dialog stack
    // Per row of the climate, start-condition and terrain combos: the entry
    // of the global game data it shows.
    std::vector<std::size_t> climate_rows;
    std::vector<std::size_t> condition_rows;
    std::vector<std::size_t> terrain_rows;
};

// What of the main menu the new-game flow works on: its dialog stack (none
// before the menu is entered), its record of the NewGame dialog and its
// town-name database.
struct NewGameMenu {
    std::optional<DialogStack>& dialogs;
    NewGameDialog& dialog;
    const std::optional<formats::NameDatabase>& town_names;
};

// Switch to a loading dialog "Dialog/Loading.rsc:gameLoad{n}" (n drawn below
// 12) that loads the game screen from its third update and shows it for at
// least half a second. Every game the menu starts goes through it.
Transition switch_to_game_loading(core::Mt19937& rng, std::unique_ptr<ScreenLoop> game);

// The selected row of the combo of that name below the dialog's root: 0
// when there is no such combo or its list has no selection.
std::size_t new_game_combo_row(const ui::UiContext& ui, ui::NodeId root, std::string_view combo);

// The seed an `editSeed` text gives: the text trimmed, read as a signed
// 64-bit decimal (one leading sign), its low 32 bits; 0 for anything else.
std::uint32_t new_game_seed_from_text(std::string_view text);

// HOLLENMARK_SEED as an unsigned 32-bit decimal (one leading "+"); none when
// unset or anything else.
std::optional<std::uint32_t> new_game_seed_override();

// The longest town name a name control of that maximum length asks for: two
// thirds of it, but never below the shortest name.
std::int32_t town_name_max_length(std::uint64_t edit_max_length);

// Opens the dialog as a modal one, fills its combos from the global game
// data, selects the starting rows, then draws a seed, then a name, and shows
// the start condition's description.
void open_new_game_dialog(NewGameMenu menu, LoopContext& ctx);

// `buttonNewSeed`: a seed of 0..2^31-1 from one raw draw into `editSeed`.
void new_game_random_seed(NewGameMenu menu, ui::UiContext& ui, core::Mt19937& rng);

// `buttonNewName`: a town name from the database into `editName`.
void new_game_random_name(NewGameMenu menu, ui::UiContext& ui, core::Mt19937& rng);

// The chosen start condition's description into `textDescription`.
void show_condition_description(NewGameMenu menu, ui::UiContext& ui, const std::optional<GlobalGameData>& global);

// The parameters the dialog's controls give (also without a dialog: then
// every choice falls back to the defaults).
sim::NewGameParams new_game_dialog_params(NewGameMenu menu, ui::UiContext& ui,
                                          const std::optional<GlobalGameData>& global);

// `buttonOk`: the parameters logged and, when a town settles on their map,
// handed to a new game screen behind a loading dialog. Otherwise the dialog
// stays open and says why in `textDescription`, with another seed drawn
// into `editSeed` when the seed was what settled no town (the first of a few
// draws whose map has room for one). Stay without an open dialog.
Transition start_new_game(NewGameMenu menu, LoopContext& ctx);

// The dialog's words for a new game that would open on no town.
std::string new_game_refusal_text(std::uint32_t seed, const NewGameRefusal& refusal,
                                  std::optional<std::uint32_t> offered, bool seed_fixed);

}  // namespace hm::app
