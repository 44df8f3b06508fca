// The program entry and its dispatch table.
#include "hm/app/native/entry.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "hm/app/app/handler.hpp"
#include "hm/app/app/sdl_window.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/menu/game_loop/game_loop.hpp"
#include "hm/app/native/boot/boot_capture.hpp"
#include "hm/app/native/boot/timed_input.hpp"
#include "hm/app/native/capture.hpp"
#include "hm/app/native/capture_tool.hpp"
#include "hm/app/native/digest_tools.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/network/tools.hpp"
#include "hm/app/native/stop.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/core/log.hpp"
#include "hm/core/version.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {

namespace {

using Tool = int (*)(std::span<const std::string>);

// One row of the dispatch table. program_main compares the word with the first argument and hands
// run the whole argument list, so a tool finds its own word at args[0] and its operands after it.
struct ToolEntry {
    std::string_view word;
    Tool run;
    // The tool asks stop_signal() between its updates; SIGINT and SIGTERM
    // end the others as they would by default.
    bool stoppable = false;
};

constexpr std::string_view kCaptureUsage =
    "--capture OUT.png [--seed N] [--terrain NAME] [--size 0|1|2] [--month 0..11] [--view overview] [WINDATA]";
// Each of these takes a value, so the command line check steps over the word behind it. An option
// named in the usage but absent here would be refused as unknown.
constexpr std::array<std::string_view, 5> kCaptureOptions = {"--seed", "--terrain", "--size", "--month", "--view"};

// Checks the whole command line before capture_tool gets it: first the count, then the option
// names, then the option values. A missing output file ends with fatal_stop's status 101, a bad
// option with usage_stop's status 2.
int capture(std::span<const std::string> args) {
    if (args.size() < 2) return fatal_stop("", "--capture OUT.png [OPTIONS]");
    // One word is allowed after the tool word, the output file. A further plain word passes only
    // if it is an existing folder, which is how WINDATA gets through.
    const auto line = tool_command_line(args, 1, ToolOptions{kCaptureOptions, {}});
    if (!line) return usage_stop(args[0], line.error(), kCaptureUsage);
    // The count of args alone is not enough: "--capture --seed 5" has three arguments but leaves
    // only the tool word in words, and words[1] below would be out of range.
    if (line->words.size() < 2) return fatal_stop("", "--capture OUT.png [OPTIONS]");
    // Parsed here only to refuse bad values; the result is dropped and capture_tool receives the
    // raw arguments.
    if (const auto options = parse_capture_options(args); !options)
        return usage_stop(args[0], options.error(), kCaptureUsage);
    // The output name comes from words and not from args[1], because options may stand in front of
    // it.
    return capture_tool(args, line->words[1]);
}

// Works like capture, but allows two words after the tool word, the output file and the seconds,
// and accepts flags without a value as well.
int boot_capture(std::span<const std::string> args) {
    if (args.size() < 2) return fatal_stop("", kBootCaptureUsage);
    // ToolOptions takes a single list of value options, so the boot options and the timed input
    // options are joined first. The list has to stay alive through the call below, which only
    // looks into it.
    std::vector<std::string_view> with_value(kBootValueOptions.begin(), kBootValueOptions.end());
    for (const std::string_view o : timed_input_options()) with_value.push_back(o);
    const auto line = tool_command_line(args, 2, ToolOptions{with_value, kBootFlags});
    if (!line) return usage_stop(args[0], line.error(), kBootCaptureUsage);
    if (line->words.size() < 2) return fatal_stop("", kBootCaptureUsage);
    // The test above proves only that an output file is there. The words go over whole, so a
    // missing or malformed number of seconds is dealt with in this step.
    const auto seconds = boot_seconds_argument(line->words);
    if (!seconds) return usage_stop(args[0], seconds.error(), kBootCaptureUsage);
    if (const auto refusal = boot_option_refusal(args)) return usage_stop(args[0], *refusal, kBootCaptureUsage);
    return boot_capture_run(args, line->words[1], *seconds);
}

// Shown when a recording option is refused in program_main. That happens before the dispatch, so
// it is the same text whichever tool was asked for.
constexpr std::string_view kRecordUsage = "--record FILE [--record-every N]";

// Printed whole for --help, and also as the usage when the window command refuses an option. A new
// row in kTools needs its line here by hand.
constexpr std::string_view kUsage =
    "usage: hollenmark [WINDATA] [--vanilla] [--record FILE [--record-every N]]\n"
    "       hollenmark -V | --version | -h | --help\n"
    "       hollenmark --sim-continue SAVE ITERATIONS OUT.sav [WINDATA]\n"
    "       hollenmark --sim-digest SAVE [UPDATES] [EVERY]\n"
    "       hollenmark --replay SAVE RECORDING [UPDATES] [EVERY]\n"
    "       hollenmark --lockstep-test SAVE RECORDING [PLAYERS] [DELAY] [JITTER] [STALL] [SEED] [CHECK] [CORRUPT]\n"
    "       hollenmark --net-test RELAY host|join ROOM SAVE RECORDING PLAYERS [DELAY] [CHECK] [CORRUPT] "
    "[--leave-at N] [--resume]\n"
    "       hollenmark --capture OUT.png [--seed N] [--terrain NAME] [--size 0|1|2] [--month 0..11] "
    "[--view overview] [WINDATA]\n"
    "       hollenmark --boot-capture OUT.png SECONDS [--capture-size WxH, at most 4096x4096 pixels] [--press NAME@T] [--text TEXT@T] "
    "[--script LINE@T] [--probe QUERY@T] [--probe-out FILE] ...\n"
    "Without a tool word it opens the game's window; without a display it makes a new town, runs it for a game "
    "month, saves it and reports on it (see the README).\n"
    "An option or argument that a command does not know is refused with its usage (status 2). SIGINT or SIGTERM "
    "stops the window-less town run, --sim-continue, --sim-digest, --replay, --lockstep-test and --net-test at their "
    "next update: they print what they have, write no save and end with status 130 (SIGINT) or 143 (SIGTERM).\n";

// The words are compared whole and all differ, so the order of the rows does not matter. The two
// capture tools leave stoppable at its default, so no stop handler is installed for them.
constexpr ToolEntry kTools[] = {
    {"--replay", &replay_tool, true},           {"--capture", &capture},
    {"--net-test", &net_test_tool, true},       {"--sim-digest", &sim_digest_tool, true},
    {"--boot-capture", &boot_capture},          {"--sim-continue", &continue_save_tool, true},
    {"--lockstep-test", &lockstep_test_tool, true},
};

// The recording's options need their values: a "--record" without a file
// would record nothing and say nothing.
std::optional<std::string> recording_option_refusal(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::find(kValueOptionsAnywhere.begin(), kValueOptionsAnywhere.end(), args[i]) == kValueOptionsAnywhere.end())
            continue;
        // A following option word counts as a missing value: "--record --vanilla" is refused with
        // "--record needs a FILE" instead of recording to a file called --vanilla.
        if (i + 1 == args.size() || is_option_word(args[i + 1]))
            return fmt::format("{} needs a {}", args[i], args[i] == "--record" ? "FILE" : "count N");
        // Steps over the value, so that it is not looked at as an option itself.
        ++i;
    }
    return std::nullopt;
}

