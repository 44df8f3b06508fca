// The relay's shared state and the delivery of the room table's messages to
// the connections' outgoing queues. Each connection's own thread writes its
// queue; nothing here touches a socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "hm/net/rooms.hpp"

namespace hm::server {

// Bounds that keep hostile or stalled peers from taking the relay's memory
// and threads.
struct ServerLimits {
    std::size_t max_connections = 512;            // connection threads at once
    std::size_t max_message_bytes = net::kRelayMessageLimit;  // one received WebSocket message
    std::size_t max_queue_messages = net::kPeerQueueMessages;  // messages waiting for one peer
    std::size_t max_queue_bytes = net::kPeerQueueBytes;        // their estimated size
    std::chrono::milliseconds handshake_timeout{5000};
    // A silent peer is pinged, and dropped when it answers nothing either.
    std::chrono::milliseconds idle_timeout{60000};
};

// One connection's outgoing messages. The state lock's holders put messages
// in; the connection's thread takes them out.
struct OutgoingQueue {
    std::mutex mutex;
    std::deque<net::RelayMessage> messages;
    std::size_t bytes = 0;
    bool behind = false;  // the peer fell too far behind: its connection is dropped
    std::size_t behind_by = 0;  // messages that were waiting then
    bool closed = false;  // the connection has ended
    std::function<void()> wake;  // tells the connection's thread that the queue changed
};

struct ServerState {
    ServerState(net::Rooms rooms_, ServerLimits limits_) : rooms(std::move(rooms_)), limits(limits_) {}
    std::mutex lock;  // the state lock, over everything but `limits` and `live_connections`
    net::Rooms rooms;
    std::unordered_map<std::uint64_t, std::shared_ptr<OutgoingQueue>> outgoing;
    const ServerLimits limits;
    std::atomic<std::size_t> live_connections{0};
};

// The bytes that a message holds for the queue bound.
std::size_t queued_size(const net::RelayMessage& m);

// Queues each delivery for its connection, in order; deliveries to unknown or
// ended connections are dropped. A queue that would pass its bounds is
// emptied and its connection dropped. Called with the state lock held.
void send_to_room(ServerState& state, net::Deliveries deliveries);

// The room table's requests for the relay's own towns: this relay runs no
// games of its own, so they are dropped.
void drop_town_requests(ServerState& state);

// The remote address and port as text, an IPv6 address in brackets.
std::string peer_text_of(const std::string& address, std::uint16_t port, bool v6);

}  // namespace hm::server
