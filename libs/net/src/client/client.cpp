// The game's relay connection: the handle, and the connection thread that
// runs one WebSocket client on its own I/O loop.
// Asio looks for std::invoke_result only on one compiler and falls back to
// std::result_of, which C++20 removed (libc++ no longer has it). Every
// standard library this project builds with has invoke_result.
#ifndef BOOST_ASIO_HAS_STD_INVOKE_RESULT
#define BOOST_ASIO_HAS_STD_INVOKE_RESULT 1
#endif

#include "hm/net/client.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/core.h>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"

namespace hm::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// How long a released connection waits for the relay to answer its Close
// (the release joins the thread, so the game waits as long at most).
constexpr std::chrono::milliseconds kCloseWait{250};

std::shared_ptr<spdlog::logger> client_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark_net::client")};
    return log.value;
}

}  // namespace

namespace detail {

class ClientSession;

// What the handle and the thread share: the thread's I/O loop, through which
// the handle's release reaches the session.
struct ClientControl {
    // The hint 1 tells Asio that a single thread runs this loop.
    asio::io_context context{1};
    ClientSession* session = nullptr;  // set and cleared on the thread, read only by its handlers
};

// One connection from address to close. Everything here runs on the connection thread: start()
// before the loop runs, the rest from its handlers, so the flags need no lock. Opening goes
// resolve, connect, handshake, on_open; then a read chain and a write chain run side by side, each
// starting its next step from its own handler. Both finish in end(), after which the loop runs out
// of work. The handlers hold a bare `this`, so the session must outlive the loop's run.
class ClientSession {
public:
    ClientSession(ClientControl& control, std::string address, core::Receiver<ClientMessage> outgoing,
                  core::Sender<RelayEvent> incoming, ConnectOptions options)
        : control_(control),
          address_(std::move(address)),
          out_(std::move(outgoing)),
          in_(std::move(incoming)),
          options_(options),
          resolver_(control.context),
          ws_(control.context),
          close_timer_(control.context) {}

    void start() {
        const auto parsed = parse_ws_address(address_);
        // This ends the session before the loop runs; the game still learns of it through the
        // incoming channel.
        if (!parsed) return end(fmt::format("{}: not a ws:// address", address_));
        target_ = *parsed;
        resolver_.async_resolve(target_.host, target_.port, [this](error_code ec, tcp::resolver::results_type found) {
            if (ec) return failed_open(ec);
            asio::async_connect(ws_.next_layer(), found, [this](error_code ec2, const tcp::endpoint&) {
                if (ec2) return failed_open(ec2);
                handshake();
            });
        });
    }

    // The handle let go: close the connection, or stop opening it.
    void release() {
        // Set before anything else, because the handlers of a pending open step look at it to tell
        // a release from a real failure.
        released_ = true;
        if (ended_) return;
        if (!open_) {
            // The pending open step ends with "aborted" and so the session.
            error_code ignored;
            resolver_.cancel();
            // Closing the socket aborts a connect or handshake in progress; failed_open then sees
            // released_ and ends without a reason.
            ws_.next_layer().close(ignored);
            return;
        }
        close_and_end();
    }

private:
    void handshake() {
        // The release may have run after the connect completed but before its handler did. There
        // was nothing left to abort then, so the flag is checked again here.
        if (released_) return end(std::nullopt);
        // parse_ws_address strips the brackets from an IPv6 host, but the Host header needs them:
        // "::1" with port 9000 becomes "[::1]:9000".
        const bool v6 = target_.host.find(':') != std::string::npos;
        const auto host = (v6 ? "[" + target_.host + "]" : target_.host) + ":" + target_.port;
        ws_.async_handshake(host, target_.target, [this](error_code ec) {
            if (ec) return failed_open(ec);
            on_open();
        });
    }

    void failed_open(error_code ec) {
        if (released_) return end(std::nullopt);
        end(fmt::format("{}: {}", address_, ec.message()));
    }

    void on_open() {
        open_ = true;
        // Same gap as before the handshake: a release that came too late to abort it is honoured
        // here.
        if (released_) return close_and_end();
        error_code ignored;
        ws_.next_layer().set_option(tcp::no_delay(true), ignored);  // a failure only costs latency
        ws_.binary(true);
        ws_.read_message_max(options_.max_message_bytes);
        auto* context = &control_.context;
        // The waker touches no session state itself. It posts write_next to the loop, so the write
        // flags and the buffer stay with the connection thread.
        out_.set_waker([this, context] { asio::post(*context, [this] { write_next(); }); });
        read();
        // Messages may have been queued before the waker was set, so the queue is looked at once
        // without being woken.
        write_next();
    }

