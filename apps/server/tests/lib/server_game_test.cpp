// A relay with a game of its own, over loopback: which rooms it runs, its
// digest in the rooms' checks, its town sent to every player, and a hostile
// host that leaves the other rooms served. The room's game is a stand-in
// that reports the digests the test gives it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <fmt/core.h>

#include "relay_client.hpp"
#include "hm/core/random.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/server/server.hpp"
#include "hm/session/watch.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::server {
namespace {

namespace cm = net::client_message;
namespace rm = net::relay_message;
namespace pm = net::peer_message;
using testing::RelayClient;
using testing::port_of;
using namespace std::chrono_literals;

// Takes a start record unless its save is "bad"; after the host's turn of an
// update that is a multiple of 600 it reports the digest 1000 + update; its
// town is "town".
class StandInGame final : public RoomGame {
public:
    std::optional<std::string> handle_message(const net::PeerMessage& message) override {
        if (const auto* start = std::get_if<pm::Start>(&message); start != nullptr && !started_) {
            if (start->save == net::ByteVec{'b', 'a', 'd'}) return "format error: not a save";
            started_ = true;
        }
        if (const auto* turn = std::get_if<pm::Turn>(&message); turn != nullptr && started_ && turn->player == 0) {
            last_ = turn->update;
            if (turn->update % 600 == 0) next_.push_back(WatchDigest{turn->update, 0, static_cast<std::uint32_t>(1000 + turn->update)});
        }
        return std::nullopt;
    }
    std::expected<std::vector<WatchReport>, std::string> apply_turn() override { return std::exchange(next_, {}); }
    bool has_game() const override { return started_; }
    void player_left(std::uint8_t) override {}
    void request_town() override { next_.push_back(WatchTown{{'t', 'o', 'w', 'n'}, last_}); }

private:
    bool started_ = false;
    std::uint64_t last_ = 0;
    std::vector<WatchReport> next_;
};

std::unique_ptr<RelayClient> game_client(std::uint16_t port, std::uint32_t hooks) {
    auto c = RelayClient::open("127.0.0.1", port, 10s);
    if (!c || !c->send(cm::Hello{net::kProtocolVersion, "v1", 1, 2, hooks})) return nullptr;
    const auto welcome = c->receive();
    if (!welcome || !std::holds_alternative<rm::Welcome>(*welcome)) return nullptr;
    return c;
}

// Reads until a message like `want` arrives; false after the bound.
bool receive_until(RelayClient& c, const net::RelayMessage& want) {
    for (int i = 0; i < 50; ++i) {
        const auto m = c.receive(5s);
        if (!m) return false;
        if (*m == want) return true;
    }
    return false;
}

bool log_has(testkit::LogCapture& log, std::string_view line) {
    for (int i = 0; i < 200; ++i) {
        if (log.text().find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void send_peer(RelayClient& c, const net::PeerMessage& m) { c.send(cm::Send{std::nullopt, net::encode_peer_payload(m)}); }

pm::Start start_record(net::ByteVec save) {
    pm::Start s;
    s.players = 2;
    s.input_delay = 6;
    s.digest_interval = 600;
    s.save = std::move(save);
    return s;
}

TEST(ServerGames, TheRelayRunsAMatchingRoomAndItsTownDecides) {
    testkit::LogCapture log("hollenmark_server::watch");
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    const auto address = start_relay_server(
        config, std::make_shared<const ServerGame>(ServerGame{1, 2, [] { return std::make_unique<StandInGame>(); }}));
    ASSERT_TRUE(address);
    const auto port = port_of(*address);

    auto host = game_client(port, 0);
    auto joiner = game_client(port, 0);
    ASSERT_TRUE(host && joiner);
    host->send(cm::CreateRoom{"RUN", std::nullopt});
    ASSERT_TRUE(host->receive());
    joiner->send(cm::JoinRoom{"RUN", std::nullopt});
    ASSERT_EQ(joiner->receive(), (net::RelayMessage{rm::Joined{"RUN", 1}}));
    send_peer(*host, start_record({'o', 'k'}));
    EXPECT_TRUE(log_has(log, "room RUN: the server runs the game")) << log.text();

    // The players and the relay agree at 600: the verdict comes once all three have reported.
    send_peer(*host, pm::Turn{0, 600, {}});
    for (auto* c : {host.get(), joiner.get()}) c->send(cm::Digest{0, 600, 1600});
    for (auto* c : {host.get(), joiner.get()}) EXPECT_TRUE(receive_until(*c, rm::DigestVerdict{600, true}));

    // At 1200 the joiner's town went astray: the check decides for the
    // relay's town, which every player gets from player 255.
    send_peer(*host, pm::Turn{0, 1200, {}});
    host->send(cm::Digest{0, 1200, 2200});
    joiner->send(cm::Digest{0, 1200, 999});
    const net::RelayMessage resync{rm::Message{net::kRelayPlayer, net::encode_peer_payload(pm::Resync{1200, {'t', 'o', 'w', 'n'}})}};
    for (auto* c : {host.get(), joiner.get()}) EXPECT_TRUE(receive_until(*c, resync));
    EXPECT_TRUE(log_has(log, "room RUN: the players go on from the server's game at update 1200"));

    // A host with rule hooks is not run.
    auto hooked = game_client(port, 3);
    ASSERT_TRUE(hooked);
    hooked->send(cm::CreateRoom{"HOOKED", std::nullopt});
    ASSERT_TRUE(hooked->receive());
    send_peer(*hooked, start_record({'o', 'k'}));
    EXPECT_TRUE(log_has(log, "room HOOKED: other game data, mods or rule hooks; the players check each other"));

    // A hostile host's unreadable start: its room goes back to its players,
    // and the relay serves the others.
    auto hostile = game_client(port, 0);
    ASSERT_TRUE(hostile);
    hostile->send(cm::CreateRoom{"BAD", std::nullopt});
    ASSERT_TRUE(hostile->receive());
    send_peer(*hostile, start_record({'b', 'a', 'd'}));
    EXPECT_TRUE(log_has(log, "room BAD: the server's game could not start; the players check each other"));
    EXPECT_TRUE(log_has(log, "room BAD: the server's game: format error: not a save"));
    host->send(cm::Ping{7});
    EXPECT_TRUE(receive_until(*host, rm::Pong{7}));

    // When every player has left, the runner ends.
    host->close();
    joiner->close();
    EXPECT_TRUE(log_has(log, "room RUN: the server stops running the game"));
}

// The new-game package with a climate, and a small saved town on it.
std::shared_ptr<const session::WatchData> game_data() {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 32);
    set.put("Game/Climate/Temperate.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                b.no_ref().str("Temperate").boolean(true);
                for (int i = 0; i < 55; ++i) b.f32(0.5f * static_cast<float>(i));
            }));
    auto d = std::make_shared<session::WatchData>();
    d->resources = set.mount();
    return d;
}

net::ByteVec small_town(std::string name = {}) {
    auto state = testkit::make_minimal_state();
    if (!name.empty()) state.town_name = std::move(name);
    state.header[1] = testkit::save_reference(state, testkit::kNewGameStartCondition);
    state.header[7] = 0;
    state.spawner_word = 2;
    state.spawners.assign(4, formats::SpawnerEntry{});
    return testkit::make_save_file(state);
}

// Reads until a message like `want` arrives, past the other player's turns.
bool receive_past_turns(RelayClient& c, const net::RelayMessage& want) {
    for (int i = 0; i < 5000; ++i) {
        const auto m = c.receive(10s);
        if (!m) return false;
        if (*m == want) return true;
    }
    return false;
}

// The digest a player's own follower of the same turns reports at `update`.
std::uint32_t digest_at(session::WatchSession& s, std::uint64_t update) {
    for (int call = 0; call < 1000; ++call) {
        auto r = session::watch_apply_turn(s);
        if (!r) return 0;
        for (const auto& report : *r) {
            if (const auto* d = std::get_if<session::watch_report::Digest>(&report); d && d->update == update) return d->crc;
        }
    }
    return 0;
}

// A relay whose configuration names a folder of game data runs, from its
// own start, the rooms whose host has that data; a folder that gives no
// game stops the start.
TEST(ServerGames, TheConfigurationsGameDataFolderRunsTheRoomsOfThatData) {
    testkit::LogCapture log("hollenmark_server::watch");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("hm_relay_data_{}", ::getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    config.game_data = folder;
    const auto empty = start_relay_server(config);
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.error().find("holds no .pkg file"), std::string::npos) << empty.error();

    testkit::ResourceSet set;
    testkit::put_new_game(set, 32);
    const std::vector<std::uint8_t> package = set.package();
    std::ofstream(folder / "data0.pkg", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    const auto own = server_game_from_folder(folder);
    ASSERT_TRUE(own) << own.error();
    const auto address = start_relay_server(config);
    ASSERT_TRUE(address) << address.error();
    auto host = RelayClient::open("127.0.0.1", port_of(*address), 10s);
    ASSERT_TRUE(host && host->send(cm::Hello{net::kProtocolVersion, "v1", own->data, own->mods, 0}));
    ASSERT_TRUE(host->receive());
    host->send(cm::CreateRoom{"DATA", std::nullopt});
    ASSERT_TRUE(host->receive());
    send_peer(*host, start_record(small_town()));
    EXPECT_TRUE(log_has(log, "room DATA: the server runs the game")) << log.text();
    host->close();
    std::filesystem::remove_all(folder);
}

// The relay's game on the whole simulation: its digest agrees with the
// players', and when a player goes astray its town goes to every player and
// loads to the same digest.
TEST(ServerGames, TheRelaysGameOnTheRealSimulationAgreesAndThePlayersGoOnFromItsTown) {
    testkit::LogCapture log("hollenmark_server::watch");
    testkit::LogCapture rooms_log("hollenmark_net::rooms");
    const auto data = game_data();
    const auto game = server_game_from_data(data);
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    const auto address = start_relay_server(config, std::make_shared<const ServerGame>(game));
    ASSERT_TRUE(address);
    const auto port = port_of(*address);
    const auto client = [&] {
        auto c = RelayClient::open("127.0.0.1", port, 10s);
        if (!c || !c->send(cm::Hello{net::kProtocolVersion, "v1", game.data, game.mods, 0})) return decltype(c){};
        const auto welcome = c->receive();
        if (!welcome || !std::holds_alternative<rm::Welcome>(*welcome)) return decltype(c){};
        return c;
    };
    auto host = client();
    auto joiner = client();
    ASSERT_TRUE(host && joiner);
    host->send(cm::CreateRoom{"REAL", std::nullopt});
    ASSERT_TRUE(host->receive());
    joiner->send(cm::JoinRoom{"REAL", std::nullopt});
    ASSERT_EQ(joiner->receive(), (net::RelayMessage{rm::Joined{"REAL", 1}}));

    // The players' own towns, followed here as a game of theirs would.
    auto players = session::watch_new(data);
    const auto start = start_record(small_town());
    ASSERT_TRUE(session::watch_handle_message(players, start));
    send_peer(*host, start);
    EXPECT_TRUE(log_has(log, "room REAL: the server runs the game")) << log.text();
    const auto turns = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t u = from; u <= to; ++u) {
            for (std::uint8_t p = 0; p < 2; ++p) {
                const pm::Turn turn{p, u, {}};
                send_peer(p == 0 ? *host : *joiner, turn);
                ASSERT_TRUE(session::watch_handle_message(players, turn));
            }
        }
    };
    turns(6, 600);
    const auto at_600 = digest_at(players, 600);
    ASSERT_NE(at_600, 0u);
    for (auto* c : {host.get(), joiner.get()}) c->send(cm::Digest{0, 600, at_600});
    for (auto* c : {host.get(), joiner.get()}) EXPECT_TRUE(receive_past_turns(*c, rm::DigestVerdict{600, true}));

