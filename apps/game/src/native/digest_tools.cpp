// The headless digest and replay tools.
#include "hm/app/native/digest_tools.hpp"

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/headless/headless_run.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/stop.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/audio/device.hpp"
#include "hm/core/log.hpp"
#include "hm/core/text.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/session/command_json.hpp"
#include "hm/session/recording.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app {

namespace {

// The game's own update step: a replay steps its game as the window did.
constexpr float kToolStep = kUpdateDt;

// The save is shared and const: whoever holds it can keep it alive, but not alter it.
std::expected<SharedSave, std::string> parse_save(std::span<const std::uint8_t> bytes) {
    auto file = sim::parse_save_file(bytes);
    if (!file) return std::unexpected(file.error().to_string());
    return std::make_shared<const sim::SaveFile>(std::move(*file));
}

float seconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Whole seconds and the rest are converted apart, so the nanosecond count stays below 1e9: 2.5
    // s becomes 2 + 500000000 / 1e9.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

std::string read_error(const std::string& path, const std::error_code& error) {
    return fmt::format("{}: {}", path, error.message());
}

// Builds one string and prints it in one go, then flushes, so the digests are out before the tool
// reports how the run ended.
void print_digest_lines(const std::vector<sim::Digest>& digests) {
    std::string out;
    for (const sim::Digest& d : digests) out += session::format_digest(d) + "\n";
    fmt::print("{}", out);
    std::fflush(stdout);
}

}  // namespace

// The int of a failure is the exit code from fatal_stop, which the tools return unchanged.
std::expected<std::vector<std::uint8_t>, int> read_tool_save(const std::string& path) {
    // A regular file under the save cap: a FIFO or a device would block the
    // tool, and a huge file take its memory.
    auto save = read_regular_file(path, kSaveFileLimit);
    if (!save) return std::unexpected(fatal_stop("read the save", read_error(path, save.error())));
    return std::move(*save);
}

std::expected<std::string, int> read_tool_recording(const std::string& path) {
    auto recording = read_regular_file(path, kRecordingReadLimit);
    if (!recording) return std::unexpected(fatal_stop("read the recording", read_error(path, recording.error())));
    std::string text(recording->begin(), recording->end());
    // The recording is parsed as text, so its bytes are checked first. The save is binary and gets
    // no such test.
    if (!core::is_valid_utf8(text)) return std::unexpected(fatal_stop("read the recording", path + ": not UTF-8 text"));
    return text;
}

// An app without an audio device is left as it is.
void mute_tool_audio(AppContext& app) {
    if (app.audio.device) audio::audio_set_master_volume(*app.audio.device, 0.0f);
}

// Both files are read before headless_setup, so a wrong path ends the tool before any game data is
// loaded. The result owns the save, the recording text and the app together.
std::expected<ReplayInputs, int> read_replay_inputs(std::span<const std::string> args, const std::string& save_path,
                                                    const std::string& recording_path) {
    auto save = read_tool_save(save_path);
    if (!save) return std::unexpected(save.error());
    auto recording = read_tool_recording(recording_path);
    if (!recording) return std::unexpected(recording.error());
    // A --record on the same command line may not overwrite what this run reads.
    session::protect_from_recording(save_path);
    // Both paths are registered before headless_setup is given the arguments.
    session::protect_from_recording(recording_path);
    auto app = headless_setup(args);
    if (!app) return std::unexpected(fatal_stop("game data", app.error()));
    mute_tool_audio(*app);
    return ReplayInputs{std::move(*save), std::move(*recording), std::move(*app)};
}

// Works on a save already in memory and gives its errors as text, leaving the printing and the
// exit code to the caller. The save's mods are checked against those of the app before the first
// update.
std::expected<std::vector<sim::Digest>, std::string> run_sim_digest(AppContext& app,
                                                                    std::span<const std::uint8_t> save,
                                                                    std::uint32_t updates, std::uint32_t every,
                                                                    const StopAsked& stop) {
    auto parsed = parse_save(save);
    if (!parsed) return std::unexpected(parsed.error());
    return run_game_headless_digest(app, check_save_mods(std::move(*parsed), app.mods), updates, kToolStep, every,
                                    stop);
}

// The recording is read and its updates checked before the save is parsed, so a bad recording ends
// the replay before the game is touched.
std::expected<ReplayResult, std::string> run_replay(AppContext& app, std::span<const std::uint8_t> save,
                                                    std::string_view recording, std::uint64_t updates,
                                                    std::uint64_t every, const StopAsked& stop) {
    // Lines at LF, CR dropped, blank lines counted; an update beyond the run
    // cap is refused, so the run's length stays what the recording justifies.
    session::RecordingRead read = session::read_recording(recording);
    if (read.error) return std::unexpected(std::move(*read.error));
    // A file that a failed --record left empty would otherwise replay as
    // "identical": nothing to compare is no match.
    if (read.entries.empty()) return std::unexpected("the recording holds no entries");
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < read.entries.size(); ++i) {
        const auto u = session::entry_update(read.entries[i]);
        // An entry without an update number has no say in how long the replay runs.
        if (!u) continue;
        // An update near 2^64 would make the replay advance for ever.
        if (*u > session::kUpdateLimit)
            return std::unexpected(fmt::format("line {}: update {} is beyond the run", read.lines[i], *u));
        // Takes the largest number instead of the last one read, so the length does not rest on
        // the order of the entries.
        last = std::max(last, *u);
    }
    // The asked count can lengthen the replay but not cut it short. With the last entry at update
    // 900, asking for 0 or 300 still runs to 900, and asking for 1200 runs to 1200.
    const std::uint64_t end = std::max(last, updates);

    auto parsed = parse_save(save);
    if (!parsed) return std::unexpected(parsed.error());
    auto report =
        run_game_headless_replay(app, check_save_mods(std::move(*parsed), app.mods), read.entries, every, end, kToolStep,
                                 stop);
    if (!report) return std::unexpected(report.error());
    return ReplayResult{std::move(report->digests), report->compared, std::move(report->mismatch)};
}

