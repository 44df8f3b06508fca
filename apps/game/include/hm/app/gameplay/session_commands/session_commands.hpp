// The commands of a lockstep turn applied through the game's one door, and
// what the local player sees of its own: a started tool taken over, a drag's
// sound, a town name in its dialog.
#pragma once

#include <string_view>

#include "hm/app/gameplay/commands/commands.hpp"

namespace hm::app {

// The commands of the lockstep turn due at the screen's update, applied in
// order through the door with `applying_remote_commands` set. The local
// player's own commands give their feedback (local_command_feedback); another
// player's run with that player's own path tool, which is kept per slot, and
// give none. False when the turn has not arrived yet (nothing applied); true
// without lockstep.
bool apply_session_commands(GameScreen& screen, LoopContext& ctx);

// What the local player sees of one of its own applied commands: a tool start
// goes to choose_tool with `name` (empty when the command was no StartTool);
// a drag's byte plays its sound (1 the thunk, 0 the move sound when its
// cool-down has run out, which it then starts again, anything else the error
// sound); a town name fills the open town-name dialog's edit box and
// refreshes its confirm button. Everything else is dropped.
void local_command_feedback(GameScreen& screen, LoopContext& ctx, std::string_view name, CommandOutcome outcome);

}  // namespace hm::app
