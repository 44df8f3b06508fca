// --net-test: its options, a relay that never answers, and three processes
// of the executable (a host and two joiners, one of them corrupted) in one
// room of a relay on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <regex>

#include "hm/app/native/network/tools.hpp"
#include "network_runs.hpp"
#include "tool_process.hpp"

namespace hm::app::net_tool_tests {
namespace {

using namespace network_runs;
using namespace tool_process;

TEST(NetTool, OptionsFromTheCommandLine) {
    const std::vector<std::string> base = {"--net-test", "ws://127.0.0.1:9", "host", "ROOM", "a.sav", "b.rec"};
    struct Case {
        std::vector<std::string> tail;  // from PLAYERS on
        std::optional<NetTestOptions> options;  // none: the usage
    };
    const auto with = [&](auto edit) {
        NetTestOptions o;
        o.relay = base[1];
        o.host = true;
        o.room = "ROOM";
        o.save = "a.sav";
        o.recording = "b.rec";
        o.players = 3;
        edit(o);
        return std::optional<NetTestOptions>(o);
    };
    // A number that does not read, or lies outside its range, is refused: a
    // default in its place would run another game than the one asked for.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"3"}, with([](auto&) {})},
        {{"+3"}, with([](auto&) {})},
        {{"x"}, std::nullopt},
        {{"256"}, std::nullopt},
        {{""}, std::nullopt},
        {{"0"}, std::nullopt},
        {{"255"}, with([](auto& o) { o.players = 255; })},
        {{"3", "+2", "60", "100"}, with([](auto& o) { o.delay = 2, o.check = 60, o.corrupt = 100; })},
        {{"3", "abc"}, std::nullopt},
        {{"3", "6", "-1"}, std::nullopt},
        {{"3", "6", "120", "x"}, std::nullopt},
        {{"3", "600"}, with([](auto& o) { o.delay = 600; })},
        {{"3", "601"}, std::nullopt},
        {{"3", "6", "21600001"}, std::nullopt},
        {{"3", "6", "120", "21600000"}, with([](auto& o) { o.corrupt = 21600000; })},
        {{"3", "6", "120", "1099511627776"}, std::nullopt},
        {{"3", "6", "120", "100", "more"}, std::nullopt},
        {{"3", "--leave-at", "300"}, with([](auto& o) { o.leave_at = 300; })},
        {{"3", "--leave-at", "5", "--leave-at", "x"}, with([](auto& o) { o.leave_at = 5; })},
        {{"3", "--leave-at", "x", "--leave-at", "5"}, std::nullopt},
        {{"--resume", "3", "9"}, with([](auto& o) { o.resume = true, o.delay = 9; })},
        {{"3", "--leave-at"}, std::nullopt},
        {{"3", "--leave"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        const auto o = net_test_options(args);
        const std::string what = fmt::format("{}", fmt::join(c.tail, " "));
        ASSERT_EQ(o.has_value(), c.options.has_value()) << what;
        if (c.options) {
            EXPECT_EQ(*o, *c.options) << what;
        }
    }
    // Options stand anywhere after the switch; the role is "host" exactly.
    for (const char* role : {"join", "Host", "hots", ""}) {
        const auto o = net_test_options(std::vector<std::string>{"--net-test", "--leave-at", "300", "R", role, "ROOM",
                                                                 "s", "r", "2", "--resume"});
        ASSERT_TRUE(o) << role;
        EXPECT_FALSE(o->host) << role;
        EXPECT_EQ(o->leave_at, 300u);
        EXPECT_TRUE(o->resume);
        EXPECT_EQ(o->relay, "R");
    }
    EXPECT_EQ(net_test_options(base).error(), "");
    EXPECT_EQ(net_test_options(std::vector<std::string>{"--net-test", "R", "host", "ROOM", "s", "r", "x"}).error(),
              "PLAYERS \"x\" is not a whole number from 1 to 255");
    EXPECT_EQ(net_test_failure_line("waited too long for the start"), "waited too long for the start");
    EXPECT_EQ(net_test_failure_line("relay: no such room"), "relay: no such room");
    EXPECT_EQ(net_test_failure_line("line 3: expected a value"), "--net-test: line 3: expected a value");
}

fs::path g_dir;
fs::path g_save;
fs::path g_recording;

class NetToolRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "hm_net_tool_XXXXXX").string();
        g_dir = ::mkdtemp(templ.data());
        g_save = g_dir / "Demo.sav";
        std::ofstream(g_save, std::ios::binary)
            .write(reinterpret_cast<const char*>(played().save.data()),
                   static_cast<std::streamsize>(played().save.size()));
        g_recording = g_dir / "game.jsonl";
        std::ofstream(g_recording, std::ios::binary) << played().recording;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }
};