// Shuts SDL's video down after everything that used it.
struct SdlVideo {
    // Has to be spelled out: declaring the deleted copy constructor suppresses the implicit
    // default one.
    SdlVideo() = default;
    // A copy would shut the video down a second time when it is destroyed.
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ~SdlVideo() { sdl_video_quit(); }
};

}  // namespace

// Runs the game in a window, or the town run when SDL's video cannot start. Arguments are checked
// before SDL is touched. Returns 0 after a normal end, 1 for a folder problem, 2 for an unknown
// option and 101 when the loop or the app stops with an error.
int windowed_game(std::span<const std::string> args) {
    // An option the game does not know is no folder either: without a display
    // the run would go on and replace the user's demo save.
    std::vector<std::string> words{"hollenmark"};
    words.insert(words.end(), args.begin(), args.end());
    // tool_command_line takes element 0 as the command, hence the name put in front. With
    // words.size() as the limit, plain words never reach its folder check; named_missing_folder
    // makes that check next, with its own message.
    if (const auto line = tool_command_line(words, words.size()); !line)
        return usage_stop("hollenmark", line.error(), kUsage);
    if (const auto missing = named_missing_folder(args)) return no_such_folder(*missing);
    if (auto video = sdl_video_init(); !video) {
        // A terminal or a CI machine: the run it had before there was a window.
        // The window's own loop hears SIGINT through SDL; this run asks itself.
        install_stop_signals();
        const auto log = core::logger("hollenmark");
        HM_LOG(log, info, "no display ({}): running the new town without a window", video.error());
        return new_town_run(args);
    }
    // Made only after the start succeeded, so the branch above never shuts down a video that did
    // not start. Locals are destroyed in reverse order, so standing before the loop and the app
    // makes this one the last to go.
    const SdlVideo video;
    BaseData data = find_base_data(args);
    // Only a folder that was found as given can end the run here. Without one, find_base_data
    // falls back to the development folder or to the demo package.
    if (data.given && data.packages.empty()) return no_base_packages(*data.windata);
    auto loop = SdlEventLoop::create();
    if (!loop) return fatal_stop("event loop", loop.error());
    const AppEventProxy proxy = (*loop)->proxy();
    GameOptions settings = settings_load();
    // Has to run before data.windata is moved into app_new. The demo data has no folder, and so no
    // mods.
    std::vector<ModFile> mods = data.windata ? scan_mod_packages(*data.windata) : std::vector<ModFile>{};
    // The App (its window, renderer and context) goes before the loop and
    // SDL's video.
    App app = app_new(std::move(settings), proxy, std::move(data.packages), std::move(data.windata), std::move(mods),
                      (*loop)->window_layer());
    const auto ran = (*loop)->run(app);
    // Taken out first, because the next line replaces the app and the reason for the stop would be
    // lost with it.
    std::optional<AppStop> stop = std::move(app.stop);
    // Lets go of what the app held here, before the outcome is reported, and not at the end of the
    // scope.
    app = App{};
    // A failure of the loop itself is reported ahead of a stop that the app asked for; both end
    // with status 101.
    if (!ran) return fatal_stop("run app", ran.error());
    if (stop) return fatal_stop(stop->step, stop->error);
    return 0;
}

