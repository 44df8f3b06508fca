#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "hm/testkit/log_capture.hpp"
#include "relay_client.hpp"
#include "hm/app/host_here/host_here.hpp"

namespace hm::app {
namespace {

namespace cm = net::client_message;
namespace rm = net::relay_message;

// Loopback stands in for every interface and for the far network, so that
// the test reaches no address beyond this computer.
HostHereOptions loopback() { return loopback_host_options(); }

std::uint16_t free_port() {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor a(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

bool welcomed(const char* host, std::uint16_t port) {
    auto c = server::testing::RelayClient::open(host, port);
    return c && c->send(cm::Hello{4, "v", 1, 2, 3}) && c->receive() == net::RelayMessage{rm::Welcome{4}};
}

TEST(HostHere, StartsOnceAndAnswersOnBothFamilies) {
    testkit::LogCapture log("hollenmark::platform::host_here");
    const auto port = free_port();
    auto hosted = host_here_start_relay(port, loopback());
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->address, fmt::format("ws://127.0.0.1:{}", port));
    EXPECT_TRUE(welcomed("127.0.0.1", port));
    EXPECT_TRUE(welcomed("::1", port));
    EXPECT_FALSE(welcomed("127.0.0.2", port));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(host_here_start_relay(port, loopback()), std::nullopt);
    EXPECT_EQ(log.text(),
              fmt::format("info multiplayer: port {} is taken (Address already in use); using the server there\n", port));
    EXPECT_TRUE(welcomed("127.0.0.1", port));
}

// By default the relay serves every interface, so that players on other
// computers reach it at the address the search finds.
TEST(HostHere, ServesEveryInterfaceByDefault) {
    const auto port = free_port();
    auto hosted = host_here_start_relay(port);
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->address, this_computer_relay_address(port, {}));
    // 127.0.0.2 is this computer too, but only a relay on every interface
    // answers there.
    EXPECT_TRUE(welcomed("127.0.0.2", port));
    hosted.reset();
}

TEST(HostHere, AddressWithoutAUsableNetwork) {
    auto options = loopback();
    EXPECT_EQ(this_computer_relay_address(7781, options), "ws://127.0.0.1:7781");
    options.probe_address = "no address";
    EXPECT_EQ(this_computer_relay_address(7781, options), "ws://<this computer's address>:7781");
    options.probe_address = "::1";  // an IPv4 socket cannot reach it
    EXPECT_EQ(this_computer_relay_address(7780, options), "ws://<this computer's address>:7780");
}

}  // namespace
}  // namespace hm::app
