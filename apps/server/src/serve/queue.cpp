// Delivering the room table's messages to the connections' outgoing queues,
// and the memory budget over all of them.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include <fmt/core.h>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/server/serve.hpp"

namespace hm::server {
namespace {

namespace rm = net::relay_message;

// What a text holds beyond the record: its buffer when it is not kept inside.
std::size_t text_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// Empties a queue whose peer is dropped; its thread ends the connection.
void drop_peer(OutgoingQueue& q, std::string reason) {
    {
        std::lock_guard guard(q.mutex);
        if (q.closed || q.behind) return;
        q.behind = true;
        q.behind_reason = std::move(reason);
        q.messages.clear();
        q.bytes = 0;
    }
    if (q.wake) q.wake();
}

// A peer that waits on less than this is not behind, whatever the budget:
// a few turns never fill the relay, and dropping a game for them would end an
// honest game while the memory is held by someone else.
constexpr std::size_t kBehindFloor = 64 * 1024;

// Drops the peers farthest behind until `bytes` more fit under `limit`, but
// only when dropping them does make the room. A message that several peers
// hold comes free only with the last of them; the one a writer is sending,
// once that connection has ended (a moment later, on its own thread), so what
// the peers dropped before still hold is counted as on its way out. When the
// peers that are behind cannot free enough between them, nobody is dropped
// and the caller is refused.
bool make_room(ServerState& state, std::size_t bytes, std::size_t limit) {
    if (bytes > limit) return false;
    struct Holders {
        long dropped = 0;
        bool freed = false;
    };
    std::unordered_map<const net::RelayMessage*, Holders> seen;
    // Counts one more dropped holder of a message; its bytes once all are.
    const auto count = [&seen](const QueuedMessage& m) -> std::size_t {
        if (!m.message) return 0;
        auto& h = seen[m.message.get()];
        ++h.dropped;
        if (h.freed || h.dropped < m.message.use_count()) return 0;
        h.freed = true;
        return m.bytes;
    };

    struct Behind {
        std::size_t bytes;
        std::uint64_t id;
        OutgoingQueue* queue;
    };
    std::vector<Behind> behind;
    std::size_t leaving = 0;
    for (const auto& [id, q] : state.outgoing) {
        std::lock_guard guard(q->mutex);
        if (q->closed || q->behind) {
            leaving += count(q->sending);
        } else if (const auto waiting = q->bytes + q->sending.bytes; waiting >= kBehindFloor) {
            behind.push_back({waiting, id, q.get()});
        }
    }
    const auto all = state.memory_used.load();
    const auto used = all - std::min(all, leaving);
    if (used <= limit - bytes) return true;
    const auto need = used - (limit - bytes);
    std::sort(behind.begin(), behind.end(),
              [](const Behind& a, const Behind& b) { return a.bytes != b.bytes ? a.bytes > b.bytes : a.id < b.id; });

    // Farthest first, as many as it takes. The holders are counted now; one
    // that lets go meanwhile only frees more.
    std::size_t freed = 0;
    std::size_t taken = 0;
    while (taken < behind.size() && freed < need) {
        auto& q = *behind[taken++].queue;
        std::lock_guard guard(q.mutex);
        freed += count(q.sending);
        for (const auto& m : q.messages) freed += count(m);
    }
    if (freed < need) return false;
    for (std::size_t i = 0; i < taken; ++i) {
        drop_peer(*behind[i].queue, fmt::format("the relay's memory is full: dropped as the farthest behind, {} bytes "
                                                "waiting",
                                                behind[i].bytes));
    }
    return true;
}

// What a message being received may take of the budget: the rest is kept for
// the queues, so that large messages arriving at once never leave a room's
// next turn without a place.
std::size_t receiving_limit(const ServerState& state) {
    const auto budget = state.limits.memory_budget;
    return budget - budget / 4;
}

}  // namespace

std::shared_ptr<spdlog::logger> server_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark_server")};
    return log.value;
}

std::size_t queued_size(const net::RelayMessage& m) {
    // The record, the share that holds it and the queue's entry.
    constexpr std::size_t overhead = sizeof(net::RelayMessage) + 32 + sizeof(QueuedMessage);
    return overhead + std::visit(core::Overloaded{
                                     [](const rm::Message& x) { return x.payload.capacity(); },
                                     [](const rm::KeptTown& x) { return x.save.capacity(); },
                                     [](const rm::Rooms& x) {
                                         std::size_t n = x.rooms.capacity() * sizeof(net::RoomInfo);
                                         for (const auto& r : x.rooms) n += text_bytes(r.code);
                                         return n;
                                     },
                                     [](const rm::Error& x) { return text_bytes(x.text); },
                                     [](const rm::Created& x) { return text_bytes(x.room); },
                                     [](const rm::Joined& x) { return text_bytes(x.room); },
                                     [](const auto&) { return std::size_t{0}; },
                                 },
                                 m);
}

bool reserve_memory(ServerState& state, std::size_t bytes) {
    if (!make_room(state, bytes, receiving_limit(state))) return false;
    state.memory_used += bytes;
    return true;
}

void release_memory(ServerState& state, std::size_t bytes) { state.memory_used -= bytes; }

void send_to_room(ServerState& state, net::Deliveries deliveries) {
    // Each message once, however many receivers share it: it is counted
    // against the budget until the last of them lets it go.
    std::unordered_map<const net::RelayMessage*, net::SharedRelayMessage> held;
    for (auto& d : deliveries) {
        const auto it = state.outgoing.find(d.connection);
        if (it == state.outgoing.end()) continue;
        auto& q = *it->second;
        {
            std::lock_guard guard(q.mutex);
            if (q.closed || q.behind) continue;
        }
        const auto size = queued_size(*d.message);
        auto& shared = held[d.message.get()];
        if (!shared) {
            if (!make_room(state, size, state.limits.memory_budget)) {
                drop_peer(q, fmt::format("the relay's memory is full: a message of {} bytes does not fit", size));
                continue;
            }
            state.memory_used += size;
            std::atomic<std::size_t>& used = state.memory_used;
            shared = net::SharedRelayMessage(d.message.get(),
                                             [inner = d.message, &used, size](const net::RelayMessage*) mutable {
                                                 used -= size;
                                                 inner.reset();
                                             });
        }
        bool wake = false;
        std::string dropped;
        {
            std::lock_guard guard(q.mutex);
            if (q.messages.size() + 1 > state.limits.max_queue_messages ||
                q.bytes + size > state.limits.max_queue_bytes) {
                dropped = fmt::format("too far behind, {} messages waiting", q.messages.size());
            } else {
                wake = q.messages.empty();
                q.messages.push_back({shared, size});
                q.bytes += size;
            }
        }
        // The peer does not read what it is sent: its thread drops it.
        if (!dropped.empty()) drop_peer(q, std::move(dropped));
        if (wake && q.wake) q.wake();
    }
}

std::string peer_text_of(const std::string& address, std::uint16_t port, bool v6) {
    return v6 ? fmt::format("[{}]:{}", address, port) : fmt::format("{}:{}", address, port);
}

}  // namespace hm::server
