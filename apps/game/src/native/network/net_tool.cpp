// The --net-test command line, its connection and room, and its report.
#include <algorithm>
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
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/net/client.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {

namespace {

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

std::expected<NetTestOptions, std::string> net_test_options(std::span<const std::string> args) {
    NetTestOptions o;
    std::vector<std::string> positional;
    bool leave_seen = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--resume") {
            o.resume = true;
        } else if (args[i] == "--leave-at") {
            if (!leave_seen && i + 1 < args.size()) o.leave_at = tool_number(args, i + 1);
            leave_seen = true;
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 6) return std::unexpected(std::string());
    const auto players = parse_unsigned(positional[5], 255);
    if (!players) return std::unexpected(fmt::format("PLAYERS \"{}\" is not a number from 0 to 255", positional[5]));
    o.relay = positional[0];
    o.host = positional[1] == "host";
    o.room = positional[2];
    o.save = positional[3];
    o.recording = positional[4];
    // No players would share the recording among none.
    o.players = static_cast<std::uint8_t>(std::max<std::uint64_t>(*players, 1));
    // Indexed as the whole command line: the switch stands before them.
    positional.insert(positional.begin(), args[0]);
    auto delay = tool_span(positional, 7, "DELAY", o.delay);
    if (!delay) return std::unexpected(std::move(delay.error()));
    o.delay = *delay;
    auto check = tool_span(positional, 8, "CHECK", o.check);
    if (!check) return std::unexpected(std::move(check.error()));
    o.check = *check;
    o.corrupt = tool_number(positional, 9);
    return o;
}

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

    auto link = std::make_unique<session::RelayLink>(net::connect_relay(o.relay));
    auto room = net_test_enter_room(*link, clock, hello_info(*app->resources), o.host, o.room);
    if (!room) return net_tool_failed(net_test_failure_line(room.error()));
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
    in.last_update = net_test_last_update(recorded->last_update, o.delay);
    in.recorded = std::move(*recorded);
    in.slot = room->slot;
    in.leave_at = o.leave_at;
    in.early = std::move(room->early);
    const std::uint64_t last = in.last_update;
    const std::uint8_t slot = in.slot;

    const auto started = std::chrono::steady_clock::now();
    auto result = net_test_play(*app, std::move(link), std::move(in), clock, [](const std::string& line) {
        fmt::print("{}\n", line);
        std::fflush(stdout);
    });
    if (!result) return net_tool_failed(net_test_failure_line(result.error()));
    fmt::print("desyncs [{}] resyncs [{}]\n", fmt::join(result->desyncs, ", "), fmt::join(result->resyncs, ", "));
    std::fflush(stdout);
    log_net_tool("player {}: {} updates in {:.1f} s", slot, last,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}

int net_test_tool(std::span<const std::string> args) { return net_test_run(args, system_wait_clock()); }

}  // namespace hm::app
