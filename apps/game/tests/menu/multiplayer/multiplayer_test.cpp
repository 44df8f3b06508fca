// The multiplayer dialog on the demo's menu resources: its opening, its look
// in each mode, Cancel, the addresses and variables it reads, and the whole
// conversation (host, guest, start) against a relay that a Host on a
// loopback address starts inside this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "../../platform/test_support.hpp"
#include "hm/app/gameplay/network/hello.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/host_here/host_here.hpp"
#include "hm/server/server.hpp"
#include "relay_client.hpp"
#include "hm/app/menu/multiplayer/multiplayer.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/ui/tree/nodes.hpp"

namespace hm::app {
namespace multiplayer_tests {

namespace mode = multiplayer_mode;
namespace cm = net::client_message;
namespace rm = net::relay_message;
namespace pm = net::peer_message;
using Kind = MultiplayerDialogResult::Kind;
using testing::ScopedEnv;

// One player's side of a test: a UI context with its dialog stack, settings and mod list. Tests
// with a host and a guest make one Screen for each, so the two dialogs share nothing but the
// resources and the process. `ui` must stay declared before `stack`, because members are
// initialised in declaration order and the stack is built from the finished context.
struct Screen {
    ui::UiContext ui;
    DialogStack stack;
    Settings settings;
    mods::ModList mods;
    explicit Screen(const std::shared_ptr<const formats::ResourceIndex>& resources)
        : ui(ui::new_ui_context(resources)), stack(new_dialog_state(ui)) {}
};

std::shared_ptr<const formats::ResourceIndex> menu_index() {
    // Built on the first call and shared by the later ones, so that each Screen does not assemble
    // the package again. The menu resources are added on top of the boot package, and their bytes
    // can be moved because the container they come from is a temporary.
    static const auto index = [] {
        datagen::UiPackageBuilder b = testkit::boot_package_builder();
        for (auto& [key, bytes] : datagen::menu_resources()) b.add(key, std::move(bytes));
        return std::shared_ptr<const formats::ResourceIndex>(b.index());
    }();
    return index;
}

// Gives a node's text in a form that can go straight into an EXPECT_EQ. A missing node and a node
// without text come back as marker strings instead of stopping the test, so the failure message
// shows which of the two it was. A button answers with the text of its label, by a recursive call.
std::string text_of(const ui::UiContext& ui, std::optional<ui::NodeId> node) {
    if (!node) return "(none)";
    const ui::UiNode& n = ui.nodes[*node];
    if (const auto* t = ui::node_as<ui::TextNode>(n)) return t->text.text;
    if (const auto* e = ui::control_as<ui::EditControl>(n)) return e->text.text;
    if (const auto* b = ui::node_as<ui::ButtonNode>(n); b && b->label) return text_of(ui, *b->label);
    return "(no text)";
}

void type_into(ui::UiContext& ui, std::optional<ui::NodeId> edit, std::string text) {
    // ASSERT leaves this helper, not the test that called it: after a missing edit field the test
    // is marked failed but runs on. The macro is also why the function has to return void.
    ASSERT_TRUE(edit);
    ui::set_node_text(ui, *edit, std::move(text));
}

std::uint16_t free_port() {
    boost::asio::io_context context;
    // Binding to port 0 lets the system choose an unused port. The acceptor closes on return,
    // which leaves the port free for a relay that Host starts, or with no listener for a test that
    // needs the connection to fail.
    boost::asio::ip::tcp::acceptor a(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// The local addresses listening on the port, from `ss`.
std::vector<std::string> listeners(std::uint16_t port) {
    std::vector<std::string> out;
    // -H leaves out the header line, -l and -t keep listening TCP sockets, and -n prints numbers,
    // so each line read below is one socket and its fourth field is the local address with the
    // port.
    FILE* pipe = ::popen(fmt::format("ss -Hltn 'sport = :{}'", port).c_str(), "r");
    if (!pipe) return {"(no ss)"};
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string state, recv, send, local;
        fields >> state >> recv >> send >> local;
        out.push_back(local);
    }
    ::pclose(pipe);
    // Sorted so that the tests can compare with a fixed list whatever order `ss` prints in. IPv4
    // comes before IPv6, since '0' and '1' sort before '['.
    std::sort(out.begin(), out.end());
    return out;
}

// Polls the dialog until `done` holds or the session is gone; a real 2 ms
// between polls, for at most 60 s, so that a loaded machine under the
// sanitizers still gets there.
template <class Done>
MultiplayerDialogResult poll_until(MultiplayerDialog& d, Screen& s, Done done) {
    for (int i = 0; i < 30'000; ++i) {
        // This call is what moves the dialog on; without polling, its mode, labels and status stay
        // as the last press left them. `done` is asked after it, so it sees the state this poll
        // produced.
        MultiplayerDialogResult r = multiplayer_room_status(d, s.ui, s.stack, s.mods);
        // A result other than KeepOpen ends the wait even when `done` is false. Tests that wait
        // for the game to start use this by passing a `done` that returns false.
        if (r.kind != Kind::KeepOpen || done()) return r;
        if (!d.session) return r;  // refused or lost: nothing more comes; the caller looks
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Marks the test failed and returns a default result, so callers check the mode or the result
    // kind afterwards instead of relying on the wait.
    ADD_FAILURE() << "the dialog did not get there; status: " << d.status;
    return {};
}

MultiplayerDialog open_mp_dialog(Screen& s) {
    auto d = map_params_dialog(s.ui, s.stack, s.settings, *menu_index());
    EXPECT_TRUE(d);
    // If the dialog did not open, the failure is already recorded, and an empty dialog lets the
    // caller carry on without reading an empty result.
    return d ? std::move(*d) : MultiplayerDialog{};
}

// Hands the button straight to the dialog's handler, without a mouse click or the UI's own check
// that the button is enabled. Ok and Cancel both go this way, and the handler tells them apart by
// node id. A missing button fails the test and is passed on as node 0.
MultiplayerDialogResult press(MultiplayerDialog& d, Screen& s, std::optional<ui::NodeId> button) {
    EXPECT_TRUE(button);
    return multiplayer_dialog_connect(d, s.ui, s.stack, s.settings, button.value_or(0));
}

// Types the room code and a relay address on this computer and presses Ok.
void host_or_join(MultiplayerDialog& d, Screen& s, const std::string& code, std::uint16_t port) {
    // The code decides what Ok does: with an empty one the dialog hosts a room, with any other it
    // joins. hosting_dialog therefore passes "", and the guests pass the room's name.
    type_into(s.ui, d.code_edit, code);
    type_into(s.ui, d.relay_edit, fmt::format("ws://127.0.0.1:{}", port));
    press(d, s, d.ok_button);
}

TEST(MultiplayerDialog, OpensRelabelledWithTheStoredOrDefaultAddress) {
    ScopedEnv env({});
    for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>("ws://relay.example:9")}) {
        Screen s(menu_index());
        if (stored) {
            // Has to come before the dialog opens, because the relay field is filled from the
            // settings at that moment.
            ASSERT_TRUE(settings_set_string(s.settings, "Multiplayer", "Relay", *stored));
        }
        MultiplayerDialog d = open_mp_dialog(s);
        EXPECT_EQ(s.stack.modal_roots.back(), d.root);
        const auto named = [&](std::string_view n) { return ui::find_node_by_name(s.ui, d.root, n); };
        EXPECT_EQ(text_of(s.ui, named("labelTitle")), "Multiplayer");
        EXPECT_EQ(text_of(s.ui, named("descName")), "Room Code");
        EXPECT_EQ(text_of(s.ui, named("descSeed")), "Relay");
        EXPECT_EQ(text_of(s.ui, named("descTerrain")), "Players");
        EXPECT_EQ(text_of(s.ui, named("descTerrainSize")), "Status");
        // Controls of the reused map dialog that have no meaning here. They stay in the tree with
        // bit 0 of their flags set, so the lookup must still find them; value() throws if one is
        // gone, which fails the test.
        for (const char* hidden : {"buttonNewName", "descClimate", "textClimate", "descDisaster", "textDisaster",
                                   "descCondition", "textCondition"})
            EXPECT_EQ(s.ui.nodes[named(hidden).value()].flags & 1u, 1u) << hidden;
        EXPECT_EQ(text_of(s.ui, d.relay_edit), stored.value_or("ws://127.0.0.1:7780"));
        EXPECT_EQ(text_of(s.ui, d.code_edit), "");
        const auto* code = ui::control_as<ui::EditControl>(s.ui.nodes[*d.code_edit]);
        const auto* relay = ui::control_as<ui::EditControl>(s.ui.nodes[*d.relay_edit]);
        EXPECT_EQ(code->max_length, 12u);
        EXPECT_EQ(code->allowed_chars.size(), 62u);
        EXPECT_EQ(relay->max_length, 120u);
        EXPECT_EQ(relay->allowed_chars.size(), 95u);
        EXPECT_EQ(text_of(s.ui, d.status_label), "Leave the code empty to host a room.");
        EXPECT_EQ(d.hello.protocol, 4);
        EXPECT_TRUE(std::holds_alternative<mode::Entering>(d.mode));
    }
}

TEST(MultiplayerDialog, LooksByMode) {
    Screen s(menu_index());
    MultiplayerDialog d = open_mp_dialog(s);
    struct Case {
        const char* what;
        MultiplayerMode mode;
        std::string code, address, players, caption;
        bool enabled;
    };
    // Slots count from 0 and are shown from 1, so Hosting{{0, 2}} reads "2 (1, 3)": two players,
    // with the gap left visible. Codes and addresses are judged without their spaces: a code of
    // three spaces still means Host, and an address of two spaces disables Ok. A host needs a
    // second player before Start is enabled.
    const Case cases[] = {
        {"no code", mode::Entering{}, "", "ws://a:1", "", "Host", true},
        {"a code of spaces", mode::Entering{}, "   ", "ws://a:1", "", "Host", true},
        {"a code", mode::Entering{}, "ab12", "ws://a:1", "", "Join", true},
        {"no address", mode::Entering{}, "", "  ", "", "Host", false},
        {"the host alone", mode::Hosting{{0}}, "", "", "1 (1)", "Start", false},
        {"two players", mode::Hosting{{0, 1}}, "", "", "2 (1, 2)", "Start", true},
        {"one left between", mode::Hosting{{0, 2}}, "", "", "2 (1, 3)", "Start", true},
        {"a guest", mode::Guest{1}, "", "", "You are player 2", "Ok", false},
    };
    for (const Case& c : cases) {
        // Typed for each row, also where the mode does not look at it, since one dialog serves all
        // rows and would otherwise keep the text of the row before.
        type_into(s.ui, d.code_edit, c.code);
        type_into(s.ui, d.relay_edit, c.address);
        d.mode = c.mode;
        // Setting the mode directly changes nothing on screen; the labels and the enabled state
        // are worked out here from the mode and the two edit fields.
        refresh_multiplayer_dialog(d, s.ui);
        EXPECT_EQ(text_of(s.ui, d.players_label), c.players) << c.what;
        EXPECT_EQ(text_of(s.ui, d.ok_button), c.caption) << c.what;
        EXPECT_EQ(s.ui.nodes[*d.ok_button].enabled, c.enabled) << c.what;
        // A disabled Ok does nothing.
        if (!c.enabled) {
            // press() goes around the UI, so this shows that the handler itself refuses a disabled
            // Ok.
            EXPECT_EQ(press(d, s, d.ok_button).kind, Kind::KeepOpen) << c.what;
        }
        EXPECT_FALSE(d.session) << c.what;
    }
}

TEST(MultiplayerDialog, CancelClosesInEveryMode) {
    for (const MultiplayerMode& m : {MultiplayerMode(mode::Entering{}), MultiplayerMode(mode::Hosting{{0}}),
                                    MultiplayerMode(mode::Guest{1})}) {
        Screen s(menu_index());
        MultiplayerDialog d = open_mp_dialog(s);
        d.mode = m;
        // Taken before the press, so that the checks below can tell that exactly one dialog went
        // and that it was this one, not the one beneath it.
        const std::size_t open = s.stack.dialogs.size();
        // A connection under way is dropped with the dialog.
        d.session = std::make_shared<MultiplayerSession>(net::connect_relay("ws://127.0.0.1:9"));
        EXPECT_EQ(press(d, s, d.cancel_button).kind, Kind::Closed);
        EXPECT_EQ(s.stack.dialogs.size(), open - 1);
        EXPECT_FALSE(dialog_index_of_root(s.stack, d.root));
    }
}

TEST(MultiplayerDialog, LocalRelayPort) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"ws://127.0.0.1:7780", 7780},   {"ws://localhost:7780/", 7780}, {"ws://[::1]:7780//", 7780},
        {"ws://127.0.0.1:+80", 80},      {"ws://127.0.0.1:0", 0},        {"ws://127.0.0.1:65535", 65535},
        {"ws://127.0.0.1", std::nullopt}, {"ws://127.0.0.1:", std::nullopt},
        {"ws://127.0.0.1:70000", std::nullopt}, {"ws://LOCALHOST:7780", std::nullopt},
        {"wss://127.0.0.1:7780", std::nullopt}, {"ws://192.168.1.5:7780", std::nullopt},
        {"ws://127.0.0.1:-1", std::nullopt}, {"ws://127.0.0.1:80x", std::nullopt},
        {"ws://127.0.0.1:++80", std::nullopt}, {"ws://[::1]", std::nullopt},
    };
    for (const auto& [address, port] : cases) EXPECT_EQ(local_relay_port(address), port) << address;
}

