// The relay under an ordinary load: 8 rooms of 4 games, each game sending
// one turn ten times a second, for a minute (HM_LOAD_SECONDS). The relay runs
// in a process of its own (HM_RELAY_BINARY, else the tests' relay beside this
// build), so that its resident memory is its own; the games are the game's
// own relay connections. Reports the delivery times of the turns (p50, p95,
// p99) and the relay's peak resident memory.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hm/net/client.hpp"
#include "hm/net/peer_message.hpp"

namespace {

namespace cm = hm::net::client_message;
namespace rm = hm::net::relay_message;
namespace pm = hm::net::peer_message;
using Clock = std::chrono::steady_clock;

// A child process runs the relay while one thread here plays all 32 games. Setup connects the
// games one by one, and the first of each four creates the room that the other three join. The
// timed loop then sends every turn that is due, notes its time under game and update, and looks
// that time up again when a copy arrives at another game. At the end the delays are sorted for the
// percentiles, and the relay's memory is read from /proc while it still runs.
std::string relay_binary() {
    // An empty variable counts as unset.
    if (const char* path = std::getenv("HM_RELAY_BINARY"); path != nullptr && *path != '\0') return path;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Goes up two levels from this executable: /build/bench/load leads to
    // /build/apps/server/hm_relay_for_tests. If the link cannot be read, the path is relative to
    // the working directory.
    return (self.parent_path().parent_path() / "apps/server/hm_relay_for_tests").string();
}

// Returns 0 if the process is gone or the key is absent, so a zero means "not known" rather than
// no memory.
std::uint64_t status_kib(int pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon keeps a key from matching a longer name that begins with it. stoull skips the
        // blanks and stops at the unit, so "VmHWM:  5120 kB" gives 5120.
        if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1));
    }
    return 0;
}

// Owns the relay process for as long as the object lives. If the start fails, `pid` stays 0, and
// the caller must check that before using `address`.
struct Relay {
    FILE* pipe = nullptr;
    int pid = 0;
    std::string address;
    // `exec` replaces the shell that popen starts, so no shell stands between this program and the
    // relay. Reading the first output line, which holds the process id and the address, also waits
    // until the relay has got that far.
    Relay() {
        // All games come from one address here: its shares are raised to the
        // whole load.
        pipe = ::popen(("exec " + relay_binary() +
                        " --connections-per-address 64 --lobby-per-address 64 --rooms-per-address 16 2>/dev/null")
                           .c_str(),
                       "r");
        char line[256] = {};
        if (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) std::istringstream(line) >> pid >> address;
    }
    ~Relay() {
        // The signal must come first: pclose waits for the child to end, and a relay still serving
        // would keep it waiting.
        if (pid > 0) ::kill(pid, SIGTERM);
        if (pipe != nullptr) ::pclose(pipe);
    }
};

