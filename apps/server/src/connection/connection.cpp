// One connection on its own thread. Everything is asynchronous on the
// thread's own I/O context: a delivery queued by another thread wakes the
// writer through the context instead of a polling read, and reads have no
// time-out inside a frame. What bounds a slow peer instead: one deadline for a
// whole health request, and a message that has begun must keep arriving at a
// minimum rate. Large messages are counted against the relay's memory budget
// while they arrive, and the buffer that one needed is given back after it.
#include "hm/server/connection.hpp"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
#include "hm/core/log_guard.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/server/health.hpp"

namespace hm::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace cm = net::client_message;
namespace rm = net::relay_message;
using Clock = std::chrono::steady_clock;

// A message's bytes are read this much at a time, so that its progress is seen.
constexpr std::size_t kReadChunk = 64 * 1024;
// Receiving buffers above this are counted against the budget, in steps of it,
// and are not kept for the next message.
constexpr std::size_t kLargeMessage = 1u << 20;
// Encoding buffers above this are not kept for the next message.
constexpr std::size_t kKeptWriteBuffer = 64 * 1024;

// Receiving buffers of a megabyte or more come straight from the system and
// go straight back to it when they are freed (or grown), so that a peer that
// sent a large message leaves nothing of it behind in the heap.
template <class T>
struct LargeBufferAllocator {
    using value_type = T;
    static constexpr std::size_t kDirect = 1u << 20;
    LargeBufferAllocator() = default;
    template <class U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        const auto bytes = n * sizeof(T);
        if (bytes < kDirect) return std::allocator<T>().allocate(n);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const auto bytes = n * sizeof(T);
        if (bytes < kDirect) return std::allocator<T>().deallocate(p, n);
        ::munmap(p, bytes);
    }
    friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) { return true; }
};
using ReceiveBuffer = beast::basic_flat_buffer<LargeBufferAllocator<char>>;

// After a large message, the heap gives what it freed back to the system, so
// that a peer that once sent one does not keep the relay's memory up.
void give_memory_back() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// The room and player number of a connection, when it sits in a room.
std::optional<std::pair<std::string, std::uint8_t>> seat_of(const net::Rooms& rooms, std::uint64_t id) {
    const auto it = rooms.connections.find(id);
    if (it == rooms.connections.end() || !it->second.room) return std::nullopt;
    return std::pair{*it->second.room, it->second.player};
}

std::string peer_text(const tcp::socket& socket) {
    error_code ec;
    const auto ep = socket.remote_endpoint(ec);
    if (ec) return {};
    return peer_text_of(ep.address().to_string(), ep.port(), ep.address().is_v6());
}

class Connection {
public:
    Connection(asio::io_context& context, tcp::socket socket, std::shared_ptr<ServerState> state, std::uint64_t id,
               std::string address)
        : context_(context),
          socket_(std::move(socket)),
          timer_(context),
          rate_timer_(context),
          state_(std::move(state)),
          id_(id),
          address_(std::move(address)) {}

    void run() {
        peek();
        context_.run();
    }

private:
    // --- the first bytes: health probe or WebSocket ---------------------------

    void peek() {
        // One deadline for the peek and, for a probe, its whole request: a
        // request sent a byte at a time does not keep the connection.
        timer_.expires_after(state_->limits.probe_timeout);
        timer_.async_wait([this](error_code ec) {
            if (!ec) socket_.cancel(ec);
        });
        socket_.async_receive(asio::buffer(peeked_), tcp::socket::message_peek,
                              [this](error_code ec, std::size_t n) {
                                  if (ec) n = 0;
                                  if (is_health_request({peeked_.data(), n})) return read_health_request();
                                  timer_.cancel();
                                  handshake();
                              });
    }

    void read_health_request() {
        if (health_request_read(request_)) return write_health_answer();
        socket_.async_read_some(asio::buffer(chunk_), [this](error_code ec, std::size_t n) {
            if (ec || n == 0) return write_health_answer();
            request_.insert(request_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(n));
            read_health_request();
        });
    }

