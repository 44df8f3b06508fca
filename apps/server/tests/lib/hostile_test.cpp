// Floods, oversized frames and forged slots: the relay drops or refuses the
// hostile connections and goes on serving the honest games.
#include <gtest/gtest.h>

#include <thread>

#include "hm/testkit/log_capture.hpp"
#include "../support/relay_client.hpp"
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

}  // namespace
}  // namespace hm::server
