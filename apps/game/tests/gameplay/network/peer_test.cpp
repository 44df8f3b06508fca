// The headless peer: waiting for its start record over the in-process
// network and over a relay, what came before the record, a second record,
// its errors and a reload that fails.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hm/app/gameplay/network/peer.hpp"
#include "hm/net/client.hpp"
#include "hm/server/server.hpp"
#include "hm/testkit/log_capture.hpp"
#include "network_support.hpp"

namespace hm::app::peer_tests {
namespace {

using namespace network_support;
using testkit::LogCapture;
namespace cm = net::client_message;
namespace rm = net::relay_message;
using Clock = std::chrono::steady_clock;

pm::Turn empty_turn(std::uint8_t player, std::uint64_t update) { return pm::Turn{player, update, {}}; }

// Polls the peer until `done` or 20 s have passed.
bool poll_until(Peer& peer, AppContext& app, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        LoopContext ctx = loop_context(app);
        auto handled = peer_session_events(peer, ctx);
        EXPECT_TRUE(handled) << handled.error();
        if (!handled || Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Where the host's messages go out and the guest's peer reads them: the
// in-process network, or a room on a relay on 127.0.0.1.
struct Line {
    virtual ~Line() = default;
    virtual void host_send(const net::PeerMessage& m) = 0;
    virtual void tick() {}
    std::unique_ptr<session::GameLink> guest;
};

struct LocalLine final : Line {
    std::shared_ptr<session::LocalNet> net = session::local_net_new(0, 1);
    session::LocalNetEndpoint host{net, 0, 2};
    LocalLine() { guest = std::make_unique<session::LocalNetEndpoint>(net, 1, 2); }
    void host_send(const net::PeerMessage& m) override { host.link_send(std::nullopt, m); }
    void tick() override { session::local_net_tick(*net); }
};

struct RelayLine final : Line {
    std::unique_ptr<session::RelayLink> host;
    RelayLine() {
        server::ServerConfig config;
        config.listen = "127.0.0.1:0";
        auto address = server::start_relay_server(config);
        EXPECT_TRUE(address) << address.error();
        const std::string url = "ws://" + address.value_or("");
        host = std::make_unique<session::RelayLink>(net::connect_relay(url));
        auto g = std::make_unique<session::RelayLink>(net::connect_relay(url));
        host->send_relay(cm::Hello{net::kProtocolVersion, "peer", 1, 2, 3});
        host->send_relay(cm::CreateRoom{"PEER", std::nullopt});
        g->send_relay(cm::Hello{net::kProtocolVersion, "peer", 1, 2, 3});
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        bool created = false, joined = false;
        while (!(created && joined) && Clock::now() < deadline) {
            (void)host->link_poll();
            for (const net::RelayMessage& e : host->take_relay_events()) {
                if (auto* err = std::get_if<rm::Error>(&e)) ADD_FAILURE() << err->text;
                if (std::holds_alternative<rm::Created>(e)) {
                    created = true;
                    g->send_relay(cm::JoinRoom{"PEER", std::nullopt});
                }
            }
            (void)g->link_poll();
            for (const net::RelayMessage& e : g->take_relay_events()) {
                joined = joined || std::holds_alternative<rm::Joined>(e);
                if (auto* err = std::get_if<rm::Error>(&e)) ADD_FAILURE() << err->text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(created && joined);
        guest = std::move(g);
    }
    void host_send(const net::PeerMessage& m) override { host->link_send(std::nullopt, m); }
};

// A guest whose host's turns come before its start record keeps them and
// hands them to its game, which takes them in at its first update.
TEST(Peer, TurnsBeforeTheStartReachTheNewGame) {
    AppContext app = demo_context();
    std::vector<std::unique_ptr<Line>> lines;
    lines.push_back(std::make_unique<LocalLine>());
    lines.push_back(std::make_unique<RelayLine>());
    for (auto& line : lines) {
        Peer peer{.link = std::move(line->guest), .slot = 1};
        line->host_send(empty_turn(0, 7));
        line->tick();
        ASSERT_TRUE(poll_until(peer, app, [&] { return !peer.pending.empty(); }));
        EXPECT_FALSE(peer.game);
        LogCapture log(kPeerLog);
        line->host_send(start_record(2, 600));
        line->tick();
        ASSERT_TRUE(poll_until(peer, app, [&] { return peer.game != nullptr; }));
        EXPECT_FALSE(peer.link);
        EXPECT_TRUE(peer.pending.empty());
        EXPECT_EQ(log.text(), "info player 1 started\n");
        GameScreen& game = *peer.game;
        ASSERT_TRUE(game.online);
        EXPECT_TRUE(game.online->peer_driven);
        EXPECT_FALSE(game.autosave);
        ASSERT_EQ(game.online->pending.size(), 1u);
        LoopContext ctx = loop_context(app);
        ASSERT_TRUE(peer_session_events(peer, ctx));
        EXPECT_TRUE(game.lockstep->turns.contains(7));
    }
}

// A start record that came before the peer's first call (with the room's
// answer, in a relay run) and waits among the kept messages starts the game
// at once, with the turn kept before it; nothing new arrived.
TEST(Peer, AStartRecordAlreadyKeptStartsTheGame) {
    AppContext app = demo_context();
    LocalLine line;
    Peer peer{.link = std::move(line.guest), .slot = 1};
    peer.pending.push_back({0, empty_turn(0, 7)});
    peer.pending.push_back({0, start_record(2, 600)});
    LoopContext ctx = loop_context(app);
    auto started = peer_session_events(peer, ctx);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(peer.game);
    EXPECT_TRUE(peer.pending.empty());
    ASSERT_TRUE(peer.game->online);
    EXPECT_EQ(peer.game->online->pending.size(), 1u);
}

// Two start records in one batch: the first starts the game, the second
// reaches it and is logged as one too many.
TEST(Peer, ASecondStartInTheBatchReachesTheStartedGame) {
    AppContext app = demo_context();
    LocalLine line;
    Peer peer{.link = std::move(line.guest), .slot = 1};
    line.host_send(start_record(2, 600));
    line.host_send(start_record(2, 600));
    line.tick();
    LoopContext ctx = loop_context(app);
    auto started = peer_session_events(peer, ctx);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(*started);
    ASSERT_TRUE(peer.game);
    LogCapture turns(kTurnsLog);
    auto next = peer_session_events(peer, ctx);
    ASSERT_TRUE(next);
    EXPECT_TRUE(*next);
    EXPECT_NE(turns.text().find("warning a start in a game already started"), std::string::npos) << turns.text();
}

// A shared town that does not load: the peer loses its game (and the link
// that went into it), and every later call answers that nothing happened.
TEST(Peer, AFailedReloadLeavesThePeerWithoutGameOrLink) {
    AppContext app = demo_context();
    LocalLine line;
    Peer peer{.link = std::move(line.guest), .slot = 1};
    line.host_send(start_record(2, 600));
    line.tick();
    LoopContext ctx = loop_context(app);
    ASSERT_TRUE(peer_session_events(peer, ctx));
    ASSERT_TRUE(peer.game);
    line.host_send(pm::Resync{5, std::vector<std::uint8_t>(64, 0xAB)});
    line.tick();
    auto failed = peer_session_events(peer, ctx);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
    EXPECT_FALSE(peer.game);
    EXPECT_FALSE(peer.link);
    line.host_send(empty_turn(0, 9));
    line.tick();
    auto later = peer_session_events(peer, ctx);
    ASSERT_TRUE(later);
    EXPECT_FALSE(*later);
    EXPECT_TRUE(peer_differing_updates(peer).empty());
    EXPECT_TRUE(peer_shared_updates(peer).empty());
}

TEST(Peer, ErrorTextsOfTheOperations) {
    AppContext app = demo_context();
    LoopContext ctx = loop_context(app);
    Peer bare;
    EXPECT_EQ(peer_start(bare, ctx, start_record(2, 600), {}).error(), "no link");
    EXPECT_EQ(peer_update_duties(bare, ctx, 0).error(), "no game");
    auto events = peer_session_events(bare, ctx);
    ASSERT_TRUE(events);
    EXPECT_FALSE(*events);
    // A start for slot 255 is refused by the start record's own check.
    LocalLine line;
    Peer far{.link = std::move(line.guest), .slot = 255};
    EXPECT_EQ(peer_start(far, ctx, start_record(2, 600), {}).error(), "not a start");
    EXPECT_FALSE(far.game);
}

}  // namespace
}  // namespace hm::app::peer_tests
