// The relay's shared state and the delivery of the room table's messages to
// the connections' outgoing queues. Each connection's own thread writes its
// queue; nothing here touches a socket.
//
// What the relay holds for its peers is bounded per peer (messages and bytes
// waiting) and in all (a memory budget over every queue and every message
// being received): past the budget, the peers farthest behind are dropped with
// their reason, but only peers that are really behind and only when dropping
// them makes the room. Messages being received take at most three quarters of
// the budget, so that they never leave the queues without room.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "hm/core/channel.hpp"
#include "hm/core/log.hpp"
#include "hm/net/rooms.hpp"
#include "hm/server/watch.hpp"

namespace hm::server {

// Bounds that keep hostile or stalled peers from taking the relay's memory
// and threads, and one address from taking them from everyone else.
struct ServerLimits {
    std::size_t max_connections = 512;          // connection threads at once
    std::size_t connections_per_address = 32;   // of them from one address
    std::size_t max_message_bytes = net::kRelayMessageLimit;  // one received WebSocket message
    std::size_t max_queue_messages = net::kPeerQueueMessages;  // messages waiting for one peer
    std::size_t max_queue_bytes = net::kPeerQueueBytes;        // their bytes
    std::size_t memory_budget = std::size_t{1} << 30;         // waiting and half-received messages of all peers
    std::chrono::milliseconds handshake_timeout{5000};
    // The whole health request, from its first byte; its answer has as long.
    std::chrono::milliseconds probe_timeout{5000};
    // A silent peer is pinged, and dropped when it answers nothing either.
    std::chrono::milliseconds idle_timeout{60000};
    // A message that has begun must go on arriving at this many bytes a
    // second on average, once the grace has passed, or its connection closes.
    std::size_t min_message_rate = 16 * 1024;
    std::chrono::milliseconds message_grace{10000};
};

struct QueuedMessage {
    net::SharedRelayMessage message;
    std::size_t bytes = 0;
};

// One connection's outgoing messages. The state lock's holders put messages
// in; the connection's thread takes them out.
struct OutgoingQueue {
    std::mutex mutex;
    std::deque<QueuedMessage> messages;
    std::size_t bytes = 0;  // of `messages`
    // The message the connection's thread is writing: only that thread sets
    // and clears it, and it outlives a drop until the write has ended.
    QueuedMessage sending;
    bool behind = false;  // the peer is dropped: its connection ends with `behind_reason`
    std::string behind_reason;
    bool closed = false;  // the connection has ended
    std::function<void()> wake;  // tells the connection's thread that the queue changed
};

struct ServerState : std::enable_shared_from_this<ServerState> {
    ServerState(net::Rooms rooms_, ServerLimits limits_) : rooms(std::move(rooms_)), limits(limits_) {}
    // First, so that it outlives everything that gives bytes back to it.
    std::atomic<std::size_t> memory_used{0};
    std::mutex lock;  // the state lock, over everything but the atomics, `limits` and the store
    net::Rooms rooms;
    std::unordered_map<std::uint64_t, std::shared_ptr<OutgoingQueue>> outgoing;
    std::map<std::string, std::size_t> connections_by_address;
    const ServerLimits limits;
    std::atomic<std::size_t> live_connections{0};
    // The relay's own game, when it has one, and the runners of the rooms it runs.
    std::shared_ptr<const ServerGame> server_game;
    WatchLimits watch_limits;
    std::map<std::string, core::Sender<RunnerMessage>> runners;
};

// The bytes that a message holds in memory: the record and what it owns.
std::size_t queued_size(const net::RelayMessage& m);

// Queues each delivery for its connection, in order; deliveries to unknown or
// ended connections are dropped. A message shared by several deliveries is
// held once and counted once against the budget. A queue that would pass its
// bounds is emptied and its connection dropped; past the budget, the queues
// farthest behind are, and when that cannot make room the receiver is.
// Called with the state lock held.
void send_to_room(ServerState& state, net::Deliveries deliveries);

// Takes bytes from the receiving share of the budget (three quarters of it)
// for a message being received, dropping the peers farthest behind when it
// must; false, with nobody dropped, when even that leaves no room. Called
// with the state lock held.
bool reserve_memory(ServerState& state, std::size_t bytes);
void release_memory(ServerState& state, std::size_t bytes);

// The relay's logger, shared by the listener and the connections.
std::shared_ptr<spdlog::logger> server_log();

// The remote address and port as text, an IPv6 address in brackets.
std::string peer_text_of(const std::string& address, std::uint16_t port, bool v6);

}  // namespace hm::server
