// One connection on its own thread. Everything is asynchronous on the
// thread's own I/O context: a read waits for a whole message (no time-out
// inside a frame), and a delivery queued by another thread wakes the writer
// through the context instead of a polling read.
#include "hm/server/connection.hpp"

#include <array>
#include <optional>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/server/health.hpp"

namespace hm::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Applies to each step of a probe separately: the peek, every read and the answer each start it
// afresh.
constexpr std::chrono::seconds kProbeTimeout{5};

std::shared_ptr<spdlog::logger> server_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark_server")};
    return log.value;
}

// Gives an empty text when the peer has already gone.
std::string peer_text(const tcp::socket& socket) {
    error_code ec;
    const auto ep = socket.remote_endpoint(ec);
    if (ec) return {};
    return peer_text_of(ep.address().to_string(), ep.port(), ep.address().is_v6());
}

// Peeks at the first bytes, then either answers a health probe or runs a WebSocket session:
// handshake, open, then a chain of reads beside a chain of writes, until end. All handlers run on
// the thread inside run, so the flags need no lock; only the shared state and the outgoing queue
// are touched by other threads. Handlers capture a plain this, so the object must stay in place
// until run returns.
class Connection {
public:
    // The context must be the one that the socket was created on, as run drives the socket's
    // operations through it.
    Connection(asio::io_context& context, tcp::socket socket, std::shared_ptr<ServerState> state, std::uint64_t id)
        : context_(context), socket_(std::move(socket)), timer_(context), state_(std::move(state)), id_(id) {}

    void run() {
        peek();
        // Returns when no operation is pending, which is how closing the socket ends the
        // connection's thread.
        context_.run();
    }

private:
    // --- the first bytes: health probe or WebSocket ---------------------------

    void peek() {
        timer_.expires_after(kProbeTimeout);
        timer_.async_wait([this](error_code ec) {
            // A cancelled wait arrives with an error and does nothing; a real expiry aborts the
            // pending receive, whose handler then runs with an error.
            if (!ec) socket_.cancel(ec);
        });
        // Peeking leaves the bytes in the socket, so the handshake or the probe's reader still
        // gets the request from its start.
        socket_.async_receive(asio::buffer(peeked_), tcp::socket::message_peek,
                              [this](error_code ec, std::size_t n) {
                                  timer_.cancel();
                                  // A time-out or error counts as zero bytes, which is no probe,
                                  // so a silent client moves on to the handshake and its own time
                                  // limit.
                                  if (ec) n = 0;
                                  if (is_health_request({peeked_.data(), n})) return read_health_request();
                                  handshake();
                              });
    }

    // Reads chunk by chunk, calling itself from the handler, until the request is complete or
    // large enough: 16 full chunks of 512 bytes reach the 8192 limit.
    void read_health_request() {
        if (health_request_read(request_)) return answer_health();
        timer_.expires_after(kProbeTimeout);
        timer_.async_wait([this](error_code ec) {
            if (!ec) socket_.cancel(ec);
        });
        socket_.async_read_some(asio::buffer(chunk_), [this](error_code ec, std::size_t n) {
            timer_.cancel();
            // A client that stops sending or closes its side is still sent an answer.
            if (ec || n == 0) return answer_health();
            request_.insert(request_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(n));
            read_health_request();
        });
    }

    void answer_health() {
        std::size_t rooms = 0;
        std::size_t games = 0;
        {
            std::lock_guard guard(state_->lock);
            // Both numbers are copied under the lock, and the slow work of sending happens after
            // it is released. The games figure is the size of the connections table.
            rooms = state_->rooms.rooms.size();
            games = state_->rooms.connections.size();
        }
        // Kept in a member because async_write reads from the buffer until its handler runs.
        answer_ = health_answer(rooms, games);
        timer_.expires_after(kProbeTimeout);
        timer_.async_wait([this](error_code ec) {
            if (!ec) socket_.cancel(ec);
        });
        asio::async_write(socket_, asio::buffer(answer_), [this](error_code, std::size_t) {
            timer_.cancel();
            error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        });
    }