TEST(MultiplayerDialog, EnvironmentSetAndUnset) {
    // One leading plus is accepted and 0 is a valid interval. A sign, stray letters or a number
    // that is too large gives the default of 600, not an error or a clamped value. The limit is
    // 4294967296 itself: that value is kept, and one more falls back to 600.
    const std::pair<const char*, std::uint64_t> checks[] = {
        {"+120", 120}, {"0", 0}, {"-5", 600}, {"12a", 600}, {"", 600}, {"+", 600},
        {"4294967296", 4294967296}, {"4294967297", 600}, {"99999999999999999999999", 600},
    };
    for (const auto& [text, value] : checks) {
        ScopedEnv env({{"HOLLENMARK_NET_CHECK", text}, {"HOLLENMARK_ROOM", "MyRoom"}, {"HOLLENMARK_ROOM_PASSWORD", "s3cret"}});
        const MultiplayerEnvironment got = multiplayer_environment();
        EXPECT_EQ(got.digest_interval, value) << text;
        EXPECT_EQ(got.room, "MyRoom");
        EXPECT_EQ(got.room_password, "s3cret");
    }
    // A nullopt removes the variable for the scope. An unset room or password must come back as no
    // value, which the dialog can tell from a text that was set.
    ScopedEnv unset({{"HOLLENMARK_NET_CHECK", std::nullopt}, {"HOLLENMARK_ROOM", std::nullopt},
                     {"HOLLENMARK_ROOM_PASSWORD", std::nullopt}});
    EXPECT_EQ(multiplayer_environment().digest_interval, 600u);
    EXPECT_EQ(multiplayer_environment().room, std::nullopt);
    EXPECT_EQ(multiplayer_environment().room_password, std::nullopt);
}

