// What the tests of the headless multiplayer runs share: the demo data's
// context, the demo town a moment after its start with a recording that a
// run of two players made of it, and a relay on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hm/app/native/headless.hpp"
#include "hm/app/native/network/lockstep_test.hpp"
#include "hm/app/native/network/net_test.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/server/server.hpp"
#include "hm/session/command_json.hpp"
#include "hm/session/recording.hpp"

namespace hm::app::network_runs {

namespace pc = sim::player_command;

inline AppContext demo_app() {
    auto app = headless_setup(std::vector<std::string>{});
    EXPECT_TRUE(app) << app.error();
    return std::move(*app);
}

// The demo town a moment after its start, and a recording that a run of two
// players made of it with --record (player 0's game, the first entered,
// writes it): the commands of a short script, and a digest every 45 updates.
struct Played {
    std::vector<std::uint8_t> save;
    std::string recording;
};

inline std::string script_line(const session::Entry& e) { return session::entry_json(e) + "\n"; }

// A speed change, a rename, a speed change back, and a digest at update 300
// that makes the run go that far.
inline std::string script() {
    using session::entry::Command;
    std::string text = script_line(session::entry::Start{"test"});
    text += script_line(Command{4, sim::PlayerCommand{pc::SetSpeed{2}}});
    text += script_line(Command{70, sim::PlayerCommand{pc::RenameTown{"Lock"}}});
    text += script_line(Command{200, sim::PlayerCommand{pc::SetSpeed{1}}});
    text += script_line(session::entry::Digest{sim::Digest{.update = 300}});
    return text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline const Played& played() {
    static const Played made = [] {
        Played p;
        AppContext app = demo_app();
        const sim::NewGameParams params = sim::new_game_params_default();
        auto town = new_town_simulation(*app.resources, params);
        EXPECT_TRUE(town) << town.error();
        run_steps(town->sim, *app.resources, params, 30);
        auto file = new_town_save_file(*town, *app.resources, params);
        EXPECT_TRUE(file) << file.error();
        p.save = *file;
        const auto path = std::filesystem::temp_directory_path() / fmt::format("hm_lockstep_{}.rec", ::getpid());
        session::set_record_request(session::RecordRequest{path.string(), 45});
        {
            auto input = session::read_recording_file(script(), 2, 6, false);
            EXPECT_TRUE(input) << input.error();
            auto net = session::local_net_new(8, 3);
            auto players = lockstep_test_players(app, p.save, 2, 6, 600, false, net);
            EXPECT_TRUE(players) << players.error();
            EXPECT_TRUE((*players)[0].game->recording);
            EXPECT_FALSE((*players)[1].game->recording);
            auto report = lockstep_test_run(app, *players, LockstepTestSetup{.last_update = input->last_update},
                                            *net, *input);
            EXPECT_TRUE(report) << report.error();
        }
        session::set_record_request(std::nullopt);
        p.recording = read_file(path);
        std::filesystem::remove(path);
        return p;
    }();
    return made;
}

// A clock forty times faster than the wall's: the waits' 120 s pass in 3 s and
// the lingering's 1.5 s in 40 ms. Its sleeps still take real time, so the
// relay (in its own time, on a loaded machine under the sanitizers) has those
// 3 s to answer before a wait gives up.
class QuickClock final : public WaitClock {
public:
    TimePoint now() override { return now_; }
    void sleep(std::chrono::microseconds span) override {
        now_ += span;
        std::this_thread::sleep_for(span / 40);
    }

private:
    TimePoint now_{};
};

// A relay on 127.0.0.1 on a port of its own: its "ws://" address.
inline std::string start_local_relay() {
    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    auto address = server::start_relay_server(config);
    EXPECT_TRUE(address) << address.error();
    return "ws://" + address.value_or("");
}

}  // namespace hm::app::network_runs
