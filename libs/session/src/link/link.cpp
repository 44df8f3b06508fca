// The relay link, the in-process test network and the check both apply to
// what arrives.
#include "hm/session/link.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"

namespace hm::session {
namespace {

namespace pm = net::peer_message;
namespace cm = net::client_message;
namespace rm = net::relay_message;

// Carries messages between players, over a relay connection or through an in-process network with
// simulated delay. Both links pass what arrives from a player through accept_peer_message before
// the game sees it. RelayLink sorts the drained relay messages at each poll into the returned peer
// messages and the queues that the take methods empty, so those queues fill only by polling. The
// local network keeps its messages in one shared queue, and its clock moves with local_net_tick.
std::shared_ptr<spdlog::logger> link_log() {
    static const auto log = core::logger("hollenmark_session::link");
    return log;
}

template <class... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
    HM_LOG(link_log(), warn, format, std::forward<Args>(args)...);
}

// Sending reports no failure to the caller; a closed connection is noticed through link_closed().
void send_dropping(net::RelayConnection& connection, net::ClientMessage message) {
    // A message that comes back means the connection ended; its status tells the game.
    (void)net::relay_channel_send(connection, std::move(message));
}

}  // namespace

// Compares the sender given by the transport with what the message claims. Turns and digests must
// carry the sender's own number, and start messages must come from player 0, the host. Verdicts
// and town requests are refused from any player, because relay_link_poll builds them itself from
// the relay's own messages. With no catch-all case, a new message type must be decided here before
// the code compiles.
bool accept_peer_message(std::uint8_t from, const net::PeerMessage& message) {
    return std::visit(
        core::Overloaded{
            [&](const pm::Turn& m) {
                if (m.player == from) return true;
                warn("player {}: a turn in the name of player {}; dropped", from, m.player);
                return false;
            },
            [&](const pm::Digest& m) {
                if (m.player == from) return true;
                warn("player {}: a digest in the name of player {}; dropped", from, m.player);
                return false;
            },
            [&](const pm::SendYourTown&) {
                warn("player {}: a town request can only come from the relay; dropped", from);
                return false;
            },
            [&](const pm::DigestVerdict&) {
                warn("player {}: a digest verdict can only come from the relay; dropped", from);
                return false;
            },
            [&](const pm::Resync&) { return true; },
            [&](const pm::Start&) {
                if (from == 0) return true;
                warn("player {}: only the host starts the game; dropped", from);
                return false;
            },
            [&](const pm::PlayerStart&) {
                if (from == 0) return true;
                warn("player {}: only the host starts a player; dropped", from);
                return false;
            },
        },
        message);
}

// --- The relay link -----------------------------------------------------------