TEST(MultiplayerDialog, ButtonAddedAfterLoadExceptInVanillaMode) {
    for (const bool vanilla : {false, true}) {
        // The mode is global to the process, not part of the Screen, and has to be set before the
        // button is added.
        set_vanilla_mode(vanilla);
        Screen s(menu_index());
        const OpenResult menu = open_dialog(s.stack, s.ui, "Dialog/MainMenu.rsc:resource");
        ASSERT_TRUE(menu.opened);
        add_multiplayer_button(s.ui, s.stack, menu.index);
        const ui::NodeId root = s.stack.dialogs[menu.index].root;
        const auto button = ui::find_node_by_name(s.ui, root, "buttonMultiplayer");
        // Reset before the first check that can leave the test, so that a failure here does not
        // run the later tests in vanilla mode. The lookup above has already captured the outcome.
        set_vanilla_mode(false);
        if (vanilla) {
            EXPECT_FALSE(button);
            continue;
        }
        ASSERT_TRUE(button);
        EXPECT_EQ(text_of(s.ui, ui::find_node_by_name(s.ui, *button, "labelMultiplayer")), "Multiplayer");
        EXPECT_EQ(text_of(s.ui, ui::find_node_by_name(s.ui, root, "labelLoadGame")), "Load");
        // The button's place in the list is its place among the children, so "directly after Load"
        // is checked on the order of the child ids.
        const auto& children = s.ui.nodes[*ui::find_node_by_name(s.ui, root, "buttonList")].children;
        const auto load = std::find(children.begin(), children.end(), *ui::find_node_by_name(s.ui, root, "buttonLoad"));
        ASSERT_NE(load, children.end());
        EXPECT_EQ(*(load + 1), *button);
    }
}