    void write_health_answer() {
        timer_.cancel();
        std::size_t rooms = 0;
        std::size_t games = 0;
        {
            std::lock_guard guard(state_->lock);
            rooms = state_->rooms.rooms.size();
            games = state_->rooms.connections.size();
        }
        answer_ = health_answer(rooms, games);
        timer_.expires_after(state_->limits.probe_timeout);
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
        peer_ = peer_text(socket_);
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        ws_.emplace(std::move(socket_));
        const auto& limits = state_->limits;
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = limits.handshake_timeout;
        timeouts.idle_timeout = limits.idle_timeout;
        timeouts.keep_alive_pings = true;
        ws_->set_option(timeouts);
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
        queue_->wake = [this] { asio::post(context_, [this] { on_wake(); }); };
        std::optional<std::string> refused;
        {
            std::lock_guard guard(state_->lock);
            refused = net::register_connection(state_->rooms, id_, address_);
            if (!refused) state_->outgoing[id_] = queue_;
        }
        if (refused) {
            // Told why, then closed; the room table never saw it.
            queue_->messages.push_back({std::make_shared<const net::RelayMessage>(rm::Error{*refused}), 0});
            closing_ = true;
            return send_relay_message();
        }
        registered_ = true;
        read();
    }

    void read() {
        if (!charge_for_next_read()) {
            return end(fmt::format("the relay's memory is full: a message of {} bytes and more refused", in_.size()));
        }
        ws_->async_read_some(in_, kReadChunk, [this](error_code ec, std::size_t) {
            if (ended_) return;
            if (ec == websocket::error::closed) return end(std::nullopt);
            if (ec) return end(ec.message());
            if (!ws_->is_message_done()) {
                if (!message_started_) start_message();
                return read();
            }
            end_message(false);
            if (!ws_->got_binary()) {
                in_.consume(in_.size());
                drop_large_buffer();
                return read();
            }
            const auto size = in_.size();
            // The decoded copy is as large as the message: counted as well
            // while the message is handled.
            std::size_t copy = 0;
            if (size > kLargeMessage) {
                held_large_ = true;
                bool fits = false;
                {
                    std::lock_guard guard(state_->lock);
                    fits = reserve_memory(*state_, size);
                }
                // Ended outside the lock: the end takes it to leave the room.
                if (!fits) return end(fmt::format("the relay's memory is full: a message of {} bytes refused", size));
                copy = size;
            }
            const auto data = in_.cdata();
            auto message = net::decode_client_message({static_cast<const std::uint8_t*>(data.data()), size});
            in_.consume(size);
            drop_large_buffer();
            bool go_on = false;
            if (!message) {
                end(message.error());
            } else {
                go_on = handle(std::move(*message));
            }
            if (copy > 0) {
                release_memory(*state_, copy);
                give_memory_back();
            }
            if (go_on) read();
        });
    }

    // The buffer of a large message is not kept for the small ones after it,
    // nor counted any longer.
    void drop_large_buffer() {
        if (in_.capacity() > kLargeMessage) in_ = ReceiveBuffer();
        if (reserved_ > 0) release_memory(*state_, std::exchange(reserved_, 0));
    }

    // --- a message in progress --------------------------------------------------

    void start_message() {
        message_started_ = true;
        message_start_ = Clock::now();
        check_rate();
    }

    // Closes the connection when the message falls below the minimum rate.
    void check_rate() {
        rate_timer_.expires_after(std::chrono::seconds(1));
        rate_timer_.async_wait([this](error_code ec) {
            if (ec || ended_ || !message_started_) return;
            const auto& limits = state_->limits;
            const auto elapsed = Clock::now() - message_start_;
            if (elapsed > limits.message_grace) {
                const auto late = std::chrono::duration<double>(elapsed - limits.message_grace).count();
                if (static_cast<double>(in_.size()) < static_cast<double>(limits.min_message_rate) * late) {
                    return end(fmt::format("a message arrives too slowly: {} bytes in {:.0f} s", in_.size(),
                                           std::chrono::duration<double>(elapsed).count()));
                }
            }
            check_rate();
        });
    }

