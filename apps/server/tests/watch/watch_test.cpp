// The relay's runners, with a small stand-in for the room's game: which rooms
// get one, what the room's checks wait for, and when a room is given back to
// its players.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hm/net/peer_message.hpp"
#include "hm/server/serve.hpp"
#include "hm/server/watch.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::server {
namespace {

namespace cm = net::client_message;
namespace rm = net::relay_message;
namespace pm = net::peer_message;
using namespace std::chrono_literals;

// Takes a start record unless its save is "bad"; reports what the test
// scripts. Its first message can be held up, to make its runner fall behind.
struct StandIn {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    std::vector<WatchReport> next;  // reported by the next step
    std::vector<std::uint8_t> left;
    int town_requests = 0;
};

class StandInGame final : public RoomGame {
public:
    explicit StandInGame(std::shared_ptr<StandIn> s) : s_(std::move(s)) {}
    std::optional<std::string> handle_message(const net::PeerMessage& message) override {
        std::unique_lock lock(s_->mutex);
        s_->changed.wait(lock, [&] { return !s_->hold; });
        if (const auto* start = std::get_if<pm::Start>(&message); start != nullptr && !started_) {
            if (start->save == net::ByteVec{'b', 'a', 'd'}) return "format error: not a save";
            started_ = true;
        }
        return std::nullopt;
    }
    std::expected<std::vector<WatchReport>, std::string> apply_turn() override {
        std::lock_guard lock(s_->mutex);
        return std::exchange(s_->next, {});
    }
    bool has_game() const override { return started_; }
    void player_left(std::uint8_t player) override {
        std::lock_guard lock(s_->mutex);
        s_->left.push_back(player);
    }
    void request_town() override {
        std::lock_guard lock(s_->mutex);
        ++s_->town_requests;
        s_->next.push_back(WatchTown{{'t', 'o', 'w', 'n'}, 600});
    }

private:
    std::shared_ptr<StandIn> s_;
    bool started_ = false;
};

// A relay's state with a game of fingerprints 1 and 2, and connections whose
// queues the test reads.
struct Relay {
    std::shared_ptr<StandIn> game = std::make_shared<StandIn>();
    std::shared_ptr<ServerState> state;
    explicit Relay(WatchLimits limits = {}) {
        state = std::make_shared<ServerState>(net::make_rooms(100, nullptr), ServerLimits{});
        state->watch_limits = limits;
        state->server_game = std::make_shared<const ServerGame>(
            ServerGame{1, 2, [s = game] { return std::make_unique<StandInGame>(s); }});
    }
    // A game of these fingerprints that creates (player 0) or joins the room.
    void enter(std::uint64_t id, const std::string& room, std::uint32_t data = 1, std::uint32_t mods = 2,
               std::uint32_t hooks = 0) {
        std::lock_guard guard(state->lock);
        state->outgoing[id] = std::make_shared<OutgoingQueue>();
        ASSERT_FALSE(net::register_connection(state->rooms, id, ""));
        net::handle_client_message(state->rooms, id, cm::Hello{net::kProtocolVersion, "v1", data, mods, hooks});
        if (state->rooms.rooms.contains(room)) {
            net::handle_client_message(state->rooms, id, cm::JoinRoom{room, std::nullopt});
        } else {
            net::handle_client_message(state->rooms, id, cm::CreateRoom{room, std::nullopt});
        }
    }
    void broadcast(const std::string& room, const net::PeerMessage& m) {
        std::lock_guard guard(state->lock);
        const auto payload = net::encode_peer_payload(m);
        watch_on_client_message(*state, room, payload);
    }
    void start(const std::string& room, net::ByteVec save = {'o', 'k'}, std::uint64_t update = 0) {
        pm::Start s;
        s.players = 2;
        s.input_delay = 6;
        s.digest_interval = 600;
        s.save = std::move(save);
        s.update = update;
        broadcast(room, s);
    }
    bool runs(const std::string& room) {
        std::lock_guard guard(state->lock);
        return state->rooms.rooms.at(room).server_runs;
    }
    // The messages queued for a connection so far, taken out.
    std::vector<net::RelayMessage> taken(std::uint64_t id) {
        std::lock_guard guard(state->lock);
        auto& q = *state->outgoing.at(id);
        std::lock_guard qg(q.mutex);
        std::vector<net::RelayMessage> out;
        for (const auto& m : q.messages) out.push_back(*m.message);
        q.messages.clear();
        q.bytes = 0;
        return out;
    }
    void end(std::uint64_t id) {
        std::lock_guard guard(state->lock);
        const auto conn = state->rooms.connections.at(id);
        send_to_room(*state, net::drop_connection(state->rooms, id));
        if (conn.room) watch_on_player_left(*state, *conn.room, conn.player);
        state->outgoing.erase(id);
    }
};

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Only a host of the relay's data and mods, without rule hooks, gets the
// relay's game; a start of a game under way starts nothing.
TEST(Runners, OnlyAMatchingHostsNewGameIsRun) {
    struct Case {
        std::uint32_t data, mods, hooks;
        std::uint64_t update;
        bool runs;
    };
    for (const auto& c : {Case{1, 2, 0, 0, true}, Case{9, 2, 0, 0, false}, Case{1, 9, 0, 0, false},
                          Case{1, 2, 5, 0, false}, Case{1, 2, 0, 1200, false}}) {
        testkit::LogCapture log("hollenmark_server::watch");
        Relay relay;
        relay.enter(1, "R", c.data, c.mods, c.hooks);
        relay.start("R", {'o', 'k'}, c.update);
        EXPECT_EQ(relay.runs("R"), c.runs) << c.data << " " << c.mods << " " << c.hooks << " " << c.update;
        const bool other = c.update == 0 && !c.runs;
        EXPECT_EQ(log.text().find("room R: other game data, mods or rule hooks; the players check each other") !=
                      std::string::npos,
                  other)
            << log.text();
        relay.end(1);
        if (c.runs) {
            EXPECT_TRUE(eventually(
                [&] { return log.text().find("room R: the server stops running the game") != std::string::npos; }));
        }
    }
}

// The relay's digest counts in the room's checks; a check decided for it
// brings its town to every player as a resync from player 255.
TEST(Runners, TheRelaysDigestCountsAndItsTownGoesToEveryPlayer) {
    testkit::LogCapture log("hollenmark_server::watch");
    Relay relay;
    relay.enter(1, "R");
    relay.enter(2, "R");
    relay.start("R");
    ASSERT_TRUE(relay.runs("R"));
    {
        std::lock_guard guard(relay.state->lock);
        // Both players agree with each other; the check waits for the relay.
        for (std::uint64_t id : {1u, 2u}) {
            const auto player = static_cast<std::uint8_t>(id - 1);
            send_to_room(*relay.state, net::handle_client_message(relay.state->rooms, id, cm::Digest{0, 600, 77}).deliveries);
            (void)player;
        }
    }
    relay.taken(1);
    relay.taken(2);
    {
        std::lock_guard lock(relay.game->mutex);
        relay.game->next.push_back(WatchDigest{600, 0, 99});
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(relay.game->mutex);
        return relay.game->town_requests == 1 && relay.game->next.empty();
    }));
    const auto resync = net::RelayMessage{rm::Message{255, net::encode_peer_payload(pm::Resync{600, {'t', 'o', 'w', 'n'}})}};
    for (std::uint64_t id : {1u, 2u}) {
        std::vector<net::RelayMessage> got;
        ASSERT_TRUE(eventually([&] {
            auto more = relay.taken(id);
            got.insert(got.end(), more.begin(), more.end());
            return std::find(got.begin(), got.end(), resync) != got.end();
        })) << id;
        EXPECT_NE(std::find(got.begin(), got.end(), net::RelayMessage{rm::DigestVerdict{600, false}}), got.end());
    }
    EXPECT_NE(log.text().find("room R: the players go on from the server's game at update 600"), std::string::npos);
    relay.end(2);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(relay.game->mutex);
        return relay.game->left == std::vector<std::uint8_t>{1};
    }));
    relay.end(1);
    EXPECT_TRUE(eventually([&] { return log.text().find("room R: the server stops running the game") != std::string::npos; }));
}

