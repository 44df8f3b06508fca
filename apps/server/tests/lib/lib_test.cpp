/*
 * Runs a real relay server inside the test process and checks what clients see on the wire. A test
 * that needs a relay starts its own on a loopback port picked by the system, takes the port out of
 * the returned address, and then talks to it as a raw HTTP probe, as a game client, or through
 * curl or Python. The relay is not stopped by the tests, so isolation comes from the separate
 * ports, and counts such as rooms and games start at zero for a newly started relay. Tests that
 * depend on outside tools skip when those are absent.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "relay_client.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/server/server.hpp"

namespace hm::server {
namespace {

namespace cm = net::client_message;
namespace rm = net::relay_message;
namespace pm = net::peer_message;
using testing::hello_client;
using testing::RelayClient;
using testing::port_of;
using namespace std::chrono_literals;

// Replaces a listen address still at its default with port 0, so the system picks a free port and
// relays from several tests can coexist. The returned address carries the port actually bound. On
// failure the expectation records the error and the result is an empty string.
std::string start_local(ServerConfig config = {}) {
    if (config.listen == ServerConfig{}.listen) config.listen = "127.0.0.1:0";
    auto address = start_relay_server(config);
    EXPECT_TRUE(address) << address.error();
    return address.value_or("");
}

// The shell's exit status decides: a command that isn't found gives 127, so the answer is false.
// The probe must really run the tool, and its output is discarded to keep the test log readable.
bool have_tool(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// Output and exit status of a shell command whose arguments this test wrote itself.
std::pair<std::string, int> run_command(const std::string& command) {
    // Reads to end of file before pclose, so the child can finish writing however much it prints.
    // Only standard output is captured unless the command redirects stderr itself. A child that
    // was killed by a signal, or a pipe that could not be opened, gives -1.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", -1};
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A plain HTTP exchange on loopback, bounded in time.
std::string raw_http(std::uint16_t port, const std::string& request) {
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return "connect: " + ec.message();
    boost::asio::write(socket, boost::asio::buffer(request), ec);
    std::string answer;
    std::array<char, 512> chunk{};
    // The deadline covers the reading phase. If the relay keeps the connection open for 10
    // seconds, closing the socket makes the pending read fail, which ends the loop, and whatever
    // has arrived by then is returned.
    boost::asio::steady_timer timer(context, 10s);
    timer.async_wait([&](boost::system::error_code e) {
        // Cancelling the timer also runs this handler, but with an error set, so only a real
        // expiry closes the socket.
        if (!e) socket.close(e);
    });
    // A std::function lets the read handler start the next read by name. It and the captured
    // locals must outlive the pending handlers, which holds because run() returns only when no
    // work is left.
    std::function<void()> next = [&] {
        socket.async_read_some(boost::asio::buffer(chunk), [&](boost::system::error_code e, std::size_t n) {
            answer.append(chunk.data(), n);
            if (e) {
                // End of stream arrives here as an error too and is the normal way out. Without
                // the cancel, run() would wait out the rest of the 10 seconds.
                timer.cancel();
                return;
            }
            next();
        });
    };
    next();
    context.run();
    return answer;
}

// Compared byte for byte, so header order matters. The length 19 counts "ok rooms=0 games=0" as 18
// bytes plus the newline; it stays 19 while both counts have one digit.
constexpr std::string_view kFreshHealth =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 19\r\nConnection: close\r\n\r\nok rooms=0 games=0\n";

TEST(RelayServer, HealthProbeAnswersExactlyAndCountsGames) {
    const auto port = port_of(start_local());
    EXPECT_EQ(raw_http(port, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n"), kFreshHealth);
    // An upgrade request for /health and /healthz are probes too.
    EXPECT_EQ(raw_http(port, "GET /health HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"),
              kFreshHealth);
    EXPECT_EQ(raw_http(port, "GET /healthz HTTP/1.1\r\n\r\n"), kFreshHealth);
    auto a = hello_client(port);
    auto b = RelayClient::open("127.0.0.1", port);  // registered without Hello: counted
    ASSERT_TRUE(a && b);
    a->send(cm::CreateRoom{"R", std::nullopt});
    // Waiting for the relay's answer makes sure the room exists before the probe counts it.
    ASSERT_TRUE(a->receive());
    EXPECT_EQ(raw_http(port, "GET /health HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 19\r\nConnection: close\r\n\r\n"
              "ok rooms=1 games=2\n");
}

TEST(RelayServer, CurlReadsTheHealthAnswer) {
    if (!have_tool("curl --version")) GTEST_SKIP() << "curl is not installed (Debian package curl)";
    const auto port = port_of(start_local());
    // The -i option puts the status line and headers into the output, so it can be compared with
    // the same full text as the raw probe.
    const auto [out, status] =
        run_command(fmt::format("curl -sS -i --max-time 20 http://127.0.0.1:{}/health", port));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, kFreshHealth);
}

TEST(RelayServer, ASecondStartOnATakenPortFails) {
    const auto address = start_local();
    ServerConfig again;
    // Reuses the address the first relay reported, with its real port; port 0 would simply get
    // another free one and never collide.
    again.listen = address;
    const auto second = start_relay_server(again);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Address already in use");
    // The failed second start must leave the first relay answering.
    EXPECT_EQ(raw_http(port_of(address), "GET /health\r\n\r\n"), kFreshHealth);
}

TEST(RelayServer, UnresolvableAddressFails) {
    ServerConfig config;
    // The first address lacks a port, the second has one that isn't a number; both must be
    // reported as a failed start.
    config.listen = "127.0.0.1";
    EXPECT_FALSE(start_relay_server(config));
    config.listen = "127.0.0.1:notaport";
    EXPECT_FALSE(start_relay_server(config));
}

TEST(RelayServer, AGameSaysHelloFirstThenTheRelayCloses) {
    const auto port = port_of(start_local());
    auto c = RelayClient::open("127.0.0.1", port);
    ASSERT_TRUE(c);
    c->send(cm::Ping{5});
    EXPECT_EQ(c->receive(), net::RelayMessage{rm::Error{"a game says Hello first"}});
    EXPECT_FALSE(c->receive());
    EXPECT_TRUE(c->closed());
}

TEST(RelayServer, UndecodableMessageEndsOnlyThatConnection) {
    const auto port = port_of(start_local());
    auto a = hello_client(port);
    auto b = hello_client(port);
    ASSERT_TRUE(a && b);
    a->send(cm::CreateRoom{"R", std::nullopt});
    // Takes the answer to CreateRoom off the queue, so the next message read here is the
    // PlayerJoined notice.
    a->receive();
    b->send(cm::JoinRoom{"R", std::nullopt});
    EXPECT_EQ(b->receive(), (net::RelayMessage{rm::Joined{"R", 1}}));
    EXPECT_EQ(a->receive(), net::RelayMessage{rm::PlayerJoined{1}});
    const std::uint8_t bad[] = {0x0A};
    b->send_bytes(bad, 1);
    EXPECT_FALSE(b->receive());
    EXPECT_EQ(a->receive(), net::RelayMessage{rm::PlayerLeft{1}});
    // The ping shows that the other player's connection still works both ways after the bad
    // message.
    a->send(cm::Ping{9});
    EXPECT_EQ(a->receive(), net::RelayMessage{rm::Pong{9}});
}

TEST(RelayServer, ListensOnBothFamilies) {
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    // Both addresses ask for port 0, yet only one port is read back and used for both families, so
    // the second listener has to share the port of the first.
    config.also_listen = "[::1]:0";
    const auto port = port_of(start_local(config));
    EXPECT_TRUE(hello_client(port, "127.0.0.1"));
    EXPECT_TRUE(hello_client(port, "::1"));
}

TEST(RelayServer, ThreadNamesAreCutTo15Bytes) {
    EXPECT_EQ(thread_name_within_limit("hollenmark-server"), "hollenmark-serv");
    EXPECT_EQ(thread_name_within_limit("watch ABCDEF"), "watch ABCDEF");
    // "watch " and nine two-byte letters: the cut never splits one.
    EXPECT_EQ(thread_name_within_limit("watch \xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"), "watch \xC3\x84\xC3\x84\xC3\x84\xC3\x84");
    // Checks the limit on a live thread as well: Linux exposes the name of every thread of this
    // process under /proc/self/task, and the 17-byte name must show up there cut to 15.
    start_local();
    bool found = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        found = found || name == "hollenmark-serv";
    }
    EXPECT_TRUE(found);
}

// Two games through Python's own WebSocket library, which encodes the relay
// protocol by hand in the script: Hello, a room, a join and turns both ways.
constexpr const char* kPythonClients = R"PY(
import asyncio, sys
import websockets

def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)

def text(s):
    b = s.encode()
    return varint(len(b)) + b

def hello():
    return b"\x00" + varint(4) + text("py") + varint(1) + varint(2) + varint(3)

def turn(player, update):
    return b"\x00" + bytes([player]) + varint(update) + b"\x00"

def send(payload):
    return b"\x05\x00" + varint(len(payload)) + payload

def message(sender, payload):
    return b"\x07" + bytes([sender]) + varint(len(payload)) + payload

async def recv(ws):
    return await asyncio.wait_for(ws.recv(), 10)

async def main(port):
    uri = "ws://127.0.0.1:%d/" % port
    async with websockets.connect(uri) as a, websockets.connect(uri) as b:
        await a.send(hello())
        assert await recv(a) == b"\x00\x04"
        await b.send(hello())
        assert await recv(b) == b"\x00\x04"
        await a.send(b"\x02\x01" + text("PYROOM") + b"\x00")
        assert await recv(a) == b"\x02" + text("PYROOM") + b"\x00\x00"
        await b.send(b"\x03" + text("PYROOM") + b"\x00")
        assert await recv(b) == b"\x04" + text("PYROOM") + b"\x01"
        assert await recv(a) == b"\x05\x01"
        for update in range(6, 206):
            await a.send(send(turn(0, update)))
            await b.send(send(turn(1, update)))
            assert await recv(b) == message(0, turn(0, update))
            assert await recv(a) == message(1, turn(1, update))
        # A turn in another player's name is refused and reaches nobody.
        await b.send(send(turn(0, 999)))
        assert (await recv(b))[:1] == b"\x0b"
        await a.send(b"\x06" + varint(300))
        assert await recv(a) == b"\x08" + varint(300)
    print("ok")

asyncio.run(main(int(sys.argv[1])))
)PY";

// The script's asserts cover the bytes of both directions, and updates 6 to 205 cross the point
// where a varint grows from one byte to two at 128. For example, 300 is sent as AC 02: the low
// seven bits with the continuation bit, then 2.
TEST(RelayServer, PythonWebsocketsClientsPlayThroughTheRelay) {
    // Debian's package installs into the system's interpreter, which another
    // python3 on the PATH may hide.
    std::string python;
    // Tries the interpreter on the PATH first and keeps the first one that can import the module,
    // since an interpreter alone is not enough.
    for (const std::string candidate : {"python3", "/usr/bin/python3"}) {
        if (have_tool(candidate + " -c 'import websockets'")) {
            python = candidate;
            break;
        }
    }
    if (python.empty()) GTEST_SKIP() << "python3 with websockets is not installed (Debian package python3-websockets)";
    const auto port = port_of(start_local());
    // The process id keeps test processes running at the same time from overwriting each other's
    // script.
    const auto script = std::filesystem::temp_directory_path() / fmt::format("hm_relay_clients_{}.py", ::getpid());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(script) << kPythonClients;
    // Merging stderr into the output puts a Python traceback into the failure message. It also
    // means that a stray warning breaks the exact "ok" comparison. The timeout keeps a stuck
    // script from hanging the test run.
    const auto [out, status] = run_command(fmt::format("timeout 120 {} {} {} 2>&1", python, script.string(), port));
    std::filesystem::remove(script);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "ok\n");
}

}  // namespace
}  // namespace hm::server