    // The joiner's town goes astray at 1200: every player gets the relay's town.
    turns(601, 1200);
    const auto at_1200 = digest_at(players, 1200);
    host->send(cm::Digest{0, 1200, at_1200});
    joiner->send(cm::Digest{0, 1200, at_1200 ^ 1});
    // Once the check has decided, the relay's game hands in its town at its
    // next update, when that update's turns are in.
    EXPECT_TRUE(log_has(rooms_log, "room REAL: the players differ at update 1200; player 255's game is kept"))
        << rooms_log.text();
    turns(1201, 1201);
    std::vector<std::uint8_t> town;
    for (auto* c : {host.get(), joiner.get()}) {
        std::optional<pm::Resync> resync;
        for (int i = 0; i < 5000 && !resync; ++i) {
            const auto m = c->receive(10s);
            ASSERT_TRUE(m);
            const auto* message = std::get_if<rm::Message>(&*m);
            if (message == nullptr || message->from != net::kRelayPlayer) continue;
            auto peer = net::decode_peer_payload(message->payload);
            ASSERT_TRUE(peer);
            if (auto* r = std::get_if<pm::Resync>(&*peer)) resync = std::move(*r);
        }
        ASSERT_TRUE(resync);
        EXPECT_EQ(resync->update, 1201u);
        if (!town.empty()) {
            EXPECT_EQ(resync->save, town);
        }
        town = resync->save;
    }
    // The players go on from the relay's town, in the next epoch, and agree with it.
    ASSERT_TRUE(session::watch_reload(players, 1201, town));
    turns(1202, 1800);
    const auto at_1800 = digest_at(players, 1800);
    ASSERT_NE(at_1800, 0u);
    for (auto* c : {host.get(), joiner.get()}) c->send(cm::Digest{1, 1800, at_1800});
    for (auto* c : {host.get(), joiner.get()}) EXPECT_TRUE(receive_past_turns(*c, rm::DigestVerdict{1800, true}));