// program_main tells three results apart: an error ends the run with the recording usage, an empty
// optional leaves the recording slot alone, and a request is put into it.
std::expected<std::optional<session::RecordRequest>, std::string> recording_from_args(
    std::span<const std::string> args) {
    const std::vector<std::string_view> words(args.begin(), args.end());
    auto request = session::record_request_from_args(words);
    if (!request) return request;
    // The bound i + 1 keeps the value's index inside args. The loop leaves at the first
    // --record-every, so a repeated one is not read.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--record-every") continue;
        // No fallback is passed, so the number is required: an empty, non-numeric or too large
        // value is an error and not a silent default.
        const auto every = count_argument(args, i + 1, "--record-every", std::nullopt);
        if (!every) return std::unexpected(every.error());
        request->every = *every;
        break;
    }
    return request;
}

void set_global_recording(session::RecordRequest request) {
    const auto log = core::logger("hollenmark");
    // Logged before the move below, which takes the path out of the request.
    HM_LOG(log, debug, "recording to {}, a snapshot every {} updates", request.path, request.every);
    session::set_record_request(std::move(request));
}

// Takes the arguments without the program's name, so args[0] is the tool word if there is one. The
// vanilla mode and the recording request are set before the dispatch, since the tool or the window
// game runs to its end inside that one call.
int program_main(std::span<const std::string> args) {
    // Version and help are answered before signals, logging or hooks are set up, and only in the
    // first place.
    if (!args.empty() && (args[0] == "-V" || args[0] == "--version")) {
        fmt::print("{}\n", core::version_banner());
        return 0;
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        fmt::print("{}", kUsage);
        return 0;
    }
    // Stays null when the first word is no tool word; the arguments then go whole to
    // windowed_game. A tool word in a later place is not recognised.
    const ToolEntry* tool = nullptr;
    if (!args.empty())
        for (const ToolEntry& t : kTools)
            if (args[0] == t.word) tool = &t;
    // Before anything else runs: the sound library leaves a handler alone.
    if (tool && tool->stoppable) install_stop_signals();
    const auto log = core::logger("hollenmark");
    HM_LOG(log, info, "{}", core::version_banner());
    // Stands ahead of the dispatch, so the tools and the window run with the same hooks.
    install_menu_screen();
    install_game_loading();

    for (const std::string& a : args) {
        // The option counts in any place. One hit is enough, since a repeat would set the same
        // mode again.
        if (a != "--vanilla") continue;
        set_vanilla_mode(true);
        const auto mode = core::logger("hollenmark::platform::mode");
        HM_LOG(mode, info, "vanilla run: the extensions are off");
        break;
    }
    // The one recording slot: the first game entered with a town and outside
    // a replay takes the request from it.
    if (const auto refusal = recording_option_refusal(args)) return usage_stop("hollenmark", *refusal, kRecordUsage);
    // The check above has already made sure that the recording options are followed by a value.
    auto recording = recording_from_args(args);
    if (!recording) return usage_stop("hollenmark", recording.error(), kRecordUsage);
    if (*recording) set_global_recording(std::move(**recording));

    int status = tool ? tool->run(args) : windowed_game(args);
    // The run's recording is closed by now (with the game that held it): a
    // recording asked for and lost is no success, whatever the run did.
    if (const auto failure = session::recording_failure()) {
        fmt::print(stderr, "{}; the run is not recorded\n", *failure);
        std::fflush(stderr);
        // Only a success is turned into a failure: a run stopped with 130 keeps that status, while
        // 0 becomes 1.
        if (status == 0) status = 1;
    }
    return status;
}

}  // namespace hm::app
