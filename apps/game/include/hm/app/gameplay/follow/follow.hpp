// Following a citizen: the camera keeps the citizen in its centre while a
// small dialog ("Dialog/Follow.rsc") says who is followed and what they are
// doing. The follow ends when the dialog is closed, the citizen's window is
// closed or the citizen is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hm/app/gameplay/follow/follow_window.hpp"
#include "hm/app/ui/entity_ui/info.hpp"

namespace hm::game {
struct Town;
}  // namespace hm::game
namespace hm::ui {
struct UiContext;
}  // namespace hm::ui

namespace hm::app {

struct DialogStack;
struct GameScreen;

inline constexpr std::string_view kFollowDialog = "Dialog/Follow.rsc:resource";
inline constexpr std::string_view kCitizenActionsTable = "Dialog\\StringTable.rsc:citizenActions";

// What the follow window shows of a citizen comes from the entity windows'
// citizen info (its name, occupation and activity); none for an index that
// is not a citizen.
using CitizenInfoSource = std::function<std::optional<CitizenInfo>(const game::Town&, std::uint64_t citizen)>;

// The game's own source: `citizen_occupation`.
CitizenInfoSource game_citizen_info();

// Opens the follow dialog on the stack and fills its texts; none when the
// dialog cannot be opened. A dialog without "textFollow", "textAction" or
// "buttonClose" goes without that part.
std::optional<FollowWindow> open_follow_window(DialogStack& dialogs, ui::UiContext& ui, const game::Town& town,
                                               std::uint64_t citizen, ui::NodeId citizen_window,
                                               const CitizenInfoSource& info = game_citizen_info());

// Fills "textFollow" from its template ("@0" the name, "@1" the occupation
// text, in one pass, so a name holding "@1" stays as it is) and "textAction"
// with the current action's text. A citizen the info does not know changes
// nothing.
void refresh_follow_window(const FollowWindow& follow, ui::UiContext& ui, const game::Town& town,
                           const CitizenInfoSource& info = game_citizen_info());

// Starts following the citizen of the window with root citizen_window; an
// open follow is closed first. False when the dialog cannot be opened (or
// the screen has no town or no dialogs).
bool follow_citizen(GameScreen& screen, ui::UiContext& ui, std::uint64_t citizen, ui::NodeId citizen_window,
                    const CitizenInfoSource& info = game_citizen_info());

// Ends the follow: the record leaves the screen and its dialog is closed.
// Nothing without a follow.
void close_follow_window(GameScreen& screen, ui::UiContext& ui);

// Once per update: while the citizen is active and its window is open, the
// camera's focus goes to the citizen (not in the raised-target form) and the
// texts are refreshed; otherwise, or without a town, the follow ends.
void follow_step(GameScreen& screen, ui::UiContext& ui, const CitizenInfoSource& info = game_citizen_info());

}  // namespace hm::app
