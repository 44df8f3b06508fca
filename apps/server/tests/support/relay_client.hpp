// A small WebSocket client of the relay protocol for tests and benchmarks:
// every operation has a deadline, so a relay that misbehaves fails the test
// instead of hanging it. It compiles once (relay_client.cpp, the library
// hm_server_relay_client): a WebSocket stream's templates made up about two
// fifths of every test unit that included them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hm/net/relay_message.hpp"

namespace hm::server::testing {

class RelayClient {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to host:port and opens the WebSocket; nothing on failure. A
    // local address (127.0.0.2, say) makes the client another remote
    // address to the relay.
    static std::unique_ptr<RelayClient> open(const std::string& host, std::uint16_t port,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                             const std::string& local = {});
    ~RelayClient();

    bool send(const net::ClientMessage& m, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool send_bytes(const std::uint8_t* data, std::size_t size,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The next relay message; nothing on time-out, close or error
    // (`closed()` tells a close by the relay from the rest).
    std::optional<net::RelayMessage> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    bool closed() const { return closed_; }

    void close();

private:
    struct Connection;
    RelayClient();
    void run();

    std::unique_ptr<Connection> c_;
    bool closed_ = false;
};

// The port of a "host:port" or "[v6]:port" text.
inline std::uint16_t port_of(const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A client that has said hello and been welcomed; nothing when the relay
// refuses it or does not answer.
inline std::unique_ptr<RelayClient> hello_client(std::uint16_t port, const std::string& host = "127.0.0.1",
                                                 const std::string& local = {}) {
    auto c = RelayClient::open(host, port, std::chrono::seconds(10), local);
    if (!c || !c->send(net::client_message::Hello{4, "v1", 1, 2, 3})) return nullptr;
    auto welcome = c->receive();
    if (!welcome || *welcome != net::RelayMessage{net::relay_message::Welcome{4}}) return nullptr;
    return c;
}

}  // namespace hm::server::testing