class RelayLink::Borrow {
public:
    // Marks the link as in use until the scope ends, early returns included. The mark doesn't
    // nest: a method holding a Borrow must not call another one that takes it, or the assertion
    // fires. Copying is disabled because a copy's destructor would clear the mark too early.
    explicit Borrow(RelayLink& link) : link_(link) {
        HM_ASSERT(!link.borrowed_, "the relay link is used by one operation at a time");
        link.borrowed_ = true;
    }
    ~Borrow() { link_.borrowed_ = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    RelayLink& link_;
};

RelayLink::RelayLink(std::unique_ptr<net::RelayConnection> connection) : connection_(std::move(connection)) {
    HM_ASSERT(connection_ != nullptr, "a relay link has a connection");
}

// Works on the bare connection and takes no Borrow, so it can run under the one link_send holds.
// An empty to is passed on to the relay as it is.
void link_send_peer(net::RelayConnection& connection, std::optional<std::uint8_t> to,
                    const net::PeerMessage& message) {
    send_dropping(connection, cm::Send{to, net::encode_peer_payload(message)});
}

void RelayLink::link_send(std::optional<std::uint8_t> to, const net::PeerMessage& message) {
    Borrow borrow(*this);
    link_send_peer(*connection_, to, message);
}

// No Borrow here: relay_link_poll takes it, and a second one would trip the assertion.
std::vector<ReceivedPeerMessage> RelayLink::link_poll() { return relay_link_poll(*this); }

std::vector<ReceivedPeerMessage> relay_link_poll(RelayLink& link) {
    RelayLink::Borrow borrow(link);
    std::vector<ReceivedPeerMessage> out;
    for (auto& message : net::drain_relay_events(*link.connection_)) {
        std::visit(core::Overloaded{
                       [&](rm::Created& m) {
                           // Read before the message is moved into the event queue below.
                           // link_keep_town depends on this flag.
                           link.keeps_towns_ = m.keeps_towns;
                           link.relay_events_.emplace_back(std::move(m));
                       },
                       [&](rm::PlayerJoined& m) {
                           // Joins and departures are stored twice, once as a player number and
                           // once as an event, since each has its own take method.
                           link.joined_players_.push_back(m.player);
                           link.relay_events_.emplace_back(m);
                       },
                       [&](rm::PlayerLeft& m) {
                           link.left_players_.push_back(m.player);
                           link.relay_events_.emplace_back(m);
                       },
                       [&](rm::Message& m) {
                           auto peer = net::decode_peer_payload(m.payload);
                           // The return leaves only this handler, so an undecodable payload is
                           // logged and the loop goes on with the next message.
                           if (!peer) return warn("player {}: {}", m.from, peer.error());
                           if (accept_peer_message(m.from, *peer)) out.push_back({m.from, std::move(*peer)});
                       },
                       [&](rm::DigestVerdict& m) {
                           // The relay's own verdict is recast as a peer message under
                           // kLinkSender. It skips accept_peer_message, which would refuse it.
                           out.push_back({kLinkSender, pm::DigestVerdict{m.update, m.agree}});
                       },
                       [&](rm::SendYourTown& m) { out.push_back({kLinkSender, pm::SendYourTown{m.update}}); },
                       [&](auto& other) { link.relay_events_.emplace_back(std::move(other)); },
                   },
                   message);
    }
    return out;
}

std::vector<std::uint8_t> RelayLink::link_take_left() {
    Borrow borrow(*this);
    // Besides returning the departures this discards the waiting relay events, so a caller that
    // wants them must call take_relay_events() first.
    relay_events_.clear();
    return std::exchange(left_players_, {});
}

std::vector<std::uint8_t> RelayLink::link_take_joined() {
    Borrow borrow(*this);
    return std::exchange(joined_players_, {});
}

// Sends a copy of the save only if the relay announced that it keeps towns. The result repeats
// that announcement; it does not confirm delivery.
bool RelayLink::link_keep_town(std::uint64_t update, net::Bytes save) {
    Borrow borrow(*this);
    if (keeps_towns_) send_dropping(*connection_, cm::KeepTown{update, net::ByteVec(save.begin(), save.end())});
    return keeps_towns_;
}

// The digest goes to the relay as its own message and not to the other players. The verdict comes
// back later through link_poll.
bool RelayLink::link_send_digest(std::uint32_t epoch, std::uint64_t update, std::uint32_t crc) {
    Borrow borrow(*this);
    send_dropping(*connection_, cm::Digest{epoch, update, crc});
    return true;
}

// Gives the reason once the connection's status is Closed, and nothing in any other state. It only
// reads, so it takes no Borrow.
std::optional<std::string> RelayLink::link_closed() const {
    if (const auto* closed = std::get_if<net::relay_status::Closed>(&connection_->status)) return closed->reason;
    return std::nullopt;
}

void RelayLink::send_relay(net::ClientMessage message) {
    Borrow borrow(*this);
    send_dropping(*connection_, std::move(message));
}

std::vector<net::RelayMessage> RelayLink::take_relay_events() {
    Borrow borrow(*this);
    return std::exchange(relay_events_, {});
}

// --- The in-process test network ----------------------------------------------

std::shared_ptr<LocalNet> local_net_new(std::uint64_t jitter, std::uint64_t seed) {
    auto net = std::make_shared<LocalNet>();
    net->jitter = jitter;
    // The generator would stay at zero forever if it started there; setting the lowest bit
    // prevents that. Seeds 6 and 7 therefore give the same sequence.
    net->rng_state = seed | 1;
    return net;
}

void local_net_tick(LocalNet& net) { ++net.now; }

// An xorshift step: the same seed gives the same delays, so a test run can be repeated. A nonzero
// state stays nonzero.
std::uint64_t local_net_draw(LocalNet& net) {
    auto x = net.rng_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    net.rng_state = x;
    return x;
}

void local_net_send(LocalNetEndpoint& endpoint, std::optional<std::uint8_t> to, const net::PeerMessage& message) {
    auto& net = endpoint.net();
    for (unsigned i = 0; i < endpoint.players(); ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        // With a recipient given, every other slot is skipped; without one, only the sender is. A
        // recipient outside the player range matches no slot, so nothing is queued.
        if (to ? *to != slot : slot == endpoint.me()) continue;
        const std::uint64_t x = local_net_draw(net);
        const auto span = net.jitter + 1;
        // Each recipient has its own draw. With jitter 3 the extra delay is 0 to 3, so delivery
        // falls 1 to 4 ticks from now, and a later message may overtake an earlier one. The
        // largest possible jitter wraps span to 0, which must not reach the modulo.
        const auto extra = span == 0 ? 0 : x % span;
        net.in_flight.push_back({net.now + 1 + extra, endpoint.me(), slot, message});
    }
}

void LocalNetEndpoint::link_send(std::optional<std::uint8_t> to, const net::PeerMessage& message) {
    local_net_send(*this, to, message);
}

// Takes out what is due for this endpoint and closes the gaps in the same pass. Messages due
// together come in the order they were sent, not by delivery time. Refused ones leave the queue as
// well.
std::vector<ReceivedPeerMessage> local_net_poll(LocalNetEndpoint& endpoint) {
    auto& net = endpoint.net();
    std::vector<ReceivedPeerMessage> out;
    auto kept = net.in_flight.begin();
    for (auto it = net.in_flight.begin(); it != net.in_flight.end(); ++it) {
        if (it->to == endpoint.me() && it->deliver_at <= net.now) {
            if (accept_peer_message(it->from, it->message)) out.push_back({it->from, std::move(it->message)});
        } else {
            // Kept entries move forward to the first free place, which preserves their order; the
            // test avoids moving an entry onto itself.
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    // Everything from kept onward has been delivered, refused or moved forward, so the tail can
    // go.
    net.in_flight.erase(kept, net.in_flight.end());
    return out;
}

std::vector<ReceivedPeerMessage> LocalNetEndpoint::link_poll() { return local_net_poll(*this); }

}  // namespace hm::session
