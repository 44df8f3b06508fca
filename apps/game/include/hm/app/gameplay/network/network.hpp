// A game and its command recordings: the recording that the first game
// entered opens when the command line asked for one, and the items of a
// recording fed back to a running game at their updates.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/session/recording.hpp"

namespace hm::app {

struct AppContext;
struct GameScreen;

inline constexpr const char* kGameRecordingLog = "hollenmark::gameplay::recording";

// Takes the process's recording request (so only the first game entered
// records) and opens its file with the version banner as the start entry's
// engine: "recording to {}" at info level, or "recording to {}: {}" at error
// level and none when the file cannot be made.
std::optional<session::Recording> start_game_recording();

// Hands the game the items of player `slot`'s queue that are due at its
// current update, in order: a menu pause sets its menu-paused flag; a command
// goes to submit_player_command without a lockstep (its outcome dropped), or
// to the lockstep at the current update. Nothing for a slot without a queue.
void feed_recorded_entries(session::RecordedInput& input, std::uint8_t slot, GameScreen& screen, AppContext& app);

}  // namespace hm::app
