// The relay run on the demo town over a relay on 127.0.0.1: a host alone,
// the waits and how each ends, three players (one thread each, with a
// connection of its own) printing the same digest lines, a player who leaves
// early, and the Hello with its rule-hook fingerprint as the relay logs it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "../platform/test_support.hpp"
#include "hm/app/gameplay/network/hello.hpp"
#include "hm/app/hooks/rule_hooks.hpp"
#include "hm/app/native/network/net_test.hpp"
#include "hm/audio/device.hpp"
#include "hm/net/client.hpp"
#include "hm/testkit/log_capture.hpp"
#include "network_runs.hpp"

namespace hm::app::net_run_tests {
namespace {

using namespace network_runs;
namespace fs = std::filesystem;

fs::path save_file() {
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / fmt::format("hm_net_run_{}.sav", ::getpid());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(played().save.data()), static_cast<std::streamsize>(played().save.size()));
        return p;
    }();
    return path;
}

struct Player {
    std::unique_ptr<session::RelayLink> link;
    NetTestRoom room;
};

std::expected<Player, std::string> enter(AppContext& app, const std::string& relay, WaitClock& clock, bool host,
                                         const std::string& room) {
    Player p;
    p.link = std::make_unique<session::RelayLink>(net::connect_relay(relay));
    auto entered = net_test_enter_room(*p.link, clock, hello_info(*app.resources), host, room);
    if (!entered) return std::unexpected(entered.error());
    p.room = std::move(*entered);
    return p;
}

// The inputs as the tool makes them: the recording shared out among the
// players with the input delay and no menu pauses.
NetTestInputs inputs_for(bool host, std::uint8_t players, const NetTestRoom& room) {
    NetTestInputs in;
    in.host = host;
    in.players = players;
    in.kept_update = room.kept_update;
    in.slot = room.slot;
    in.early = room.early;
    in.save_path = save_file();
    auto recorded = session::read_recording_file(played().recording, players, in.delay, false);
    EXPECT_TRUE(recorded) << recorded.error();
    in.last_update = net_test_last_update(recorded->last_update, in.delay);
    in.recorded = std::move(*recorded);
    return in;
}

void every_sixty_to(std::uint64_t last, const std::vector<std::string>& lines) {
    std::vector<std::string> heads;
    for (std::uint64_t u = 0; u <= last; u += 60) heads.push_back(fmt::format("update {:>6}  ", u));
    std::vector<std::string> got;
    for (const std::string& l : lines) got.push_back(l.substr(0, heads.empty() ? 0 : heads[0].size()));
    EXPECT_EQ(got, heads);
}

// A host alone in its room starts at once (nobody to wait for) and prints a
// line at update 0 and at every 60th; with --resume and no town kept for the
// room it starts from the file all the same; a save that cannot be read ends
// the run with the system's text.
TEST(NetRun, AHostAloneStartsAtOnceFromTheSaveFile) {
    AppContext app = demo_app();
    const std::string relay = start_local_relay();
    QuickClock clock;
    std::vector<std::string> first;
    for (const bool resume : {false, true}) {
        auto host = enter(app, relay, clock, true, resume ? "RESUME" : "ALONE");
        ASSERT_TRUE(host) << host.error();
        EXPECT_FALSE(host->room.kept_update);
        NetTestInputs in = inputs_for(true, 1, host->room);
        in.resume = resume;
        const std::uint64_t last = in.last_update;
        std::vector<std::string> printed;
        auto result = net_test_play(app, std::move(host->link), std::move(in), clock,
                                    [&](const std::string& line) { printed.push_back(line); });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->lines, printed);
        every_sixty_to(last, result->lines);
        EXPECT_TRUE(result->desyncs.empty());
        if (first.empty()) first = result->lines;
        EXPECT_EQ(result->lines, first);
    }
    auto host = enter(app, relay, clock, true, "NOFILE");
    ASSERT_TRUE(host) << host.error();
    NetTestInputs in = inputs_for(true, 1, host->room);
    in.save_path = "/nonexistent/town.sav";
    auto missing = net_test_play(app, std::move(host->link), std::move(in), clock, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "/nonexistent/town.sav: No such file or directory");
}

// Every wait is bounded and says what it waited for; the relay's refusal and
// a connection that cannot be made end a wait at once.
TEST(NetRun, WaitsEndWithTheirReasons) {
    AppContext app = demo_app();
    const std::string relay = start_local_relay();
    QuickClock clock;
    auto host = enter(app, relay, clock, true, "EMPTY");
    ASSERT_TRUE(host) << host.error();
    auto lonely = net_test_play(app, std::move(host->link), inputs_for(true, 2, host->room), clock, {});
    ASSERT_FALSE(lonely);
    EXPECT_EQ(lonely.error(), "waited too long for the players");

    // A host that never starts: its guest waits for the start record.
    auto silent = enter(app, relay, clock, true, "SILENT");
    ASSERT_TRUE(silent) << silent.error();
    auto guest = enter(app, relay, clock, false, "SILENT");
    ASSERT_TRUE(guest) << guest.error();
    EXPECT_EQ(guest->room.slot, 1);
    auto waiting = net_test_play(app, std::move(guest->link), inputs_for(false, 2, guest->room), clock, {});
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error(), "waited too long for the start");

    auto nowhere = enter(app, relay, clock, false, "NOWHERE");
    ASSERT_FALSE(nowhere);
    EXPECT_TRUE(nowhere.error().starts_with("relay: ")) << nowhere.error();

    auto closed = enter(app, "ws://127.0.0.1:1", clock, true, "CLOSED");
    ASSERT_FALSE(closed);
    EXPECT_TRUE(closed.error().starts_with("relay: ")) << closed.error();
}

