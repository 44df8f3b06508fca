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
#include "hm/app/native/stop.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/session/command_json.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {

namespace {

// Plays a recording among simulated players inside one process and judges whether they stayed
// identical. lockstep_test_tool drives it: simulation_from_args turns the words into a Simulation,
// the save and recording are read, lockstep_test_run plays them over a local net, and
// lockstep_test_summary turns the report into text and an exit status. Problems with the arguments
// travel back as strings, so the parsing functions print nothing themselves. A run that cannot be
// carried out ends with status 2, a run whose players or digests differ with status 1.
constexpr std::uint64_t kAnyNumber = std::numeric_limits<std::uint64_t>::max();

// An empty list still prints its brackets: {} gives "[]" and {3, 7} gives "[3, 7]".
std::string update_list_text(const std::vector<std::uint64_t>& list) { return fmt::format("[{}]", fmt::join(list, ", ")); }

// PLAYER:UPDATE, split at the first ":", the player one of the game's.
std::expected<Corruption, std::string> corruption_argument(std::string_view text, std::uint8_t players) {
    // Without a colon both halves stay empty, so the one test below covers a missing colon, a bad
    // player and a bad update. "1:40" splits into "1" and "40", while "1:2:3" leaves "2:3" to be
    // read as the update.
    const auto colon = text.find(':');
    const auto player = colon == std::string_view::npos ? std::nullopt : parse_unsigned(text.substr(0, colon), 255);
    const auto update =
        colon == std::string_view::npos ? std::nullopt : parse_unsigned(text.substr(colon + 1), kCountLimit);
    if (!player || !update)
        return std::unexpected(fmt::format(
            "CORRUPT \"{}\" is not PLAYER:UPDATE, a player's slot and a whole number from 0 to {}", text, kCountLimit));
    // Slots count from 0: a game of 2 has players 0 and 1, so "2:40" is refused here. As players
    // is at most 255, a slot that gets past this also fits the narrowing cast below.
    if (*player >= players)
        return std::unexpected(fmt::format("CORRUPT \"{}\": there is no player {} in a game of {}", text, *player,
                                           players));
    return Corruption{static_cast<std::uint8_t>(*player), *update};
}

double lockstep_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Status 2 sets a run that could not be carried out apart from the 1 that lockstep_test_summary
// gives a bad verdict.
int lockstep_run_failed(std::string_view error) {
    fmt::print(stderr, "--lockstep-test: {}\n", error);
    std::fflush(stderr);
    return 2;
}

}  // namespace

// Reads the words by position, from PLAYERS at 3 to CORRUPT at 9, and returns at the first one
// that is wrong. Each call is handed the value a fresh Simulation holds for that field. Words 1
// and 2, the save and the recording, are left to lockstep_test_tool.
std::expected<Simulation, std::string> simulation_from_args(std::span<const std::string> args) {
    const auto line = tool_command_line(args, kLockstepTestArguments);
    if (!line) return std::unexpected(line.error());
    const std::vector<std::string>& w = line->words;
    Simulation sim;
    // The range ends at 255 so that the cast to one byte below cannot change the number.
    auto players = ranged_argument(w, 3, "PLAYERS", sim.players, 1, 255);
    if (!players) return std::unexpected(std::move(players.error()));
    sim.players = static_cast<std::uint8_t>(*players);
    auto delay = ranged_argument(w, 4, "DELAY", sim.delay, 0, session::kMaxInputDelay, " (the longest input delay)");
    if (!delay) return std::unexpected(std::move(delay.error()));
    sim.delay = *delay;
    auto jitter = ranged_argument(w, 5, "JITTER", sim.jitter, 0, kMostJitter, " (rounds a message may be late)");
    if (!jitter) return std::unexpected(std::move(jitter.error()));
    sim.jitter = *jitter;
    auto stall = ranged_argument(w, 6, "STALL", sim.stall, 0, 100, " (percent)");
    if (!stall) return std::unexpected(std::move(stall.error()));
    sim.stall = *stall;
    // The limit is the largest 64-bit number, so the range itself rules out no seed.
    auto seed = ranged_argument(w, 7, "SEED", sim.seed, 0, kAnyNumber);
    if (!seed) return std::unexpected(std::move(seed.error()));
    sim.seed = *seed;
    auto check = count_argument(w, 8, "CHECK", sim.check);
    if (!check) return std::unexpected(std::move(check.error()));
    sim.check = *check;
    // The size test keeps w[9] inside the list and leaves corrupt unset when the word is absent.
    // This has to come after PLAYERS, because the slot is checked against sim.players.
    if (w.size() > 9) {
        auto corrupt = corruption_argument(w[9], sim.players);
        if (!corrupt) return std::unexpected(std::move(corrupt.error()));
        sim.corrupt = *corrupt;
    }
    return sim;
}