// Host and guest in one process: the host's Host on a loopback address
// starts the relay here, on every interface, and tells the address that
// players elsewhere enter; the guest joins
// with the code typed in lower case; the host starts from a chosen save, the
// guest's game starts from the host's record.
TEST(MultiplayerDialog, HostAndGuestReachTheGame) {
    testing::TempDir dir;
    // The settings file is moved into the temporary folder because this test turns on persistence
    // and pressing Ok writes the address. The interval of 120 differs from the default of 600, so
    // finding it in the host's game shows that the variable was read.
    ScopedEnv env({{"HOLLENMARK_ROOM", std::nullopt}, {"HOLLENMARK_NET_CHECK", "+120"},
                   {"HOLLENMARK_SETTINGS", (dir.path() / "settings.txt").string()}});
    const std::uint16_t port = free_port();
    const std::string address = fmt::format("ws://127.0.0.1:{}", port);

    Screen hs(menu_index());
    hs.settings.persist = true;
    MultiplayerDialog host = open_mp_dialog(hs);
    // The spaces are there to be trimmed: the status, the stored setting and the connection must
    // all use the bare address.
    type_into(hs.ui, host.relay_edit, "  " + address + " ");
    EXPECT_EQ(press(host, hs, host.ok_button).kind, Kind::KeepOpen);
    EXPECT_EQ(host.status, fmt::format("Opening a room on {}...", address));
    // The address is stored at once, trimmed.
    Settings reread;
    settings_read_file(reread);
    EXPECT_EQ(settings_get_string(reread, "Multiplayer", "Relay"), address);
    const std::vector<std::string> everywhere{"0.0.0.0:" + std::to_string(port), "[::]:" + std::to_string(port)};
    // Checked without a poll in between: the relay has to be listening by the time press()
    // returns, since the host's own connection goes to it.
    EXPECT_EQ(listeners(port), everywhere);
    const std::string elsewhere = this_computer_relay_address(port, {});
    EXPECT_EQ(host.server_address, elsewhere);

    poll_until(host, hs, [&] { return std::holds_alternative<mode::Hosting>(host.mode); });
    ASSERT_TRUE(std::holds_alternative<mode::Hosting>(host.mode)) << host.status;
    // The host typed no code; the dialog puts the opened room's code into the edit field, and the
    // guest takes it from there.
    const std::string code = text_of(hs.ui, host.code_edit);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(host.status, fmt::format("Room {} is open. Give the code to the players. This computer is the server: "
                                       "players enter {}.", code, elsewhere));
    EXPECT_EQ(text_of(hs.ui, host.players_label), "1 (1)");

    Screen gs(menu_index());
    MultiplayerDialog guest = open_mp_dialog(gs);
    std::string lower = code;
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // have.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    type_into(gs.ui, guest.code_edit, lower);
    type_into(gs.ui, guest.relay_edit, address);
    EXPECT_EQ(press(guest, gs, guest.ok_button).kind, Kind::KeepOpen);
    EXPECT_EQ(guest.status, fmt::format("Joining {}...", code));
    poll_until(guest, gs, [&] { return std::holds_alternative<mode::Guest>(guest.mode); });
    ASSERT_TRUE(std::holds_alternative<mode::Guest>(guest.mode)) << guest.status;
    EXPECT_EQ(guest.status, fmt::format("In room {}. Waiting for the host to start.", code));
    EXPECT_EQ(text_of(gs.ui, guest.players_label), "You are player 2");

    // The relay's news of the guest reaches the host only through the host's own polling. Start
    // stays disabled until the second slot shows up.
    poll_until(host, hs, [&] { return text_of(hs.ui, host.players_label) == "2 (1, 2)"; });
    EXPECT_TRUE(hs.ui.nodes[*host.ok_button].enabled);
    // Start on a new room does not start anything yet: the result asks the caller to choose a
    // save, and the caller then hands its bytes to start_multiplayer_game. The test plays that
    // caller.
    EXPECT_EQ(press(host, hs, host.ok_button).kind, Kind::ChooseSave);

    const std::vector<std::uint8_t> save = testkit::make_save_file(testkit::make_minimal_state());
    MultiplayerDialogResult started = start_multiplayer_game(host, hs.ui, hs.stack, hs.mods, save);
    ASSERT_EQ(started.kind, Kind::StartGame) << host.status;
    // A plain pointer into the game that `started` owns; it is valid until started.game is reset
    // near the end of the test.
    auto* host_game = dynamic_cast<GameScreen*>(started.game.get());
    ASSERT_TRUE(host_game);
    EXPECT_EQ(host_game->local_slot, 0);
    EXPECT_EQ(host_game->online->digest_interval, 120u);
    EXPECT_FALSE(dialog_index_of_root(hs.stack, host.root));
    // After the start the dialog no longer holds the session, though the guest's record still has
    // to arrive, so assigning an empty dialog later does not cut the game off.
    EXPECT_FALSE(host.session);

    // The condition never holds, so the wait ends when the host's record turns into StartGame or
    // the session is lost.
    MultiplayerDialogResult joined = poll_until(guest, gs, [] { return false; });
    ASSERT_EQ(joined.kind, Kind::StartGame) << guest.status;
    auto* guest_game = dynamic_cast<GameScreen*>(joined.game.get());
    ASSERT_TRUE(guest_game);
    EXPECT_EQ(guest_game->local_slot, 1);
    EXPECT_EQ(guest_game->lockstep->player_count, 2);
    EXPECT_FALSE(dialog_index_of_root(gs.stack, guest.root));

    // A second Host on the port finds the relay running and uses it.
    Screen again(menu_index());
    MultiplayerDialog second = open_mp_dialog(again);
    type_into(again.ui, second.relay_edit, address);
    press(second, again, second.ok_button);
    poll_until(second, again, [&] { return std::holds_alternative<mode::Hosting>(second.mode); });
    EXPECT_TRUE(std::holds_alternative<mode::Hosting>(second.mode)) << second.status;
    EXPECT_FALSE(second.server_address);
    EXPECT_EQ(second.status.find("This computer is the server"), std::string::npos) << second.status;

    // Once the dialogs and the games are gone, the relay stops listening.
    started.game.reset();
    joined.game.reset();
    host = {};
    guest = {};
    second = {};
    std::vector<std::string> open = listeners(port);
    // Closing the listener may take a moment after the last owner is gone, so the port is asked
    // again for up to 5000 times 2 ms, about 10 s. The failure message below is built only if the
    // check fails, so front() is not called on an empty list.
    for (int i = 0; i < 5000 && !open.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        open = listeners(port);
    }
    EXPECT_TRUE(open.empty()) << open.front();
}

