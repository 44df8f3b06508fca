// How a player's game in lockstep reaches the other players: a game link that
// sends and receives peer messages, reports who joined or left, hands a town
// to a relay that keeps towns and forwards state digests. Two links exist:
// the relay link over the game's relay connection, and the in-process test
// network that joins several games inside one process with repeatable random
// delays.
//
// A game does not trust what reaches it: both links drop, with a warning, a
// turn or digest that does not name its sender, a start or player start that
// does not come from slot 0, and a digest verdict or town request that came as
// a payload (only the link makes those, from the relay's own messages).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hm/net/client.hpp"
#include "hm/net/peer_message.hpp"

namespace hm::session {

// The sender of the messages that the link makes from relay messages.
inline constexpr std::uint8_t kLinkSender = 255;

struct ReceivedPeerMessage {
    std::uint8_t from = 0;
    net::PeerMessage message;
    friend bool operator==(const ReceivedPeerMessage&, const ReceivedPeerMessage&) = default;
};

class GameLink {
public:
    virtual ~GameLink() = default;
    // To one slot, or (none) to every other player.
    virtual void link_send(std::optional<std::uint8_t> to, const net::PeerMessage& message) = 0;
    // What arrived since the last poll.
    virtual std::vector<ReceivedPeerMessage> link_poll() = 0;
    virtual std::vector<std::uint8_t> link_take_left() = 0;
    virtual std::vector<std::uint8_t> link_take_joined() = 0;
    // True when the town was handed on for keeping.
    virtual bool link_keep_town(std::uint64_t update, net::Bytes save) = 0;
    // True when the digest went to a relay for comparison; otherwise the
    // games exchange digests as peer messages.
    virtual bool link_send_digest(std::uint32_t epoch, std::uint64_t update, std::uint32_t crc) = 0;
    // Why the connection under the link ended, once it has (as of the last
    // poll); none while it works, and always none for a link without one.
    virtual std::optional<std::string> link_closed() const { return std::nullopt; }
};

// Whether a game takes this message from this sender; a refusal is logged.
bool accept_peer_message(std::uint8_t from, const net::PeerMessage& message);

class RelayLink;
std::vector<ReceivedPeerMessage> relay_link_poll(RelayLink& link);

// The relay link, shared by the multiplayer dialog (which reads the room
// traffic from `relay_events`) and the game. Used on one thread only; an
// operation entered while another runs is a broken invariant.
class RelayLink final : public GameLink {
public:
    explicit RelayLink(std::unique_ptr<net::RelayConnection> connection);

    void link_send(std::optional<std::uint8_t> to, const net::PeerMessage& message) override;
    std::vector<ReceivedPeerMessage> link_poll() override;
    std::vector<std::uint8_t> link_take_left() override;
    std::vector<std::uint8_t> link_take_joined() override;
    bool link_keep_town(std::uint64_t update, net::Bytes save) override;
    bool link_send_digest(std::uint32_t epoch, std::uint64_t update, std::uint32_t crc) override;
    std::optional<std::string> link_closed() const override;

    // A relay message of the dialog's own (Hello, rooms); dropped once the
    // connection has ended.
    void send_relay(net::ClientMessage message);
    // The relay messages that the link did not consume, for the dialog.
    std::vector<net::RelayMessage> take_relay_events();
    const net::RelayStatus& status() const { return connection_->status; }
    bool keeps_towns() const { return keeps_towns_; }

private:
    class Borrow;
    friend std::vector<ReceivedPeerMessage> relay_link_poll(RelayLink& link);

    std::unique_ptr<net::RelayConnection> connection_;
    std::vector<net::RelayMessage> relay_events_;
    std::vector<std::uint8_t> left_players_;
    std::vector<std::uint8_t> joined_players_;
    bool keeps_towns_ = false;
    bool borrowed_ = false;
};

// Encodes a peer message as the payload of one `Send`.
void link_send_peer(net::RelayConnection& connection, std::optional<std::uint8_t> to,
                    const net::PeerMessage& message);

// The in-process test network: every message is delivered after 1 to
// jitter + 1 ticks, drawn from a xorshift generator, so that the games see
// reordering and waiting, repeatably for a seed. The harness moves the clock.
struct LocalNet {
    struct InFlight {
        std::uint64_t deliver_at = 0;
        std::uint8_t from = 0;
        std::uint8_t to = 0;
        net::PeerMessage message;
    };
    std::vector<InFlight> in_flight;
    std::uint64_t now = 0;
    std::uint64_t jitter = 0;
    std::uint64_t rng_state = 1;
};

std::shared_ptr<LocalNet> local_net_new(std::uint64_t jitter, std::uint64_t seed);
void local_net_tick(LocalNet& net);
// Advances the network's generator once (xorshift64) and gives the new state:
// the delays of the messages, and the draws of a harness that shares the seed.
std::uint64_t local_net_draw(LocalNet& net);

class LocalNetEndpoint final : public GameLink {
public:
    LocalNetEndpoint(std::shared_ptr<LocalNet> net, std::uint8_t me, std::uint8_t players)
        : net_(std::move(net)), me_(me), players_(players) {}

    void link_send(std::optional<std::uint8_t> to, const net::PeerMessage& message) override;
    std::vector<ReceivedPeerMessage> link_poll() override;
    std::vector<std::uint8_t> link_take_left() override { return {}; }
    std::vector<std::uint8_t> link_take_joined() override { return {}; }
    bool link_keep_town(std::uint64_t, net::Bytes) override { return false; }
    bool link_send_digest(std::uint32_t, std::uint64_t, std::uint32_t) override { return false; }

    std::uint8_t me() const { return me_; }
    LocalNet& net() { return *net_; }
    std::uint8_t players() const { return players_; }

private:
    std::shared_ptr<LocalNet> net_;
    std::uint8_t me_;
    std::uint8_t players_;
};

void local_net_send(LocalNetEndpoint& endpoint, std::optional<std::uint8_t> to, const net::PeerMessage& message);
std::vector<ReceivedPeerMessage> local_net_poll(LocalNetEndpoint& endpoint);

}  // namespace hm::session
