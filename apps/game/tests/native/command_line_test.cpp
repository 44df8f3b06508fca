// The executable's command lines as a user types them: what a tool does not
// know is refused with the reason and the usage (status 2) before anything
// is read or written, and the tools that run long stop at SIGINT and SIGTERM
// with what they have printed and a status that says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <regex>

#include <fmt/ranges.h>

#include "network_runs.hpp"
#include "tool_process.hpp"

namespace hm::app::command_line_tests {
namespace {

using namespace tool_process;

struct Dir {
    fs::path path;
    Dir() {
        std::string templ = (fs::temp_directory_path() / "hm_command_line_XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~Dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

constexpr auto kRefusalLimit = std::chrono::seconds(60);

// Every line is refused before a file is read: the save and the recording
// named here do not exist (reading them would stop with status 101), and
// nothing appears in the user folder or where a picture would go.
TEST(CommandLine, WhatAToolDoesNotKnowIsRefusedWithTheUsage) {
    const Dir dir;
    const fs::path user = dir.path / "user";
    const std::string save = (dir.path / "none.sav").string();
    const std::string rec = (dir.path / "none.jsonl").string();
    const std::string png = (dir.path / "out.png").string();
    const std::string relay = "ws://127.0.0.1:9";
    const std::string lockstep_usage =
        "--lockstep-test SAVE RECORDING [PLAYERS] [DELAY] [JITTER] [STALL] [SEED] [CHECK] [CORRUPT]\n";
    const std::string net_usage = "--net-test RELAY host|join ROOM SAVE RECORDING PLAYERS [DELAY] [CHECK] [CORRUPT]\n";
    const std::string capture_usage = "--capture OUT.png [--seed N] [--terrain NAME] [--size 0|1|2] [--month 0..11]";
    const std::string corrupt = " is not PLAYER:UPDATE, a player's slot and a whole number from 0 to 21600000\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;  // on standard error, the usage after it
    };
    const Case cases[] = {
        // Without a display this ran the first run and replaced the demo save.
        {{"--frobnicate"}, "hollenmark: unknown option \"--frobnicate\"\nusage: hollenmark [WINDATA]"},
        {{"--vanilla", "--record", "r.jsonl", "--frobnicate"}, "hollenmark: unknown option \"--frobnicate\"\n"},
        {{"--sim-digest", save, "60", "60", "60"},
         "--sim-digest: unexpected argument \"60\"\n--sim-digest SAVE [UPDATES] [EVERY]\n"},
        {{"--sim-digest", save, "60", "--every", "60"}, "--sim-digest: unknown option \"--every\"\n"},
        {{"--sim-digest", save, "--record"}, "hollenmark: --record needs a FILE\n--record FILE [--record-every N]\n"},
        {{"--sim-digest", save, "--record", "--vanilla"}, "hollenmark: --record needs a FILE\n"},
        {{"--replay", save, rec, "10", "10", "x"},
         "--replay: unexpected argument \"x\"\n--replay SAVE RECORDING [UPDATES] [EVERY]\n"},
        {{"--sim-continue", save, "10", (dir.path / "o.sav").string(), dir.path.string(), "x"},
         "--sim-continue: unexpected argument \"x\"\n--sim-continue SAVE ITERATIONS OUT.sav [WINDATA]\n"},
        {{"--capture", png, "--size", "9"}, "--capture: --size \"9\" is not 0, 1 or 2\n" + capture_usage},
        {{"--capture", png, "--month", "13"}, "--capture: --month \"13\" is not a month from 0 to 11\n" + capture_usage},
        {{"--capture", png, "--month"}, "--capture: --month needs a value\n"},
        {{"--capture", png, "extra"}, "--capture: unexpected argument \"extra\"\n"},
        {{"--boot-capture", png, "-1"}, "--boot-capture: SECONDS -1 is below 0\n--boot-capture OUT.png SECONDS\n"},
        {{"--boot-capture", png, "1", "--press", "X@nan"},
         "--boot-capture: --press \"X@nan\" is not NAME@SECONDS\n--boot-capture OUT.png SECONDS\n"},
        {{"--boot-capture", png, "1", "--click-at", "10@1"}, "--boot-capture: --click-at \"10@1\" is not X,Y@SECONDS\n"},
        {{"--boot-capture", png, "1", "--capture-size", "0x0"},
         "--boot-capture: --capture-size 0x0 has a side of 0 pixels\n"},
        {{"--boot-capture", png, "1", "--ui-scale", "big"}, "--boot-capture: --ui-scale \"big\" is not a whole number\n"},
        {{"--boot-capture", png, "1", "--frobnicate"}, "--boot-capture: unknown option \"--frobnicate\"\n"},
        {{"--lockstep-test", save, rec, "three"},
         "--lockstep-test: PLAYERS \"three\" is not a whole number from 1 to 255\n" + lockstep_usage},
        {{"--lockstep-test", save, rec, "256"}, "--lockstep-test: PLAYERS \"256\" is not a whole number from 1 to 255\n"},
        {{"--lockstep-test", save, rec, "100000"},
         "--lockstep-test: PLAYERS \"100000\" is not a whole number from 1 to 255\n"},
        {{"--lockstep-test", save, rec, "0"}, "--lockstep-test: PLAYERS \"0\" is not a whole number from 1 to 255\n"},
        {{"--lockstep-test", save, rec, "3", "6", "8", "20", "1", "600", "9:x"}, "--lockstep-test: CORRUPT \"9:x\"" + corrupt},
        {{"--lockstep-test", save, rec, "3", "6", "8", "20", "1", "600", "3:10"},
         "--lockstep-test: CORRUPT \"3:10\": there is no player 3 in a game of 3\n"},
        {{"--lockstep-test", save, rec, "3", "6", "8", "20", "1", "600", "1:10", "more"},
         "--lockstep-test: unexpected argument \"more\"\n"},
        // Runs that waited for ever: an input delay the lockstep lowers to
        // 600 while the run went on to the one asked for, and messages late
        // by more rounds than a run waits without progress.
        {{"--lockstep-test", save, rec, "3", "4294967296"},
         "--lockstep-test: DELAY \"4294967296\" is not a whole number from 0 to 600 (the longest input delay)\n"},
        {{"--lockstep-test", save, rec, "3", "6", "100000000"},
         "--lockstep-test: JITTER \"100000000\" is not a whole number from 0 to 1000 (rounds a message may be late)\n"},
        {{"--net-test", relay, "host", "R", save, rec, "0"},
         "--net-test: PLAYERS \"0\" is not a whole number from 1 to 255\n" + net_usage},
        {{"--net-test", relay, "host", "R", save, rec, "2", "--leave-at", "soon"},
         "--net-test: --leave-at \"soon\" is not a whole number from 0 to 21600000 (a game century of updates)\n"},
        {{"--net-test", relay, "host", "R", save, rec, "2", "--resume", "--leave"}, "--net-test: unknown option \"--leave\"\n"},
    };
    ::setenv("SDL_VIDEODRIVER", "none", 1);
    for (const Case& c : cases) {
        const std::string what = fmt::format("{}", fmt::join(c.args, " "));
        const ToolRun r = run_tool(c.args, dir.path / "run", user, kRefusalLimit);
        EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_FALSE(fs::exists(user)) << what;
        EXPECT_FALSE(fs::exists(png)) << what;
    }
}

// A demo save, a recording whose one digest lies a game century's hundredth
// away (so that a replay and a lockstep run go on far longer than a test),
// and a relay on 127.0.0.1 for a host that waits for a second player.
struct StopRuns : ::testing::Test {
    static inline fs::path g_dir, g_save, g_far;
    static inline std::string g_relay;

    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "hm_stop_runs_XXXXXX").string();
        g_dir = ::mkdtemp(templ.data());
        AppContext app = network_runs::demo_app();
        const sim::NewGameParams params = sim::new_game_params_default();
        auto town = new_town_simulation(*app.resources, params);
        ASSERT_TRUE(town) << town.error();
        auto file = new_town_save_file(*town, *app.resources, params);
        ASSERT_TRUE(file) << file.error();
        g_save = g_dir / "Demo.sav";
        std::ofstream(g_save, std::ios::binary)
            .write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
        g_far = g_dir / "far.jsonl";
        std::ofstream(g_far) << network_runs::script_line(session::entry::Digest{sim::Digest{.update = 216'000}});
        g_relay = network_runs::start_local_relay();
        ::setenv("SDL_VIDEODRIVER", "none", 1);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }
};

// The stop's line on standard error: "{tool}: stopped by {signal} {where}".
std::optional<std::string> stop_line(const std::string& err, const std::string& tool) {
    for (const std::string& line : text_lines(err))
        if (line.starts_with(tool + ": stopped by ")) return line;
    return std::nullopt;
}

// How long a run may take to end once signalled. Under AddressSanitizer the
// exit also runs the leak check over the whole process, which on a loaded
// two-core machine takes seconds of its own; the release pass holds the
// second.
#if defined(HM_TEST_UNDER_SANITIZERS)
constexpr auto kStopLimit = std::chrono::seconds(15);
#else
constexpr auto kStopLimit = std::chrono::seconds(1);
#endif

// Each run is signalled once it has begun (its banner is logged after the
// handler is in place, so the signal is never the default one), and must end
// within a second with 128 + the signal, the stop's line, and the lines it
// had made: the digests from update 0 in order, or the town's report at the
// step it stopped at, and no save written.
TEST_F(StopRuns, SigintAndSigtermStopARunWithinASecondAndKeepItsOutput) {
    const fs::path out = g_dir / "out.sav";
    const fs::path user = g_dir / "user";
    enum class Kept { Digests, Report, Nothing };
    struct Case {
        std::vector<std::string> args;
        int signal;
        std::string begun;  // on standard error before the signal
        std::string tool;
        std::string where;  // the stop line's end: a regular expression
        Kept kept;
    };
    const Case cases[] = {
        {{"--sim-digest", g_save.string(), "21600000", "60"}, SIGINT, "info hollenmark: Hollen-Mark", "--sim-digest",
         "at update \\d+", Kept::Digests},
        {{"--sim-digest", g_save.string(), "21600000", "60"}, SIGTERM, "info hollenmark: Hollen-Mark", "--sim-digest",
         "at update \\d+", Kept::Digests},
        {{"--replay", g_save.string(), g_far.string(), "0", "60"}, SIGTERM, "info hollenmark: Hollen-Mark", "--replay",
         "at update \\d+", Kept::Digests},
        // Its players take their first digests in the run's first round, after the last one started.
        {{"--lockstep-test", g_save.string(), g_far.string()}, SIGINT, "player 2 started", "--lockstep-test",
         "at updates \\d+\\.\\.\\d+", Kept::Digests},
        {{"--sim-continue", g_save.string(), "21600000", out.string()}, SIGTERM, "info hollenmark: Hollen-Mark",
         "--sim-continue", "at step \\d+ of 21600000; " + out.string() + " not written", Kept::Report},
        {{"--net-test", g_relay, "host", "STOP", g_save.string(), g_far.string(), "2"}, SIGINT,
         "player 0 in room STOP", "--net-test", "before its game started", Kept::Nothing},
        // The first run: its month takes a fraction of a second, so the signal
        // goes as soon as the run says it has no display.
        {{}, SIGINT, "info hollenmark: no display (", "new town", "at step \\d+ of 18000; nothing saved", Kept::Report},
    };
    static const std::regex digest(R"(update +(\d+)  year \d+ tick +-?\d+  citizens +\d+  state [0-9a-f]{8})");
    for (const Case& c : cases) {
        const std::string what = c.args.empty() ? "(the first run)" : c.args[0] + " " + std::to_string(c.signal);
        Child child(c.args, g_dir / "run", user);
        const auto begun_by = ChildClock::now() + std::chrono::seconds(120);
        bool begun = false;
        while (!begun && ChildClock::now() < begun_by) {
            begun = child.err().find(c.begun) != std::string::npos;
            if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(begun) << what << "\n" << child.err();
        if (c.kept == Kept::Digests) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(child.signal(c.signal), 0) << what;
        const std::optional<int> status = child.wait_until(ChildClock::now() + kStopLimit);
        ASSERT_TRUE(status) << what << ": still running " << kStopLimit.count() << " s after the signal";
        const std::string err = child.err(), printed = child.out();
        EXPECT_EQ(*status, 128 + c.signal) << what << "\n" << err;
        const auto line = stop_line(err, c.tool);
        ASSERT_TRUE(line) << what << "\n" << err;
        const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_TRUE(std::regex_match(*line, std::regex(std::regex_replace(c.tool, std::regex("-"), "\\-") +
                                                       ": stopped by " + name + " " + c.where)))
            << what << ": " << *line;
        const std::vector<std::string> lines = text_lines(printed);
        switch (c.kept) {
            case Kept::Digests: {
                // The digests from update 0 on, every 60 updates, up to where
                // it stopped (the last update named in the stop's line).
                std::vector<std::uint64_t> updates;
                for (const std::string& l : lines) {
                    std::smatch m;
                    if (!std::regex_match(l, m, digest)) break;
                    updates.push_back(std::stoull(m[1].str()));
                }
                ASSERT_FALSE(updates.empty()) << what << "\n" << printed;
                for (std::size_t k = 0; k < updates.size(); ++k) EXPECT_EQ(updates[k], 60 * k) << what;
                std::smatch at;
                ASSERT_TRUE(std::regex_search(*line, at, std::regex(R"((\d+)$)")));
                EXPECT_LE(updates.back(), std::stoull(at[1].str())) << what;
                break;
            }
            case Kept::Report:
                ASSERT_GE(lines.size(), 2u) << what << "\n" << printed;
                EXPECT_TRUE(std::regex_match(lines[0], digest)) << what << ": " << lines[0];
                EXPECT_TRUE(lines[1].starts_with("adults ")) << what << ": " << lines[1];
                EXPECT_EQ(printed.find("saved "), std::string::npos) << what;
                break;
            case Kept::Nothing:
                EXPECT_EQ(printed, "") << what;
                break;
        }
        EXPECT_FALSE(fs::exists(out)) << what;
        EXPECT_FALSE(fs::exists(user / "Save")) << what;
    }
}

}  // namespace
}  // namespace hm::app::command_line_tests