TEST(MultiplayerDialog, JoinStartsNoRelayAndASecondJoinReleasesTheFirst) {
    ScopedEnv env({});
    const std::uint16_t port = free_port();
    Screen s(menu_index());
    MultiplayerDialog d = open_mp_dialog(s);
    host_or_join(d, s, "ABC", port);
    // A weak pointer watches the session without keeping it alive. That it has expired after the
    // second press shows that the dialog let go of the first session and that nothing else still
    // held it.
    const std::weak_ptr<MultiplayerSession> first = d.session;
    ASSERT_FALSE(first.expired());
    EXPECT_TRUE(listeners(port).empty());
    press(d, s, d.ok_button);
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(d.session);
    // Nothing listens on the port, so the connection fails and polling turns that into a status
    // and a dropped session. The code is still in its field, which is why the button reads "Join"
    // afterwards.
    poll_until(d, s, [&] { return !d.session; });
    EXPECT_TRUE(d.status.starts_with("No connection: ")) << d.status;
    EXPECT_TRUE(std::holds_alternative<mode::Entering>(d.mode));
    EXPECT_EQ(text_of(s.ui, d.ok_button), "Join");
}

TEST(MultiplayerDialog, AFailedStartLeavesTheDialogUsable) {
    ScopedEnv env({});
    Screen s(menu_index());
    MultiplayerDialog d = open_mp_dialog(s);
    // The mode and session are set by hand, so that no relay is needed to reach Start. Both are
    // required: two players in the mode, and a session, without which the start returns early as
    // the last check shows.
    d.mode = mode::Hosting{{0, 2}};
    d.session = std::make_shared<MultiplayerSession>(net::connect_relay("ws://127.0.0.1:9"));
    // Three bytes are no save file, so the start fails while reading it. The dialog then drops the
    // session and goes back to Entering but stays open, and with no code typed its button reads
    // "Host" again.
    const MultiplayerDialogResult r = start_multiplayer_game(d, s.ui, s.stack, s.mods, {1, 2, 3});
    EXPECT_EQ(r.kind, Kind::KeepOpen);
    EXPECT_TRUE(d.status.starts_with("The save: ")) << d.status;
    EXPECT_FALSE(d.session);
    EXPECT_TRUE(std::holds_alternative<mode::Entering>(d.mode));
    EXPECT_TRUE(dialog_index_of_root(s.stack, d.root));
    EXPECT_EQ(text_of(s.ui, d.ok_button), "Host");
    // Without a session a start does nothing.
    d.mode = mode::Hosting{{0, 1}};
    EXPECT_EQ(start_multiplayer_game(d, s.ui, s.stack, s.mods, {1}).kind, Kind::KeepOpen);
}


// A relay that the test runs, on the loopback address at a port of its own;
// with a folder it keeps the rooms' towns.
std::uint16_t test_relay(std::optional<std::filesystem::path> store = std::nullopt) {
    server::ServerConfig config;
    // Port 0 lets the system choose; the started server reports its real address, from which the
    // port is taken below.
    config.listen = "127.0.0.1:0";
    config.store = std::move(store);
    const auto started = server::start_relay_server(config);
    EXPECT_TRUE(started) << started.error();
    // After a failed start the fallback address still yields a port, so the helper returns and the
    // test fails on its checks instead of on an empty result.
    return server::testing::port_of(started.value_or("127.0.0.1:1"));
}

