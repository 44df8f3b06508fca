/*
 * Checks how peer messages travel between players, first by a filter on who may send what, then
 * over an in-process network, then over a relay server started on loopback. On the in-process
 * network a send puts messages in flight with a delivery time, local_net_tick moves the shared
 * clock on, and link_poll hands over what has fallen due. The relay tests run in real time, so
 * they poll in short sleeps with a 10 s limit. There a room must be created and joined before peer
 * messages can flow, which the Room helper does.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/core.h>

#include "hm/server/server.hpp"
#include "hm/session/link.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::session {
namespace {

namespace pm = net::peer_message;
namespace cm = net::client_message;
namespace rm = net::relay_message;
using namespace std::chrono_literals;

// Each case gives the slot a message came from, which is compared with the player named inside it.
// Slot 255 is the sender shown for the relay's own messages: it may pass on a Resync but may not
// start the game. Verdicts and town requests are refused from a player and from 255 alike, because
// the relay link makes them itself and they have no business arriving as peer payloads.
TEST(PeerMessageCheck, TurnsAndDigestsNameTheirSenderAndOnlyTheHostStarts) {
    const struct {
        std::uint8_t from;
        net::PeerMessage message;
        bool taken;
        std::string_view warning;
    } cases[] = {
        {2, pm::Turn{2, 6, {}}, true, ""},
        {2, pm::Turn{0, 6, {}}, false, "player 2: a turn in the name of player 0; dropped"},
        {1, pm::Digest{1, 0, 600, 7}, true, ""},
        {1, pm::Digest{3, 0, 600, 7}, false, "player 1: a digest in the name of player 3; dropped"},
        {0, pm::Start{}, true, ""},
        {1, pm::Start{}, false, "player 1: only the host starts the game; dropped"},
        {255, pm::Start{}, false, "player 255: only the host starts the game; dropped"},
        {0, pm::PlayerStart{4, 3000}, true, ""},
        {3, pm::PlayerStart{3, 3000}, false, "player 3: only the host starts a player; dropped"},
        {0, pm::SendYourTown{1200}, false, "player 0: a town request can only come from the relay; dropped"},
        {255, pm::DigestVerdict{1200, true}, false,
         "player 255: a digest verdict can only come from the relay; dropped"},
        {255, pm::Resync{77, {1, 2, 3}}, true, ""},
        {2, pm::Resync{77, {}}, true, ""},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps an earlier warning from satisfying a later check.
        testkit::LogCapture log("hollenmark_session::link");
        EXPECT_EQ(accept_peer_message(c.from, c.message), c.taken) << c.warning;
        // An empty warning asks for silence: an accepted message must log nothing. The other cases
        // look for the text inside the log, so a prefix added by the logger does not matter.
        if (c.warning.empty()) {
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
        }
    }
}

// --- The in-process test network ---------------------------------------------

struct Net {
    // The endpoints share this one network, so a test can set its clock or put messages in flight
    // by hand and each endpoint sees it.
    std::shared_ptr<LocalNet> net;
    std::vector<LocalNetEndpoint> ends;
    Net(std::uint8_t players, std::uint64_t jitter, std::uint64_t seed) : net(local_net_new(jitter, seed)) {
        // The index in `ends` is also the player's slot.
        for (std::uint8_t i = 0; i < players; ++i) ends.emplace_back(net, i, players);
    }
};

net::PeerMessage turn(std::uint8_t player, std::uint64_t update) { return pm::Turn{player, update, {}}; }

TEST(LocalNet, ABroadcastGoesToEveryOtherPlayerWithinTheJitter) {
    Net n(3, 8, 42);
    // A clock that is not zero shows that deliver_at is a point in time and not a bare delay: with
    // jitter 8 the delay is 1 to 9, so delivery falls between 101 and 109.
    n.net->now = 100;
    n.ends[1].link_send(std::nullopt, turn(1, 6));
    // No addressee means a broadcast. The sender, slot 1, is left out, and slots 0 and 2 follow in
    // slot order.
    ASSERT_EQ(n.net->in_flight.size(), 2u);
    EXPECT_EQ(n.net->in_flight[0].to, 0);
    EXPECT_EQ(n.net->in_flight[1].to, 2);
    for (const auto& f : n.net->in_flight) {
        EXPECT_EQ(f.from, 1);
        EXPECT_GE(f.deliver_at, 101u);
        EXPECT_LE(f.deliver_at, 109u);
    }
    // Addressed to itself, a player gets it.
    n.ends[1].link_send(1, turn(1, 7));
    ASSERT_EQ(n.net->in_flight.size(), 3u);
    EXPECT_EQ(n.net->in_flight[2].to, 1);
}

TEST(LocalNet, DelaysFollowTheXorshiftGeneratorOfTheSeed) {
    // The generator steps once per recipient, in slot order: the delay is
    // 1 + x mod (jitter + 1).
    const auto delays = [](std::uint64_t seed, std::uint64_t jitter) {
        // A new network starts with its clock at 0, so deliver_at equals the delay itself.
        Net n(4, jitter, seed);
        n.ends[0].link_send(std::nullopt, turn(0, 6));
        std::vector<std::uint64_t> out;
        for (const auto& f : n.net->in_flight) out.push_back(f.deliver_at);
        return out;
    };
    // The state is the seed with its lowest bit set, so seed 4 starts at 5. This also keeps seed 0
    // usable, since an xorshift state of zero would stay zero. The first step takes 5 through
    // 40965 and 41285 to 5411348805, which is 3 modulo 9, so the first delay is 4.
    std::uint64_t x = 5;
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < 3; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        expected.push_back(1 + x % 9);
    }
    EXPECT_EQ(delays(4, 8), expected);
    EXPECT_EQ(delays(5, 8), expected);  // 4 | 1 is 5
    // Without jitter the remainder modulo 1 is 0, which leaves the fixed delay of one tick.
    EXPECT_EQ(delays(0, 0), (std::vector<std::uint64_t>{1, 1, 1}));
    EXPECT_EQ(delays(7, std::numeric_limits<std::uint64_t>::max()).size(), 3u);  // jitter + 1 overflows: no extra
    for (auto d : delays(7, std::numeric_limits<std::uint64_t>::max())) EXPECT_EQ(d, 1u);
}

TEST(LocalNet, APollTakesWhatIsDueInSendingOrder) {
    Net n(2, 0, 1);
    n.ends[0].link_send(std::nullopt, turn(0, 6));
    n.ends[0].link_send(std::nullopt, turn(0, 7));
    // The messages are due at time 1 and the clock still stands at 0.
    EXPECT_TRUE(n.ends[1].link_poll().empty());
    local_net_tick(*n.net);
    EXPECT_EQ(n.ends[1].link_poll(),
              (std::vector<ReceivedPeerMessage>{{0, turn(0, 6)}, {0, turn(0, 7)}}));
    EXPECT_TRUE(n.ends[1].link_poll().empty());  // nothing new in the same tick
    // The second message due sooner: once both are due they come in sending order.
    n.net->in_flight.push_back({n.net->now + 5, 0, 1, turn(0, 8)});
    // The clock stands at 1 here, so update 8 is due at 6 and update 9 at 3.
    n.net->in_flight.push_back({n.net->now + 2, 0, 1, turn(0, 9)});
    // This one is for slot 0, which does not poll until the end of the test, so it stays in flight
    // long after it is due.
    n.net->in_flight.push_back({n.net->now + 1, 0, 0, turn(0, 99)});
    // Two ticks bring the clock to 3, enough for update 9; three more bring it to 6 for update 8.
    for (int i = 0; i < 2; ++i) local_net_tick(*n.net);
    EXPECT_EQ(n.ends[1].link_poll(), (std::vector<ReceivedPeerMessage>{{0, turn(0, 9)}}));
    for (int i = 0; i < 3; ++i) local_net_tick(*n.net);
    EXPECT_EQ(n.ends[1].link_poll(), (std::vector<ReceivedPeerMessage>{{0, turn(0, 8)}}));
    EXPECT_EQ(n.net->in_flight.size(), 1u);  // slot 0's own
    // The in-process link answers false to a town and to a digest, while a relay link answers true
    // to a digest.
    EXPECT_FALSE(n.ends[0].link_keep_town(1, {}));
    EXPECT_FALSE(n.ends[0].link_send_digest(0, 600, 1));
    // A forged turn is dropped at the receiver.
    n.ends[1].link_send(0, turn(0, 10));
    // Player 1 sent a turn in the name of player 0. The poll goes through the sender check and
    // returns just the older message of slot 0.
    local_net_tick(*n.net);
    EXPECT_EQ(n.ends[0].link_poll(), (std::vector<ReceivedPeerMessage>{{0, turn(0, 99)}}));
}

// --- The relay link against a real relay ---------------------------------------

struct Relay {
    std::string address;
    explicit Relay(std::optional<std::filesystem::path> store = std::nullopt) {
        server::ServerConfig config;
        // Port 0 lets the system pick a free port, so relays of several tests can run side by
        // side.
        config.listen = "127.0.0.1:0";
        config.store = std::move(store);
        address = "ws://" + server::start_relay_server(config).value_or("none");
    }
};

// Sends the hello ahead of any room request, with the same values for each link, so that host and
// guest present themselves alike.
std::shared_ptr<RelayLink> hello_link(const std::string& address) {
    auto link = std::make_shared<RelayLink>(net::connect_relay(address));
    link->send_relay(cm::Hello{net::kProtocolVersion, "v1", 1, 2, 3});
    return link;
}

// Polls until the dialog's events hold one of the type (its value), for at most 10 s.
template <class T>
std::optional<T> wait_event(RelayLink& link, std::vector<ReceivedPeerMessage>* polled = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Peer messages that arrive during the wait are lost unless the caller passes `polled` to
        // collect them.
        auto got = link.link_poll();
        if (polled) std::move(got.begin(), got.end(), std::back_inserter(*polled));
        for (auto& e : link.take_relay_events()) {
            if (auto* m = std::get_if<T>(&e)) return *m;
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// May return fewer than `want` after the time limit, or more if the last poll brings several, so
// callers compare the whole list.
std::vector<ReceivedPeerMessage> poll_until(RelayLink& link, std::size_t want) {
    std::vector<ReceivedPeerMessage> got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        auto more = link.link_poll();
        std::move(more.begin(), more.end(), std::back_inserter(got));
        std::this_thread::sleep_for(1ms);
    }
    return got;
}

// A host in a room of its own and a joiner.
struct Room {
    std::shared_ptr<RelayLink> host;
    std::shared_ptr<RelayLink> guest;
    Room(const std::string& address, const std::string& code, std::optional<std::string> password = std::nullopt) {
        host = hello_link(address);
        host->send_relay(cm::CreateRoom{code, password});
        // The two links have separate connections, so without this wait the guest's join could
        // reach the relay before the room exists.
        EXPECT_TRUE(wait_event<rm::Created>(*host));
        guest = hello_link(address);
        guest->send_relay(cm::JoinRoom{code, password});
        EXPECT_EQ(wait_event<rm::Joined>(*guest), (rm::Joined{code, 1}));
        // Once both waits are over, the guest knows its slot 1 and the host knows of the guest, so
        // a test can send at once.
        EXPECT_EQ(wait_event<rm::PlayerJoined>(*host), rm::PlayerJoined{1});
    }
};

TEST(RelayLink, UndecodablePayloadsAreSkippedAndTheNextArrives) {
    testkit::LogCapture log("hollenmark_session::link");
    Relay relay;
    Room room(relay.address, "LINK1");
    EXPECT_EQ(room.host->link_take_joined(), (std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(room.host->link_take_joined().empty());
    // The raw byte goes through the relay as a payload and fails only when the host's link decodes
    // it.
    room.guest->send_relay(cm::Send{std::nullopt, {0x07}});
    room.guest->link_send(std::nullopt, turn(1, 6));
    // Waiting for one message is enough, because the broken payload is not handed over in any
    // form.
    EXPECT_EQ(poll_until(*room.host, 1), (std::vector<ReceivedPeerMessage>{{1, turn(1, 6)}}));
    EXPECT_NE(log.text().find("player 1: " + std::string(net::wire_error_text(net::WireError::UnknownVariant))),
              std::string::npos)
        << log.text();
}

TEST(RelayLink, VerdictsAndTownRequestsArriveAsTheLinksOwnMessages) {
    Relay relay;
    Room room(relay.address, "LINK2");
    // The arguments are epoch, update and checksum. For update 1200 both players report 5 and
    // agree; for 1800 they report 5 and 6 and the verdict is false.
    EXPECT_TRUE(room.host->link_send_digest(0, 1200, 5));
    EXPECT_TRUE(room.guest->link_send_digest(0, 1200, 5));
    EXPECT_TRUE(room.host->link_send_digest(0, 1800, 5));
    EXPECT_TRUE(room.guest->link_send_digest(0, 1800, 6));
    const std::vector<ReceivedPeerMessage> guest_got = poll_until(*room.guest, 2);
    EXPECT_EQ(guest_got, (std::vector<ReceivedPeerMessage>{{255, pm::DigestVerdict{1200, true}},
                                                           {255, pm::DigestVerdict{1800, false}}}));
    // The host holds the lowest slot among those most agree with: it is asked for its town.
    EXPECT_EQ(poll_until(*room.host, 3),
              (std::vector<ReceivedPeerMessage>{{255, pm::DigestVerdict{1200, true}},
                                                {255, pm::DigestVerdict{1800, false}},
                                                {255, pm::SendYourTown{1800}}}));
    // What the link turned into peer messages does not show up a second time among the dialog's
    // events.
    EXPECT_TRUE(room.host->take_relay_events().empty());
}

TEST(RelayLink, ALeaveIsTakenOnceAndClearsTheDialogsEvents) {
    Relay relay;
    Room room(relay.address, "LINK3");
    room.guest.reset();  // the connection closes with the link
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<std::uint8_t> taken;
    while (taken.empty() && std::chrono::steady_clock::now() < deadline) {
        // The leave reaches link_take_left through polling, so each round polls first.
        room.host->link_poll();
        taken = room.host->link_take_left();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(taken, (std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(room.host->link_take_left().empty());
    EXPECT_TRUE(room.host->take_relay_events().empty());
}

TEST(RelayLink, OnlyAHostWhoseRoomKeepsTownsHandsItsTownOn) {
    // The process id keeps test runs at the same time out of each other's store.
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("hm_link_store_{}", ::getpid());
    std::filesystem::create_directories(folder);
    Relay relay(folder);
    Room room(relay.address, "KEEP", "secret");
    EXPECT_TRUE(room.host->keeps_towns());
    EXPECT_FALSE(room.guest->keeps_towns());
    // Sharing the room is not enough: the guest's town for update 30 is refused, and the later
    // fetch finds the host's town for 60.
    EXPECT_FALSE(room.guest->link_keep_town(30, std::vector<std::uint8_t>{1, 2, 3}));
    const std::vector<std::uint8_t> save{4, 5, 6};
    EXPECT_TRUE(room.host->link_keep_town(60, save));
    // The host's keep lands before its later fetch: the fetch answers with it.
    room.host->send_relay(cm::FetchKeptTown{});
    EXPECT_EQ(wait_event<rm::KeptTown>(*room.host), (rm::KeptTown{60, save}));
    // Same relay and same store, but this room has no password, and its host's town is not taken.
    Room plain(relay.address, "PLAIN");
    EXPECT_FALSE(plain.host->link_keep_town(60, save));
    std::filesystem::remove_all(folder);
}

TEST(RelayLink, SendsAfterTheEndAreDroppedAndTheStatusTells) {
    // No relay at that port.
    auto link = std::make_shared<RelayLink>(net::connect_relay("ws://127.0.0.1:1"));
    link->link_send(std::nullopt, turn(0, 6));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::holds_alternative<net::relay_status::Closed>(link->status()) &&
           std::chrono::steady_clock::now() < deadline) {
        // While the connection is failing, a poll just comes back empty; the failure is told by
        // the status.
        EXPECT_TRUE(link->link_poll().empty());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(link->status(), (net::RelayStatus{net::relay_status::Closed{"ws://127.0.0.1:1: Connection refused"}}));
    link->link_send(std::nullopt, turn(0, 7));
    // The answer is still true after the end, so it does not tell whether the digest reached
    // anyone.
    EXPECT_TRUE(link->link_send_digest(0, 600, 1));
}

}  // namespace
}  // namespace hm::session
