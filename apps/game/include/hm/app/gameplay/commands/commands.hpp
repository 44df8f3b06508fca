// The one door of the game screen: every player command goes through
// submit_player_command, which schedules it for a lockstep turn, or records
// it and applies it at once (the speed, the pause and the town's name on the
// screen, everything else in the simulation).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::app {

struct GameScreen;
struct LoopContext;

// The command was handed to the lockstep session (or was empty).
struct Queued {
    bool operator==(const Queued&) const = default;
};

// What a submitted command gave: the simulation's result, widened by Queued.
using CommandOutcome =
    std::variant<sim::command_result::DragToolStarted, sim::command_result::PlacementToolStarted,
                 sim::command_result::PathToolStarted, sim::command_result::NoTool, sim::command_result::Placed,
                 sim::command_result::Dragged, sim::command_result::TownName, sim::command_result::Nothing,
                 sim::command_result::Refused, Queued>;

inline constexpr std::string_view kCommandsLog = "hollenmark::gameplay::commands";

// The longest town name, in bytes: the longest name the town-name
// generator makes. A longer one, from a peer or a recording, is refused.
inline constexpr std::size_t kTownNameLimit = 127;

// Why a town name cannot be the town's (too long, or a control character);
// none when it can. The same answer on every peer.
std::optional<std::string> town_name_refusal(std::string_view name);

// Lockstep (and not applying a turn's own commands): scheduled for the
// current update, Queued. Otherwise recorded first (every kind), then
// RenameTown, SetSpeed (at most 3) and SetPaused change the screen (Done),
// and the rest goes to apply_player_command.
CommandOutcome submit_player_command(GameScreen& screen, const formats::ResourceIndex& resources,
                                     sim::PlayerCommand command);
// An empty command gives Queued and does nothing.
CommandOutcome submit_player_command(GameScreen& screen, const formats::ResourceIndex& resources,
                                     std::optional<sim::PlayerCommand> command);

// Whether a command submitted now goes to a lockstep turn (Queued) rather
// than being applied at once.
bool commands_scheduled(const GameScreen& screen);

// The interface sounds of a drag's feedback byte.
inline constexpr std::string_view kPlacementMoveSound = "Audio/UI/PlacementMoveEffect.rsc:resource";
inline constexpr std::string_view kPlacementThunkSound = "Audio/UI/PlacementThunkEffect.rsc:resource";
inline constexpr std::string_view kPlacementErrorSound = "Audio/UI/PlacementErrorEffect.rsc:resource";
// The move sound plays at most once in this many seconds.
inline constexpr float kMoveSoundCooldown = 0.05f;

// One command applied at once (a replay's), keeping only its tool: a started
// tool replaces the tool of its kind; a start without a tool keeps the old
// ones. No sound, no dialog.
void apply_local_command(GameScreen& screen, const formats::ResourceIndex& resources, sim::PlayerCommand command);

}  // namespace hm::app
