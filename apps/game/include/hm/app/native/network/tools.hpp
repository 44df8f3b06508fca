// The command lines of the two multiplayer tools: --lockstep-test, which plays
// one recording as several players inside this process and reports whether
// they stayed in step, and --net-test, which plays one player of a room
// through a real relay and prints its digest lines, so that the outputs of
// several processes can be compared.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hm/app/native/network/lockstep_test.hpp"
#include "hm/app/native/network/net_test.hpp"

namespace hm::app {

inline constexpr std::string_view kLockstepTestUsage =
    "--lockstep-test SAVE RECORDING [PLAYERS] [DELAY] [JITTER] [STALL] [SEED] [CHECK] [CORRUPT]";
inline constexpr std::string_view kNetTestUsage =
    "--net-test RELAY host|join ROOM SAVE RECORDING PLAYERS [DELAY] [CHECK] [CORRUPT]";

// The positional arguments of --lockstep-test and of --net-test.
inline constexpr std::size_t kLockstepTestArguments = 9;
inline constexpr std::size_t kNetTestArguments = 9;

// The options of --lockstep-test, printed in its report.
struct Simulation {
    std::uint8_t players = 3;  // 1 to 255
    std::uint64_t delay = 6;
    std::uint64_t jitter = 8;
    std::uint64_t stall = 20;
    std::uint64_t every = 60;  // not settable
    std::uint64_t check = 600;
    std::optional<Corruption> corrupt{};
    std::uint64_t seed = 1;
    friend bool operator==(const Simulation&, const Simulation&) = default;
};

// The options from the arguments after SAVE and RECORDING (args[0] is the
// switch; tool_command_line takes the other options out). An absent number gives
// its default; one that does not read or lies outside its range is refused
// with the reason: PLAYERS 1 to 255, DELAY up to the longest input delay
// (session::kMaxInputDelay), JITTER up to kMostJitter, STALL up to 100,
// CHECK a count (count_argument), CORRUPT PLAYER:UPDATE with a player of
// the game and a count; so is an argument the tool does not know.
std::expected<Simulation, std::string> simulation_from_args(std::span<const std::string> args);

// "Simulation { players: 3, delay: 6, jitter: 8, stall: 20, every: 60,
// check: 600, corrupt: None, seed: 1 }"; a corruption is "Some((1, 300))".
std::string simulation_text(const Simulation& sim);

// What the report says after player 0's digest lines, and the exit status:
// 1 when the players disagree, when player 0 differs from the recording, or
// when a desync was found in a run without a corruption (the resync that
// healed it hides it from the comparison, which starts after the last one).
struct LockstepTestSummary {
    std::string text;  // whole lines
    int status = 0;
};
LockstepTestSummary lockstep_test_summary(const Simulation& sim, const LockstepTestReport& report);

// The summary's first two lines: the options with the ticks and the spread,
// and the desyncs and resyncs.
std::string lockstep_test_course(const Simulation& sim, const LockstepTestReport& report);

// --lockstep-test SAVE RECORDING [PLAYERS] [DELAY] [JITTER] [STALL] [SEED]
// [CHECK] [CORRUPT]: player 0's digest lines and the summary on standard
// output; status 0, 1 (see above), 2 for the usage, a recording line or a
// save that does not read and a run that fails or is stuck; a fatal stop
// (101) for files that cannot be read and for the game data. Stopped by
// SIGINT or SIGTERM, it prints player 0's digests and the summary's first two
// lines and ends with stopped_status.
int lockstep_test_tool(std::span<const std::string> args);

// The options of --net-test. `--resume` stands anywhere after the switch,
// `--leave-at N` too (the first one decides); the positional arguments are
// the others, in order.
struct NetTestOptions {
    std::string relay;
    bool host = false;  // the role word is "host"; any other word joins
    std::string room;
    std::filesystem::path save;
    std::filesystem::path recording;
    std::uint8_t players = 1;  // 1 to 255
    std::uint64_t delay = kNetTestDefaultDelay;
    std::uint64_t check = kNetTestDefaultCheck;
    std::optional<std::uint64_t> corrupt;
    std::optional<std::uint64_t> leave_at;
    bool resume = false;
    friend bool operator==(const NetTestOptions&, const NetTestOptions&) = default;
};

// The options, or why not: an empty text for too few arguments, else the
// reason: an argument the tool does not know (tool_command_line), PLAYERS
// that is no number from 1 to 255, DELAY beyond the longest input delay
// (session::kMaxInputDelay), and a CHECK, CORRUPT or --leave-at value that
// is no count (count_argument).
std::expected<NetTestOptions, std::string> net_test_options(std::span<const std::string> args);

// The line on standard error for a failed room or play: the waits' own
// texts ("relay: {}", "waited too long for {}") as they stand, any other
// error as "--net-test: {}".
std::string net_test_failure_line(std::string_view error);

// --net-test with the waits on `clock`: the digest lines as they are taken,
// then "desyncs {} resyncs {}"; status 0, 2 for the usage, a recording line
// that does not read, relay errors, time-outs and a failed play; a fatal stop
// (101) for a recording that cannot be read and for the game data. Stopped
// by SIGINT or SIGTERM while it waits or plays, it ends with stopped_status
// (after the desyncs line once its game has started).
int net_test_run(std::span<const std::string> args, WaitClock& clock);

// net_test_run on the steady clock.
int net_test_tool(std::span<const std::string> args);

}  // namespace hm::app
