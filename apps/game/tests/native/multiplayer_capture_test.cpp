// The multiplayer dialog through the boot capture driver on the demo data:
// two game processes in real time against a relay that the test runs on
// 127.0.0.1. The host opens a room from the main menu's Multiplayer button,
// the guest types the host's code and joins, the host starts from a save
// chosen in the save/load dialog, and both reach the same town. Pictures of
// the dialog as host and as guest are compared with their references.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/app/host_here/host_here.hpp"
#include "hm/server/server.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::boot_test {
namespace {

// The relay of every run here, on the loopback address at a port of its own.
const std::string& relay_address() {
    static const std::string address = [] {
        server::ServerConfig config;
        config.listen = "127.0.0.1:0";
        const auto started = server::start_relay_server(config);
        EXPECT_TRUE(started) << started.error();
        return "ws://" + started.value_or("127.0.0.1:1");
    }();
    return address;
}

// One run of the executable, its error output in a file of its own, so that
// two runs go on side by side.
Outcome run_player(const std::vector<std::string>& args, const std::string& env, const std::string& tag) {
    const fs::path err = fs::temp_directory_path() / fmt::format("hm_mp_err_{}_{}", ::getpid(), tag);
    std::string command = "HOLLENMARK_SEED=7 HOLLENMARK_MENU_SCENE=0 TZ=UTC " + env + " " +
                          shell_quoted(fs::absolute("hollenmark").string());
    for (const std::string& a : args) command += " " + shell_quoted(a);
    command += " 2>" + shell_quoted(err.string()) + " </dev/null >/dev/null";
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = bytes_of(err);
    fs::remove(err);
    return r;
}

std::vector<nlohmann::json> probe_answers(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        lines.push_back(j.contains("ok") ? j["ok"] : j);
    }
    return lines;
}

std::string node_text(const nlohmann::json& answer) {
    if (!answer.is_array() || answer.empty()) return "(none: " + answer.dump() + ")";
    return answer[0]["text"].get<std::string>();
}

struct Player {
    std::vector<std::string> args;
    std::string env;
    fs::path probes;
    Outcome run;
};