    // Takes one message from the queue and writes it; the handler calls this again until the queue
    // is empty. The stream allows one write at a time, so a wake-up during a write returns at once
    // and its message is picked up afterwards.
    void write_next() {
        if (ended_ || writing_ || closing_) return;
        auto next = out_.try_receive();
        if (!next) {
            // Every sending end is gone: the game dropped its handle.
            if (next.error() == core::ReceiveStatus::Disconnected) close_and_end();
            return;
        }
        // The bytes live in a member because the asynchronous write only borrows them until its
        // handler runs.
        out_bytes_ = encode_client_message(*next);
        writing_ = true;
        ws_.async_write(asio::buffer(out_bytes_), [this](error_code ec, std::size_t) {
            writing_ = false;
            if (ended_) return;
            if (ec) return end(ec.message());
            // close_and_end found this write in progress and left the Close frame to be sent here.
            if (closing_) return send_close();
            write_next();
        });
    }

    // Keeps one read pending at a time, each handler starting the next. An error, an undecodable
    // message or a refused delivery ends the session instead.
    void read() {
        ws_.async_read(in_buffer_, [this](error_code ec, std::size_t) {
            if (ended_) return;
            // Closing on the game's side: what still arrives is passed over,
            // and the read goes on, so that it takes the relay's answering
            // Close and the close ends at once.
            if (closing_) {
                // While closing, a failed read is the expected finish, so no reason is reported.
                if (ec) return end(std::nullopt);
                in_buffer_.consume(in_buffer_.size());
                return read();
            }
            if (ec == websocket::error::closed) return end(std::string("the relay closed the connection"));
            if (ec) return end(ec.message());
            // The protocol is binary; a text message is dropped and the connection goes on.
            if (!ws_.got_binary()) {
                in_buffer_.consume(in_buffer_.size());
                return read();
            }
            const auto data = in_buffer_.cdata();
            const auto size = data.size();
            // The view points into in_buffer_, so decoding has to come before consume. The size is
            // kept apart because it is also the message's cost in the channel.
            auto message = decode_relay_message({static_cast<const std::uint8_t*>(data.data()), size});
            in_buffer_.consume(size);
            // A large message's buffer is not kept for the small ones after it.
            if (in_buffer_.capacity() > kKeptBuffer) in_buffer_ = beast::flat_buffer();
            if (!message) return end(std::string(wire_error_text(message.error())));
            auto sent = in_.send(RelayEvent{std::move(*message)}, size);
            if (!sent) {
                // The game has dropped its receiving end, so nobody is left to read a reason.
                if (sent.error().status == core::SendStatus::Disconnected) return end(std::nullopt);
                // A full channel ends the connection rather than skipping a message, which would
                // leave a gap in what the game sees.
                return end(fmt::format("the game fell behind the relay: more than {} messages or {} bytes unread",
                                       options_.max_incoming_messages, options_.max_incoming_bytes));
            }
            read();
        });
    }

    // Sends a Close frame (after a write in progress) and ends, whether the
    // relay answers or not.
    void close_and_end() {
        // Release, an abandoned queue and a late open can all lead here; only the first starts the
        // close.
        if (ended_ || closing_) return;
        closing_ = true;
        out_.set_waker(nullptr);
        // At 500 ms this is the backstop for a write in progress that holds the Close frame back.
        // Once the frame is being sent, the 250 ms limit in send_close applies as well.
        close_timer_.expires_after(kCloseWait * 2);
        close_timer_.async_wait([this](error_code ec) {
            if (!ec) end(std::nullopt);
        });
        if (!writing_) send_close();
    }

    void send_close() {
        websocket::stream_base::timeout timeouts{};
        // Beast applies the handshake timeout to the closing handshake too, which bounds the wait
        // for the relay's answer.
        timeouts.handshake_timeout = kCloseWait;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        ws_.async_close(websocket::close_reason{}, [this](error_code) { end(std::nullopt); });
    }

    // The one way out, and it acts only once: later calls return at the flag. An empty reason
    // means a close the game asked for or can no longer hear about; a text is passed on to the
    // game.
    void end(std::optional<std::string> reason) {
        if (ended_) return;
        ended_ = true;
        // Sends after this point come back to the game.
        out_.set_waker(nullptr);
        out_.close();
        error_code ignored;
        // Cancelling the timer and the resolver and closing the socket completes whatever is
        // pending. Otherwise the loop would keep running and the handle's destructor would keep
        // waiting in join.
        close_timer_.cancel();
        resolver_.cancel();
        ws_.next_layer().close(ignored);
        if (reason) {
            HM_LOG(client_log(), debug, "relay connection closed: {}", *reason);
            // Sent without the channel's bounds, since a full channel may be the very reason for
            // the end.
            in_.send_unbounded(RelayEvent{ClosingReason{std::move(*reason)}});
        }
        // Must follow the reason: dropping the sender is what drain_relay_events sees as
        // Disconnected once the queued events are read.
        in_.reset();
    }

    // 1 MiB, or 1048576 bytes.
    static constexpr std::size_t kKeptBuffer = 1u << 20;