// A relay that takes the connection and never says a word: after the
// 120 s of the quick clock the tool gives up on the room with status 2.
TEST_F(NetToolRuns, ARelayThatNeverAnswersIsWaitedForTwoMinutes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string relay = fmt::format("ws://127.0.0.1:{}", ntohs(address.sin_port));

    QuickClock clock;
    ::testing::internal::CaptureStderr();
    const int status = net_test_run(
        std::vector<std::string>{"--net-test", relay, "host", "SILENT", g_save.string(), g_recording.string(), "2"},
        clock);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::close(listener);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(err.ends_with("waited too long for the room\n")) << err;
    EXPECT_GT(clock.now().time_since_epoch(), kNetTestWaitLimit);
}

struct RunLines {
    std::vector<std::string> lines;  // the digest lines
    std::vector<std::uint64_t> desyncs, resyncs;
};

std::vector<std::uint64_t> numbers_in(const std::string& list) {
    std::vector<std::uint64_t> out;
    static const std::regex number(R"(\d+)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoull(it->str()));
    return out;
}

// The digest lines and the last line's two lists.
std::optional<RunLines> run_lines(const std::string& out) {
    std::vector<std::string> lines = text_lines(out);
    if (lines.empty()) return std::nullopt;
    std::smatch m;
    static const std::regex last(R"(desyncs \[([\d, ]*)\] resyncs \[([\d, ]*)\])");
    if (!std::regex_match(lines.back(), m, last)) return std::nullopt;
    RunLines p{{lines.begin(), lines.end() - 1}, numbers_in(m[1].str()), numbers_in(m[2].str())};
    return p;
}

// The relay on 127.0.0.1 and three processes in one room: the host, a
// joiner (who never reads the save: only the host does) and a joiner that
// corrupts its own town at update 100. The host and the clean joiner print
// the same digest lines; the corrupted joiner's desync is found at the
// check of update 120, the host's resync heals it, and from the resync on
// its lines are the others'. The whole run is bounded.
TEST_F(NetToolRuns, ThreeProcessesOverARelayOnThisMachine) {
    const std::string relay = start_local_relay();
    ASSERT_TRUE(relay.starts_with("ws://127.0.0.1:")) << relay;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(55);
    const fs::path user = g_dir / "user";
    Child host({"--net-test", relay, "host", "TRIO", g_save.string(), g_recording.string(), "3"}, g_dir / "host", user);
    ASSERT_TRUE(host.wait_for_error_text("player 0 in room TRIO", deadline)) << host.err();
    Child joiner({"--net-test", relay, "join", "TRIO", (g_dir / "only-the-host-reads.sav").string(),
                  g_recording.string(), "3"},
                 g_dir / "joiner", user);
    // One after the other, so that the slots are known.
    ASSERT_TRUE(joiner.wait_for_error_text("player 1 in room TRIO", deadline)) << joiner.err();
    Child corrupted({"--net-test", relay, "guest", "TRIO", g_save.string(), g_recording.string(), "3", "6", "120",
                     "100"},
                    g_dir / "corrupted", user);
    std::vector<std::optional<RunLines>> runs;
    for (Child* c : {&host, &joiner, &corrupted}) {
        const std::optional<int> status = c->wait_until(deadline);
        EXPECT_EQ(status, 0) << c->err();
        runs.push_back(run_lines(c->out()));
        ASSERT_TRUE(runs.back()) << c->out() << c->err();
    }
    EXPECT_NE(corrupted.err().find("player 2 in room TRIO"), std::string::npos) << corrupted.err();
    const RunLines& h = *runs[0];
    const RunLines& j = *runs[1];
    const RunLines& c = *runs[2];
    ASSERT_FALSE(h.lines.empty());
    EXPECT_TRUE(h.lines[0].starts_with("update      0  ")) << h.lines[0];
    EXPECT_EQ(j.lines, h.lines);
    EXPECT_TRUE(j.desyncs.empty() || j.desyncs == c.desyncs);
    EXPECT_EQ(c.desyncs, (std::vector<std::uint64_t>{120}));
    ASSERT_EQ(h.resyncs.size(), 1u);
    ASSERT_EQ(c.lines.size(), h.lines.size());
    for (std::size_t i = 0; i < h.lines.size(); ++i) {
        const std::uint64_t u = 60 * i;
        if (u < 120 || u > h.resyncs[0]) {
            EXPECT_EQ(c.lines[i], h.lines[i]) << u;
        }
    }
    EXPECT_NE(c.lines[2], h.lines[2]);  // update 120: the corruption shows
}

}  // namespace
}  // namespace hm::app::net_tool_tests