// Host and guest side by side; each run's probes in its file. With
// `host_answers`, the guest starts once the host has answered that many
// probes, so that the guest's clock runs behind the host's however long
// each process takes to come up.
void run_both(Player& host, Player& guest, std::size_t host_answers = 0) {
    for (Player* p : {&host, &guest}) fs::remove(p->probes);
    std::thread h([&] { host.run = run_player(host.args, host.env, "host"); });
    std::thread g([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (host_answers > 0 && std::chrono::steady_clock::now() < give_up) {
            std::ifstream in(host.probes, std::ios::binary);
            std::size_t lines = 0;
            for (std::string line; std::getline(in, line);) ++lines;
            if (lines >= host_answers) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        guest.run = run_player(guest.args, guest.env, "guest");
    });
    h.join();
    g.join();
}

std::vector<std::string> timed(std::vector<std::string> base, const fs::path& out, const char* seconds,
                               const fs::path& probes) {
    std::vector<std::string> args = {"--boot-capture", out.string(), seconds, "--capture-size", "640x360",
                                     "--realtime",     "--probe-out", probes.string()};
    args.insert(args.end(), base.begin(), base.end());
    return args;
}

struct MultiplayerRun : ::testing::Test {
    fs::path home = fs::temp_directory_path() / ("hm_mp_home_" + std::to_string(::getpid()));

    void SetUp() override { fs::create_directories(home / "Save"); }
    void TearDown() override { fs::remove_all(home); }

    std::string host_env() const {
        return "HOLLENMARK_ROOM=MPDEMO HOLLENMARK_USER_DIR=" + shell_quoted(home.string());
    }
    std::string guest_env() const { return "HOLLENMARK_USER_DIR=" + shell_quoted((home / "guest").string()); }

    // A demo town a minute into its game, the one save in the host's folder.
    void put_save() {
        const std::span<const std::uint8_t> demo = demo_package();
        auto context = headless_context({{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}}, std::nullopt);
        ASSERT_TRUE(context) << context.error();
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        auto game = new_town_simulation(*context->resources, params);
        ASSERT_TRUE(game) << game.error();
        run_steps(game->sim, *context->resources, params, 600);
        const auto file = new_town_save_file(*game, *context->resources, params);
        ASSERT_TRUE(file) << file.error();
        std::ofstream(home / "Save" / "Shared.sav", std::ios::binary)
            .write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    }
};

std::vector<std::string> open_dialog_args(const std::string& relay) {
    return {"--press", "buttonMultiplayer@4.6", "--text", "numberSeed=" + relay + "@4.8"};
}

TEST_F(MultiplayerRun, TheDialogAsHostAndAsGuest) {
    const std::string relay = relay_address();
    Player host, guest;
    const fs::path host_png = fs::absolute("mp_hosting.png");
    const fs::path guest_png = fs::absolute("mp_guest.png");
    host.probes = fs::absolute("mp_host_dialog.jsonl");
    guest.probes = fs::absolute("mp_guest_dialog.jsonl");
    host.env = host_env();
    guest.env = guest_env();
    // Each run's clock starts when its process is up, and a loaded machine
    // brings the two up seconds apart: the guest starts once the host has
    // answered its probes of the open room (its first three), joins 5 s into
    // its own run and leaves at 8 s; the host looks at its players every
    // half second until its picture at 24 s, long after the guest left.
    std::vector<std::string> h = open_dialog_args(relay);
    h.insert(h.end(), {"--press", "buttonOk@5.0", "--probe", "ui editName@6.5", "--probe", "ui textTerrain@6.5",
                       "--probe", "ui textTerrainSize@6.5"});
    for (int tenths = 70; tenths <= 235; tenths += 5)
        for (const char* node : {"textTerrain", "buttonOk"})
            h.insert(h.end(), {"--probe", fmt::format("ui {}@{}.{}", node, tenths / 10, tenths % 10)});
    std::vector<std::string> g = open_dialog_args(relay);
    g.insert(g.end(), {"--text", "editName=mpdemo@4.9", "--press", "buttonOk@5.0", "--probe", "ui textTerrain@7.5",
                       "--probe", "ui textTerrainSize@7.5", "--probe", "ui buttonOk@7.5"});
    host.args = timed(h, host_png, "24", host.probes);
    guest.args = timed(g, guest_png, "8", guest.probes);
    run_both(host, guest, 3);
    ASSERT_EQ(host.run.status, 0) << host.run.err;
    ASSERT_EQ(guest.run.status, 0) << guest.run.err;
    for (const Player* p : {&host, &guest}) EXPECT_EQ(p->run.err.find("not found at"), std::string::npos) << p->run.err;

    const auto hp = probe_answers(host.probes);
    ASSERT_EQ(hp.size(), 3u + 2u * 34u) << bytes_of(host.probes);
    EXPECT_EQ(node_text(hp[0]), "MPDEMO");
    EXPECT_EQ(node_text(hp[1]), "1 (1)");
    EXPECT_EQ(node_text(hp[2]), "Room MPDEMO is open. Give the code to the players.");
    // While the guest is in, the host sees two players and may start.
    bool both = false;
    for (std::size_t i = 3; i + 1 < hp.size(); i += 2)
        if (node_text(hp[i]) == "2 (1, 2)") {
            both = true;
            EXPECT_EQ(hp[i + 1][0]["enabled"], true) << hp[i + 1].dump();
        }
    EXPECT_TRUE(both) << bytes_of(host.probes);
    // The guest has left: the host is alone again and cannot start.
    EXPECT_EQ(node_text(hp[hp.size() - 2]), "1 (1)");
    EXPECT_EQ(hp.back()[0]["enabled"], false) << hp.back().dump();
    const auto gp = probe_answers(guest.probes);
    ASSERT_EQ(gp.size(), 3u) << bytes_of(guest.probes);
    EXPECT_EQ(node_text(gp[0]), "You are player 2");
    EXPECT_EQ(node_text(gp[1]), "In room MPDEMO. Waiting for the host to start.");
    EXPECT_EQ(gp[2][0]["enabled"], false) << gp[2].dump();
    EXPECT_NE(guest.run.err.find("multiplayer: connecting to " + relay), std::string::npos) << guest.run.err;

    expect_like_reference(host_png, "mp_hosting.png");
    expect_like_reference(guest_png, "mp_guest.png");
    for (const Player* p : {&host, &guest}) fs::remove(p->probes);
}

// A host whose relay address names this computer runs the relay itself, on
// every interface, and the dialog tells the address that players elsewhere
// enter.
TEST_F(MultiplayerRun, TheHostOnThisComputerTellsItsAddress) {
    Player host;
    host.probes = fs::absolute("mp_host_here.jsonl");
    host.env = host_env();
    std::uint16_t port = 0;
    // The port is free when it is chosen; another process of a busy machine
    // may take it before the game binds it, and the game then (rightly) uses
    // the server it finds there: such a run is tried again on another port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        boost::asio::io_context context;
        boost::asio::ip::tcp::acceptor free(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = free.local_endpoint().port();
        free.close();
        fs::remove(host.probes);
        std::vector<std::string> h = open_dialog_args(fmt::format("ws://127.0.0.1:{}", port));
        h.insert(h.end(), {"--press", "buttonOk@5.0", "--probe", "ui textTerrainSize@6.5"});
        host.args = timed(h, fs::absolute("mp_host_here.png"), "6.6", host.probes);
        host.run = run_player(host.args, host.env, "here");
        if (host.run.err.find(fmt::format("port {} is taken", port)) == std::string::npos) break;
    }
    ASSERT_EQ(host.run.status, 0) << host.run.err;
    const auto hp = probe_answers(host.probes);
    ASSERT_EQ(hp.size(), 1u) << bytes_of(host.probes);
    EXPECT_EQ(node_text(hp[0]), fmt::format("Room MPDEMO is open. Give the code to the players. This computer is the "
                                            "server: players enter {}.",
                                            this_computer_relay_address(port, {})))
        << host.run.err;
    fs::remove(host.probes);
    fs::remove(fs::absolute("mp_host_here.png"));
}

// Two rounds against a relay that keeps the towns of rooms with a password.
// In the first the host starts from a save chosen in the save/load dialog and
// both play it; once both have left, the host opens the room again, is
// offered the kept town, and both go on from it.
TEST_F(MultiplayerRun, HostAndGuestReachTheSameTownAndGoOnFromItsKeptTown) {
    put_save();
    testkit::LogCapture rooms("hollenmark_net::rooms");
    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    config.store = home / "kept";
    const auto started = server::start_relay_server(config);
    ASSERT_TRUE(started) << started.error();
    const std::string relay = "ws://" + *started;
    const std::string password = " HOLLENMARK_ROOM_PASSWORD='two words'";
    // Loading the game takes long on a loaded machine: the probes leave it
    // ten seconds.
    const std::vector<std::string> in_game = {"--probe", "state@20", "--probe", "town@20.1",
                                              "--probe", "state@23", "--probe", "town@23.1"};
    std::vector<nlohmann::json> towns;
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "the kept town" : "the chosen save");
        Player host, guest;
        host.probes = fs::absolute("mp_host_game.jsonl");
        guest.probes = fs::absolute("mp_guest_game.jsonl");
        host.env = host_env() + password;
        guest.env = guest_env() + password;
        std::vector<std::string> h = open_dialog_args(relay);
        h.insert(h.end(), {"--press", "buttonOk@5.0", "--probe", "ui textTerrainSize@6.5", "--probe",
                           "ui textTerrain@8.8", "--press", "buttonOk@9.0", "--probe", "state@9.6"});
        if (!again) h.insert(h.end(), {"--press", "imageSaveIcon@9.8", "--press", "buttonLoad@10.1"});
        h.insert(h.end(), in_game.begin(), in_game.end());
        std::vector<std::string> g = open_dialog_args(relay);
        g.insert(g.end(), {"--text", "editName=mpdemo@4.9", "--press", "buttonOk@7.0"});
        g.insert(g.end(), in_game.begin(), in_game.end());
        host.args = timed(h, fs::absolute("mp_host_game.png"), "23.5", host.probes);
        guest.args = timed(g, fs::absolute("mp_guest_game.png"), "23.5", guest.probes);
        run_both(host, guest);
        ASSERT_EQ(host.run.status, 0) << host.run.err;
        ASSERT_EQ(guest.run.status, 0) << guest.run.err;

        const auto hp = probe_answers(host.probes);
        const auto gp = probe_answers(guest.probes);
        ASSERT_EQ(hp.size(), 7u) << bytes_of(host.probes) << host.run.err;
        ASSERT_EQ(gp.size(), 4u) << bytes_of(guest.probes) << guest.run.err;
        EXPECT_EQ(node_text(hp[0]), again ? "Room MPDEMO is open, with its town from the last game: Start goes on from it."
                                          : "Room MPDEMO is open. Give the code to the players.");
        EXPECT_EQ(node_text(hp[1]), "2 (1, 2)");
        // Start opens the save/load dialog to choose a save; with a kept
        // town it fetches that instead.
        EXPECT_EQ(hp[2].dump().find("SaveLoad") != std::string::npos, !again) << hp[2].dump();
        for (const nlohmann::json* state : {&hp[3], &hp[5], &gp[0], &gp[2]})
            EXPECT_EQ((*state)["loop"], "Game/Game") << state->dump() << host.run.err << guest.run.err;
        for (const std::size_t at : {std::size_t{4}, std::size_t{6}}) {
            const nlohmann::json& mine = hp[at];
            const nlohmann::json& theirs = gp[at - 3];
            ASSERT_TRUE(mine.contains("name")) << mine.dump();
            for (const char* field : {"name", "year", "buildings"}) EXPECT_EQ(mine[field], theirs[field]) << field;
        }
        towns.push_back(hp[6]);
        EXPECT_NE(host.run.err.find("multiplayer: player 1 starts"), std::string::npos) << host.run.err;
        EXPECT_NE(guest.run.err.find("multiplayer: player 2 starts"), std::string::npos) << guest.run.err;
        EXPECT_EQ(guest.run.err.find("desync"), std::string::npos) << guest.run.err;
        for (const Player* p : {&host, &guest}) fs::remove(p->probes);
        fs::remove(fs::absolute("mp_host_game.png"));
        fs::remove(fs::absolute("mp_guest_game.png"));
    }
    // The first round's town was kept at its start (the host keeps it again
    // every minute of play), and the second round went on from it.
    EXPECT_NE(rooms.text().find("room MPDEMO: kept the town at update 0"), std::string::npos) << rooms.text();
    ASSERT_EQ(towns.size(), 2u);
    EXPECT_EQ(towns[0]["name"], towns[1]["name"]);
}

}  // namespace
}  // namespace hm::app::boot_test