    ClientControl& control_;
    std::string address_;
    WsAddress target_;
    core::Receiver<ClientMessage> out_;
    core::Sender<RelayEvent> in_;
    ConnectOptions options_;
    tcp::resolver resolver_;
    websocket::stream<tcp::socket> ws_;
    asio::steady_timer close_timer_;
    beast::flat_buffer in_buffer_;
    ByteVec out_bytes_;
    bool open_ = false;
    bool writing_ = false;
    bool closing_ = false;
    // Differs from closing_: this records that the handle let go, even before the connection is
    // open, while closing_ means that the closing handshake has begun.
    bool released_ = false;
    bool ended_ = false;
};

}  // namespace detail

RelayConnection::RelayConnection(std::shared_ptr<detail::ClientControl> control, core::Sender<ClientMessage> outgoing_,
                                 core::Receiver<RelayEvent> incoming_, std::thread thread)
    : outgoing(std::move(outgoing_)), incoming(std::move(incoming_)), control_(std::move(control)),
      thread_(std::move(thread)) {}

// Blocks until the session has ended. The release is posted rather than called, because the
// session belongs to the thread. The bare pointer in the handler is enough, since control_ is
// destroyed only after the join.
RelayConnection::~RelayConnection() {
    outgoing.reset();
    asio::post(control_->context, [control = control_.get()] {
        if (control->session != nullptr) control->session->release();
    });
    if (thread_.joinable()) thread_.join();
}

// Returns without waiting for the connection. A bad address or a failed open shows up later as a
// closing reason in drain_relay_events.
std::unique_ptr<RelayConnection> connect_relay(std::string_view address, const ConnectOptions& options) {
    auto control = std::make_shared<detail::ClientControl>();
    auto out = core::make_channel<ClientMessage>();
    auto in = core::make_channel<RelayEvent>({options.max_incoming_messages, options.max_incoming_bytes});
    std::thread thread;
    try {
        // The address is copied into the thread, as the caller's view may be gone before the
        // thread reads it.
        thread = std::thread([control, address = std::string(address), out_rx = std::move(out.receiver),
                              in_tx = std::move(in.sender), options]() mutable {
            detail::ClientSession session(*control, std::move(address), std::move(out_rx), std::move(in_tx),
                                          options);
            // Set before the loop runs, so a release posted early waits in the loop and then finds
            // the session.
            control->session = &session;
            session.start();
            control->context.run();
            control->session = nullptr;
        });
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    return std::make_unique<RelayConnection>(std::move(control), std::move(out.sender), std::move(in.receiver),
                                             std::move(thread));
}

// Returns nothing when the message was accepted, or the message itself when the channel refused
// it, as it does once the session has ended.
std::optional<ClientMessage> relay_channel_send(RelayConnection& connection, ClientMessage message) {
    auto sent = connection.outgoing.send(std::move(message));
    if (sent) return std::nullopt;
    return std::move(sent.error().value);
}

// Takes what has arrived without waiting and updates the status on the way. Events are handled in
// order, so a closing reason queued after messages leaves the status Closed.
std::vector<RelayMessage> drain_relay_events(RelayConnection& connection) {
    std::vector<RelayMessage> out;
    for (;;) {
        auto event = connection.incoming.try_receive();
        if (!event) {
            // A channel that ended without a reason still has to show as closed; a reason already
            // recorded is kept.
            if (event.error() == core::ReceiveStatus::Disconnected &&
                !std::holds_alternative<relay_status::Closed>(connection.status)) {
                connection.status = relay_status::Closed{"disconnected"};
            }
            return out;
        }
        std::visit(core::Overloaded{
                       [&](RelayMessage& m) {
                           out.push_back(std::move(m));
                           connection.status = relay_status::Open{};
                       },
                       [&](ClosingReason& r) { connection.status = relay_status::Closed{std::move(r.text)}; },
                   },
                   *event);
    }
}

std::optional<WsAddress> parse_ws_address(std::string_view address) {
    constexpr std::string_view scheme = "ws://";
    if (!address.starts_with(scheme)) return std::nullopt;
    auto rest = address.substr(scheme.size());
    WsAddress out;
    const auto slash = rest.find('/');
    out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    auto authority = rest.substr(0, slash);
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]" the closing bracket is at 4, so three characters from 1 give "::1".
        out.host = std::string(authority.substr(1, close - 1));
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            // Refuses text after the bracket that is no port, as in "[::1]x", and a colon with
            // nothing behind it.
            if (after.front() != ':' || after.size() == 1) return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // Searching from the end makes a bare "::1" split into host ":" and port "1"; the colon
        // left in the host then gets it refused.
        const auto colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (out.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 goes in brackets
    }
    if (out.host.empty()) return std::nullopt;
    if (port.empty()) {
        out.port = "80";
    } else {
        // At most five digits reach std::stoul, so it can neither throw nor overflow. A value such
        // as 99999 passes here and fails the range test below.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        if (std::stoul(std::string(port)) > 65535) return std::nullopt;
        out.port = std::string(port);
    }
    return out;
}

}  // namespace hm::net
