// The program entry: the version, the options that may stand anywhere, the
// headless tools named by the first argument, and otherwise the windowed game
// (the new-town run when there is no display).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hm::app {

// The process-wide recording request: the path, the flag (false from the
// command line) and the snapshot interval in updates.
struct RecordingRequest {
    std::string path;
    bool flag = false;
    std::uint64_t interval = 0;
    bool operator==(const RecordingRequest&) const = default;
};

void set_global_recording(std::string path, bool flag, std::uint64_t interval);
std::optional<RecordingRequest> global_recording();

// The recording that the arguments ask for: "--record PATH" anywhere, with the
// interval of "--record-every N" (0 when absent or not a number); an option
// word that is the last argument has no value.
std::optional<RecordingRequest> recording_from_args(std::span<const std::string> args);

// The game in a window: the data (the built-in demo data when no folder is
// found; status 1 for a named folder without base packages), the settings,
// the mod files and the event loop until the window closes or a screen
// quits. Without a display it is the new-town run, with a line saying so.
int windowed_game(std::span<const std::string> args);

// Runs the program on the arguments after its name; gives the exit status.
int program_main(std::span<const std::string> args);

}  // namespace hm::app