// A room is given back to its players when its game cannot start, when the
// relay runs as many games as it may, or when its runner falls too far
// behind: it is no longer marked, a check that waited for the relay is
// decided among the players, and the reason is logged.
TEST(Runners, ARoomTheRelayCannotRunIsCheckedByItsPlayers) {
    struct Case {
        const char* name;
        const char* line;
    };
    for (const auto& c : {Case{"bad save", "room R: the server's game could not start; the players check each other"},
                          Case{"busy", "room R: the server runs 1 games already; the players check each other"},
                          Case{"behind", "room R: the server's game fell 4 messages behind; the players check each other"}}) {
        testkit::LogCapture log("hollenmark_server::watch");
        Relay relay(WatchLimits{1, 4});
        const std::string name = c.name;
        if (name == "busy") {
            relay.enter(5, "OTHER");
            relay.start("OTHER");
        }
        relay.enter(1, "R");
        relay.enter(2, "R");
        if (name == "behind") {
            std::lock_guard lock(relay.game->mutex);
            relay.game->hold = true;
        }
        relay.start("R", name == "bad save" ? net::ByteVec{'b', 'a', 'd'} : net::ByteVec{'o', 'k'});
        {
            std::lock_guard guard(relay.state->lock);
            for (std::uint64_t id : {1u, 2u}) {
                send_to_room(*relay.state,
                             net::handle_client_message(relay.state->rooms, id, cm::Digest{0, 600, 77}).deliveries);
            }
        }
        if (name == "behind") {
            for (std::uint64_t u = 0; u < 8; ++u) relay.broadcast("R", pm::Turn{0, u, {}});
        }
        ASSERT_TRUE(eventually([&] { return !relay.runs("R"); })) << c.name;
        EXPECT_NE(log.text().find(c.line), std::string::npos) << c.name << "\n" << log.text();
        std::vector<net::RelayMessage> got;
        ASSERT_TRUE(eventually([&] {
            auto more = relay.taken(1);
            got.insert(got.end(), more.begin(), more.end());
            return std::find(got.begin(), got.end(), net::RelayMessage{rm::DigestVerdict{600, true}}) != got.end();
        })) << c.name;
        {
            std::lock_guard lock(relay.game->mutex);
            relay.game->hold = false;
        }
        relay.game->changed.notify_all();
        // A later start in the room does not try again.
        relay.start("R");
        EXPECT_FALSE(relay.runs("R")) << c.name;
        relay.end(1);
        relay.end(2);
        if (name == "busy") relay.end(5);
    }
}

}  // namespace
}  // namespace hm::server
