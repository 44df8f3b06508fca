// The headless digest and replay tools: a saved town run through the real
// game screen without a window, its state digests printed, and a recording's
// commands fed to it at their updates with its digests compared.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/gameplay/headless/headless_run.hpp"
#include "hm/sim/digest.hpp"

namespace hm::app {

struct AppContext;

inline constexpr std::string_view kDigestToolsLog = "hollenmark::native";
inline constexpr std::string_view kSimDigestUsage = "--sim-digest SAVE [UPDATES] [EVERY]";
inline constexpr std::string_view kReplayUsage = "--replay SAVE RECORDING [UPDATES] [EVERY]";
// A recording is read whole, at most this many bytes: a day of play with a
// command every update stays far below it.
inline constexpr std::uint64_t kRecordingReadLimit = 256ull << 20;

// The save file whole (a regular file of at most kSaveFileLimit bytes), or a
// fatal stop "read the save: {path}: {error}" whose exit status (101) is the
// error.
std::expected<std::vector<std::uint8_t>, int> read_tool_save(const std::string& path);

// The recording file whole as UTF-8 text (at most kRecordingReadLimit
// bytes), or the fatal stop "read the recording" with its status.
std::expected<std::string, int> read_tool_recording(const std::string& path);

// A headless tool plays no sound: the master volume of the context's audio
// device (when it has one) goes to 0.
void mute_tool_audio(AppContext& app);

// What a tool that plays a recording over a save reads: the save and the
// recording, both kept from a --record of the same command line, and the game
// data (found over the whole command line) with the sound muted.
struct ReplayInputs {
    std::vector<std::uint8_t> save;
    std::string recording;
    AppContext app;
};
// The inputs, or the exit status of the fatal stop that reading one made.
std::expected<ReplayInputs, int> read_replay_inputs(std::span<const std::string> args, const std::string& save_path,
                                                    const std::string& recording_path);

// The save's digests at update 0 and every EVERY updates (0 counts as 1) up
// to UPDATES, at speed index 3, or as far as `stop` lets the run go; or the
// save's or the digest's error text.
std::expected<std::vector<sim::Digest>, std::string> run_sim_digest(AppContext& app,
                                                                    std::span<const std::uint8_t> save,
                                                                    std::uint32_t updates, std::uint32_t every,
                                                                    const StopAsked& stop = {});

struct ReplayResult {
    std::vector<sim::Digest> digests;  // made by the replay, in order
    std::uint64_t compared = 0;        // recorded digests compared
    // The first recorded digest whose crc the replay did not reproduce, and the replay's.
    std::optional<std::pair<sim::Digest, sim::Digest>> mismatch;
};

// The recording's entries fed to the save's game at their updates, for the
// larger of UPDATES and the recording's last update; a digest every EVERY
// updates (0: only those that answer the recording's), as far as `stop`
// lets the run go. The error is "line {}: {}" for a recording line, or the
// save's or the run's text.
std::expected<ReplayResult, std::string> run_replay(AppContext& app, std::span<const std::uint8_t> save,
                                                    std::string_view recording, std::uint64_t updates,
                                                    std::uint64_t every, const StopAsked& stop = {});

// --sim-digest SAVE [UPDATES] [EVERY]: prints the digest lines; status 0, or
// 1 with "--sim-digest: {}" on standard error; 2 with the usage for an
// UPDATES or EVERY that is no count (count_argument) and for an argument that
// the tool does not know (tool_command_line); a fatal stop (101) for a missing or
// unreadable SAVE and for the game data. Stopped by SIGINT or SIGTERM, it
// prints the digests it took and ends with stopped_status.
int sim_digest_tool(std::span<const std::string> args);

// --replay SAVE RECORDING [UPDATES] [EVERY]: prints the replayed digest
// lines, then "identical: {} recorded digests matched" (status 0) or
// "DIFFERENT from the recording" with the two digests (status 1); status 2
// for too few arguments, for an UPDATES or EVERY that is no count, for an
// argument that it does not know and for a save or recording that does not
// read. Stopped by SIGINT or SIGTERM, it prints the digests it made and ends
// with stopped_status.
int replay_tool(std::span<const std::string> args);

}  // namespace hm::app