// A player of the room that the test plays itself, with the game's Hello.
std::unique_ptr<server::testing::RelayClient> join_as_client(std::uint16_t port, const std::string& room,
                                                             std::uint8_t slot,
                                                             std::optional<std::string> password = std::nullopt) {
    auto c = server::testing::RelayClient::open("127.0.0.1", port);
    EXPECT_TRUE(c);
    if (!c) return nullptr;
    // The exchange has a fixed order: Hello, Welcome, JoinRoom, Joined. Each answer is read before
    // the next message is sent, so the two replies cannot be mixed up. The relay gives out the
    // slots, so callers must join in the order of the slots they expect.
    c->send(hello_info(*menu_index()));
    const auto welcome = c->receive();
    EXPECT_TRUE(welcome && std::holds_alternative<rm::Welcome>(*welcome));
    c->send(cm::JoinRoom{room, std::move(password)});
    const auto joined = c->receive();
    EXPECT_TRUE(joined && std::holds_alternative<rm::Joined>(*joined));
    if (joined && std::holds_alternative<rm::Joined>(*joined)) {
        EXPECT_EQ(std::get<rm::Joined>(*joined).you, slot);
    }
    return c;
}

// The next peer message that reaches the client, with its sender.
std::optional<session::ReceivedPeerMessage> next_peer_message(server::testing::RelayClient& c) {
    // The relay's own messages, such as news of players, are skipped, up to 50 in all. A receive
    // that yields nothing or a payload that does not decode ends the search with no result.
    for (int i = 0; i < 50; ++i) {
        const auto m = c.receive();
        if (!m) return std::nullopt;
        if (const auto* message = std::get_if<rm::Message>(&*m)) {
            auto peer = net::decode_peer_payload(message->payload);
            if (!peer) return std::nullopt;
            return session::ReceivedPeerMessage{message->from, std::move(*peer)};
        }
    }
    return std::nullopt;
}

MultiplayerDialog hosting_dialog(Screen& s, std::uint16_t port) {
    MultiplayerDialog d = open_mp_dialog(s);
    host_or_join(d, s, "", port);
    poll_until(d, s, [&] { return std::holds_alternative<mode::Hosting>(d.mode); });
    EXPECT_TRUE(std::holds_alternative<mode::Hosting>(d.mode)) << d.status;
    return d;
}

// Hosting the room of the last game again: the relay closes that room a
// moment after its last player left, so Host is pressed until it opens.
MultiplayerDialog hosting_again(Screen& s, std::uint16_t port) {
    MultiplayerDialog host = open_mp_dialog(s);
    type_into(s.ui, host.relay_edit, fmt::format("ws://127.0.0.1:{}", port));
    // Each attempt presses Host and polls until the room opens or the relay refuses, which drops
    // the session. With 10 ms after a refusal, 1000 attempts allow at least 10 s for the old room
    // to close. No code is typed: the room's name comes from HOLLENMARK_ROOM, which the callers
    // set.
    for (int attempt = 0; attempt < 1000 && !std::holds_alternative<mode::Hosting>(host.mode); ++attempt) {
        press(host, s, host.ok_button);
        poll_until(host, s, [&] { return std::holds_alternative<mode::Hosting>(host.mode); });
        if (!host.session) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return host;
}

// The host's start goes to the players present, one of whom left between
// them. A room without a password has no town kept, even at a relay that
// keeps towns: a later room of the name starts afresh.
TEST(MultiplayerDialog, TheStartRecordOfTheRoomAsItStands) {
    testing::TempDir dir;
    ScopedEnv env({{"HOLLENMARK_ROOM", "KEEPME"}, {"HOLLENMARK_NET_CHECK", std::nullopt}});
    const std::uint16_t port = test_relay(dir.path());
    const std::vector<std::uint8_t> save = testkit::make_save_file(testkit::make_minimal_state());
    {
        // The block ends the first game: leaving it destroys the host's game and dialog and both
        // clients, which is what lets the relay close the room.
        Screen s(menu_index());
        MultiplayerDialog host = hosting_dialog(s, port);
        EXPECT_EQ(text_of(s.ui, host.code_edit), "KEEPME");
        EXPECT_FALSE(host.kept_update);
        auto first = join_as_client(port, "KEEPME", 1);
        auto second = join_as_client(port, "KEEPME", 2);
        // All three must be seen before one leaves; otherwise the host might never list slot 1,
        // and the gap would not be tested.
        poll_until(host, s, [&] { return text_of(s.ui, host.players_label) == "3 (1, 2, 3)"; });
        first->close();
        poll_until(host, s, [&] { return text_of(s.ui, host.players_label) == "2 (1, 3)"; });
        EXPECT_FALSE(host.session->link.keeps_towns());
        const MultiplayerDialogResult r = start_multiplayer_game(host, s.ui, s.stack, s.mods, save);
        ASSERT_EQ(r.kind, Kind::StartGame) << host.status;
        const auto start = next_peer_message(*second);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->from, 0);
        const auto* record = std::get_if<pm::Start>(&start->message);
        ASSERT_TRUE(record);
        // The count runs to the highest slot in use, not to the number of players present: slots 0
        // and 2 remain, so `players` is 3 and `left` names slot 1. The slots thus keep their
        // numbers in the game.
        EXPECT_EQ(record->players, 3);
        EXPECT_EQ(record->left, (std::vector<std::uint8_t>{1}));
        EXPECT_EQ(record->input_delay, 6u);
        EXPECT_EQ(record->digest_interval, 600u);
        EXPECT_EQ(record->save, save);
    }
    // The room closes once its players are gone.
    Screen s(menu_index());
    MultiplayerDialog host = hosting_again(s, port);
    ASSERT_TRUE(std::holds_alternative<mode::Hosting>(host.mode)) << host.status;
    EXPECT_FALSE(host.kept_update);
    EXPECT_EQ(host.status, "Room KEEPME is open. Give the code to the players.");
}