    // The receiving buffer of a large message is counted against the budget
    // before the read that may grow it: its next size and, while it grows,
    // the old buffer as well. A small message is not counted.
    bool charge_for_next_read() {
        const auto size = in_.size();
        const auto capacity = in_.capacity();
        auto next = capacity;
        if (capacity - size < kReadChunk) next = std::max(2 * size, size + kReadChunk);
        const std::size_t want = next > kLargeMessage ? (next == capacity ? capacity : capacity + next) : 0;
        if (want > reserved_) {
            std::lock_guard guard(state_->lock);
            if (!reserve_memory(*state_, want - reserved_)) return false;
        } else if (want < reserved_) {
            release_memory(*state_, reserved_ - want);
        }
        reserved_ = want;
        return true;
    }

    // `release`: the message's buffer is given up with it.
    void end_message(bool release = true) {
        message_started_ = false;
        rate_timer_.cancel();
        if (release && reserved_ > 0) release_memory(*state_, std::exchange(reserved_, 0));
    }

    // --- handling one message -------------------------------------------------------

    // False when the connection ended or is closing.
    bool handle(net::ClientMessage message) {
        auto& rooms = state_->rooms;
        net::DispatchHints hints;
        if (std::holds_alternative<cm::CreateRoom>(message)) {
            // The store is asked before the lock is taken: it reads the disk.
            bool wants = false;
            {
                std::lock_guard guard(state_->lock);
                wants = net::wants_kept_hint(rooms, id_, message);
            }
            if (wants) {
                const auto& create = std::get<cm::CreateRoom>(message);
                hints.kept = rooms.store->lookup(*create.room, *create.password);
            }
        }
        net::RoomReply reply;
        {
            std::lock_guard guard(state_->lock);
            const auto seat = seat_of(rooms, id_);
            reply = net::handle_client_message(rooms, id_, std::move(message), hints);
            send_to_room(*state_, std::move(reply.deliveries));
            // The relay's own game of the room follows what the players do.
            if (reply.broadcast) {
                const auto& sent = std::get<rm::Message>(*reply.broadcast->message);
                watch_on_client_message(*state_, reply.broadcast->room, sent.payload);
            }
            if (seat && !seat_of(rooms, id_)) watch_on_player_left(*state_, seat->first, seat->second);
            watch_send_town_requests(*state_);
        }
        if (reply.store_job && rooms.store) {
            // Disk work outside the lock; the store keeps its own.
            auto answer = net::run_store_job(*rooms.store, std::move(*reply.store_job));
            if (!answer.empty()) {
                std::lock_guard guard(state_->lock);
                send_to_room(*state_, std::move(answer));
            }
        }
        if (reply.close) {
            closing_ = true;
            send_relay_message();
            return false;
        }
        return true;
    }

    // --- writing -----------------------------------------------------------------

    void on_wake() {
        if (ended_) return;
        std::string reason;
        {
            std::lock_guard guard(queue_->mutex);
            if (queue_->behind) reason = queue_->behind_reason;
        }
        if (!reason.empty()) {
            HM_LOG(server_log(), warn, "{}: {}; dropped", peer_, reason);
            return end(std::nullopt);
        }
        send_relay_message();
    }

