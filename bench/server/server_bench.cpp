// The relay on loopback with eight games in one room: turns relayed per
// second, and the time from a turn's send to its delivery.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hm/net/peer_message.hpp"
#include "hm/server/server.hpp"
#include "relay_client.hpp"

namespace {

namespace cm = hm::net::client_message;
namespace rm = hm::net::relay_message;
namespace pm = hm::net::peer_message;
using hm::server::testing::RelayClient;

// Both benchmarks get a room of eight connected clients from one relay started inside this
// process, and skip with an error if the room could not be set up. Each client reads its messages
// in order without looking at their kind. Every step must therefore receive exactly as many
// messages as it caused, or a leftover would be taken for the next turn.
constexpr int kGames = 8;

// The clients stand in joining order, with the room's creator first. `ok` turns true only when the
// whole setup has succeeded.
struct Room {
    std::vector<std::unique_ptr<RelayClient>> games;
    bool ok = false;
};

// One relay for the whole run; each benchmark has its own room of eight,
// opened the first time the benchmark runs.
Room& open_room(const std::string& code) {
    static const auto address = [] {
        hm::server::ServerConfig config;
        // Port 0 lets the system choose a free port; the real one is taken from the address that
        // the start returns.
        config.listen = "127.0.0.1:0";
        return hm::server::start_relay_server(config);
    }();
    // Static, because the library may call a benchmark several times while it looks for an
    // iteration count, and each call must find its room still open.
    static std::map<std::string, std::unique_ptr<Room>> opened;
    auto& room = opened[code];
    // Also returns a room whose setup failed, so a failure is remembered and not tried again.
    if (room) return *room;
    room = std::make_unique<Room>();
    if (!address) return *room;
    const auto port = hm::server::testing::port_of(*address);
    for (int i = 0; i < kGames; ++i) {
        auto c = RelayClient::open("127.0.0.1", port);
        // The receive takes the answer to the greeting, so that the next one reads the answer to
        // the create or join.
        if (!c || !c->send(cm::Hello{4, "bench", 1, 2, 3}) || !c->receive()) return *room;
        if (i == 0) {
            c->send(cm::CreateRoom{code, std::nullopt});
        } else {
            c->send(cm::JoinRoom{code, std::nullopt});
        }
        if (!c->receive()) return *room;
        room->games.push_back(std::move(c));
    }
    // Everyone hears of every later joiner.
    for (int i = 0; i < kGames; ++i) {
        // Game 0 reads seven notices, game 1 six and the last none, 28 in all.
        for (int j = i + 1; j < kGames; ++j) room->games[i]->receive();
    }
    room->ok = true;
    return *room;
}

// All eight games send before any of them reads, so the relay handles a burst of eight turns, and
// each iteration ends with every copy collected.
void BM_TurnsRelayedBetween8Games(benchmark::State& state) {
    auto& room = open_room("TURNS");
    if (!room.ok) return state.SkipWithError("no relay");
    std::uint64_t update = 0;
    for (auto _ : state) {
        for (int i = 0; i < kGames; ++i) {
            const auto payload = hm::net::encode_peer_payload(pm::Turn{static_cast<std::uint8_t>(i), update, {}});
            room.games[i]->send(cm::Send{std::nullopt, payload});
        }
        for (int i = 0; i < kGames; ++i) {
            for (int j = 0; j < kGames - 1; ++j) {
                if (!room.games[i]->receive()) return state.SkipWithError("a turn did not arrive");
            }
        }
        ++update;
    }
    // Counts deliveries, not sends: 8 * 7 = 56 per iteration.
    state.SetItemsProcessed(state.iterations() * kGames * (kGames - 1));
}
BENCHMARK(BM_TurnsRelayedBetween8Games)->UseRealTime()->MinTime(2.0);

void BM_TurnLatencyIn8GameRoom(benchmark::State& state) {
    auto& room = open_room("LATENCY");
    if (!room.ok) return state.SkipWithError("no relay");
    std::vector<double> micros;
    std::uint64_t update = 0;
    for (auto _ : state) {
        // Encoded before the clock starts, so only the send and the delivery are timed.
        const auto payload = hm::net::encode_peer_payload(pm::Turn{0, update++, {}});
        const auto start = std::chrono::steady_clock::now();
        room.games[0]->send(cm::Send{std::nullopt, payload});
        if (!room.games[1]->receive()) return state.SkipWithError("a turn did not arrive");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // The other six copies are read after the time is taken, which keeps them out of the
        // figure and out of the next iteration.
        for (int i = 2; i < kGames; ++i) room.games[i]->receive();
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        // Integer arithmetic: 200 samples give index 190.
        state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
    }
}
BENCHMARK(BM_TurnLatencyIn8GameRoom)->UseRealTime()->MinTime(2.0);

}  // namespace
