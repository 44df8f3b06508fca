// A small WebSocket client of the relay protocol for tests and benchmarks:
// every operation has a deadline, so a relay that misbehaves fails the test
// instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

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
                                             const std::string& local = {}) {
        auto c = std::unique_ptr<RelayClient>(new RelayClient());
        boost::system::error_code ec;
        const auto address = boost::asio::ip::make_address(host, ec);
        if (ec) return nullptr;
        auto& tcp = boost::beast::get_lowest_layer(c->ws_);
        if (!local.empty()) {
            tcp.socket().open(address.is_v6() ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4(), ec);
            if (!ec) tcp.socket().bind({boost::asio::ip::make_address(local), 0}, ec);
            if (ec) return nullptr;
        }
        tcp.expires_after(timeout);
        bool done = false;
        tcp.async_connect(boost::asio::ip::tcp::endpoint(address, port), [&](boost::system::error_code e) {
            ec = e;
            done = true;
        });
        c->run();
        if (!done || ec) return nullptr;
        tcp.socket().set_option(boost::asio::ip::tcp::no_delay(true), ec);
        done = false;
        tcp.expires_after(timeout);
        const auto hostname = host.find(':') == std::string::npos ? host : "[" + host + "]";
        c->ws_.async_handshake(hostname + ":" + std::to_string(port), "/", [&](boost::system::error_code e) {
            ec = e;
            done = true;
        });
        c->run();
        if (!done || ec) return nullptr;
        c->ws_.binary(true);
        c->ws_.read_message_max(256u << 20);
        return c;
    }

    bool send(const net::ClientMessage& m, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto bytes = net::encode_client_message(m);
        return send_bytes(bytes.data(), bytes.size(), timeout);
    }

    bool send_bytes(const std::uint8_t* data, std::size_t size,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        boost::system::error_code ec = boost::asio::error::timed_out;
        boost::beast::get_lowest_layer(ws_).expires_after(timeout);
        ws_.async_write(boost::asio::buffer(data, size), [&](boost::system::error_code e, std::size_t) { ec = e; });
        run();
        return !ec;
    }

    // The next relay message; nothing on time-out, close or error
    // (`closed()` tells a close by the relay from the rest).
    std::optional<net::RelayMessage> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        boost::system::error_code ec = boost::asio::error::timed_out;
        boost::beast::get_lowest_layer(ws_).expires_after(timeout);
        ws_.async_read(in_, [&](boost::system::error_code e, std::size_t) { ec = e; });
        run();
        if (ec) {
            closed_ = closed_ || ec == boost::beast::websocket::error::closed;
            return std::nullopt;
        }
        const auto data = in_.cdata();
        auto m = net::decode_relay_message({static_cast<const std::uint8_t*>(data.data()), data.size()});
        in_.consume(in_.size());
        if (!m) return std::nullopt;
        return std::move(*m);
    }

    bool closed() const { return closed_; }

    void close() {
        boost::beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
        ws_.async_close(boost::beast::websocket::close_reason{}, [](boost::system::error_code) {});
        run();
    }

private:
    RelayClient() : ws_(context_) {}
    void run() {
        context_.run();
        context_.restart();
    }

    boost::asio::io_context context_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer in_;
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