// One player of a room in its own thread with its own game data, as a
// process of the tool would be: entering the room once `ready` (the room
// exists), then playing.
struct Seat {
    bool host = false;
    std::optional<std::uint64_t> leave_at;
    std::optional<std::uint64_t> last_update;
    std::expected<NetTestResult, std::string> result = std::unexpected(std::string("not run"));
};

// A sound output that plays nothing.
struct NoSound final : audio::VoiceSink {
    std::optional<audio::VoiceId> play(const audio::BufferSlot&, const audio::VoiceParams&) override {
        return std::nullopt;
    }
    void stop(std::uint32_t, std::uint8_t) override {}
    void set_volume(std::uint32_t, std::uint8_t, float) override {}
};

void play_room(const std::string& relay, const std::string& room, std::vector<Seat>& seats) {
    std::promise<void> created;
    std::shared_future<void> ready = created.get_future().share();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seats.size(); ++i) {
        threads.emplace_back([&, i] {
            Seat& seat = seats[i];
            // Games in threads of one process play no sound: the sound
            // library's output, opened and closed by several threads at once,
            // crashed (a process of the tool has one game).
            NoSound silence;
            AppContext app = demo_app();
            app.audio.sink = &silence;
            if (!seat.host) ready.wait();
            auto player = enter(app, relay, system_wait_clock(), seat.host, room);
            if (seat.host) created.set_value();
            if (!player) {
                seat.result = std::unexpected(player.error());
                return;
            }
            NetTestInputs in = inputs_for(seat.host, static_cast<std::uint8_t>(seats.size()), player->room);
            in.leave_at = seat.leave_at;
            if (seat.last_update) in.last_update = *seat.last_update;
            seat.result = net_test_play(app, std::move(player->link), std::move(in), system_wait_clock(), {});
        });
    }
    for (std::thread& t : threads) t.join();
}

// Three players, each with its own connection to the relay, print the same
// digest lines from update 0 on, and never differ.
TEST(NetRun, ThreePlayersOverARelayPrintTheSameLines) {
    (void)played();
    const std::string relay = start_local_relay();
    std::vector<Seat> seats(3);
    seats[0].host = true;
    play_room(relay, "TRIO", seats);
    for (const Seat& seat : seats) ASSERT_TRUE(seat.result) << seat.result.error();
    const auto& lines = seats[0].result->lines;
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("update      0  ")) << lines[0];
    for (const Seat& seat : seats) {
        EXPECT_EQ(seat.result->lines, lines);
        EXPECT_TRUE(seat.result->desyncs.empty());
        EXPECT_TRUE(seat.result->resyncs.empty());
    }
}

// A player who leaves at update 300 prints lines only below it; the host
// handles the departure and plays on to its last update.
TEST(NetRun, APlayerWhoLeavesPrintsOnlyTheLinesBeforeIt) {
    (void)played();
    const std::string relay = start_local_relay();
    std::vector<Seat> seats(2);
    seats[0].host = true;
    seats[0].last_update = 420;
    seats[1].leave_at = 300;
    seats[1].last_update = 420;
    play_room(relay, "LEAVE", seats);
    for (const Seat& seat : seats) ASSERT_TRUE(seat.result) << seat.result.error();
    every_sixty_to(240, seats[1].result->lines);
    every_sixty_to(420, seats[0].result->lines);
    const auto& host = seats[0].result->lines;
    EXPECT_EQ(std::vector<std::string>(host.begin(), host.begin() + 5), seats[1].result->lines);
}

// The Hello carries the fingerprint of the player's rule hooks, and the
// relay's log shows it with the others.
TEST(NetRun, TheHelloCarriesTheRuleHooksFingerprint) {
    testing::TempDir user;
    testing::write_text(user.path() / "Hooks" / "a.wasm", "any bytes");
    testing::ScopedEnv env{{"HOLLENMARK_USER_DIR", user.path().string()}};
    AppContext app = demo_app();
    const net::client_message::Hello hello = hello_info(*app.resources);
    EXPECT_EQ(hello.protocol, 4);
    EXPECT_NE(hello.hooks, 0u);
    EXPECT_EQ(hello.hooks, rule_hooks_crc());
    const std::string relay = start_local_relay();
    testkit::LogCapture log("hollenmark_net::rooms");
    auto host = enter(app, relay, system_wait_clock(), true, "HOOKS");
    ASSERT_TRUE(host) << host.error();
    EXPECT_NE(log.text().find(fmt::format("data {:08x}, mods {:08x}, rule hooks {:08x}", hello.data, hello.mods,
                                          hello.hooks)),
              std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace hm::app::net_run_tests