// A corruption of player 1 at update 40 shows as "Some((1, 40))", none as "None". The text also
// carries `every`, which no word of the command line sets.
std::string simulation_text(const Simulation& sim) {
    const std::string corrupt =
        sim.corrupt ? fmt::format("Some(({}, {}))", sim.corrupt->player, sim.corrupt->update) : "None";
    return fmt::format(
        "Simulation {{ players: {}, delay: {}, jitter: {}, stall: {}, every: {}, check: {}, corrupt: {}, seed: {} }}",
        sim.players, sim.delay, sim.jitter, sim.stall, sim.every, sim.check, corrupt, sim.seed);
}

// Tells only what happened, without a verdict, so it serves a run cut short as well as a finished
// one. It ends in a line break, which lets lockstep_test_summary append its lines directly.
std::string lockstep_test_course(const Simulation& sim, const LockstepTestReport& report) {
    return fmt::format("{}: {} ticks, players at most {} updates apart\ndesyncs found at updates {}, resyncs at {}\n",
                       simulation_text(sim), report.ticks, report.spread, update_list_text(report.desyncs),
                       update_list_text(report.resyncs));
}

// The first failure found decides: players that disagree, then a mismatch with the recording, then
// a desync nobody asked for. Each sets status 1 and returns, so the "identical" line is reached
// only when none of them holds. The line about the recording is added before these tests and can
// therefore stand above a disagreement.
LockstepTestSummary lockstep_test_summary(const Simulation& sim, const LockstepTestReport& report) {
    LockstepTestSummary out;
    std::string& text = out.text;
    text = lockstep_test_course(sim, report);
    // When nothing was compared the recording is not mentioned, rather than claiming "0 recorded
    // digests matched".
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
    // The first list stands for them all, since a disagreement has already returned above. The
    // test for empty is needed because front() must not be called on an empty vector.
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
    // simulation_from_args hands back only the Simulation, so the line is split again for its
    // words. Should that fail, the fallback is an empty list, and the count below, which guards
    // words[1] and words[2], turns it into the usage text.
    const std::vector<std::string> words = tool_command_line(args, kLockstepTestArguments).value_or(ToolCommandLine{}).words;
    if (words.size() < 3) {
        fmt::print(stderr, "{}\n", kLockstepTestUsage);
        std::fflush(stderr);
        return 2;
    }
    const Simulation& sim = *options;
    auto inputs = read_replay_inputs(args, words[1], words[2]);
    // The error is already an exit status, so it is passed on as it is.
    if (!inputs) return inputs.error();
    // app, save and text all refer into `inputs`, which must therefore stay alive and unmoved
    // until the run is over.
    AppContext& app = inputs->app;
    const std::vector<std::uint8_t>& save = inputs->save;
    const std::string_view text = inputs->recording;
    const auto started = std::chrono::steady_clock::now();

    const std::uint8_t count = std::max<std::uint8_t>(sim.players, 1);
    // Recorded digests are compared only for a lone player without input delay: 1 player with
    // delay 0 compares, 2 players or a delay of 3 do not. The same flag goes to the reader, the
    // players and the run, which have to agree on it.
    const bool compare = sim.players < 2 && sim.delay == 0;
    auto input = session::read_recording_file(text, count, sim.delay, compare);
    if (!input) return lockstep_run_failed(input.error());
    auto net = session::local_net_new(sim.jitter, sim.seed);
    auto players = lockstep_test_players(app, save, sim.players, sim.delay, sim.check, compare, net);
    if (!players) return lockstep_run_failed(players.error());
    StopCheck stop;
    const LockstepTestSetup setup{.compare = compare,
                                  .stall = sim.stall,
                                  .every = sim.every,
                                  .corrupt = sim.corrupt,
                                  .last_update = input->last_update,
                                  .stop = stop.predicate()};
    auto report = lockstep_test_run(app, *players, setup, *net, *input);
    if (!report) return lockstep_run_failed(report.error());

    std::string out;
    for (const sim::Digest& d : report->digests.front()) out += session::format_digest(d) + "\n";
    fmt::print("{}", out);
    std::fflush(stdout);
    const auto& log = HM_LOGGER(kNativeNetworkLog);
    HM_LOG(log, info, "simulated in {:.1f} s", lockstep_seconds_since(started));
    if (report->stopped_at) {
        // What the players did until then, without a verdict on a run cut short.
        fmt::print("{}", lockstep_test_course(sim, *report));
        return report_stopped(args[0],
                              fmt::format("at updates {}..{}", report->stopped_at->first, report->stopped_at->second));
    }
    const LockstepTestSummary summary = lockstep_test_summary(sim, *report);
    fmt::print("{}", summary.text);
    std::fflush(stdout);
    return summary.status;
}

}  // namespace hm::app
