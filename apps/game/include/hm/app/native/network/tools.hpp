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

// The largest input delay and digest interval a command line may give: the
// updates they schedule stay far from the 64-bit end.
inline constexpr std::uint64_t kToolSpanLimit = 1ull << 32;

// An unsigned decimal with at most one leading '+' that fits 64 bits; none
// for anything else (no argument, an empty text, a sign, another character).
std::optional<std::uint64_t> tool_number(std::span<const std::string> args, std::size_t i);

// Argument i as an input delay or a digest interval: `fallback` when it does
// not read as a number; a number above kToolSpanLimit (however many digits) is
// refused with "{name} {text} is above 4294967296".
std::expected<std::uint64_t, std::string> tool_span(std::span<const std::string> args, std::size_t i,
                                                    std::string_view name, std::uint64_t fallback);

// The options of --lockstep-test, printed in its report.
struct Simulation {
    std::uint8_t players = 3;  // the argument modulo 256; 0 and 1 both run one player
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
// switch). A number that does not read gives its default without a word;
// only a DELAY or CHECK above kToolSpanLimit is refused (tool_span's text).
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

// --lockstep-test SAVE RECORDING [PLAYERS] [DELAY] [JITTER] [STALL] [SEED]
// [CHECK] [CORRUPT]: player 0's digest lines and the summary on standard
// output; status 0, 1 (see above), 2 for the usage, a recording line or a
// save that does not read and a run that fails or is stuck; a fatal stop
// (101) for files that cannot be read and for the game data.
int lockstep_test_tool(std::span<const std::string> args);

// The options of --net-test. `--resume` stands anywhere after the switch,
// `--leave-at N` too (the first one decides; a value that does not read
// leaves none); the positional arguments are the others, in order.
struct NetTestOptions {
    std::string relay;
    bool host = false;  // the role word is "host"; any other word joins
    std::string room;
    std::filesystem::path save;
    std::filesystem::path recording;
    std::uint8_t players = 1;  // 0 is taken as 1
    std::uint64_t delay = kNetTestDefaultDelay;
    std::uint64_t check = kNetTestDefaultCheck;
    std::optional<std::uint64_t> corrupt;
    std::optional<std::uint64_t> leave_at;
    bool resume = false;
    friend bool operator==(const NetTestOptions&, const NetTestOptions&) = default;
};

// The options, or why not: an empty text for too few arguments, else the
// reason of a PLAYERS that is no number from 0 to 255 or of tool_span.
std::expected<NetTestOptions, std::string> net_test_options(std::span<const std::string> args);

// The line on standard error for a failed room or play: the waits' own
// texts ("relay: {}", "waited too long for {}") as they stand, any other
// error as "--net-test: {}".
std::string net_test_failure_line(std::string_view error);

// --net-test with the waits on `clock`: the digest lines as they are taken,
// then "desyncs {} resyncs {}"; status 0, 2 for the usage, a recording line
// that does not read, relay errors, time-outs and a failed play; a fatal stop
// (101) for a recording that cannot be read and for the game data.
int net_test_run(std::span<const std::string> args, WaitClock& clock);

// net_test_run on the steady clock.
int net_test_tool(std::span<const std::string> args);

}  // namespace hm::app