    host->close();
    joiner->close();
    EXPECT_TRUE(log_has(log, "room REAL: the server stops running the game"));
}

// One room of the relay's game: a host and a joiner over loopback, each with
// a follower of the room's turns that stands in for the player's own game.
struct RealRoom {
    std::string code;
    std::unique_ptr<RelayClient> host;
    std::unique_ptr<RelayClient> joiner;
    std::optional<session::WatchSession> host_game;
    std::optional<session::WatchSession> joiner_game;

    std::array<RelayClient*, 2> clients() { return {host.get(), joiner.get()}; }
    void turns(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t u = from; u <= to; ++u) {
            for (std::uint8_t p = 0; p < 2; ++p) {
                const pm::Turn turn{p, u, {}};
                send_peer(p == 0 ? *host : *joiner, turn);
                ASSERT_TRUE(session::watch_handle_message(*host_game, turn));
                ASSERT_TRUE(session::watch_handle_message(*joiner_game, turn));
            }
        }
    }
    // Both players report their own digests of `update` in `epoch`.
    std::pair<std::uint32_t, std::uint32_t> report(std::uint32_t epoch, std::uint64_t update) {
        const auto h = digest_at(*host_game, update);
        const auto j = digest_at(*joiner_game, update);
        host->send(cm::Digest{epoch, update, h});
        joiner->send(cm::Digest{epoch, update, j});
        return {h, j};
    }
};

