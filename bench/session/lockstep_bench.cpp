// The lockstep state's work per update in an eight-player game, and one turn
// between two games through a relay on loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "hm/server/server.hpp"
#include "hm/session/link.hpp"
#include "hm/session/lockstep.hpp"

namespace {

using namespace hm::session;
namespace pm = hm::net::peer_message;
namespace pc = hm::sim::player_command;
namespace cmd = hm::game::command;
namespace cm = hm::net::client_message;
namespace rm = hm::net::relay_message;

// Eight players of four commands each: seven turns arrive, the local player's
// four commands are scheduled, and the update is taken.
void BM_LockstepTakeDue8Players4Commands(benchmark::State& state) {
    const std::vector<PlayerCommand> four = {
        pc::Town{cmd::SetCount{3, 12}}, pc::Town{cmd::ChangeMaxWorkers{4711, 1}},
        pc::DragCommand{{"Template/DirtRoad.rsc", 51234, 51300, 0, std::nullopt, true}},
        pc::Town{cmd::SetLimit{4711, 40}}};
    auto ls = lockstep_new(6, 0, 8);
    std::uint64_t update = 0;
    for (auto _ : state) {
        for (std::uint8_t p = 1; p < 8; ++p) lockstep_receive_turn(ls, pm::Turn{p, update, four});
        for (const auto& c : four) lockstep_schedule_command(ls, update, c);
        auto due = lockstep_take_due(ls, update);
        if (!due) return state.SkipWithError("an update was not ready");
        benchmark::DoNotOptimize(due);
        benchmark::DoNotOptimize(lockstep_take_outbox(ls));
        ++update;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockstepTakeDue8Players4Commands);

// Polls until the link has a message; the relay connection's thread wakes
// for each message, so the time has no polling period in it.
std::vector<ReceivedPeerMessage> poll_one(RelayLink& link) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto got = link.link_poll();
        if (!got.empty() || std::chrono::steady_clock::now() > deadline) return got;
    }
}

template <class T>
bool wait_event(RelayLink& link) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        link.link_poll();
        for (const auto& e : link.take_relay_events()) {
            if (std::holds_alternative<T>(e)) return true;
        }
    }
    return false;
}

// From one game's send of a turn to the other game's poll that returns it,
// through a relay on loopback.
void BM_TurnBetweenTwoGamesThroughARelay(benchmark::State& state) {
    hm::server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    const auto address = hm::server::start_relay_server(config);
    if (!address) return state.SkipWithError("no relay");
    const auto url = "ws://" + *address;
    RelayLink a(hm::net::connect_relay(url));
    RelayLink b(hm::net::connect_relay(url));
    a.send_relay(cm::Hello{4, "bench", 1, 2, 3});
    b.send_relay(cm::Hello{4, "bench", 1, 2, 3});
    a.send_relay(cm::CreateRoom{"TURN", std::nullopt});
    if (!wait_event<rm::Created>(a)) return state.SkipWithError("no room");
    b.send_relay(cm::JoinRoom{"TURN", std::nullopt});
    if (!wait_event<rm::Joined>(b)) return state.SkipWithError("no join");
    std::vector<double> micros;
    std::uint64_t update = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        a.link_send(std::nullopt, pm::Turn{0, update++, {pc::Town{cmd::SetCount{3, 12}}}});
        if (poll_one(b).empty()) return state.SkipWithError("a turn did not arrive");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
    }
}
BENCHMARK(BM_TurnBetweenTwoGamesThroughARelay)->UseRealTime()->MinTime(2.0);

}  // namespace
