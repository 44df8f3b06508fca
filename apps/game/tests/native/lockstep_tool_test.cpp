// --lockstep-test: its options and the silent defaults, its summary and exit
// status, a desync that a resync healed in a run without a corruption, and
// the executable on the demo save with a demo game that it recorded itself.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>

#include "hm/app/native/network/tools.hpp"
#include "hm/core/random.hpp"
#include "network_runs.hpp"
#include "tool_process.hpp"

namespace hm::app::lockstep_tool_tests {
namespace {

using namespace network_runs;
using namespace tool_process;

// An absent number takes its default; one that does not read, or lies
// outside its range, is refused with the reason, as an argument the tool does
// not know is: a default in its place would run another test than the one
// asked for (PLAYERS was once kept modulo 256, so 256 ran one player and
// reported "0 players agree").
TEST(LockstepTool, OptionsTheirDefaultsAndRefusals) {
    // One row per command line. When sim holds a value, why is left empty and not read; when sim
    // is empty, why is the beginning of the expected error.
    struct Case {
        std::vector<std::string> extra;  // after SAVE and RECORDING
        std::optional<Simulation> sim;   // none: refused with the reason
        std::string why;
    };
    // Builds an expected result from a default Simulation, so a row names only the fields its
    // arguments change and all the others are checked against their defaults.
    const auto with = [](auto edit) {
        Simulation s;
        edit(s);
        return std::optional<Simulation>(s);
    };
    // Endings shared by the refusals of CHECK and CORRUPT below, each put after the option's name
    // and the quoted argument.
    const std::string century = " is not a whole number from 0 to 21600000 (a game century of updates)";
    const std::string corrupt = " is not PLAYER:UPDATE, a player's slot and a whole number from 0 to 21600000";
    // The large numbers sit on integer limits: 18446744073709551615 is the highest 64-bit seed and
    // is taken, one more is refused, and 4294967296 as DELAY would pass as 0 if it were cut to 32
    // bits. "3:300" is well formed but refused, since three players have the slots 0 to 2. In the
    // row with --record, the option and its value are stepped over, so the 7 after them is still
    // read as DELAY.
    const Case cases[] = {
        {{}, Simulation{}, ""},
        {{"1", "0"}, with([](Simulation& s) { s.players = 1, s.delay = 0; }), ""},
        {{"255"}, with([](Simulation& s) { s.players = 255; }), ""},
        {{"3", "+7"}, with([](Simulation& s) { s.delay = 7; }), ""},
        {{"3", "600", "1000", "100", "18446744073709551615", "0"},
         with([](Simulation& s) { s.delay = 600, s.jitter = 1000, s.stall = 100, s.seed = ~0ull, s.check = 0; }), ""},
        {{"3", "6", "8", "20", "1", "600", "+2:+5"}, with([](Simulation& s) { s.corrupt = Corruption{2, 5}; }), ""},
        {{"3", "--record", "x.jsonl", "7"}, with([](Simulation& s) { s.delay = 7; }), ""},
        {{"0"}, std::nullopt, "PLAYERS \"0\" is not a whole number from 1 to 255"},
        {{"256"}, std::nullopt, "PLAYERS \"256\" is not a whole number from 1 to 255"},
        {{"100000"}, std::nullopt, "PLAYERS \"100000\" is not a whole number from 1 to 255"},
        {{"three"}, std::nullopt, "PLAYERS \"three\" is not a whole number from 1 to 255"},
        {{"3", "abc"}, std::nullopt, "DELAY \"abc\" is not a whole number from 0 to 600 (the longest input delay)"},
        {{"3", "-1"}, std::nullopt, "DELAY \"-1\" is not a whole number"},
        {{"3", ""}, std::nullopt, "DELAY \"\" is not a whole number"},
        {{"3", "+"}, std::nullopt, "DELAY \"+\" is not a whole number"},
        {{"3", "4294967296"}, std::nullopt, "DELAY \"4294967296\" is not a whole number from 0 to 600"},
        {{"3", "6", "1001"}, std::nullopt,
         "JITTER \"1001\" is not a whole number from 0 to 1000 (rounds a message may be late)"},
        {{"3", "6", "8", "101"}, std::nullopt, "STALL \"101\" is not a whole number from 0 to 100 (percent)"},
        {{"3", "6", "8", "20", "18446744073709551616"}, std::nullopt, "SEED \"18446744073709551616\" is not"},
        {{"3", "6", "8", "20", "1", "1099511627776"}, std::nullopt, "CHECK \"1099511627776\"" + century},
        {{"3", "6", "8", "20", "1", "600", "1300"}, std::nullopt, "CORRUPT \"1300\"" + corrupt},
        {{"3", "6", "8", "20", "1", "600", "9:x"}, std::nullopt, "CORRUPT \"9:x\"" + corrupt},
        {{"3", "6", "8", "20", "1", "600", "x:300"}, std::nullopt, "CORRUPT \"x:300\"" + corrupt},
        {{"3", "6", "8", "20", "1", "600", "1:300:4"}, std::nullopt, "CORRUPT \"1:300:4\"" + corrupt},
        {{"3", "6", "8", "20", "1", "600", "3:300"}, std::nullopt, "CORRUPT \"3:300\": there is no player 3 in a game of 3"},
        {{"3", "6", "8", "20", "1", "600", "1:300", "more"}, std::nullopt, "unexpected argument \"more\""},
        {{"3", "--frobnicate"}, std::nullopt, "unknown option \"--frobnicate\""},
    };
    for (const Case& c : cases) {
        // The command and two file names come first, so that extra begins at PLAYERS. The files
        // need not exist, as only the arguments are read here.
        std::vector<std::string> args = {"--lockstep-test", "a.sav", "b.rec"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto sim = simulation_from_args(args);
        const std::string what = c.extra.empty() ? "(none)" : fmt::format("{}", fmt::join(c.extra, " "));
        // This has to stop the test on a mismatch: the lines below read *sim or sim.error()
        // according to what the row expects, and only one of the two is there.
        ASSERT_EQ(sim.has_value(), c.sim.has_value()) << what;
        // An accepted row compares the whole Simulation; a refused one compares only the start of
        // the message, which is why some rows give a shortened reason.
        if (c.sim)
            EXPECT_EQ(*sim, *c.sim) << what;
        else
            EXPECT_TRUE(sim.error().starts_with(c.why)) << what << ": " << sim.error();
    }
    // The summary opens with this text, so its field order and spelling are part of the tool's
    // output. An absent corruption prints as None, a present one as Some((slot, update)).
    EXPECT_EQ(simulation_text(Simulation{}),
              "Simulation { players: 3, delay: 6, jitter: 8, stall: 20, every: 60, check: 600, corrupt: None, seed: 1 }");
    EXPECT_EQ(simulation_text(Simulation{.players = 44, .corrupt = Corruption{1, 300}, .seed = 9}),
              "Simulation { players: 44, delay: 6, jitter: 8, stall: 20, every: 60, check: 600, corrupt: Some((1, 300)), "
              "seed: 9 }");
}

// The reports are filled in by hand and no game is run, so each outcome can be tested alone,
// including ones that a real run would seldom give.
TEST(LockstepTool, TheSummaryAndItsStatus) {
    const sim::Digest a{60, 0, 1000, 10, 0xAB}, b{120, 0, 2000, 11, 0xCD};
    // Differs from b in crc alone, so the mismatch and disagreement rows rest on the smallest
    // difference between two digests of the same update.
    sim::Digest other = b;
    other.crc = 0xEF;
    const std::string head =
        "Simulation { players: 3, delay: 6, jitter: 8, stall: 20, every: 60, check: 600, corrupt: None, seed: 1 }: "
        "300 ticks, players at most 9 updates apart\n";
    const std::string lists = "desyncs found at updates [], resyncs at []\n";
    // The base report of a good run: three players with the same two digests each, which gives "3
    // players agree on 2 digests". The first number counts the lists, the second the digests in
    // one list.
    LockstepTestReport agree;
    agree.digests = {{a, b}, {a, b}, {a, b}};
    agree.ticks = 300;
    agree.spread = 9;
    struct Case {
        const char* what;
        Simulation sim;
        LockstepTestReport report;
        // When empty, the whole text is not compared in the loop; the two rows that leave it empty
        // have the end of their text checked after it.
        std::string text;
        int status;
    };
    // Works on a copy of agree, so an edit in one row cannot leak into the next.
    const auto edited = [&](auto edit) {
        LockstepTestReport r = agree;
        edit(r);
        return r;
    };
    const Simulation corrupt{.corrupt = Corruption{1, 100}};
    // The order matters: the checks after the loop take rows 1 and 4 by index, so a new row
    // belongs at the end. The last two rows both hold desyncs and resyncs, and the status turns on
    // whether the Simulation asked for a corruption: 0 with it, 1 without.
    const Case cases[] = {
        {"agreement", {}, agree, head + lists + "identical: 3 players agree on 2 digests\n", 0},
        {"the recording matched", {.players = 1, .delay = 0}, edited([](auto& r) { r.digests.resize(1), r.compared = 4; }),
         "", 0},
        {"the recording differs", {}, edited([&](auto& r) { r.compared = 4, r.recording_mismatch = std::pair{b, other}; }),
         head + lists + "DIFFERENT from the recording: " + session::format_digest(b) + " / " +
             session::format_digest(other) + "\n",
         1},
        {"players disagree", {}, edited([&](auto& r) { r.disagreement = PlayerDisagreement{b, 2, other}; }),
         head + lists + "PLAYERS DISAGREE: player 2\n  player 0 " + session::format_digest(b) + "\n  player 2 " +
             session::format_digest(other) + "\n",
         1},
        {"a corruption healed", corrupt, edited([](auto& r) { r.desyncs = {120}, r.resyncs = {121}; }), "", 0},
        {"a desync healed without a corruption", {}, edited([](auto& r) { r.desyncs = {120, 240}, r.resyncs = {121}; }),
         head + "desyncs found at updates [120, 240], resyncs at [121]\n" +
             "DESYNCED without a corruption at updates [120, 240]\n",
         1},
    };
    for (const Case& c : cases) {
        const LockstepTestSummary s = lockstep_test_summary(c.sim, c.report);
        EXPECT_EQ(s.status, c.status) << c.what;
        if (!c.text.empty()) {
            EXPECT_EQ(s.text, c.text) << c.what;
        }
    }
    // Row 1 keeps one player's digests and sets compared to 4, so the line on the recording comes
    // before the verdict, and the verdict counts 1 player.
    const LockstepTestSummary matched = lockstep_test_summary(cases[1].sim, cases[1].report);
    EXPECT_TRUE(matched.text.ends_with("4 recorded digests matched\nidentical: 1 players agree on 2 digests\n"))
        << matched.text;
    const LockstepTestSummary healed = lockstep_test_summary(corrupt, cases[4].report);
    EXPECT_TRUE(healed.text.ends_with("desyncs found at updates [120], resyncs at [121]\n"
                                      "identical: 3 players agree on 2 digests\n"))
        << healed.text;
}

// A player whose town goes its own way while nobody asked for a corruption:
// the host's check finds it and its resync heals it, so the players agree
// after the resync; the run still fails, where a run with the corruption
// asked for passes.
TEST(LockstepTool, ADesyncWithoutACorruptionFailsThoughHealed) {
    AppContext app = demo_app();
    auto input = session::read_recording_file(played().recording, 3, 6, false);
    ASSERT_TRUE(input) << input.error();
    auto net = session::local_net_new(8, 1);
    auto players = lockstep_test_players(app, played().save, 3, 6, 60, false, net);
    // The players have to exist before player 1 is given another random state, and the run must
    // not have begun. The state is set directly on that player's simulation, so nothing in the
    // run's setup mentions a corruption.
    ASSERT_TRUE(players) << players.error();
    (*players)[1].game->sim.rng = core::rand_seed(12345);
    auto report = lockstep_test_run(app, *players, LockstepTestSetup{.last_update = input->last_update}, *net, *input);
    ASSERT_TRUE(report) << report.error();
    // All three are needed: the first two show that the desync was found and answered, the third
    // that no disagreement was left at the end. Without them the status below could be 1 for
    // another reason.
    EXPECT_FALSE(report->desyncs.empty());
    EXPECT_FALSE(report->resyncs.empty());
    EXPECT_FALSE(report->disagreement);
    // One report is summed up twice, with and without a corruption in the Simulation. The run is
    // not repeated, so the change from status 1 to 0 comes from that setting alone.
    const LockstepTestSummary failed = lockstep_test_summary(Simulation{.check = 60}, *report);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.text.ends_with(fmt::format("DESYNCED without a corruption at updates [{}]\n",
                                                  fmt::join(report->desyncs, ", "))))
        << failed.text;
    const LockstepTestSummary asked = lockstep_test_summary(Simulation{.check = 60, .corrupt = Corruption{1, 0}}, *report);
    EXPECT_EQ(asked.status, 0) << asked.text;
}

// ---- the executable ----

fs::path g_dir;
// These paths are empty until SetUpTestSuite fills them, so only the tests of the fixture below
// can use them.
fs::path g_save;
fs::path g_game;  // a demo game of two players, recorded by the tool itself

// Handed to run_tool for each single run of the executable, not shared between the runs of a test.
constexpr auto kRunLimit = std::chrono::seconds(300);

class LockstepToolRuns : public ::testing::Test {
protected:
    // Runs once before the first test of the suite: it writes the save, then the script, then has
    // the tool turn the script into the game that the tests replay. The tests share these files
    // and add their own beside them under other names.
    static void SetUpTestSuite() {
        // mkdtemp writes the chosen name over the X characters in place, so it needs a string it
        // may change.
        std::string templ = (fs::temp_directory_path() / "hm_lockstep_tool_XXXXXX").string();
        g_dir = ::mkdtemp(templ.data());
        g_save = g_dir / "Demo.sav";
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the tool opens it.
        std::ofstream(g_save, std::ios::binary)
            .write(reinterpret_cast<const char*>(played().save.data()),
                   static_cast<std::streamsize>(played().save.size()));
        // The script's commands, and a digest line that takes the game to
        // update 420.
        const fs::path script = g_dir / "script.jsonl";
        std::ofstream(script, std::ios::binary)
            << network_runs::script()
            << script_line(session::entry::Digest{sim::Digest{.update = 420}});
        g_game = g_dir / "game.jsonl";
        // With a digest every 60 updates from 0 to 420 the recorded game holds 420 / 60 + 1 = 8
        // digests, the number the tests below expect.
        const ToolRun made = run({"--lockstep-test", g_save.string(), script.string(), "2", "6", "8", "20", "1", "600",
                                  "--record", g_game.string(), "--record-every", "60"});
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    static void TearDownTestSuite() {
        // The error code form does not throw, so a directory that cannot be removed does not fail
        // the suite.
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }

    static ToolRun run(const std::vector<std::string>& args) {
        return run_tool(args, g_dir / "run", g_dir / "user", kRunLimit);
    }
    // The default recording is read at each call, after the suite's setup has given g_game its
    // value. The extra arguments start at PLAYERS, as in the table of options above.
    static ToolRun lockstep(const std::vector<std::string>& extra, const fs::path& recording = g_game) {
        std::vector<std::string> args = {"--lockstep-test", g_save.string(), recording.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    // The updates of the digest lines, in order, and the lines after them.
    static std::pair<std::vector<std::uint64_t>, std::vector<std::string>> split(const std::string& out) {
        static const std::regex line(R"(update +(\d+)  year \d+ tick +-?\d+  citizens +\d+  state [0-9a-f]{8})");
        std::pair<std::vector<std::uint64_t>, std::vector<std::string>> r;
        for (const std::string& l : text_lines(out)) {
            std::smatch m;
            // Once one line is not a digest line, all later lines go to the second list, so a
            // digest line printed too late shows up there and upsets the counts in the tests.
            if (r.second.empty() && std::regex_match(l, m, line))
                r.first.push_back(std::stoull(m[1].str()));
            else
                r.second.push_back(l);
        }
        return r;
    }
};

// Starts at 0 and stops at the last multiple of 60 that is not above the given update: 420 gives 8
// numbers, 180 gives 4.
std::vector<std::uint64_t> sixties_to(std::uint64_t last) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t u = 0; u <= last; u += 60) out.push_back(u);
    return out;
}

TEST_F(LockstepToolRuns, RefusalsAndStops) {
    // A save without a recording is too few arguments: the usage is the last line of the errors,
    // and nothing goes to the standard output.
    const ToolRun usage = run({"--lockstep-test", g_save.string()});
    EXPECT_EQ(usage.status, 2);
    ASSERT_FALSE(usage.err.empty());
    EXPECT_EQ(text_lines(usage.err).back(), kLockstepTestUsage) << usage.err;
    EXPECT_EQ(usage.out, "");

    const ToolRun huge = lockstep({"3", "1099511627776"});
    EXPECT_EQ(huge.status, 2);
    EXPECT_TRUE(huge.err.ends_with(std::string(kLockstepTestUsage) + "\n")) << huge.err;

    const fs::path bad = g_dir / "bad.jsonl";
    std::ofstream(bad) << file_text(g_game).substr(0, file_text(g_game).find('\n') + 1) << "{\"nothing\": 1}\n";
    const ToolRun line = lockstep({}, bad);
    EXPECT_EQ(line.status, 2);
    EXPECT_TRUE(line.err.find("--lockstep-test: line 2: ") != std::string::npos) << line.err;

    // A stall of 100 percent keeps the game at update 0. The tool has to notice this and end with
    // an error, not run on into the time limit.
    const ToolRun stuck = lockstep({"3", "6", "8", "100"});
    EXPECT_EQ(stuck.status, 2);
    EXPECT_TRUE(stuck.err.ends_with("--lockstep-test: stuck at updates 0..0\n")) << stuck.err;
    EXPECT_EQ(stuck.out, "");

    // A save that cannot be read ends with 101, unlike the 2 of the other refusals here. The run
    // after it names a file that exists but is no save, and that gives 2 again.
    const ToolRun missing = run({"--lockstep-test", (g_dir / "none.sav").string(), g_game.string()});
    EXPECT_EQ(missing.status, 101);
    EXPECT_TRUE(missing.err.find("read the save: ") != std::string::npos) << missing.err;
    const ToolRun unparsed = run({"--lockstep-test", g_game.string(), g_game.string()});
    EXPECT_EQ(unparsed.status, 2);
    EXPECT_TRUE(unparsed.err.find("--lockstep-test: ") != std::string::npos) << unparsed.err;
}

// Three players with the defaults: the same report twice, every 60th update
// of player 0, no desync, and the players agree.
TEST_F(LockstepToolRuns, ThreePlayersAgreeAndRunsRepeat) {
    const ToolRun first = lockstep({});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.err.find("simulated in "), std::string::npos) << first.err;
    const auto [updates, rest] = split(first.out);
    EXPECT_EQ(updates, sixties_to(420));
    // Three lines: the settings, the desyncs and the verdict. The recording does hold digests, but
    // with three players and input delay there is no line about comparing with them.
    ASSERT_EQ(rest.size(), 3u) << first.out;
    // The ticks and the spread are matched as any number, while the settings must be exactly the
    // defaults.
    EXPECT_TRUE(std::regex_match(rest[0], std::regex(R"(Simulation \{ players: 3, delay: 6, jitter: 8, stall: 20, )"
                                                     R"(every: 60, check: 600, corrupt: None, seed: 1 \}: \d+ ticks, )"
                                                     R"(players at most \d+ updates apart)")))
        << rest[0];
    EXPECT_EQ(rest[1], "desyncs found at updates [], resyncs at []");
    EXPECT_EQ(rest[2], "identical: 3 players agree on 8 digests");
    // Only the standard output is compared between the runs; the "simulated in" line goes to the
    // errors and is left out.
    const ToolRun second = lockstep({});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, first.out);
}

// One player without input delay runs the recorded game again and meets
// every recorded digest; a recording without digest lines says nothing about
// recorded digests.
TEST_F(LockstepToolRuns, OnePlayerWithoutDelayComparesWithTheRecording) {
    {
        const ToolRun r = lockstep({"1", "0"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto [updates, rest] = split(r.out);
        EXPECT_EQ(updates, sixties_to(420));
        ASSERT_EQ(rest.size(), 4u) << r.out;
        EXPECT_EQ(rest[2], "8 recorded digests matched");
        EXPECT_EQ(rest[3], "identical: 1 players agree on 8 digests");
    }
    // Copies the recorded game without its digest lines. The commands stay the same, but nothing
    // now carries the game on to update 420.
    std::string commands;
    for (const std::string& l : text_lines(file_text(g_game)))
        if (l.find("\"digest\"") == std::string::npos) commands += l + "\n";
    const fs::path plain = g_dir / "commands.jsonl";
    std::ofstream(plain) << commands;
    const ToolRun r = lockstep({"1", "0"}, plain);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto [updates, rest] = split(r.out);
    EXPECT_EQ(updates, sixties_to(180));  // the last command at 200, and one update more
    // One line fewer than above, as the line on recorded digests is gone. The 4 digests are those
    // of updates 0, 60, 120 and 180.
    ASSERT_EQ(rest.size(), 3u) << r.out;
    EXPECT_EQ(rest[2], "identical: 1 players agree on 4 digests");
}

// Player 1 corrupted at update 300 under a check every 60 updates: the desync
// is listed, the host's resync heals it, and the players agree after it.
TEST_F(LockstepToolRuns, ACorruptedPlayerIsFoundAndHealed) {
    // The arguments are PLAYERS, DELAY, JITTER, STALL, SEED, CHECK and CORRUPT in that order.
    // Update 300 is a multiple of the check's 60, so the check of that same update can see the
    // change. The status is 0 because the corruption was asked for.
    const ToolRun r = lockstep({"3", "6", "8", "20", "1", "60", "1:300"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto [updates, rest] = split(r.out);
    EXPECT_EQ(updates, sixties_to(420));
    ASSERT_EQ(rest.size(), 3u) << r.out;
    std::smatch m;
    // The pattern allows one number in each list, so a second desync or resync fails the test too.
    ASSERT_TRUE(std::regex_match(rest[1], m, std::regex(R"(desyncs found at updates \[(\d+)\], resyncs at \[(\d+)\])")))
        << rest[1];
    // The digest of update 300 is taken after the re-seed: the check there finds it.
    EXPECT_EQ(std::stoull(m[1].str()), 300u);
    EXPECT_GT(std::stoull(m[2].str()), 300u);
    EXPECT_EQ(rest[2], "identical: 3 players agree on 8 digests");
}

}  // namespace
}  // namespace hm::app::lockstep_tool_tests