    // --- the WebSocket session ------------------------------------------------

    void handshake() {
        // Must come before the socket is moved into the WebSocket stream, after which socket_ no
        // longer has a peer.
        peer_ = peer_text(socket_);
        error_code ignored;
        // Sends small messages at once instead of waiting to join them together.
        socket_.set_option(tcp::no_delay(true), ignored);
        ws_.emplace(std::move(socket_));
        const auto& limits = state_->limits;
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = limits.handshake_timeout;
        timeouts.idle_timeout = limits.idle_timeout;
        // A quiet but living peer answers the pings, which counts as activity and keeps the idle
        // time-out from ending its session.
        timeouts.keep_alive_pings = true;
        ws_->set_option(timeouts);
        // A longer message fails the read, and with it the connection.
        ws_->read_message_max(limits.max_message_bytes);
        ws_->binary(true);
        ws_->async_accept([this](error_code ec) {
            if (ec) {
                // Never registered: nothing to undo in the room table.
                close_socket();
                log_reason(ec == asio::error::would_block ? "Interrupted handshake (WouldBlock)" : ec.message());
                return;
            }
            open();
        });
    }

    void open() {
        queue_ = std::make_shared<OutgoingQueue>();
        // Other threads call this, so it only posts: the writing itself stays on the connection's
        // own thread.
        queue_->wake = [this] { asio::post(context_, [this] { on_wake(); }); };
        {
            // Registering and publishing the queue under one lock means no other holder of it
            // finds the connection without its queue. The wake function is already set by then.
            std::lock_guard guard(state_->lock);
            net::register_connection(state_->rooms, id_);
            state_->outgoing[id_] = queue_;
        }
        // Tells end that there is an entry in the room table to undo.
        registered_ = true;
        read();
    }

    // One read is pending at a time; each handler starts the next unless the connection is ending
    // or closing.
    void read() {
        ws_->async_read(in_, [this](error_code ec, std::size_t) {
            // Closing the socket aborts a pending read, whose handler arrives here after the
            // clean-up is done.
            if (ended_) return;
            if (ec == websocket::error::closed) return end(std::nullopt);
            if (ec) return end(ec.message());
            if (!ws_->got_binary()) {
                // Text messages are ignored, but must be removed, or the next message would be
                // added behind them.
                in_.consume(in_.size());
                return read();
            }
            const auto data = in_.cdata();
            auto message = net::decode_client_message(
                {static_cast<const std::uint8_t*>(data.data()), data.size()});
            // Comes after decoding, since data points into this buffer.
            in_.consume(in_.size());
            if (!message) return end(message.error());
            bool close = false;
            {
                // Held while the message is handled and its deliveries are queued, so that
                // deliveries from different connections are queued in the order in which the rooms
                // changed.
                std::lock_guard guard(state_->lock);
                auto reply = net::handle_client_message(state_->rooms, id_, *message);
                close = reply.close;
                send_to_room(*state_, std::move(reply.deliveries));
                // A relay with a game of its own would feed its room runner here.
                drop_town_requests(*state_);
            }
            if (close) {
                // No further read is started. The messages still queued go out first and the close
                // follows; if a write is under way, its handler carries on from there.
                closing_ = true;
                return write_next();
            }
            read();
        });
    }

    void on_wake() {
        if (ended_) return;
        bool behind = false;
        std::size_t waiting = 0;
        {
            // The values are copied out so that the mutex is free again before end, which locks it
            // too.
            std::lock_guard guard(queue_->mutex);
            behind = queue_->behind;
            waiting = queue_->behind_by;
        }
        if (behind) {
            server_log()->warn("{}: too far behind, {} messages waiting; dropped", peer_, waiting);
            return end(std::nullopt);
        }
        write_next();
    }