// Two rooms on the whole simulation at once, on two different towns: each
// runner follows its own room. In one room the joiner's generator is
// reseeded at update 300, so its town truly goes astray: the check at 600
// keeps the relay's game, both players load the relay's town, and at 1200
// all three agree again.
TEST(ServerGames, TwoRoomsRunAtOnceAndAPlayerGoneAstrayGoesOnFromTheRelaysTown) {
    testkit::LogCapture log("hollenmark_server::watch");
    testkit::LogCapture rooms_log("hollenmark_net::rooms");
    const auto data = game_data();
    const auto game = server_game_from_data(data);
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    const auto address = start_relay_server(config, std::make_shared<const ServerGame>(game));
    ASSERT_TRUE(address);
    const auto port = port_of(*address);
    const auto client = [&] {
        auto c = RelayClient::open("127.0.0.1", port, 10s);
        if (!c || !c->send(cm::Hello{net::kProtocolVersion, "v1", game.data, game.mods, 0})) return decltype(c){};
        const auto welcome = c->receive();
        if (!welcome || !std::holds_alternative<rm::Welcome>(*welcome)) return decltype(c){};
        return c;
    };
    std::array<RealRoom, 2> rooms;
    rooms[0].code = "ALDER";
    rooms[1].code = "BIRCH";
    for (auto& room : rooms) {
        room.host = client();
        room.joiner = client();
        ASSERT_TRUE(room.host && room.joiner);
        room.host->send(cm::CreateRoom{room.code, std::nullopt});
        ASSERT_TRUE(room.host->receive());
        room.joiner->send(cm::JoinRoom{room.code, std::nullopt});
        ASSERT_EQ(room.joiner->receive(), (net::RelayMessage{rm::Joined{room.code, 1}}));
        const auto start = start_record(small_town(room.code));
        room.host_game.emplace(session::watch_new(data));
        room.joiner_game.emplace(session::watch_new(data));
        ASSERT_TRUE(session::watch_handle_message(*room.host_game, start));
        ASSERT_TRUE(session::watch_handle_message(*room.joiner_game, start));
        send_peer(*room.host, start);
    }
    for (auto& room : rooms) {
        EXPECT_TRUE(log_has(log, fmt::format("room {}: the server runs the game", room.code))) << log.text();
        room.turns(6, 299);
    }
    auto& astray = rooms[1];
    ASSERT_EQ(digest_at(*astray.joiner_game, 300), 0u);  // runs up to 300, where the turns end
    ASSERT_EQ(astray.joiner_game->game->update, 300u);
    astray.joiner_game->game->simulation.rng = core::rand_seed(0xBADu);
    for (auto& room : rooms) room.turns(300, 600);

    // The towns differ between the rooms, so a runner that followed the
    // wrong room would not agree.
    const auto [alder, alder_joiner] = rooms[0].report(0, 600);
    EXPECT_EQ(alder, alder_joiner);
    const auto [birch, birch_joiner] = astray.report(0, 600);
    EXPECT_NE(birch, birch_joiner);
    EXPECT_NE(alder, birch);
    for (auto* c : rooms[0].clients()) EXPECT_TRUE(receive_past_turns(*c, rm::DigestVerdict{600, true}));
    EXPECT_TRUE(log_has(rooms_log, "room BIRCH: the players differ at update 600; player 255's game is kept"))
        << rooms_log.text();

    // Every player of the astray room gets the relay's town from player 255,
    // and both go on from it.
    astray.turns(601, 601);
    std::vector<std::uint8_t> town;
    for (auto* c : astray.clients()) {
        std::optional<pm::Resync> resync;
        for (int i = 0; i < 5000 && !resync; ++i) {
            const auto m = c->receive(10s);
            ASSERT_TRUE(m);
            const auto* message = std::get_if<rm::Message>(&*m);
            if (message == nullptr || message->from != net::kRelayPlayer) continue;
            auto peer = net::decode_peer_payload(message->payload);
            ASSERT_TRUE(peer);
            if (auto* r = std::get_if<pm::Resync>(&*peer)) resync = std::move(*r);
        }
        ASSERT_TRUE(resync);
        EXPECT_EQ(resync->update, 601u);
        if (!town.empty()) {
            EXPECT_EQ(resync->save, town);
        }
        town = resync->save;
    }
    ASSERT_TRUE(session::watch_reload(*astray.host_game, 601, town));
    ASSERT_TRUE(session::watch_reload(*astray.joiner_game, 601, town));
    rooms[0].turns(601, 1200);
    astray.turns(602, 1200);
    const auto [alder_1200, alder_joiner_1200] = rooms[0].report(0, 1200);
    EXPECT_EQ(alder_1200, alder_joiner_1200);
    const auto [birch_1200, birch_joiner_1200] = astray.report(1, 1200);
    EXPECT_EQ(birch_1200, birch_joiner_1200);
    for (auto& room : rooms)
        for (auto* c : room.clients()) EXPECT_TRUE(receive_past_turns(*c, rm::DigestVerdict{1200, true})) << room.code;

    for (auto& room : rooms) {
        room.host->close();
        room.joiner->close();
        EXPECT_TRUE(log_has(log, fmt::format("room {}: the server stops running the game", room.code)));
    }
}

