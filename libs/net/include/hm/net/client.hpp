// A game's connection to a relay: one WebSocket connection on a thread of its
// own, so that the game's frame never waits on the network. The game puts
// game-to-relay messages into the outgoing channel and, whenever it likes,
// drains the relay-to-game messages that have arrived, with a status that says
// whether the connection is being opened, is open, or has closed and why.
//
// The thread sleeps on its own I/O loop: a queued message, a relay message or
// the handle's release wakes it, so nothing is held back by a polling period,
// and nothing reads with a time-out (one that fired inside a frame would break
// the stream).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "hm/core/channel.hpp"
#include "hm/net/relay_message.hpp"

namespace hm::net {

namespace relay_status {
// No relay message has arrived yet.
struct Connecting {
    friend bool operator==(const Connecting&, const Connecting&) = default;
};
// At least one relay message has arrived.
struct Open {
    friend bool operator==(const Open&, const Open&) = default;
};
struct Closed {
    std::string reason;
    friend bool operator==(const Closed&, const Closed&) = default;
};
}  // namespace relay_status

using RelayStatus = std::variant<relay_status::Connecting, relay_status::Open, relay_status::Closed>;

// The text of why the connection closed: the last event the thread sends.
struct ClosingReason {
    std::string text;
    friend bool operator==(const ClosingReason&, const ClosingReason&) = default;
};

// One item of the incoming channel.
using RelayEvent = std::variant<RelayMessage, ClosingReason>;

// What a relay may make a game hold before it reads (past either bound the
// connection closes with its reason), and the largest message it takes.
struct ConnectOptions {
    std::size_t max_incoming_messages = kPeerQueueMessages;
    std::size_t max_incoming_bytes = kPeerQueueBytes;
    std::size_t max_message_bytes = kRelayMessageLimit + kRelayFramingSlack;
};

namespace detail {
struct ClientControl;
}

// Owned by the game; releasing it closes the connection and joins its thread,
// also while it is still being opened.
class RelayConnection {
public:
    RelayConnection(std::shared_ptr<detail::ClientControl> control, core::Sender<ClientMessage> outgoing,
                    core::Receiver<RelayEvent> incoming, std::thread thread);
    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;
    ~RelayConnection();

    // The sending end, which other places of the game may copy. Once every
    // copy and the handle are gone the thread closes the connection.
    core::Sender<ClientMessage> outgoing;
    core::Receiver<RelayEvent> incoming;
    RelayStatus status = relay_status::Connecting{};

private:
    std::shared_ptr<detail::ClientControl> control_;
    std::thread thread_;
};

// Starts the connection thread and returns at once, before anything goes on
// the network. The address is a "ws://host[:port][/path]" text.
std::unique_ptr<RelayConnection> connect_relay(std::string_view address, const ConnectOptions& options = {});

// Never waits. Messages queued before the connection opens go out, in order,
// once it has opened. After the connection ended the message comes back.
std::optional<ClientMessage> relay_channel_send(RelayConnection& connection, ClientMessage message);

// The relay messages that arrived since the last call, in arrival order,
// without waiting; updates the status.
std::vector<RelayMessage> drain_relay_events(RelayConnection& connection);

// A "ws://" address split into what the connection needs.
struct WsAddress {
    std::string host;  // without brackets
    std::string port;
    std::string target;  // "/" when the address has no path
    friend bool operator==(const WsAddress&, const WsAddress&) = default;
};
std::optional<WsAddress> parse_ws_address(std::string_view address);

}  // namespace hm::net