// Returns 0 after a full run and 1 when the run itself fails; the other endings take their code
// from the helper that reports them.
int sim_digest_tool(std::span<const std::string> args) {
    if (args.size() < 2) return fatal_stop("", kSimDigestUsage);
    const auto line = tool_command_line(args, 3);
    if (!line) return usage_stop(args[0], line.error(), kSimDigestUsage);
    const std::vector<std::string>& words = line->words;
    // Counted again because the positions below refer to words, not to args, and the first test
    // does not prove that words[1] is there.
    if (words.size() < 2) return fatal_stop("", kSimDigestUsage);
    // A word or a number past the limit is refused: taken as the default, a
    // typing slip would run a town for the wrong length and say nothing.
    const auto updates = count_argument(words, 2, "UPDATES", 1200);
    if (!updates) return usage_stop(args[0], updates.error(), kSimDigestUsage);
    const auto every = count_argument(words, 3, "EVERY", 60);
    if (!every) return usage_stop(args[0], every.error(), kSimDigestUsage);
    const std::string& save_path = words[1];
    auto save = read_tool_save(save_path);
    if (!save) return save.error();
    // Done once the save is read and before the setup sees the arguments, in the same order as
    // read_replay_inputs.
    session::protect_from_recording(save_path);
    auto app = headless_setup(args);
    if (!app) return fatal_stop("game data", app.error());
    mute_tool_audio(*app);
    // The clock starts after the setup, so the logged time covers parsing the save, the run and
    // the printing, but not the loading of game data.
    const auto start = std::chrono::steady_clock::now();
    StopCheck stop;
    auto digests = run_sim_digest(*app, *save, static_cast<std::uint32_t>(*updates), static_cast<std::uint32_t>(*every),
                                  stop.predicate());
    if (!digests) {
        fmt::print(stderr, "--sim-digest: {}\n", digests.error());
        return 1;
    }
    print_digest_lines(*digests);
    const auto& log = HM_LOGGER(kDigestToolsLog);
    // Tested after the printing, so a stopped run still shows the digests it reached, and before
    // the log line, which would otherwise claim the full count of updates.
    if (stop.at) return report_stopped(args[0], fmt::format("at update {}", *stop.at));
    HM_LOG(log, info, "{} updates in {} s", *updates, seconds_since(start));
    return 0;
}

// The exit code carries the verdict: 0 for identical, 1 for a difference, 2 for wrong usage or a
// replay that could not be run. A script can thus tell a mismatch from a failure, so 1 must not be
// given to other errors here.
int replay_tool(std::span<const std::string> args) {
    if (args.size() < 3) {
        fmt::print(stderr, "{}\n", kReplayUsage);
        return 2;
    }
    const auto line = tool_command_line(args, 4);
    if (!line) return usage_stop(args[0], line.error(), kReplayUsage);
    const std::vector<std::string>& words = line->words;
    if (words.size() < 3) {
        fmt::print(stderr, "{}\n", kReplayUsage);
        return 2;
    }
    // Left out, the count is 0, and run_replay then takes the length from the recording's last
    // update.
    const auto updates = count_argument(words, 3, "UPDATES", 0);
    if (!updates) return usage_stop(args[0], updates.error(), kReplayUsage);
    const auto every = count_argument(words, 4, "EVERY", 0);
    if (!every) return usage_stop(args[0], every.error(), kReplayUsage);
    auto inputs = read_replay_inputs(args, words[1], words[2]);
    if (!inputs) return inputs.error();
    // The three names below refer into inputs and copy nothing, so inputs must stay alive and
    // unmoved until the replay is done.
    AppContext& app = inputs->app;
    const std::vector<std::uint8_t>& save = inputs->save;
    const std::string_view text = inputs->recording;
    const auto start = std::chrono::steady_clock::now();
    StopCheck stop;
    auto result = run_replay(app, save, text, *updates, *every, stop.predicate());
    if (!result) {
        fmt::print(stderr, "--replay: {}\n", result.error());
        return 2;
    }
    print_digest_lines(result->digests);
    // Comes before the verdict: a stopped replay may not have reached every recorded digest, so
    // "identical" would claim too much.
    if (stop.at) return report_stopped(args[0], fmt::format("at update {}", *stop.at));
    const auto& log = HM_LOGGER(kDigestToolsLog);
    HM_LOG(log, info, "replayed in {} s", seconds_since(start));
    // The pair holds the recorded digest first and the replayed one second, the order in which the
    // message names them.
    if (result->mismatch) {
        fmt::print("DIFFERENT from the recording\n  recorded {}\n  replayed {}\n",
                   session::format_digest(result->mismatch->first), session::format_digest(result->mismatch->second));
        return 1;
    }
    fmt::print("identical: {} recorded digests matched\n", result->compared);
    return 0;
}

}  // namespace hm::app
