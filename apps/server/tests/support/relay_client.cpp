// The relay protocol's test client (see relay_client.hpp).
#include "relay_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

namespace hm::server::testing {

// Bundles the I/O context, the WebSocket stream on it and the read buffer kept between receives.
// Connecting, sending, receiving and closing share one pattern: set a deadline on the TCP layer,
// start one asynchronous operation, then run the context on the caller's thread until no work is
// left. That blocking lets handlers write to the caller's locals by reference. The context is
// declared first because the stream is built from it and must be destroyed before it.
struct RelayClient::Connection {
    Connection() : ws(context) {}

    boost::asio::io_context context;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    boost::beast::flat_buffer in;
};

RelayClient::RelayClient() : c_(std::make_unique<Connection>()) {}
// Defined here, where Connection is complete, as unique_ptr needs to delete it.
RelayClient::~RelayClient() = default;

std::unique_ptr<RelayClient> RelayClient::open(const std::string& host, std::uint16_t port,
                                               std::chrono::milliseconds timeout, const std::string& local) {
    auto c = std::unique_ptr<RelayClient>(new RelayClient());
    auto& ws = c->c_->ws;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(host, ec);
    if (ec) return nullptr;
    auto& tcp = boost::beast::get_lowest_layer(ws);
    // Binding needs an open socket of the target's address family and must precede the connect;
    // port 0 lets the system pick one.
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
    // Reset, or the connect's true would pass for a finished handshake.
    done = false;
    tcp.expires_after(timeout);
    // An IPv6 host needs brackets before the port: "::1" with 8080 gives "[::1]:8080".
    const auto hostname = host.find(':') == std::string::npos ? host : "[" + host + "]";
    ws.async_handshake(hostname + ":" + std::to_string(port), "/", [&](boost::system::error_code e) {
        ec = e;
        done = true;
    });
    c->run();
    if (!done || ec) return nullptr;
    ws.binary(true);
    ws.read_message_max(256u << 20);
    return c;
}

bool RelayClient::send(const net::ClientMessage& m, std::chrono::milliseconds timeout) {
    const auto bytes = net::encode_client_message(m);
    return send_bytes(bytes.data(), bytes.size(), timeout);
}

bool RelayClient::send_bytes(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds timeout) {
    // Starts as a failure, so only a handler that ran without error yields true.
    boost::system::error_code ec = boost::asio::error::timed_out;
    boost::beast::get_lowest_layer(c_->ws).expires_after(timeout);
    c_->ws.async_write(boost::asio::buffer(data, size), [&](boost::system::error_code e, std::size_t) { ec = e; });
    run();
    return !ec;
}

std::optional<net::RelayMessage> RelayClient::receive(std::chrono::milliseconds timeout) {
    boost::system::error_code ec = boost::asio::error::timed_out;
    boost::beast::get_lowest_layer(c_->ws).expires_after(timeout);
    c_->ws.async_read(c_->in, [&](boost::system::error_code e, std::size_t) { ec = e; });
    run();
    if (ec) {
        // Stays set once a read has ended in a WebSocket close; a time-out leaves it unchanged.
        closed_ = closed_ || ec == boost::beast::websocket::error::closed;
        return std::nullopt;
    }
    const auto data = c_->in.cdata();
    auto m = net::decode_relay_message({static_cast<const std::uint8_t*>(data.data()), data.size()});
    // Reads append to the buffer, so it is emptied after decoding, even when decoding failed;
    // otherwise the next message would follow the old bytes.
    c_->in.consume(c_->in.size());
    if (!m) return std::nullopt;
    return std::move(*m);
}

void RelayClient::close() {
    boost::beast::get_lowest_layer(c_->ws).expires_after(std::chrono::seconds(5));
    c_->ws.async_close(boost::beast::websocket::close_reason{}, [](boost::system::error_code) {});
    run();
}

void RelayClient::run() {
    c_->context.run();
    // A context that ran out of work stays stopped; without the restart, the next run would return
    // at once.
    c_->context.restart();
}

}  // namespace hm::server::testing