    void send_relay_message() {
        if (ended_ || writing_) return;
        // The message goes from the queue to its `sending` place, where the
        // budget still sees it, until its write has ended.
        const net::RelayMessage* next = nullptr;
        std::size_t next_bytes = 0;
        {
            std::lock_guard guard(queue_->mutex);
            if (queue_->behind) return;  // on_wake drops the connection
            if (!queue_->messages.empty()) {
                queue_->sending = std::move(queue_->messages.front());
                queue_->messages.pop_front();
                queue_->bytes -= std::min(queue_->bytes, queue_->sending.bytes);
                next = queue_->sending.message.get();
                next_bytes = queue_->sending.bytes;
            }
        }
        if (next == nullptr) {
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
        const bool large = next_bytes > kLargeMessage;
        held_large_ = held_large_ || large;
        writing_ = true;
        const auto done = [this, large](error_code ec, std::size_t) {
            writing_ = false;
            QueuedMessage sent;
            {
                std::lock_guard guard(queue_->mutex);
                sent = std::exchange(queue_->sending, {});
            }
            sent = {};  // its bytes go back to the budget outside the queue's lock
            if (large) give_memory_back();
            if (out_.capacity() > kKeptWriteBuffer) net::ByteVec().swap(out_);
            if (ended_) return;
            if (ec) return end(ec.message());
            send_relay_message();
        };
        // A large payload goes out from the shared message itself, behind a
        // header of its own: it is never copied per receiver.
        out_.clear();
        net::WireWriter w(out_);
        if (const auto* m = std::get_if<rm::Message>(next)) {
            w.write_variant_index(7);
            w.write_u8(m->from);
            w.write_varint_usize(m->payload.size());
            const std::array<asio::const_buffer, 2> parts{asio::buffer(out_), asio::buffer(m->payload)};
            return ws_->async_write(parts, done);
        }
        if (const auto* m = std::get_if<rm::KeptTown>(next)) {
            w.write_variant_index(3);
            w.write_u64(m->update);
            w.write_varint_usize(m->save.size());
            const std::array<asio::const_buffer, 2> parts{asio::buffer(out_), asio::buffer(m->save)};
            return ws_->async_write(parts, done);
        }
        net::write_relay_message(w, *next);
        ws_->async_write(asio::buffer(out_), done);
    }

    void end(std::optional<std::string> reason) {
        if (ended_) return;
        ended_ = true;
        const bool held_large = reserved_ > 0 || held_large_;
        end_message();
        if (registered_) {
            std::lock_guard guard(state_->lock);
            const auto seat = seat_of(state_->rooms, id_);
            auto deliveries = net::drop_connection(state_->rooms, id_);
            state_->outgoing.erase(id_);
            {
                std::lock_guard q(queue_->mutex);
                queue_->closed = true;
                queue_->messages.clear();
            }
            send_to_room(*state_, std::move(deliveries));
            if (seat) watch_on_player_left(*state_, seat->first, seat->second);
            watch_send_town_requests(*state_);
        }
        close_socket();
        if (held_large) give_memory_back();
        if (reason) log_reason(*reason);
    }

    void close_socket() {
        error_code ignored;
        timer_.cancel();
        rate_timer_.cancel();
        if (ws_) {
            beast::get_lowest_layer(*ws_).close(ignored);
        } else {
            socket_.close(ignored);
        }
    }

    void log_reason(const std::string& reason) {
        HM_LOG(server_log(), info, "{}: {}", peer_, reason);
    }

    asio::io_context& context_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer rate_timer_;
    std::shared_ptr<ServerState> state_;
    std::uint64_t id_;
    std::string address_;
    std::string peer_;

    std::array<std::uint8_t, 12> peeked_{};
    std::array<std::uint8_t, 512> chunk_{};
    std::vector<std::uint8_t> request_;
    std::string answer_;

    std::optional<websocket::stream<tcp::socket>> ws_;
    std::shared_ptr<OutgoingQueue> queue_;
    ReceiveBuffer in_;
    bool message_started_ = false;
    Clock::time_point message_start_{};
    std::size_t reserved_ = 0;
    net::ByteVec out_;
    bool held_large_ = false;  // the heap is given back when the connection ends
    bool registered_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool close_sent_ = false;
    bool ended_ = false;
};

}  // namespace

void serve_connection(asio::io_context& context, tcp::socket socket, std::shared_ptr<ServerState> state,
                      std::uint64_t id, std::string address) {
    Connection connection(context, std::move(socket), std::move(state), id, std::move(address));
    connection.run();
}

}  // namespace hm::server