    // Sends one message and is called again by its handler, so a single wake can empty the queue.
    // A WebSocket stream allows one write at a time, and writing_ keeps to that; a wake during a
    // write returns here, and the handler picks up the new message.
    void write_next() {
        if (ended_ || writing_) return;
        std::optional<net::RelayMessage> next;
        {
            std::lock_guard guard(queue_->mutex);
            if (queue_->behind) return;  // on_wake drops the connection
            if (!queue_->messages.empty()) {
                next = std::move(queue_->messages.front());
                queue_->messages.pop_front();
                // The min stops the count at zero: with 100 bytes recorded and a message of 120,
                // it takes off 100.
                queue_->bytes -= std::min(queue_->bytes, queued_size(*next));
            }
        }
        if (!next) {
            // Reached with an empty queue, so the close frame follows the last message;
            // close_sent_ keeps it to one.
            if (closing_ && !close_sent_) {
                close_sent_ = true;
                writing_ = true;
                ws_->async_close(websocket::close_reason{}, [this](error_code) {
                    writing_ = false;
                    end(std::nullopt);
                });
            }
            return;
        }
        // The encoded bytes stay in a member until the write completes, and writing_ keeps them
        // from being replaced before that.
        out_ = net::encode_relay_message(*next);
        writing_ = true;
        ws_->async_write(asio::buffer(out_), [this](error_code ec, std::size_t) {
            writing_ = false;
            if (ended_) return;
            if (ec) return end(ec.message());
            write_next();
        });
    }

    // Both chains can fail, so the first call does the work and later ones return. A reason is
    // logged if given; a normal close passes none.
    void end(std::optional<std::string> reason) {
        if (ended_) return;
        ended_ = true;
        if (registered_) {
            // The state lock is taken first and the queue's mutex inside it; taking them the other
            // way round elsewhere could deadlock.
            std::lock_guard guard(state_->lock);
            auto deliveries = net::drop_connection(state_->rooms, id_);
            // Removed before the farewell deliveries are sent, so none is queued for the
            // connection that is leaving.
            state_->outgoing.erase(id_);
            {
                std::lock_guard q(queue_->mutex);
                // Marks the queue for whoever still holds a pointer to it after its removal from
                // the table.
                queue_->closed = true;
                queue_->messages.clear();
            }
            send_to_room(*state_, std::move(deliveries));
            drop_town_requests(*state_);
        }
        close_socket();
        if (reason) log_reason(*reason);
    }

    void close_socket() {
        error_code ignored;
        timer_.cancel();
        // Once the stream exists it owns the socket, and socket_ is an empty, moved-from object.
        if (ws_) {
            beast::get_lowest_layer(*ws_).close(ignored);
        } else {
            socket_.close(ignored);
        }
    }

    void log_reason(const std::string& reason) { server_log()->info("{}: {}", peer_, reason); }

    asio::io_context& context_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::shared_ptr<ServerState> state_;
    std::uint64_t id_;
    std::string peer_;

    // One byte more than the 11 that the probe test compares.
    std::array<std::uint8_t, 12> peeked_{};
    std::array<std::uint8_t, 512> chunk_{};
    std::vector<std::uint8_t> request_;
    std::string answer_;

    // Empty until the handshake starts, which is also how close_socket tells who owns the socket.
    std::optional<websocket::stream<tcp::socket>> ws_;
    std::shared_ptr<OutgoingQueue> queue_;
    beast::flat_buffer in_;
    net::ByteVec out_;
    bool registered_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool close_sent_ = false;
    bool ended_ = false;
};

}  // namespace

// Blocks the calling thread for the connection's whole life. The Connection lives on this stack
// frame, so it is destroyed only after its last handler has run.
void serve_connection(asio::io_context& context, tcp::socket socket, std::shared_ptr<ServerState> state,
                      std::uint64_t id) {
    Connection connection(context, std::move(socket), std::move(state), id);
    connection.run();
}

}  // namespace hm::server
