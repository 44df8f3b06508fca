// The program entry: the version, the options that may stand anywhere, the
// headless tools named by the first argument, and otherwise the windowed game
// (the new-town run when there is no display).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/session/recording.hpp"

namespace hm::app {

// The recording that the arguments ask for: "--record PATH" anywhere, with the
// interval of "--record-every N" (0 when absent); an option word that is the
// last argument has no value. An N that is no count of at most a game
// century (kCountLimit) gives the reason instead: a recording without its
// digests would be found out only when it is replayed.
std::expected<std::optional<session::RecordRequest>, std::string> recording_from_args(
    std::span<const std::string> args);

// Puts the request into the process's one recording slot (the session's),
// replacing an earlier one.
void set_global_recording(session::RecordRequest request);

// The game in a window: the data (the built-in demo data when no folder is
// found; status 1 for a named folder without base packages), the settings,
// the mod files and the event loop until the window closes or a screen
// quits. Without a display it is the new-town run, with a line saying so.
int windowed_game(std::span<const std::string> args);

// Runs the program on the arguments after its name; gives the exit status.
int program_main(std::span<const std::string> args);

}  // namespace hm::app
