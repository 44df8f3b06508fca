// Floods, oversized frames and forged slots: the relay drops or refuses the
// hostile connections and goes on serving the honest games.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "hm/net/client.hpp"
#include "hm/testkit/log_capture.hpp"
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

// Waits, boundedly, for a log line.
bool wait_for_log(testkit::LogCapture& log, std::string_view part) {
    for (int i = 0; i < 200; ++i) {
        if (log.text().find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(HostileClients, TheRelayKeepsServingTheHonestGames) {
    testkit::LogCapture log("hollenmark_server");
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    config.limits.max_message_bytes = 64 * 1024;
    config.limits.max_queue_messages = 1024;
    config.limits.max_queue_bytes = 1u << 20;
    const auto address = start_relay_server(config);
    ASSERT_TRUE(address);
    const auto port = port_of(*address);

    auto a = hello_client(port);
    auto b = hello_client(port);
    ASSERT_TRUE(a && b);
    a->send(cm::CreateRoom{"R", std::nullopt});
    ASSERT_TRUE(a->receive());
    b->send(cm::JoinRoom{"R", std::nullopt});
    ASSERT_EQ(b->receive(), (net::RelayMessage{rm::Joined{"R", 1}}));
    ASSERT_EQ(a->receive(), (net::RelayMessage{rm::PlayerJoined{1}}));

    // An oversized frame ends the sender's connection.
    auto big = hello_client(port);
    ASSERT_TRUE(big);
    const net::ByteVec oversized(100 * 1024, 0x06);
    big->send_bytes(oversized.data(), oversized.size());
    EXPECT_FALSE(big->receive(5s));

    // A player who forges another's turns is refused, and whoever floods
    // refusals without reading them is dropped in the end.
    auto forger = hello_client(port);
    ASSERT_TRUE(forger);
    forger->send(cm::JoinRoom{"R", std::nullopt});
    ASSERT_EQ(forger->receive(), (net::RelayMessage{rm::Joined{"R", 2}}));
    const auto forged = net::encode_peer_payload(pm::Turn{0, 77, {}});
    forger->send(cm::Send{std::nullopt, forged});
    EXPECT_EQ(forger->receive(), (net::RelayMessage{rm::Error{std::string(net::kOwnTurnsOnly)}}));

    // A room of two hostile games: one floods large broadcasts, the other
    // never reads them.
    auto sink = hello_client(port);
    auto flooder = hello_client(port);
    ASSERT_TRUE(sink && flooder);
    sink->send(cm::CreateRoom{"FLOOD", std::nullopt});
    ASSERT_TRUE(sink->receive());
    flooder->send(cm::JoinRoom{"FLOOD", std::nullopt});
    ASSERT_TRUE(flooder->receive());
    const net::ByteVec chunk(32 * 1024, 0xAA);
    for (int i = 0; i < 200; ++i) {
        if (!flooder->send(cm::Send{std::nullopt, chunk}, 5s)) break;
    }
    EXPECT_TRUE(wait_for_log(log, "too far behind")) << log.text();

    // The honest games play on: every turn arrives, in order, and none forged.
    for (int i = 0; i < 2000; ++i) {
        if (!forger->send(cm::Send{std::nullopt, forged}, 5s)) break;
    }
    std::uint64_t from_a = 0;
    std::uint64_t from_b = 0;
    for (std::uint64_t update = 0; update < 100; ++update) {
        ASSERT_TRUE(a->send(cm::Send{std::nullopt, net::encode_peer_payload(pm::Turn{0, update, {}})}));
        ASSERT_TRUE(b->send(cm::Send{std::nullopt, net::encode_peer_payload(pm::Turn{1, update, {}})}));
    }
    const auto drain = [](RelayClient& c, std::uint8_t other, std::uint64_t& next) {
        while (next < 100) {
            auto m = c.receive(10s);
            if (!m) return;
            if (const auto* msg = std::get_if<rm::Message>(&*m)) {
                EXPECT_EQ(msg->from, other);
                EXPECT_EQ(msg->payload, net::encode_peer_payload(pm::Turn{other, next, {}}));
                ++next;
            }
        }
    };
    drain(*a, 1, from_b);
    drain(*b, 0, from_a);
    EXPECT_EQ(from_a, 100u);
    EXPECT_EQ(from_b, 100u);
    a->send(cm::Ping{1});
    std::optional<net::RelayMessage> m;
    do m = a->receive(10s);
    while (m && !std::holds_alternative<rm::Pong>(*m));
    EXPECT_EQ(m, (net::RelayMessage{rm::Pong{1}}));
}

TEST(HostileClients, ConnectionsAreBounded) {
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    config.limits.max_connections = 2;
    const auto address = start_relay_server(config);
    ASSERT_TRUE(address);
    const auto port = port_of(*address);
    auto a = hello_client(port);
    auto b = hello_client(port);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(hello_client(port));
    a->close();
    a.reset();
    std::unique_ptr<RelayClient> later;
    for (int i = 0; i < 100 && !later; ++i) {
        later = hello_client(port);
        if (!later) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(later);
}

// --- one client, one address: the mends, each against a real client ------------

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::uint16_t start_with(const ServerConfig& base) {
    ServerConfig config = base;
    config.listen = "127.0.0.1:0";
    const auto address = start_relay_server(config);
    EXPECT_TRUE(address);
    return address ? port_of(*address) : 0;
}

// A plain socket that sends its bytes slowly and notices when the relay has
// answered or closed; every step is bounded.
class SlowSocket {
public:
    explicit SlowSocket(std::uint16_t port, const std::string& local = "127.0.0.1") : socket_(context_) {
        boost::system::error_code ec;
        socket_.open(tcp::v4(), ec);
        socket_.bind({asio::ip::make_address(local), 0}, ec);
        socket_.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
        ok_ = !ec;
    }
    bool ok() const { return ok_; }
    bool send(std::string_view bytes) {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }
    // Reads what has arrived without waiting; true once the relay has
    // answered something or closed.
    bool heard_back() {
        boost::system::error_code ec;
        socket_.non_blocking(true, ec);
        std::array<char, 4096> buffer{};
        const auto n = socket_.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block) return false;
        received_.append(buffer.data(), n);
        return true;
    }
    // Reads the HTTP answer head of a WebSocket upgrade.
    std::string upgrade() {
        send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        asio::streambuf head;
        boost::system::error_code ec;
        asio::read_until(socket_, head, "\r\n\r\n", ec);
        return {asio::buffers_begin(head.data()), asio::buffers_end(head.data())};
    }
    const std::string& received() const { return received_; }

private:
    asio::io_context context_;
    tcp::socket socket_;
    bool ok_ = false;
    std::string received_;
};

// A health request sent a byte at a time is answered at its deadline; it
// does not keep the connection (and its thread) for as long as it drips.
TEST(SlowClients, AHealthRequestHasOneDeadline) {
    ServerConfig config;
    config.limits.probe_timeout = 300ms;
    const auto port = start_with(config);
    SlowSocket s(port);
    ASSERT_TRUE(s.ok());
    s.send("GET /health HTTP/1.1\r\n");
    int sent = 0;
    for (; sent < 100 && !s.heard_back(); ++sent) {
        s.send("X");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(sent, 100) << "the relay waited for the whole slow request";
    for (int i = 0; i < 100 && s.received().find("ok rooms=") == std::string::npos; ++i) {
        s.heard_back();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(s.received().find("ok rooms=0 games=0"), std::string::npos) << s.received();
}

// A message that has begun must keep arriving at the minimum rate: a large
// frame dripped a kilobyte at a time is cut off.
TEST(SlowClients, AFrameBelowTheMinimumRateIsCutOff) {
    testkit::LogCapture log("hollenmark_server");
    ServerConfig config;
    config.limits.min_message_rate = 64 * 1024;
    config.limits.message_grace = 300ms;
    const auto port = start_with(config);
    SlowSocket s(port);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.upgrade().starts_with("HTTP/1.1 101")) << "no WebSocket";
    // A masked binary frame of 60 MiB (the zero mask leaves the bytes as they are).
    const std::uint64_t length = 60u << 20;
    std::string head = "\x82\xff";
    for (int i = 7; i >= 0; --i) head.push_back(static_cast<char>((length >> (i * 8)) & 0xFF));
    head.append(4, '\0');
    ASSERT_TRUE(s.send(head));
    const std::string kib(1024, 'x');
    int sent = 0;
    for (; sent < 100; ++sent) {
        if (!s.send(kib) || s.heard_back()) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(sent, 100) << "the slow frame kept its connection";
    EXPECT_TRUE(wait_for_log(log, "a message arrives too slowly")) << log.text();
}

// One address has its share of connections; another address is not held up.
TEST(FairShares, ConnectionsPerAddress) {
    testkit::LogCapture log("hollenmark_net::rooms");
    ServerConfig config;
    config.limits.connections_per_address = 3;
    const auto port = start_with(config);
    std::vector<std::unique_ptr<RelayClient>> taken;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(hello_client(port, "127.0.0.1", "127.0.0.2"));
        ASSERT_TRUE(taken.back()) << i;
    }
    EXPECT_FALSE(hello_client(port, "127.0.0.1", "127.0.0.2"));
    EXPECT_FALSE(hello_client(port, "127.0.0.1", "127.0.0.2"));
    EXPECT_TRUE(hello_client(port, "127.0.0.1", "127.0.0.1"));
    EXPECT_EQ(log.text().find("127.0.0.2: 3 connections open: no more"),
              log.text().rfind("127.0.0.2: 3 connections open: no more"));
    EXPECT_NE(log.text().find("127.0.0.2: 3 connections open: no more"), std::string::npos) << log.text();
    taken.front()->close();
    taken.erase(taken.begin());
    std::unique_ptr<RelayClient> again;
    for (int i = 0; i < 100 && !again; ++i) {
        again = hello_client(port, "127.0.0.1", "127.0.0.2");
        if (!again) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(again);
}

// Games outside a room and rooms created, per address.
TEST(FairShares, GamesOutsideARoomAndRoomsPerAddress) {
    ServerConfig config;
    config.room_limits.lobby_per_address = 2;
    config.room_limits.rooms_per_address = 2;
    const auto port = start_with(config);
    auto a = hello_client(port, "127.0.0.1", "127.0.0.2");
    auto b = hello_client(port, "127.0.0.1", "127.0.0.2");
    ASSERT_TRUE(a && b);
    auto c = RelayClient::open("127.0.0.1", port, 10s, "127.0.0.2");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->receive(), (net::RelayMessage{rm::Error{"2 games of this address wait outside a room: join a room or "
                                                         "leave first"}}));
    EXPECT_FALSE(c->receive(2s));
    EXPECT_TRUE(c->closed());
    EXPECT_TRUE(hello_client(port, "127.0.0.1", "127.0.0.1"));
    // Two rooms from the address; its third is refused, another address's is not.
    a->send(cm::CreateRoom{std::nullopt, std::nullopt});
    ASSERT_TRUE(a->receive());
    b->send(cm::CreateRoom{std::nullopt, std::nullopt});
    ASSERT_TRUE(b->receive());
    auto d = hello_client(port, "127.0.0.1", "127.0.0.2");
    ASSERT_TRUE(d);
    d->send(cm::CreateRoom{std::nullopt, std::nullopt});
    EXPECT_EQ(d->receive(), (net::RelayMessage{rm::Error{"this address has 2 rooms open: close one first"}}));
    auto e = hello_client(port, "127.0.0.1", "127.0.0.1");
    ASSERT_TRUE(e);
    e->send(cm::CreateRoom{std::nullopt, std::nullopt});
    const auto created = e->receive();
    ASSERT_TRUE(created);
    EXPECT_TRUE(std::holds_alternative<rm::Created>(*created));
}

// Guessing passwords: answered more and more slowly, then the connection closes.
TEST(Passwords, GuessesBackOffThenTheConnectionCloses) {
    const auto port = start_with({});
    auto host = hello_client(port, "127.0.0.1", "127.0.0.1");
    ASSERT_TRUE(host);
    host->send(cm::CreateRoom{"SAFE", "secret"});
    ASSERT_TRUE(host->receive());
    auto guesser = hello_client(port, "127.0.0.1", "127.0.0.2");
    ASSERT_TRUE(guesser);
    int wrong = 0;
    int waits = 0;
    for (int i = 0; i < 40; ++i) {
        if (!guesser->send(cm::JoinRoom{"SAFE", std::to_string(i)}, 5s)) break;
        const auto m = guesser->receive(5s);
        if (!m) break;
        const auto& text = std::get<rm::Error>(*m).text;
        if (text == "the password for room SAFE is not right") ++wrong;
        if (text.starts_with("too many wrong passwords: try again in")) ++waits;
    }
    EXPECT_FALSE(guesser->receive(2s));
    EXPECT_TRUE(guesser->closed());
    EXPECT_EQ(wrong, 4);
    EXPECT_EQ(wrong + waits, 20);
}

// A room code the size of a save, or one that would forge a log line, is
// refused at creation and never logged.
TEST(Memory, RoomCodesHaveAFormAndALength) {
    testkit::LogCapture log("hollenmark_net::rooms");
    const auto port = start_with({});
    auto c = hello_client(port);
    ASSERT_TRUE(c);
    const auto refused = net::RelayMessage{rm::Error{"a room code is 1 to 32 printable characters"}};
    c->send(cm::CreateRoom{std::string(16u << 20, 'A'), std::nullopt}, 30s);
    EXPECT_EQ(c->receive(30s), refused);
    c->send(cm::CreateRoom{"X\ninfo hollenmark_net::rooms: room FAKE opened", std::nullopt});
    EXPECT_EQ(c->receive(), refused);
    c->send(cm::ListRooms{});
    EXPECT_EQ(c->receive(), (net::RelayMessage{rm::Rooms{}}));
    EXPECT_EQ(log.text().find("FAKE"), std::string::npos);
}

// --- every attack at once ---------------------------------------------------------

bool attack_tool_runs(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

std::string python_for_attacks() {
    static const std::string found = [] {
        for (const std::string candidate : {"python3", "/usr/bin/python3"}) {
            if (attack_tool_runs(candidate + " -c 'import websockets'")) return candidate;
        }
        return std::string();
    }();
    return found;
}

// A kilobyte figure from /proc/PID/status ("VmHWM", "VmRSS"), or 0.
std::uint64_t status_kib(int pid, const std::string& key) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1));
    }
    return 0;
}

// The relay in a process of its own, ended (by its id) with the test.
struct RelayProcess {
    FILE* pipe = nullptr;
    int pid = 0;
    std::string address;
    explicit RelayProcess(const std::string& arguments) {
        // Its log goes to a file: a relay under attack logs faster than a
        // test runner drains a pipe, and a relay blocked on its log would
        // stall every room.
        pipe = ::popen(("exec ./hm_relay_for_tests " + arguments + " 2>relay_for_tests.log").c_str(), "r");
        char line[256] = {};
        if (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
            std::istringstream(line) >> pid >> address;
        }
    }
    ~RelayProcess() {
        if (pid > 0) ::kill(pid, SIGTERM);
        if (pipe != nullptr) ::pclose(pipe);
    }
};

// One honest game over the game's own relay connection.
struct HonestGame {
    std::unique_ptr<net::RelayConnection> link;
    std::vector<net::RelayMessage> got;
    std::vector<net::RelayMessage> drain() {
        auto more = net::drain_relay_events(*link);
        got.insert(got.end(), more.begin(), more.end());
        return more;
    }
    template <class T>
    bool wait_for(std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& m : drain()) {
                if (std::holds_alternative<T>(m)) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

// From 127.0.0.2 every attack of the script runs at once; on 127.0.0.1 an
// honest room of four games plays ten turns a second. Every honest turn
// arrives, and the relay's memory stays within its stated bound: 512 MiB of
// resident memory at its peak for a memory budget of 256 MiB (the budget
// covers what waits in queues and large messages while they arrive; the rest
// is the relay's own and the decoded copies of messages being handled). The
// shares per address are raised here, so that each attack gets in and meets
// the mend that answers it; at their defaults most are refused at the door.
//
// The honest room plays for as long as any attacker runs: how soon the large
// messages arrive depends on the machine's speed, and the room must be there
// when they fill the relay's memory.
TEST(HostileClients, AllAttacksAtOnceFromOneAddress) {
    const auto python = python_for_attacks();
    if (python.empty()) GTEST_SKIP() << "python3 with websockets is not installed (Debian package python3-websockets)";
    const auto store = std::filesystem::temp_directory_path() / fmt::format("hm_attack_store_{}", ::getpid());
    std::filesystem::remove_all(store);
    RelayProcess relay(fmt::format("--store {} --budget {} --connections-per-address 100 --lobby-per-address 64 "
                                   "--rooms-per-address 100",
                                   store.string(), 256u << 20));
    ASSERT_GT(relay.pid, 0);
    const auto port = port_of(relay.address);
    const auto url = "ws://127.0.0.1:" + std::to_string(port);
#if defined(HM_TEST_UNDER_SANITIZERS)
    constexpr std::size_t kBig = 16u << 20;
    constexpr int kSeconds = 15;
#else
    constexpr std::size_t kBig = 60u << 20;
    constexpr int kSeconds = 20;
#endif

    // The honest room: a host and three joiners.
    std::vector<HonestGame> games(4);
    const auto setup_deadline = std::chrono::steady_clock::now() + 20s;
    for (std::size_t i = 0; i < games.size(); ++i) {
        games[i].link = net::connect_relay(url);
        net::relay_channel_send(*games[i].link, cm::Hello{4, "v1", 1, 2, 3});
        ASSERT_TRUE(games[i].wait_for<rm::Welcome>(setup_deadline)) << i;
        net::relay_channel_send(*games[i].link, i == 0 ? net::ClientMessage{cm::CreateRoom{"HONEST", "honest-secret"}}
                                                       : net::ClientMessage{cm::JoinRoom{"HONEST", "honest-secret"}});
        if (i == 0) {
            ASSERT_TRUE(games[i].wait_for<rm::Created>(setup_deadline));
        } else {
            ASSERT_TRUE(games[i].wait_for<rm::Joined>(setup_deadline)) << i;
        }
    }

    const auto script = std::filesystem::path(HM_SOURCE_DIR) / "apps/server/tests/support/attacker.py";
    // The attacks in four processes side by side, each at full speed.
    std::vector<std::string> outputs(4);
    std::vector<std::thread> attackers;
    std::atomic<int> attacking{static_cast<int>(outputs.size())};
    const char* groups[] = {"slow", "flood", "big", "rooms"};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        attackers.emplace_back([&, i] {
            const auto done = [&](FILE* out) {
                if (out != nullptr) ::pclose(out);
                --attacking;
            };
            FILE* out = ::popen(fmt::format("timeout 180 {} {} {} {} {} HONEST {} 2>&1", python, script.string(), port,
                                            kSeconds, kBig, groups[i])
                                    .c_str(),
                                "r");
            if (out == nullptr) return done(out);
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) outputs[i].append(buffer, n);
            done(out);
        });
    }

    // Ten turns a second from each honest game, for as long as the attacks last.
    using Clock = std::chrono::steady_clock;
    std::map<std::pair<std::uint8_t, std::uint64_t>, Clock::time_point> sent;
    std::vector<double> latency_ms;
    std::vector<std::map<std::uint8_t, std::uint64_t>> next(games.size());  // receiver -> sender -> next update
    const auto take = [&](std::size_t receiver) {
        for (const auto& m : games[receiver].drain()) {
            const auto* message = std::get_if<rm::Message>(&m);
            if (message == nullptr) continue;
            const auto peer = net::decode_peer_payload(message->payload);
            ASSERT_TRUE(peer);
            const auto& turn = std::get<pm::Turn>(*peer);
            EXPECT_EQ(turn.player, message->from);
            EXPECT_EQ(turn.update, next[receiver][message->from]++) << "receiver " << receiver;
            latency_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent.at({turn.player, turn.update})).count());
        }
    };
    const auto start = Clock::now();
    std::uint64_t updates = 0;
    // The attackers end on their own, each wait of theirs bounded; the
    // room's play is bounded as well.
    while ((Clock::now() - start < std::chrono::seconds(kSeconds) || attacking > 0) &&
           Clock::now() - start < std::chrono::seconds(kSeconds + 180)) {
        const auto tick = start + updates * 100ms;
        while (Clock::now() < tick) {
            for (std::size_t r = 0; r < games.size(); ++r) take(r);
            std::this_thread::sleep_for(200us);
        }
        for (std::size_t g = 0; g < games.size(); ++g) {
            const auto slot = static_cast<std::uint8_t>(g);
            sent[{slot, updates}] = Clock::now();
            net::relay_channel_send(*games[g].link,
                                    cm::Send{std::nullopt, net::encode_peer_payload(pm::Turn{slot, updates, {}})});
        }
        ++updates;
    }
    const auto all = updates * games.size() * (games.size() - 1);
    const auto late = Clock::now() + 20s;
    while (latency_ms.size() < all && Clock::now() < late) {
        for (std::size_t r = 0; r < games.size(); ++r) take(r);
        std::this_thread::sleep_for(1ms);
    }
    for (auto& a : attackers) a.join();
    std::string attacks;
    for (const auto& o : outputs) attacks += o;
    const auto peak_kib = status_kib(relay.pid, "VmHWM");
    const auto now_kib = status_kib(relay.pid, "VmRSS");
    std::sort(latency_ms.begin(), latency_ms.end());
    const auto at = [&](double q) {
        return latency_ms.empty() ? 0.0 : latency_ms[std::min(latency_ms.size() - 1, static_cast<std::size_t>(q * latency_ms.size()))];
    };
    std::printf("honest turns: %zu of %llu, p50 %.2f ms, p99 %.2f ms; relay memory: peak %llu KiB, now %llu KiB\n%s",
                latency_ms.size(), static_cast<unsigned long long>(all), at(0.5), at(0.99),
                static_cast<unsigned long long>(peak_kib), static_cast<unsigned long long>(now_kib), attacks.c_str());
    // What the relay said about the honest games (all of them on 127.0.0.1)
    // and how far each got, for when turns went missing.
    const auto honest_story = [&] {
        std::string story;
        for (std::size_t r = 0; r < games.size(); ++r) {
            story += fmt::format("game {}:", r);
            for (const auto& [from, n] : next[r]) story += fmt::format(" from {} up to {};", from, n);
            if (const auto* closed = std::get_if<net::relay_status::Closed>(&games[r].link->status))
                story += " closed: " + closed->reason;
            story += "\n";
        }
        std::ifstream log("relay_for_tests.log");
        std::string line;
        while (std::getline(log, line))
            if (line.find("127.0.0.1:") != std::string::npos || line.find("HONEST") != std::string::npos)
                story += line + "\n";
        return story;
    };
    EXPECT_EQ(latency_ms.size(), all) << honest_story() << attacks;
    for (auto& g : games) EXPECT_TRUE(std::holds_alternative<net::relay_status::Open>(g.link->status));
    // The attacks were met: the forged code and the guesser were refused.
    EXPECT_NE(attacks.find("forge: refused"), std::string::npos) << attacks;
    EXPECT_NE(attacks.find("guess: ConnectionClosed"), std::string::npos) << attacks;
    EXPECT_NE(attacks.find("slow_frame: cut off"), std::string::npos) << attacks;