// A player who keeps the hosted relay to this computer: it listens on the
// loopback addresses alone, and no address for players elsewhere is shown.
TEST(MultiplayerDialog, HostLoopbackOnlySetting) {
    ScopedEnv env({{"HOLLENMARK_ROOM", std::nullopt}});
    const std::uint16_t port = free_port();
    Screen s(menu_index());
    (void)settings_set_bool(s.settings, kMultiplayerSection, kHostLoopbackOnlyKey, true);
    MultiplayerDialog d = hosting_dialog(s, port);
    EXPECT_EQ(listeners(port), (std::vector<std::string>{"127.0.0.1:" + std::to_string(port), "[::1]:" + std::to_string(port)}));
    EXPECT_FALSE(d.server_address);
    EXPECT_EQ(d.status, fmt::format("Room {} is open. Give the code to the players.", text_of(s.ui, d.code_edit)));
}

// A room with a password at a relay that keeps towns: the host's start is
// kept; once everybody has left, the host who opens the room again is
// offered the town, and Start sends it to the players. A guest joins with
// the password; one with another password is refused.
TEST(MultiplayerDialog, AKeptTownWithAPassword) {
    testing::TempDir dir;
    ScopedEnv env({{"HOLLENMARK_ROOM", "KEPT"}, {"HOLLENMARK_ROOM_PASSWORD", "open sesame"}, {"HOLLENMARK_NET_CHECK", std::nullopt}});
    const std::uint16_t port = test_relay(dir.path());
    const std::vector<std::uint8_t> save = testkit::make_save_file(testkit::make_minimal_state());
    {
        Screen hs(menu_index());
        MultiplayerDialog host = hosting_dialog(hs, port);
        EXPECT_FALSE(host.kept_update);
        Screen gs(menu_index());
        MultiplayerDialog guest = open_mp_dialog(gs);
        host_or_join(guest, gs, "kept", port);
        poll_until(guest, gs, [&] { return std::holds_alternative<mode::Guest>(guest.mode); });
        ASSERT_TRUE(std::holds_alternative<mode::Guest>(guest.mode)) << guest.status;
        // The guest knows it is in the room before the host does. Starting earlier would find the
        // host's list without slot 1.
        poll_until(host, hs, [&] { return text_of(hs.ui, host.players_label) == "2 (1, 2)"; });
        EXPECT_TRUE(host.session->link.keeps_towns());
        MultiplayerDialogResult started = start_multiplayer_game(host, hs.ui, hs.stack, hs.mods, save);
        ASSERT_EQ(started.kind, Kind::StartGame) << host.status;
        // The guest's game is a temporary that ends with this statement. The host's game in
        // `started` lives to the end of the block and keeps the room open for the attempt below.
        ASSERT_EQ(poll_until(guest, gs, [] { return false; }).kind, Kind::StartGame) << guest.status;
        {
            // Overrides the password for this block alone; hosting again further down needs the
            // first one back. The dialogs take the password from the environment, as they have no
            // field for it.
            ScopedEnv wrong({{"HOLLENMARK_ROOM_PASSWORD", "guess"}});
            Screen os(menu_index());
            MultiplayerDialog other = open_mp_dialog(os);
            host_or_join(other, os, "KEPT", port);
            poll_until(other, os, [&] { return !other.session; });
            EXPECT_TRUE(other.status.starts_with("The relay: ")) << other.status;
        }
    }
    // Everybody has left; the room opens again with its town.
    Screen s(menu_index());
    MultiplayerDialog host = hosting_again(s, port);
    ASSERT_TRUE(std::holds_alternative<mode::Hosting>(host.mode)) << host.status;
    // An empty optional does not equal 0u, so this asks for a kept town whose value is 0, as
    // opposed to no kept town, which the earlier host saw.
    EXPECT_EQ(host.kept_update, 0u);
    EXPECT_EQ(host.status, "Room KEPT is open, with its town from the last game: Start goes on from it.");
    // A bare client stands in for the guest so that the start record can be read as sent. It does
    // not look at the environment, so it is given the password directly.
    auto guest = join_as_client(port, "KEPT", 1, "open sesame");
    poll_until(host, s, [&] { return text_of(s.ui, host.players_label) == "2 (1, 2)"; });
    // With a kept town, Start does not ask for a save. It returns KeepOpen while the town is
    // fetched from the relay, and a later poll gives StartGame.
    EXPECT_EQ(press(host, s, host.ok_button).kind, Kind::KeepOpen);
    EXPECT_EQ(host.status, "Fetching the room's town...");
    const MultiplayerDialogResult r = poll_until(host, s, [] { return false; });
    ASSERT_EQ(r.kind, Kind::StartGame) << host.status;
    const auto start = next_peer_message(*guest);
    ASSERT_TRUE(start);
    const auto* record = std::get_if<pm::Start>(&start->message);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->save, save);
}

