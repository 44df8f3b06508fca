// Delivering the room table's messages to the connections' outgoing queues,
// and the memory budget over all of them.
#include <unordered_map>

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

// Drops the peers farthest behind until `bytes` more fit in the budget.
bool make_room(ServerState& state, std::size_t bytes) {
    const auto budget = state.limits.memory_budget;
    if (bytes > budget) return false;
    while (state.memory_used.load() > budget - bytes) {
        OutgoingQueue* farthest = nullptr;
        std::size_t most = 0;
        for (const auto& [id, q] : state.outgoing) {
            std::lock_guard guard(q->mutex);
            if (!q->closed && !q->behind && q->bytes > most) {
                most = q->bytes;
                farthest = q.get();
            }
        }
        if (farthest == nullptr) return false;
        drop_peer(*farthest,
                  fmt::format("the relay's memory is full: dropped as the farthest behind, {} bytes waiting", most));
    }
    return true;
}

}  // namespace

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
    if (!make_room(state, bytes)) return false;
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
            if (!make_room(state, size)) {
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

void drop_town_requests(ServerState& state) { state.rooms.server_town_requests.clear(); }

std::string peer_text_of(const std::string& address, std::uint16_t port, bool v6) {
    return v6 ? fmt::format("[{}]:{}", address, port) : fmt::format("{}:{}", address, port);
}

}  // namespace hm::server
