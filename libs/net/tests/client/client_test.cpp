// The game's relay connection against a relay scripted with Python's own
// WebSocket library, one scenario per run of the script; every wait here is
// bounded.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/core.h>

#include "hm/net/client.hpp"

namespace hm::net {
namespace {

namespace cm = client_message;
namespace rm = relay_message;
using namespace std::chrono_literals;

// One scenario per run: the script prints its port, plays the scenario with
// one client and prints what it saw of the client at the end.
constexpr const char* kScriptedRelay = R"PY(
import asyncio, sys
import websockets

scenario = sys.argv[1]
done = asyncio.Event()

def text(s):
    b = s.encode()
    return bytes([len(b)]) + b

WELCOME = b"\x00\x04"
PONG = b"\x08\x07"

def error(s):
    return b"\x0b" + text(s)

async def gone(ws):
    try:
        while True:
            await ws.recv()
    except websockets.ConnectionClosed:
        print("closed", ws.close_code, flush=True)

async def handler(ws, *args):
    try:
        if scenario == "hello":
            first = await ws.recv()
            second = await ws.recv()
            assert second[:1] == b"\x06", second
            await ws.send(WELCOME)
            await ws.send(error(first.hex()))
            await gone(ws)
        elif scenario == "close":
            await ws.recv()
            await ws.send(WELCOME)
            await ws.close()
            print("closed", flush=True)
        elif scenario == "garbage":
            await ws.send(WELCOME)
            await ws.send(b"\x0c")
            await gone(ws)
        elif scenario == "text":
            await ws.send("not for the game")
            await ws.send(WELCOME)
            await gone(ws)
        elif scenario == "flood":
            await ws.send(WELCOME)
            try:
                for _ in range(300):
                    await ws.send(PONG)
            except websockets.ConnectionClosed:
                pass
            await gone(ws)
    finally:
        done.set()

async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, max_size=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.wait_for(done.wait(), 60)

asyncio.run(main())
)PY";

// Runs the probe through the shell with its output thrown away; a command that is not found gives
// a non-zero status and so counts as absent.
bool have_tool(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// Worked out on the first call and kept for the whole process, so later tests don't start Python
// again just to ask. An empty string means that neither interpreter could import the module.
std::string python_with_websockets() {
    // Debian's package installs into the system's interpreter, which another
    // python3 on the PATH may hide.
    static const std::string found = [] {
        for (const std::string candidate : {"python3", "/usr/bin/python3"}) {
            if (have_tool(candidate + " -c 'import websockets'")) return candidate;
        }
        return std::string();
    }();
    return found;
}

// The scripted relay of one scenario, running until its scenario ends.
class ScriptedRelay {
public:
    // Any failure here leaves port_ at 0, which ready() reports; nothing is thrown for a missing
    // Python or a script that does not start.
    explicit ScriptedRelay(const std::string& scenario) {
        const auto python = python_with_websockets();
        if (python.empty()) return;
        // The process id keeps test processes that run side by side from overwriting each other's
        // script. Within one process the name is the same for every relay, so only one may live at
        // a time.
        script_ = std::filesystem::temp_directory_path() / fmt::format("hm_scripted_relay_{}.py", ::getpid());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(script_) << kScriptedRelay;
        // The 90 s limit lies above the script's own 60 s wait and ends it if that fails. Sending
        // stderr into the pipe makes a Python traceback show up in line() and finish().
        pipe_ = ::popen(fmt::format("timeout 90 {} {} {} 2>&1", python, script_.string(), scenario).c_str(), "r");
        if (pipe_ == nullptr) return;
        const auto first = line();
        // The script prints its port first. Anything but digits, such as the start of a traceback,
        // leaves the relay not ready.
        if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos) port_ = std::stoi(first);
    }
    ~ScriptedRelay() {
        // pclose waits for the script to exit. The tests declare their connection after the relay,
        // so it is destroyed first and a script waiting for the connection's end can finish.
        if (pipe_ != nullptr) ::pclose(pipe_);
        if (!script_.empty()) std::filesystem::remove(script_);
    }
    bool ready() const { return port_ != 0; }
    std::string address() const { return fmt::format("ws://127.0.0.1:{}", port_); }
    // The script's next line without its line feed; empty at its end.
    std::string line() {
        char buffer[4096];
        if (pipe_ == nullptr || std::fgets(buffer, sizeof buffer, pipe_) == nullptr) return {};
        std::string out(buffer);
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Everything left, once the script has ended; and its exit status.
    std::pair<std::string, int> finish() {
        // Needs an open pipe, so call it once and only on a relay that is ready.
        std::string rest;
        for (auto l = line(); !l.empty(); l = line()) rest += l + "\n";
        const int status = ::pclose(pipe_);
        // Keeps the destructor from closing the pipe a second time.
        pipe_ = nullptr;
        // A script ended by a signal has no exit status and is reported as -1.
        return {rest, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

private:
    std::filesystem::path script_;
    FILE* pipe_ = nullptr;
    int port_ = 0;
};

// This has to be a macro used directly in the test's body: GTEST_SKIP and ASSERT_TRUE return from
// the function they stand in, and from a helper the test would carry on.
#define NEED_SCRIPTED_RELAY(relay)                                                                       \
    if (python_with_websockets().empty())                                                                \
        GTEST_SKIP() << "python3 with websockets is not installed (Debian package python3-websockets)"; \
    ASSERT_TRUE((relay).ready())

// Drains until `want` messages came or the connection closed, for at most 20 s.
std::vector<RelayMessage> drain_until(RelayConnection& c, std::size_t want) {
    std::vector<RelayMessage> got;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The status is looked at only after the last drain's messages were appended, so what arrives
    // together with the closing is kept. The result can hold more than `want`, as one drain may
    // bring several messages; after a timeout it holds whatever came, and the caller's
    // expectations fail.
    while (got.size() < want && !std::holds_alternative<relay_status::Closed>(c.status) &&
           std::chrono::steady_clock::now() < deadline) {
        auto more = drain_relay_events(c);
        std::move(more.begin(), more.end(), std::back_inserter(got));
        std::this_thread::sleep_for(1ms);
    }
    return got;
}

// No count reaches SIZE_MAX, so only the closing or the 20 s limit ends the wait.
std::vector<RelayMessage> drain_until_closed(RelayConnection& c) { return drain_until(c, SIZE_MAX); }

std::string status_text(const RelayStatus& s) {
    if (std::holds_alternative<relay_status::Connecting>(s)) return "connecting";
    if (std::holds_alternative<relay_status::Open>(s)) return "open";
    // Closed is the one state left here; std::get would throw for any other.
    return "closed: " + std::get<relay_status::Closed>(s).reason;
}

// Two lower-case digits per byte, the same form as Python's bytes.hex(), with which the script's
// answer is compared.
std::string hex(const ByteVec& bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

TEST(RelayConnection, HelloGoesFirstAndTheStatusWaitsForTheRelaysAnswer) {
    ScriptedRelay relay("hello");
    NEED_SCRIPTED_RELAY(relay);
    const ClientMessage hello = cm::Hello{4, "v1", 1, 2, 3};
    auto c = connect_relay(relay.address());
    // A send gives back the message it could not take, so an empty result means it was accepted.
    ASSERT_FALSE(relay_channel_send(*c, hello));
    // The relay says nothing until it gets a Ping: the connection is open, the
    // status still Connecting.
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(drain_relay_events(*c).empty());
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(status_text(c->status), "connecting");
    // The script awaits two frames before it answers, and this is the second; it also asserts that
    // the frame's first byte is 6.
    ASSERT_FALSE(relay_channel_send(*c, cm::Ping{7}));
    const auto got = drain_until(*c, 2);
    ASSERT_EQ(got.size(), 2u) << status_text(c->status);
    EXPECT_EQ(got[0], (RelayMessage{rm::Welcome{4}}));
    // The script returns the first frame it received as hex in an Error, so this shows that the
    // Hello arrived first and byte for byte as encoded.
    EXPECT_EQ(got[1], (RelayMessage{rm::Error{hex(encode_client_message(hello))}}));
    EXPECT_EQ(status_text(c->status), "open");
    // Dropping the handle sends a Close without a status code.
    c.reset();
    // The script prints its line only once the connection has ended, so the handle must be dropped
    // before finish() waits for it. 1005 is WebSocket's code for a Close that carried no status.
    EXPECT_EQ(relay.finish(), (std::pair<std::string, int>{"closed 1005\n", 0}));
}

TEST(RelayConnection, TheRelaysCloseEndsItAndLaterSendsComeBack) {
    ScriptedRelay relay("close");
    NEED_SCRIPTED_RELAY(relay);
    auto c = connect_relay(relay.address());
    // The script waits for one frame before it sends its Welcome and closes.
    relay_channel_send(*c, cm::Hello{4, "v1", 1, 2, 3});
    const auto got = drain_until_closed(*c);
    EXPECT_EQ(got, (std::vector<RelayMessage>{rm::Welcome{4}}));
    EXPECT_EQ(status_text(c->status), "closed: the relay closed the connection");
    const ClientMessage late = cm::Ping{1};
    // After the closing, a send hands the same message back instead of dropping it silently.
    EXPECT_EQ(relay_channel_send(*c, late), late);
    EXPECT_TRUE(drain_relay_events(*c).empty());
    EXPECT_EQ(status_text(c->status), "closed: the relay closed the connection");
}

TEST(RelayConnection, AnUndecodableFrameClosesWithTheDecodersText) {
    ScriptedRelay relay("garbage");
    NEED_SCRIPTED_RELAY(relay);
    auto c = connect_relay(relay.address());
    const auto got = drain_until_closed(*c);
    // The Welcome sent ahead of the bad frame is still delivered.
    EXPECT_EQ(got, (std::vector<RelayMessage>{rm::Welcome{4}}));
    EXPECT_EQ(status_text(c->status), "closed: " + std::string(wire_error_text(WireError::UnknownVariant)));
    // The socket was closed under the relay (no Close frame).
    EXPECT_EQ(relay.finish(), (std::pair<std::string, int>{"closed 1006\n", 0}));
}

TEST(RelayConnection, ATextFrameIsPassedOver) {
    ScriptedRelay relay("text");
    NEED_SCRIPTED_RELAY(relay);
    auto c = connect_relay(relay.address());
    // The script sends the text frame before the Welcome, so a text frame that was delivered or
    // that closed the connection would show here.
    EXPECT_EQ(drain_until(*c, 1), (std::vector<RelayMessage>{rm::Welcome{4}}));
    EXPECT_EQ(status_text(c->status), "open");
}

TEST(RelayConnection, ARelayThatOutrunsTheGameIsCutOffWithAReason) {
    ScriptedRelay relay("flood");
    NEED_SCRIPTED_RELAY(relay);
    ConnectOptions options;
    // The script tries to send a Welcome and 300 Pongs, well past this limit; the byte limit keeps
    // its default.
    options.max_incoming_messages = 50;
    auto c = connect_relay(relay.address(), options);
    // The game reads nothing until the relay has seen the connection end.
    EXPECT_EQ(relay.line(), "closed 1006");
    // The messages taken in before the cut-off can still be read, up to the limit of 50.
    const auto got = drain_until_closed(*c);
    EXPECT_EQ(got.size(), 50u);
    EXPECT_EQ(status_text(c->status),
              fmt::format("closed: the game fell behind the relay: more than 50 messages or {} bytes unread",
                          options.max_incoming_bytes));
}

TEST(RelayConnection, NothingListening) {
    boost::asio::io_context context;
    // Port 0 lets the system pick a free port; closing the acceptor then leaves a port on which
    // nothing listens.
    boost::asio::ip::tcp::acceptor probe(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = probe.local_endpoint().port();
    probe.close();
    const auto address = fmt::format("ws://127.0.0.1:{}", port);
    auto c = connect_relay(address);
    // The result is ignored, as the refusal may come before or after this send.
    relay_channel_send(*c, cm::Hello{4, "v1", 1, 2, 3});
    EXPECT_TRUE(drain_until_closed(*c).empty());
    EXPECT_EQ(status_text(c->status), "closed: " + address + ": Connection refused");
}

TEST(RelayConnection, ReleaseEndsAConnectionThatIsStillOpening) {
    // A listener that never accepts: the TCP connection is made by the
    // system, the WebSocket handshake is never answered.
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor silent(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto c = connect_relay(fmt::format("ws://127.0.0.1:{}", silent.local_endpoint().port()));
    relay_channel_send(*c, cm::Hello{4, "v1", 1, 2, 3});
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(status_text(c->status), "connecting");
    // The release runs on a second thread so that this one can give up waiting for it.
    auto released = std::async(std::launch::async, [&] { c.reset(); });
    if (released.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the release did not end the opening connection";
        // A plain return would hang as well: the destructor of a future from std::async waits for
        // its task. Ending the process at once avoids that.
        std::_Exit(1);
    }
}

TEST(RelayConnection, AddressesThatAreNotWsUrlsCloseAtOnce) {
    // A missing port becomes 80 and a missing path "/", and the brackets around an IPv6 host are
    // stripped. Refused are other schemes, an empty host or port, a port above 65535 or with a
    // sign, and an IPv6 host whose brackets are missing or not closed.
    const struct {
        std::string_view address;
        std::optional<WsAddress> parsed;
    } cases[] = {
        {"ws://127.0.0.1:7780", WsAddress{"127.0.0.1", "7780", "/"}},
        {"ws://relay.example:80/game", WsAddress{"relay.example", "80", "/game"}},
        {"ws://[::1]:7780/", WsAddress{"::1", "7780", "/"}},
        {"ws://localhost", WsAddress{"localhost", "80", "/"}},
        {"wss://127.0.0.1:7780", std::nullopt},
        {"http://127.0.0.1:7780", std::nullopt},
        {"ws://:7780", std::nullopt},
        {"ws://host:", std::nullopt},
        {"ws://host:65536", std::nullopt},
        {"ws://host:+80", std::nullopt},
        {"ws://[::1:7780", std::nullopt},
        {"ws://::1:7780", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ws_address(c.address), c.parsed) << c.address;
    // A bad address still yields a connection object; the refusal shows in its status, with the
    // address in the text.
    auto c = connect_relay("wss://127.0.0.1:7780");
    drain_until_closed(*c);
    EXPECT_EQ(status_text(c->status), "closed: wss://127.0.0.1:7780: not a ws:// address");
}

}  // namespace
}  // namespace hm::net