// A guest takes the start from the host only; what came before it reaches
// the game first, in arrival order.
TEST(MultiplayerDialog, AGuestStartsFromTheHostsRecordOnly) {
    ScopedEnv env({{"HOLLENMARK_ROOM", "FORGED"}});
    const std::uint16_t port = test_relay();
    Screen hs(menu_index());
    MultiplayerDialog host = hosting_dialog(hs, port);
    Screen gs(menu_index());
    MultiplayerDialog guest = open_mp_dialog(gs);
    host_or_join(guest, gs, "FORGED", port);
    poll_until(guest, gs, [&] { return std::holds_alternative<mode::Guest>(guest.mode); });
    // Joins after the guest is in, so that the guest has slot 1 and this client slot 2; the
    // messages below are addressed to slot 1.
    auto third = join_as_client(port, "FORGED", 2);

    const std::vector<std::uint8_t> save = testkit::make_save_file(testkit::make_minimal_state());
    // A well-formed record with a real save, so that its sender is the one reason for the guest to
    // ignore it.
    pm::Start forged;
    forged.players = 3;
    forged.save = save;
    const pm::Turn first{2, 7, {}};
    const pm::Turn second{2, 8, {}};
    third->send(cm::Send{1, net::encode_peer_payload(first)});
    third->send(cm::Send{1, net::encode_peer_payload(forged)});
    third->send(cm::Send{1, net::encode_peer_payload(second)});
    // The messages arrive in the order sent, with the forged start between the two turns. Once the
    // second turn is pending, the forged record has been dealt with, and it must have left neither
    // a game nor an entry in the list.
    poll_until(guest, gs, [&] { return guest.pending.size() == 2; });
    EXPECT_TRUE(std::holds_alternative<mode::Guest>(guest.mode));
    ASSERT_EQ(guest.pending.size(), 2u);
    EXPECT_EQ(guest.pending[0], (session::ReceivedPeerMessage{2, first}));
    EXPECT_EQ(guest.pending[1], (session::ReceivedPeerMessage{2, second}));

    poll_until(host, hs, [&] { return text_of(hs.ui, host.players_label) == "3 (1, 2, 3)"; });
    ASSERT_EQ(start_multiplayer_game(host, hs.ui, hs.stack, hs.mods, save).kind, Kind::StartGame) << host.status;
    const MultiplayerDialogResult r = poll_until(guest, gs, [] { return false; });
    ASSERT_EQ(r.kind, Kind::StartGame) << guest.status;
    auto* game = dynamic_cast<GameScreen*>(r.game.get());
    ASSERT_TRUE(game && game->online);
    // At least two, because further messages may have arrived by the start; the two early turns
    // must still be at the front.
    ASSERT_GE(game->online->pending.size(), 2u);
    EXPECT_EQ(game->online->pending[0], (session::ReceivedPeerMessage{2, first}));
    EXPECT_EQ(game->online->pending[1], (session::ReceivedPeerMessage{2, second}));
}

// The relay's refusal and a connection that ends are the status, and the
// dialog is back where Host and Join work.
TEST(MultiplayerDialog, RelayRefusalAndLostConnection) {
    ScopedEnv env({});
    const std::uint16_t port = test_relay();
    Screen s(menu_index());
    MultiplayerDialog d = open_mp_dialog(s);
    host_or_join(d, s, "NOSUCH", port);
    poll_until(d, s, [&] { return !d.session; });
    EXPECT_TRUE(d.status.starts_with("The relay: ")) << d.status;
    EXPECT_TRUE(std::holds_alternative<mode::Entering>(d.mode));
    EXPECT_EQ(text_of(s.ui, d.ok_button), "Join");
    EXPECT_TRUE(s.ui.nodes[*d.ok_button].enabled);

    // A port where something listens that is no relay: no relay starts in
    // this process, and the connection's end is the status.
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor taken(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t busy = taken.local_endpoint().port();
    // Takes one connection and closes it, which ends the dialog's attempt without a relay's
    // answer. The error_code forms are used because an exception leaving a thread would end the
    // process. Blocking calls like these work without running the io_context.
    std::thread closer([&] {
        boost::asio::ip::tcp::socket socket(context);
        boost::system::error_code ec;
        taken.accept(socket, ec);
        socket.close(ec);
    });
    type_into(s.ui, d.code_edit, "");
    type_into(s.ui, d.relay_edit, fmt::format("ws://127.0.0.1:{}", busy));
    press(d, s, d.ok_button);
    // The test's own acceptor is still the sole listener, which shows that Host did not add a
    // relay on the other addresses of this port.
    EXPECT_EQ(listeners(busy), (std::vector<std::string>{fmt::format("127.0.0.1:{}", busy)}));
    poll_until(d, s, [&] { return !d.session; });
    // The thread uses the acceptor and context by reference, so it has to finish before they are
    // destroyed; destroying a thread that was not joined would also end the process.
    closer.join();
    EXPECT_TRUE(d.status.starts_with("No connection: ")) << d.status;
    EXPECT_EQ(text_of(s.ui, d.ok_button), "Host");
}

}  // namespace multiplayer_tests
}  // namespace hm::app
