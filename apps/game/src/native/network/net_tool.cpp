// The --net-test command line, its connection and room, and its report.
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/network/hello.hpp"
#include "hm/app/native/digest_tools.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/network/tools.hpp"
#include "hm/app/native/stop.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/net/client.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {

namespace {

// Takes one player through --net-test, from the command line to the exit status. net_test_run
// parses the options, reads and shares out the recording, loads the game data, connects, enters
// the room and plays; a step that fails ends the run with a status of its own. One StopCheck
// serves both the wait for the room and the game, and tells a requested stop from a failure.
// Digest lines go to stdout as the game produces them, the desyncs and resyncs after it.
template <class... Args>
void log_net_tool(fmt::format_string<Args...> format, Args&&... args) {
    const auto& log = HM_LOGGER(kNativeNetworkLog);
    HM_LOG(log, info, format, std::forward<Args>(args)...);
}

int net_tool_failed(std::string_view line) {
    fmt::print(stderr, "{}\n", line);
    std::fflush(stderr);
    return 2;
}

}  // namespace

// An empty error text has a meaning: too few words were given, and net_test_run then prints the
// usage alone. Other errors name the argument at fault and are printed together with the usage.
std::expected<NetTestOptions, std::string> net_test_options(std::span<const std::string> args) {
    static constexpr std::array<std::string_view, 1> kWithValue = {"--leave-at"};
    static constexpr std::array<std::string_view, 1> kFlags = {"--resume"};
    const auto line = tool_command_line(args, kNetTestArguments, ToolOptions{kWithValue, kFlags});
    if (!line) return std::unexpected(line.error());
    const std::vector<std::string>& w = line->words;
    // Seven is the tool's own word plus relay, role, room, save, recording and PLAYERS. The fixed
    // indexes 1 to 6 below depend on this test.
    if (w.size() < 7) return std::unexpected(std::string());
    NetTestOptions o;
    // No players would share the recording among none, and a report of none
    // agreeing says nothing.
    const auto players = ranged_argument(w, 6, "PLAYERS", std::nullopt, 1, 255);
    if (!players) return std::unexpected(players.error());
    o.relay = w[1];
    // Only the exact word "host" creates a room; with another word the player joins one.
    o.host = w[2] == "host";
    o.room = w[3];
    o.save = w[4];
    o.recording = w[5];
    o.players = static_cast<std::uint8_t>(*players);
    auto delay = ranged_argument(w, 7, "DELAY", o.delay, 0, session::kMaxInputDelay, " (the longest input delay)");
    if (!delay) return std::unexpected(std::move(delay.error()));
    o.delay = *delay;
    auto check = count_argument(w, 8, "CHECK", o.check);
    if (!check) return std::unexpected(std::move(check.error()));
    o.check = *check;
    // Here CORRUPT is an update alone, without a player, because this process plays a single slot.
    if (w.size() > 9) {
        auto corrupt = count_argument(w, 9, "CORRUPT", std::nullopt);
        if (!corrupt) return std::unexpected(std::move(corrupt.error()));
        o.corrupt = *corrupt;
    }
    // count_argument reads a word out of a list by its index, so the option's value is wrapped in
    // a list of one to get the same check as the others.
    if (const auto leave = line->first("--leave-at")) {
        auto at = count_argument(std::vector<std::string>{*leave}, 0, "--leave-at", std::nullopt);
        if (!at) return std::unexpected(std::move(at.error()));
        o.leave_at = *at;
    }
    o.resume = line->has("--resume");
    return o;
}

// Relay errors and timeouts already say where they come from and are printed unchanged; "stopped"
// would become "--net-test: stopped". The two prefixes must match the texts built in
// net_test_wait_for and too_long.
std::string net_test_failure_line(std::string_view error) {
    if (error.starts_with("relay: ") || error.starts_with("waited too long for ")) return std::string(error);
    return fmt::format("--net-test: {}", error);
}

int net_test_run(std::span<const std::string> args, WaitClock& clock) {
    auto options = net_test_options(args);
    if (!options) {
        if (options.error().empty()) return net_tool_failed(kNetTestUsage);
        return usage_stop("--net-test", options.error(), kNetTestUsage);
    }
    const NetTestOptions& o = *options;
    auto recording = read_tool_recording(o.recording.string());
    if (!recording) return recording.error();
    // A view into `recording`, which has to stay alive while the text is read.
    const std::string_view text = *recording;
    session::protect_from_recording(o.save);
    session::protect_from_recording(o.recording);
    // Shared out before the room: a recording that does not read makes no
    // room on the relay that nobody plays.
    auto recorded = session::read_recording_file(text, o.players, o.delay, false);
    if (!recorded) return net_tool_failed(net_test_failure_line(recorded.error()));
    auto app = headless_setup(args);
    if (!app) return fatal_stop("game data", app.error());
    mute_tool_audio(*app);

    StopCheck stop;
    // The same predicate goes to the room wait and into the inputs, and the code below reads
    // stop.at after each, so `stop` has to outlive both.
    const StopAsked asked = stop.predicate();
    const auto stopped_waiting = [&] { return report_stopped("--net-test", "before its game started"); };
    auto link = std::make_unique<session::RelayLink>(net::connect_relay(o.relay));
    auto room = net_test_enter_room(*link, clock, hello_info(*app->resources), o.host, o.room, asked);
    // A stop also comes back as an error, so stop.at decides between reporting a stop and
    // reporting a failure.
    if (!room) return stop.at ? stopped_waiting() : net_tool_failed(net_test_failure_line(room.error()));
    log_net_tool("player {} in room {}", room->slot, o.room);

    NetTestInputs in;
    in.host = o.host;
    in.players = o.players;
    in.kept_update = room->kept_update;
    in.resume = o.resume;
    in.save_path = o.save;
    in.check = o.check;
    in.delay = o.delay;
    in.corrupt = o.corrupt;
    // Has to be worked out before the next line moves `recorded` away.
    in.last_update = net_test_last_update(recorded->last_update, o.delay);
    in.recorded = std::move(*recorded);
    in.slot = room->slot;
    in.leave_at = o.leave_at;
    in.early = std::move(room->early);
    in.stop = asked;
    // Copied now because `in` is moved into net_test_play, while the closing log line still needs
    // both numbers.
    const std::uint64_t last = in.last_update;
    const std::uint8_t slot = in.slot;

    const auto started = std::chrono::steady_clock::now();
    // Flushed line by line, so the digests can be followed while the game runs and those already
    // printed survive if the process ends early.
    auto result = net_test_play(*app, std::move(link), std::move(in), clock, [](const std::string& line) {
        fmt::print("{}\n", line);
        std::fflush(stdout);
    });
    // With stop.at set, an error means the stop came before the game, as a stop during it returns
    // a result.
    if (!result) return stop.at ? stopped_waiting() : net_tool_failed(net_test_failure_line(result.error()));
    fmt::print("desyncs [{}] resyncs [{}]\n", fmt::join(result->desyncs, ", "), fmt::join(result->resyncs, ", "));
    std::fflush(stdout);
    // The game was stopped while running: its desyncs and resyncs are printed above, and the
    // status comes from report_stopped.
    if (stop.at) return report_stopped("--net-test", fmt::format("at update {}", *stop.at));
    log_net_tool("player {}: {} updates in {:.1f} s", slot, last,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}

// Supplies the real clock; net_test_run itself works with whichever WaitClock it is given.
int net_test_tool(std::span<const std::string> args) { return net_test_run(args, system_wait_clock()); }

}  // namespace hm::app