struct Game {
    std::unique_ptr<hm::net::RelayConnection> link;
    // Polls about once a millisecond until an event of type T arrives, or returns false at the
    // deadline. Events drained along with the match are dropped, so it suits only the setup, where
    // nothing else is needed from them.
    template <class T>
    bool wait_for(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            for (const auto& m : hm::net::drain_relay_events(*link)) {
                if (std::holds_alternative<T>(m)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

void BM_LoadEightRoomsOfFourAtTenTurnsASecond(benchmark::State& state) {
    constexpr int kRooms = 8;
    constexpr int kPerRoom = 4;
    const char* env_seconds = std::getenv("HM_LOAD_SECONDS");
    // Unset means 60 seconds. Text that is not a number is read as 0 and raised to 1.
    const int seconds = env_seconds ? std::max(1, std::atoi(env_seconds)) : 60;
    Relay relay;
    if (relay.pid <= 0) return state.SkipWithError("no relay process");
    const auto url = "ws://" + relay.address;
    std::vector<Game> games(kRooms * kPerRoom);
    // One limit of 30 seconds for the setup of all the games together, not for each.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (int r = 0; r < kRooms; ++r) {
        for (int p = 0; p < kPerRoom; ++p) {
            // Room 2, player 3 is game 11. The delivery code below rebuilds this index from a
            // sender's number, so the games of a room must stay adjacent and join in this order.
            auto& g = games[r * kPerRoom + p];
            g.link = hm::net::connect_relay(url);
            hm::net::relay_channel_send(*g.link, cm::Hello{4, "load", 1, 2, 3});
            if (!g.wait_for<rm::Welcome>(deadline)) return state.SkipWithError("no welcome");
            const auto code = "LOAD" + std::to_string(r);
            if (p == 0) {
                hm::net::relay_channel_send(*g.link, cm::CreateRoom{code, std::nullopt});
                // The room must exist before the next game tries to join it.
                if (!g.wait_for<rm::Created>(deadline)) return state.SkipWithError("no room");
            } else {
                hm::net::relay_channel_send(*g.link, cm::JoinRoom{code, std::nullopt});
                if (!g.wait_for<rm::Joined>(deadline)) return state.SkipWithError("no join");
            }
        }
    }
    for (auto& g : games) hm::net::drain_relay_events(*g.link);

    std::map<std::pair<int, std::uint64_t>, Clock::time_point> sent;  // (game, update)
    std::vector<double> ms;
    std::uint64_t expected = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        const auto period = std::chrono::milliseconds(100);
        // Whole milliseconds: 100 / 32 gives 3, so game 31 starts 93 ms after game 0 and the sends
        // do not come in one burst.
        const auto stagger = period / static_cast<int>(games.size());
        std::vector<std::uint64_t> next(games.size(), 0);
        while (Clock::now() < end) {
            const auto now = Clock::now();
            for (std::size_t g = 0; g < games.size(); ++g) {
                // Counted from the start and not from the last send, so a late pass does not shift
                // later turns. Update 7 of game 5 is due at 715 ms.
                const auto due = start + next[g] * period + static_cast<int>(g) * stagger;
                if (now < due) continue;
                const auto slot = static_cast<std::uint8_t>(g % kPerRoom);
                // Stored before the send, because the lookup on delivery throws if the entry is
                // missing.
                sent[{static_cast<int>(g), next[g]}] = Clock::now();
                hm::net::relay_channel_send(*games[g].link,
                                            cm::Send{std::nullopt, hm::net::encode_peer_payload(pm::Turn{slot, next[g], {}})});
                ++next[g];
                // Each turn should reach the other three games of its room.
                expected += kPerRoom - 1;
            }
            for (std::size_t g = 0; g < games.size(); ++g) {
                for (const auto& m : hm::net::drain_relay_events(*games[g].link)) {
                    const auto* message = std::get_if<rm::Message>(&m);
                    if (message == nullptr) continue;
                    const auto peer = hm::net::decode_peer_payload(message->payload);
                    if (!peer) continue;
                    const auto& turn = std::get<pm::Turn>(*peer);
                    // Turns the sender's place in the room into a game index: game 10 hearing from
                    // place 1 gives 2 * 4 + 1 = 9.
                    const int from = static_cast<int>(g / kPerRoom) * kPerRoom + message->from;
                    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent.at({from, turn.update}))
                                     .count());
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    std::sort(ms.begin(), ms.end());
    // Takes the sample at q times the count, held to the last index: the median of 57,600 delays
    // is the one at index 28,800. With no samples it gives 0.
    const auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["p99_ms"] = at(0.99);
    state.counters["turns"] = static_cast<double>(ms.size());
    state.counters["lost"] = static_cast<double>(expected) - static_cast<double>(ms.size());
    state.counters["relay_peak_MiB"] = static_cast<double>(status_kib(relay.pid, "VmHWM")) / 1024.0;
    state.counters["relay_rss_MiB"] = static_cast<double>(status_kib(relay.pid, "VmRSS")) / 1024.0;
}
// One iteration, because the body keeps its own clock and runs for the whole load time.
BENCHMARK(BM_LoadEightRoomsOfFourAtTenTurnsASecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
