// The --lockstep-test command line, its set-up and its report.
#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hm/app/game/context.hpp"
#include "hm/app/native/digest_tools.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/network/tools.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/session/command_json.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {

namespace {

constexpr std::uint64_t kAnyNumber = std::numeric_limits<std::uint64_t>::max();

bool all_decimal_digits(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string update_list_text(const std::vector<std::uint64_t>& list) { return fmt::format("[{}]", fmt::join(list, ", ")); }

std::optional<Corruption> corruption_argument(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto player = parse_unsigned(text.substr(0, colon), 255);
    const auto update = parse_unsigned(text.substr(colon + 1), kAnyNumber);
    if (!player || !update) return std::nullopt;
    return Corruption{static_cast<std::uint8_t>(*player), *update};
}

double lockstep_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int lockstep_run_failed(std::string_view error) {
    fmt::print(stderr, "--lockstep-test: {}\n", error);
    std::fflush(stderr);
    return 2;
}

}  // namespace

std::optional<std::uint64_t> tool_number(std::span<const std::string> args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    return parse_unsigned(args[i], kAnyNumber);
}

std::expected<std::uint64_t, std::string> tool_span(std::span<const std::string> args, std::size_t i,
                                                    std::string_view name, std::uint64_t fallback) {
    if (i >= args.size() || !all_decimal_digits(args[i])) return fallback;
    const auto value = parse_unsigned(args[i], kToolSpanLimit);
    if (!value) return std::unexpected(fmt::format("{} {} is above {}", name, args[i], kToolSpanLimit));
    return *value;
}

std::expected<Simulation, std::string> simulation_from_args(std::span<const std::string> args) {
    Simulation sim;
    if (const auto players = tool_number(args, 3)) sim.players = static_cast<std::uint8_t>(*players % 256);
    auto delay = tool_span(args, 4, "DELAY", sim.delay);
    if (!delay) return std::unexpected(std::move(delay.error()));
    sim.delay = *delay;
    sim.jitter = tool_number(args, 5).value_or(sim.jitter);
    sim.stall = tool_number(args, 6).value_or(sim.stall);
    sim.seed = tool_number(args, 7).value_or(sim.seed);
    auto check = tool_span(args, 8, "CHECK", sim.check);
    if (!check) return std::unexpected(std::move(check.error()));
    sim.check = *check;
    if (args.size() > 9) sim.corrupt = corruption_argument(args[9]);
    return sim;
}

std::string simulation_text(const Simulation& sim) {
    const std::string corrupt =
        sim.corrupt ? fmt::format("Some(({}, {}))", sim.corrupt->player, sim.corrupt->update) : "None";
    return fmt::format(
        "Simulation {{ players: {}, delay: {}, jitter: {}, stall: {}, every: {}, check: {}, corrupt: {}, seed: {} }}",
        sim.players, sim.delay, sim.jitter, sim.stall, sim.every, sim.check, corrupt, sim.seed);
}

LockstepTestSummary lockstep_test_summary(const Simulation& sim, const LockstepTestReport& report) {
    LockstepTestSummary out;
    std::string& text = out.text;
    text += fmt::format("{}: {} ticks, players at most {} updates apart\n", simulation_text(sim), report.ticks,
                        report.spread);
    text += fmt::format("desyncs found at updates {}, resyncs at {}\n", update_list_text(report.desyncs),
                        update_list_text(report.resyncs));
    if (report.compared > 0) {
        if (report.recording_mismatch)
            text += fmt::format("DIFFERENT from the recording: {} / {}\n",
                                session::format_digest(report.recording_mismatch->first),
                                session::format_digest(report.recording_mismatch->second));
        else
            text += fmt::format("{} recorded digests matched\n", report.compared);
    }
    if (report.disagreement) {
        const PlayerDisagreement& d = *report.disagreement;
        text += fmt::format("PLAYERS DISAGREE: player {}\n  player 0 {}\n  player {} {}\n", d.player,
                            session::format_digest(d.first), d.player, session::format_digest(d.theirs));
        out.status = 1;
        return out;
    }
    if (report.recording_mismatch) {
        out.status = 1;
        return out;
    }
    // Nothing was corrupted on purpose, so any desync is a fault of the
    // lockstep, even one that a resync healed.
    if (!sim.corrupt && !report.desyncs.empty()) {
        text += fmt::format("DESYNCED without a corruption at updates {}\n", update_list_text(report.desyncs));
        out.status = 1;
        return out;
    }
    const std::size_t digests = report.digests.empty() ? 0 : report.digests.front().size();
    text += fmt::format("identical: {} players agree on {} digests\n", sim.players, digests);
    return out;
}

int lockstep_test_tool(std::span<const std::string> args) {
    if (args.size() < 3) {
        fmt::print(stderr, "{}\n", kLockstepTestUsage);
        std::fflush(stderr);
        return 2;
    }
    auto options = simulation_from_args(args);
    if (!options) return usage_stop(args[0], options.error(), kLockstepTestUsage);
    const Simulation& sim = *options;
    auto inputs = read_replay_inputs(args);
    if (!inputs) return inputs.error();
    AppContext& app = inputs->app;
    const std::vector<std::uint8_t>& save = inputs->save;
    const std::string_view text = inputs->recording;
    const auto started = std::chrono::steady_clock::now();

    const std::uint8_t count = std::max<std::uint8_t>(sim.players, 1);
    const bool compare = sim.players < 2 && sim.delay == 0;
    auto input = session::read_recording_file(text, count, sim.delay, compare);
    if (!input) return lockstep_run_failed(input.error());
    auto net = session::local_net_new(sim.jitter, sim.seed);
    auto players = lockstep_test_players(app, save, sim.players, sim.delay, sim.check, compare, net);
    if (!players) return lockstep_run_failed(players.error());
    const LockstepTestSetup setup{.compare = compare,
                                  .stall = sim.stall,
                                  .every = sim.every,
                                  .corrupt = sim.corrupt,
                                  .last_update = input->last_update};
    auto report = lockstep_test_run(app, *players, setup, *net, *input);
    if (!report) return lockstep_run_failed(report.error());

    std::string out;
    for (const sim::Digest& d : report->digests.front()) out += session::format_digest(d) + "\n";
    fmt::print("{}", out);
    std::fflush(stdout);
    const auto& log = HM_LOGGER(kNativeNetworkLog);
    HM_LOG(log, info, "simulated in {:.1f} s", lockstep_seconds_since(started));
    const LockstepTestSummary summary = lockstep_test_summary(sim, *report);
    fmt::print("{}", summary.text);
    std::fflush(stdout);
    return summary.status;
}

}  // namespace hm::app