#if !defined(HM_TEST_UNDER_SANITIZERS)
    EXPECT_LT(peak_kib, 512u * 1024) << "the relay's peak resident memory";
#endif
    // The relay is still there for everyone.
    auto after = hello_client(port);
    EXPECT_TRUE(after);
    std::filesystem::remove_all(store);
}

// A buffer grown for one large message is given back after it: a game that
// once sent one and then idles does not keep the relay's memory up.
TEST(Memory, ABufferGrownForOneLargeMessageIsGivenBack) {
    RelayProcess relay("");
    ASSERT_GT(relay.pid, 0);
    const auto port = port_of(relay.address);
    auto big = hello_client(port);
    ASSERT_TRUE(big);
    // A valid message that the relay drops (a Send outside a room), then silence.
    ASSERT_TRUE(big->send(cm::Send{std::nullopt, net::ByteVec(48u << 20, 1)}, 60s));
    big->send(cm::Ping{1});
    EXPECT_EQ(big->receive(60s), (net::RelayMessage{rm::Pong{1}}));
    const auto peak = status_kib(relay.pid, "VmHWM");
    EXPECT_GT(peak, 48u * 1024);
#if !defined(HM_TEST_UNDER_SANITIZERS)
    std::uint64_t now = 0;
    for (int i = 0; i < 100; ++i) {
        now = status_kib(relay.pid, "VmRSS");
        if (now < 16u * 1024) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(now, 16u * 1024) << "resident KiB after the message; the peak was " << peak;
#endif
}

// A large message that arrived whole but whose decoded copy no longer fits
// the budget ends its own connection; the relay goes on serving everyone
// else. (It used to end the connection while holding the relay's lock, which
// then waited for itself for ever, and every room stopped.) The sizes lie
// around the point where the growing receiving buffer still fits and the
// buffer and its decoded copy together do not.
TEST(Memory, AMessageWhoseCopyDoesNotFitEndsOnlyItsConnection) {
    constexpr std::size_t kBudget = 8u << 20;  // three quarters of it for messages being received
    bool refused = false;
    for (const std::size_t kib : {3000u, 3300u, 3600u, 3900u, 4200u}) {
        RelayProcess relay(fmt::format("--budget {}", kBudget));
        ASSERT_GT(relay.pid, 0);
        const auto port = port_of(relay.address);
        auto big = hello_client(port);
        auto other = hello_client(port);
        ASSERT_TRUE(big && other);
        // A valid message that the relay drops (a Send outside a room).
        big->send(cm::Send{std::nullopt, net::ByteVec(kib * 1024, 1)}, 30s);
        big->send(cm::Ping{1});
        const auto answer = big->receive(30s);
        ASSERT_TRUE(!answer || *answer == net::RelayMessage{rm::Pong{1}}) << kib;
        other->send(cm::Ping{2});
        EXPECT_EQ(other->receive(10s), (net::RelayMessage{rm::Pong{2}})) << kib << " KiB: the relay stopped serving";
        if (!answer) {
            // The relay logs why once the connection has closed.
            std::string log;
            for (int i = 0; i < 100 && log.find("the relay's memory is full: a message of") == std::string::npos; ++i) {
                std::this_thread::sleep_for(20ms);
                std::ifstream in("relay_for_tests.log");
                log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            EXPECT_NE(log.find("the relay's memory is full: a message of"), std::string::npos) << kib << log;
            refused = true;
        }
    }
    // At least one size met the full budget after it arrived.
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace hm::server
