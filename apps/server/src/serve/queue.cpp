// Delivering the room table's messages to the connections' outgoing queues.
#include <fmt/core.h>

#include "hm/core/log.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/server/serve.hpp"

namespace hm::server {

namespace rm = net::relay_message;

std::size_t queued_size(const net::RelayMessage& m) {
    constexpr std::size_t overhead = 16;
    return overhead + std::visit(core::Overloaded{
                                     [](const rm::Message& x) { return x.payload.size(); },
                                     [](const rm::KeptTown& x) { return x.save.size(); },
                                     [](const rm::Rooms& x) { return x.rooms.size() * 32; },
                                     [](const rm::Error& x) { return x.text.size(); },
                                     [](const rm::Created& x) { return x.room.size(); },
                                     [](const rm::Joined& x) { return x.room.size(); },
                                     [](const auto&) { return std::size_t{0}; },
                                 },
                                 m);
}

void send_to_room(ServerState& state, net::Deliveries deliveries) {
    for (auto& d : deliveries) {
        const auto it = state.outgoing.find(d.connection);
        if (it == state.outgoing.end()) continue;
        auto& q = *it->second;
        bool wake = false;
        {
            std::lock_guard guard(q.mutex);
            if (q.closed || q.behind) continue;
            const auto size = queued_size(d.message);
            if (q.messages.size() + 1 > state.limits.max_queue_messages ||
                q.bytes + size > state.limits.max_queue_bytes) {
                // The peer does not read what it is sent: its thread drops it.
                q.behind = true;
                q.behind_by = q.messages.size();
                q.messages.clear();
                q.bytes = 0;
                wake = true;
            } else {
                wake = q.messages.empty();
                q.messages.push_back(std::move(d.message));
                q.bytes += size;
            }
        }
        if (wake && q.wake) q.wake();
    }
}

void drop_town_requests(ServerState& state) { state.rooms.server_town_requests.clear(); }

std::string peer_text_of(const std::string& address, std::uint16_t port, bool v6) {
    return v6 ? fmt::format("[{}]:{}", address, port) : fmt::format("{}:{}", address, port);
}

}  // namespace hm::server