// Hostile hosts on the relay's game on the whole simulation: a damaged
// save, and an input delay or digest interval far out of bounds, are refused
// by the relay's game, whose room goes back to its players; a start at a late
// update is not run at all. In each, the players' check is decided among
// them, and an honest room run at the same time agrees with the relay.
TEST(ServerGames, HostileStartsLeaveTheRelayServingItsOtherRooms) {
    testkit::LogCapture log("hollenmark_server::watch");
    testkit::LogCapture rooms_log("hollenmark_net::rooms");
    const auto data = game_data();
    const auto game = server_game_from_data(data);
    ServerConfig config;
    config.listen = "127.0.0.1:0";
    config.room_limits.rooms_per_address = 8;
    const auto address = start_relay_server(config, std::make_shared<const ServerGame>(game));
    ASSERT_TRUE(address);
    const auto port = port_of(*address);
    const auto client = [&] {
        auto c = RelayClient::open("127.0.0.1", port, 10s);
        if (!c || !c->send(cm::Hello{net::kProtocolVersion, "v1", game.data, game.mods, 0})) return decltype(c){};
        const auto welcome = c->receive();
        if (!welcome || !std::holds_alternative<rm::Welcome>(*welcome)) return decltype(c){};
        return c;
    };
    struct Hostile {
        std::string code;
        pm::Start start;
        std::optional<std::string> refused;  // the relay's game's error; none: not run
    };
    std::vector<Hostile> hostiles{
        {"DAMAGED", start_record({'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e'}), ""},
        {"DELAY", start_record(small_town()), "the start record's input delay 1000000000 is over 600"},
        {"INTERVAL", start_record(small_town()), "the start record's digest interval 1099511627776 is over 36000"},
        {"LATE", start_record(small_town()), std::nullopt},
    };
    hostiles[1].start.input_delay = 1'000'000'000;
    hostiles[2].start.digest_interval = 1ull << 40;
    hostiles[3].start.update = 1'000'000'000;

    RealRoom honest;
    honest.code = "HONEST";
    std::vector<RealRoom> rooms(hostiles.size());
    for (std::size_t i = 0; i <= hostiles.size(); ++i) {
        RealRoom& room = i < hostiles.size() ? rooms[i] : honest;
        if (i < hostiles.size()) room.code = hostiles[i].code;
        room.host = client();
        room.joiner = client();
        ASSERT_TRUE(room.host && room.joiner);
        room.host->send(cm::CreateRoom{room.code, std::nullopt});
        ASSERT_TRUE(room.host->receive());
        room.joiner->send(cm::JoinRoom{room.code, std::nullopt});
        ASSERT_EQ(room.joiner->receive(), (net::RelayMessage{rm::Joined{room.code, 1}}));
    }
    for (std::size_t i = 0; i < hostiles.size(); ++i) send_peer(*rooms[i].host, hostiles[i].start);
    const auto start = start_record(small_town());
    honest.host_game.emplace(session::watch_new(data));
    honest.joiner_game.emplace(session::watch_new(data));
    ASSERT_TRUE(session::watch_handle_message(*honest.host_game, start));
    ASSERT_TRUE(session::watch_handle_message(*honest.joiner_game, start));
    send_peer(*honest.host, start);

    for (std::size_t i = 0; i < hostiles.size(); ++i) {
        const auto& code = hostiles[i].code;
        if (hostiles[i].refused) {
            EXPECT_TRUE(log_has(log, fmt::format("room {}: the server's game: {}", code, *hostiles[i].refused)))
                << log.text();
            EXPECT_TRUE(log_has(log, fmt::format("room {}: the server's game could not start; the players check "
                                                 "each other",
                                                 code)));
        }
        for (auto* c : rooms[i].clients()) c->send(cm::Digest{0, 600, 42});
        for (auto* c : rooms[i].clients()) EXPECT_TRUE(receive_past_turns(*c, rm::DigestVerdict{600, true})) << code;
    }
    EXPECT_TRUE(log_has(log, "room HONEST: the server runs the game")) << log.text();
    EXPECT_EQ(log.text().find("room LATE: the server runs the game"), std::string::npos);

    honest.turns(6, 600);
    const auto [h, j] = honest.report(0, 600);
    EXPECT_EQ(h, j);
    for (auto* c : honest.clients()) EXPECT_TRUE(receive_past_turns(*c, rm::DigestVerdict{600, true}));
    // The relay's digest took part: a player that differs now is outvoted by it.
    honest.turns(601, 1200);
    const auto at_1200 = digest_at(*honest.host_game, 1200);
    honest.host->send(cm::Digest{0, 1200, at_1200});
    honest.joiner->send(cm::Digest{0, 1200, at_1200 ^ 1});
    // The relay's game hands in its town at its next update once the check has decided.
    EXPECT_TRUE(log_has(rooms_log, "room HONEST: the players differ at update 1200; player 255's game is kept"))
        << rooms_log.text();
    honest.turns(1201, 1201);
    EXPECT_TRUE(log_has(log, "room HONEST: the players go on from the server's game at update 1201")) << log.text();

    for (auto* room : {&rooms[0], &rooms[1], &rooms[2], &rooms[3], &honest}) {
        room->host->close();
        room->joiner->close();
    }
    EXPECT_TRUE(log_has(log, "room HONEST: the server stops running the game"));
}

}  // namespace
}  // namespace hm::server
