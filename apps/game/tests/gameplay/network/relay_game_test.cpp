// Games over a real relay on 127.0.0.1: three players whose digests the
// relay judges, one of them gone astray and healed from the kept player's
// town; a guest whose connection is cut; and a hostile player whose start
// records, player starts and towns the others refuse or survive.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/probe/json.hpp"
#include "hm/app/probe/probe.hpp"
#include "hm/core/random.hpp"
#include "hm/net/client.hpp"
#include "hm/server/server.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/picture.hpp"
#include "network_support.hpp"

namespace hm::app::relay_game_tests {
namespace {

using namespace network_support;
using namespace std::chrono_literals;
namespace cm = net::client_message;
namespace rm = net::relay_message;
using Clock = std::chrono::steady_clock;

std::string start_relay() {
    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    auto address = server::start_relay_server(config);
    EXPECT_TRUE(address) << address.error();
    return address.value_or("");
}

std::uint16_t port_of(const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A TCP relay in front of the relay that a test can cut: both sides of the
// one connection it carries are closed at once, as a network that fails.
class CuttableLine {
public:
    explicit CuttableLine(std::uint16_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~CuttableLine() {
        cut();
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    void cut() { cut_ = true; }

private:
    void run() {
        pollfd accept_wait{listener_, POLLIN, 0};
        while (!cut_ && ::poll(&accept_wait, 1, 20) == 0) {
        }
        if (cut_) return;
        const int client = ::accept(listener_, nullptr, nullptr);
        const int relay = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(target_);
        if (::connect(relay, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) cut_ = true;
        char buffer[65536];
        while (!cut_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {relay, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                open = n > 0 && ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
            }
            if (!open) break;
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        ::close(relay);
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

bool wait_until(const std::function<bool()>& ready, Clock::duration limit = 30s) {
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A player connected to the relay at `port` who has joined (or created) the room.
struct Member {
    session::RelayLink* link = nullptr;
    std::unique_ptr<session::RelayLink> owned;
    std::uint8_t slot = 0;
    std::vector<session::ReceivedPeerMessage> early;
};

Member join_room(std::uint16_t port, const std::string& room, bool create) {
    Member m;
    m.owned = std::make_unique<session::RelayLink>(net::connect_relay(fmt::format("ws://127.0.0.1:{}", port)));
    m.link = m.owned.get();
    m.link->send_relay(cm::Hello{net::kProtocolVersion, "turns", 1, 2, 3});
    if (create)
        m.link->send_relay(cm::CreateRoom{room, std::nullopt});
    else
        m.link->send_relay(cm::JoinRoom{room, std::nullopt});
    const bool in = wait_until([&] {
        for (auto& r : m.link->link_poll()) m.early.push_back(std::move(r));
        for (const net::RelayMessage& e : m.link->take_relay_events()) {
            if (std::holds_alternative<rm::Created>(e)) return true;
            if (const auto* j = std::get_if<rm::Joined>(&e)) {
                m.slot = j->you;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(in) << room;
    return m;
}

// Each guest waits for its start record, as the multiplayer dialog does.
std::unique_ptr<GameScreen> guest_game(AppContext& app, Member& m) {
    std::optional<net::PeerMessage> start;
    EXPECT_TRUE(wait_until([&] {
        for (auto& r : m.link->link_poll()) {
            if (!start && std::holds_alternative<pm::Start>(r.message))
                start = std::move(r.message);
            else
                m.early.push_back(std::move(r));
        }
        return start.has_value();
    }));
    if (!start) return nullptr;
    auto built = game_from_start_record(m.slot, std::move(*start), std::move(m.owned), std::move(m.early), app.mods);
    EXPECT_TRUE(built) << built.error();
    if (!built) return nullptr;
    LoopContext ctx = loop_context(app);
    load_world(**built, ctx, JobThreads{1});
    enter_game_session_ui(**built, ctx);
    return std::move(*built);
}

struct Room {
    std::vector<ScreenSeat> seats;
};

// A room of `players` on the relay at `port`: the host starts it once all joined.
Room start_room(AppContext& app, std::uint16_t host_port, std::vector<std::uint16_t> guest_ports,
                const std::string& code, std::uint64_t interval) {
    Room room;
    Member host = join_room(host_port, code, true);
    std::vector<Member> guests;
    for (const std::uint16_t port : guest_ports) guests.push_back(join_room(port, code, false));
    std::size_t joined = 0;
    EXPECT_TRUE(wait_until([&] {
        (void)host.link->link_poll();
        joined += host.link->link_take_joined().size();
        return joined == guest_ports.size();
    }));
    const pm::Start start = start_record(static_cast<std::uint8_t>(guest_ports.size() + 1), interval);
    host.link->link_send(std::nullopt, start);
    auto host_game = game_from_start_record(0, start, std::move(host.owned), {}, app.mods);
    EXPECT_TRUE(host_game) << host_game.error();
    LoopContext ctx = loop_context(app);
    load_world(**host_game, ctx, JobThreads{1});
    enter_game_session_ui(**host_game, ctx);
    room.seats.push_back({std::move(*host_game)});
    for (Member& g : guests) room.seats.push_back({guest_game(app, g)});
    return room;
}

// Updates every seat below `end` until all are there.
bool run_until(AppContext& app, Room& room, std::uint64_t end,
               const std::function<void(std::size_t, GameScreen&)>& before = {}) {
    return wait_until(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < room.seats.size(); ++i) {
                GameScreen* game = room.seats[i].game();
                if (game && game->update_count >= end) continue;
                all = false;
                if (game && before) before(i, *game);
                room.seats[i].update(app);
            }
            return all;
        },
        120s);
}

// The third player's generator is reseeded at update 300: the relay's check
// of 360 finds it, the player whose town the relay keeps shares it, everyone
// reloads from it and the later checks agree.
TEST(RelayGames, TheRelaysVerdictHealsAPlayerGoneAstray) {
    AppContext app = demo_context();
    const std::uint16_t port = port_of(start_relay());
    Room room = start_room(app, port, {port, port}, "HEAL", 120);
    ASSERT_EQ(room.seats.size(), 3u);
    bool reseeded = false;
    ASSERT_TRUE(run_until(app, room, 700, [&](std::size_t i, GameScreen& game) {
        if (i == 2 && game.update_count == 300 && !reseeded) {
            game.sim.rng = core::rand_seed(0xBADu);
            reseeded = true;
        }
    }));
    std::size_t sharers = 0;
    std::vector<std::uint32_t> crcs;
    for (ScreenSeat& seat : room.seats) {
        GameScreen& game = *seat.game();
        ASSERT_TRUE(game.online) << int(game.local_slot);
        EXPECT_EQ(game.online->differing_updates, std::vector<std::uint64_t>{360}) << int(game.local_slot);
        EXPECT_EQ(game.lockstep->epoch, 1u) << int(game.local_slot);
        if (!game.online->shared_updates.empty()) ++sharers;
        crcs.push_back(game_state_digest(game, *app.resources, 700)->crc);
    }
    EXPECT_EQ(sharers, 1u);
    EXPECT_EQ(crcs[0], crcs[1]);
    EXPECT_EQ(crcs[0], crcs[2]);
}

// The status line of the game on the seat as a frame draws it: the game's
// interface alone (its world left out, so that nothing moves behind the
// line), cut to the line's rectangle.
testkit::Picture status_line_picture(AppContext& app, ScreenSeat& seat) {
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    std::swap(app.screens.current, seat.screen);
    GameScreen& game = *dynamic_cast<GameScreen*>(app.screens.current.get());
    std::optional<WorldView> world = std::exchange(game.world_view, std::nullopt);
    app.screens.fade_level = 0.0f;  // shown, not fading in
    auto renderer = create_renderer(Size2{kWidth, kHeight}, renderer_config_from(app.options.video));
    const auto pixels = draw_frame(app, *renderer, true);
    game.world_view = std::move(world);
    std::swap(app.screens.current, seat.screen);
    testkit::Picture out;
    EXPECT_TRUE(pixels);
    const auto node = ui::find_node_by_name(app.ui, game.dialog_stack->root, "textBuildNotice");
    EXPECT_TRUE(node);
    if (!pixels || !node) return out;
    const ui::Rect r = app.ui.nodes[*node].rect;
    const auto clamp = [](std::int32_t v, std::uint32_t side) {
        return static_cast<std::uint32_t>(std::clamp<std::int32_t>(v, 0, static_cast<std::int32_t>(side)));
    };
    const std::uint32_t left = clamp(r.left, kWidth), right = clamp(r.right, kWidth);
    const std::uint32_t top = clamp(r.top, kHeight), bottom = clamp(r.bottom, kHeight);
    out.width = right - left;
    out.height = bottom - top;
    for (std::uint32_t y = top; y < bottom; ++y) {
        const auto row = pixels->begin() + (std::ptrdiff_t{y} * kWidth + left) * 4;
        out.rgba.insert(out.rgba.end(), row, row + std::ptrdiff_t{out.width} * 4);
    }
    return out;
}

// A guest's line to the relay is cut: its status line says so (read through
// the harness's `ui` probe, and drawn as its reference picture shows it) and
// it goes on alone; the others go on too.
TEST(RelayGames, AGuestWhoseConnectionIsCutShowsIt) {
    AppContext app = demo_context();
    const std::uint16_t port = port_of(start_relay());
    CuttableLine line(port);
    Room room = start_room(app, port, {line.port()}, "CUT", 0);
    ASSERT_EQ(room.seats.size(), 2u);
    ASSERT_TRUE(run_until(app, room, 60));
    line.cut();
    ASSERT_TRUE(wait_until([&] {
        room.seats[1].update(app);
        return !room.seats[1].game()->online;
    }));
    // The harness reads the line of the game on screen.
    std::swap(app.screens.current, room.seats[1].screen);
    const auto answer = probe_command(app, 1280, 800, "ui textBuildNotice");
    std::swap(app.screens.current, room.seats[1].screen);
    ASSERT_TRUE(answer) << answer.error();
    const std::string text = probe_json_text(*answer);
    EXPECT_NE(text.find("No connection: "), std::string::npos) << text;
    // And the line as the screen draws it.
    const testkit::Picture line_picture = status_line_picture(app, room.seats[1]);
    const std::size_t off = testkit::pixels_off_reference(
        line_picture.rgba, line_picture.width, line_picture.height,
        std::filesystem::path(HM_TEST_DATA_DIR) / "no_connection_line.png", "no_connection_line.actual.png");
    EXPECT_LE(off, testkit::pixels_allowed_off(line_picture.rgba.size()))
        << off << " pixels differ; the picture is in no_connection_line.actual.png";
    // The guest goes on alone.
    const std::uint64_t before = room.seats[1].game()->update_count;
    for (int i = 0; i < 5; ++i) room.seats[1].update(app);
    EXPECT_EQ(room.seats[1].game()->update_count, before + 5);
}

// A hostile host: a start record whose input delay is 2^63, a player start
// for slot 255 and a town of 64 MiB of garbage. The guests take the largest
// delay; the relay refuses the player start (the games would drop it too)
// and the town (no message is that large); once the hostile host is gone the
// guests play on together and agree.
TEST(RelayGames, AHostilePlayerHarmsNoOne) {
    AppContext app = demo_context();
    const std::uint16_t port = port_of(start_relay());
    Member hostile = join_room(port, "EVIL", true);
    std::vector<Member> guests;
    guests.push_back(join_room(port, "EVIL", false));
    guests.push_back(join_room(port, "EVIL", false));
    std::size_t joined = 0;
    ASSERT_TRUE(wait_until([&] {
        (void)hostile.link->link_poll();
        joined += hostile.link->link_take_joined().size();
        return joined == 2;
    }));
    pm::Start start = start_record(3, 0);
    start.input_delay = std::uint64_t{1} << 63;
    hostile.link->link_send(std::nullopt, start);
    std::vector<ScreenSeat> seats;
    for (Member& g : guests) seats.push_back({guest_game(app, g)});
    ASSERT_TRUE(seats[0].game() && seats[1].game());
    for (ScreenSeat& seat : seats) EXPECT_EQ(seat.game()->lockstep->input_delay, session::kMaxInputDelay);

    testkit::LogCapture turns(kTurnsLog);
    hostile.link->link_send(std::nullopt, pm::PlayerStart{255, 10});
    hostile.link->link_send(std::nullopt, pm::Resync{5, std::vector<std::uint8_t>(64u << 20, 0xEE)});
    // Long enough for both to arrive, were they passed on.
    for (int i = 0; i < 200; ++i) {
        for (ScreenSeat& seat : seats) seat.update(app);
        std::this_thread::sleep_for(1ms);
    }
    // The relay refuses the player start (a slot nobody holds), else the games drop it.
    std::string refusals;
    (void)hostile.link->link_poll();
    for (const net::RelayMessage& e : hostile.link->take_relay_events())
        if (const auto* error = std::get_if<rm::Error>(&e)) refusals += error->text + "\n";
    const bool refused = refusals.find("no player 255") != std::string::npos;
    EXPECT_TRUE(refused || turns.text().find("a player start for slot 255 dropped") != std::string::npos)
        << refusals << turns.text();
    // The relay takes no message as large as the town: the hostile host's
    // connection ends there, and the guests never load it.
    for (ScreenSeat& seat : seats) {
        GameScreen& game = *seat.game();
        ASSERT_TRUE(game.online);
        EXPECT_EQ(game.lockstep->player_count, 3u);
        EXPECT_FALSE(game.moved_out);
        EXPECT_EQ(game.lockstep->epoch, 0u);
    }
    hostile.owned.reset();
    Room room{std::move(seats)};
    ASSERT_TRUE(run_until(app, room, 700));
    std::vector<std::uint32_t> crcs;
    for (ScreenSeat& seat : room.seats) {
        GameScreen& game = *seat.game();
        ASSERT_TRUE(game.online) << "player " << int(game.local_slot) << " left";
        EXPECT_TRUE(game.lockstep->left.contains(0));
        crcs.push_back(game_state_digest(game, *app.resources, 700)->crc);
    }
    EXPECT_EQ(crcs[0], crcs[1]);
}

}  // namespace
}  // namespace hm::app::relay_game_tests
