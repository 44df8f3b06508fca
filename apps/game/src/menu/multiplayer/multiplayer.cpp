// The multiplayer dialog and its conversation with the relay.
#include "hm/app/menu/multiplayer/multiplayer.hpp"

#include <charconv>

#include <fmt/format.h>

#include "hm/app/gameplay/network/hello.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/host_here/host_here.hpp"
#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/loops/map_params_dialog.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/core/env.hpp"
#include "hm/core/log.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/text/shaping.hpp"
#include "hm/ui/tree/nodes.hpp"

namespace hm::app {

namespace cm = net::client_message;
namespace rm = net::relay_message;
namespace pm = net::peer_message;
namespace mode = multiplayer_mode;

namespace {

// Takes a player from the main menu's Multiplayer button to a running shared game, in a dialog
// made by relabelling the map parameters dialog. The dialog's mode steers everything: pressing Ok
// while entering opens a session and asks the relay to create or join a room, and the relay's
// answer, read in multiplayer_room_status, makes the dialog a host or a guest. The host then sends
// a start record holding the save, and a guest waits for that record. Both sides end in
// enter_multiplayer_game, which moves the session out of the dialog and into the game, so closing
// the dialog afterwards leaves the connection open.
std::shared_ptr<spdlog::logger> mp_log() { return HM_LOGGER(kMultiplayerLog); }

// Combined into a node's flags with OR, so the node's other flag bits stay as they were.
constexpr std::uint32_t kHiddenFlag = 1;

// The session's link as the game's link: the game holds the session, so the
// connection lives as long as the game.
class SessionGameLink final : public session::GameLink {
public:
    // The session must not be null, because the methods below dereference it unchecked;
    // enter_multiplayer_game returns an error before it gets here without one.
    explicit SessionGameLink(std::shared_ptr<MultiplayerSession> session) : session_(std::move(session)) {}
    void link_send(std::optional<std::uint8_t> to, const net::PeerMessage& message) override {
        session_->link.link_send(to, message);
    }
    std::vector<session::ReceivedPeerMessage> link_poll() override { return session_->link.link_poll(); }
    std::vector<std::uint8_t> link_take_left() override { return session_->link.link_take_left(); }
    std::vector<std::uint8_t> link_take_joined() override { return session_->link.link_take_joined(); }
    bool link_keep_town(std::uint64_t update, net::Bytes save) override {
        return session_->link.link_keep_town(update, save);
    }
    bool link_send_digest(std::uint32_t epoch, std::uint64_t update, std::uint32_t crc) override {
        return session_->link.link_send_digest(epoch, update, crc);
    }
    std::optional<std::string> link_closed() const override { return session_->link.link_closed(); }

private:
    // Shared rather than unique because multiplayer_room_status still holds its own reference
    // while the game is being built.
    std::shared_ptr<MultiplayerSession> session_;
};

// Changes ASCII a to z alone and leaves other bytes untouched, whatever the locale: "ab3z" becomes
// "AB3Z".
std::string room_code_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A missing node, a removed node and a node that is no edit control all read as empty text.
// Callers rely on this: an empty code means hosting, and an empty relay address disables Ok.
std::string relay_edit_text(const ui::UiContext& ui, const std::optional<ui::NodeId>& node) {
    if (!node || !ui.nodes.contains(*node)) return {};
    if (const auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*node]))
        return std::string(trim_white_space(edit->text.text));
    return {};
}

// Does nothing when the layout had no such node, so callers can pass the result of a name lookup
// unchecked.
void put_dialog_text(ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::string text) {
    if (node && ui.nodes.contains(*node)) ui::set_node_text(ui, *node, std::move(text));
}

// Tests against the button's subtree instead of comparing ids, since the activated node can be a
// part inside the button. A true result also proves that the control is set and present, which
// lets multiplayer_dialog_connect dereference ok_button right after it.
bool button_activated(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui::is_descendant_of(ui, *control, node);
}

// The index is looked up from the root at the moment of closing, because positions in the stack
// shift as other dialogs open and close. A dialog that has already left the stack is ignored.
void close_multiplayer_dialog(MultiplayerDialog& dialog, ui::UiContext& ui, DialogStack& stack) {
    if (const auto index = dialog_index_of_root(stack, dialog.root)) close_dialog_at(stack, ui, *index);
}

// Puts the dialog back to entering, so that Ok hosts or joins again. The status comes by value, so
// text built from the session is already copied when the reset may destroy that session. Nothing
// is redrawn here; the new status shows at the next refresh_multiplayer_dialog.
void drop_relay_session(MultiplayerDialog& dialog, std::string status) {
    dialog.status = std::move(status);
    dialog.session.reset();
    dialog.mode = mode::Entering{};
}

// Reads kept_update and server_address from the dialog, so both must be set before the call:
// connect_to_relay stores the address, and the Created handler stores kept_update just before it
// asks for this text.
std::string room_open_text(const MultiplayerDialog& dialog, const std::string& room) {
    std::string text = dialog.kept_update
                           ? fmt::format("Room {} is open, with its town from the last game: Start goes on from it.", room)
                           : fmt::format("Room {} is open. Give the code to the players.", room);
    if (dialog.server_address) text += fmt::format(" This computer is the server: players enter {}.", *dialog.server_address);
    return text;
}

// The relay of a host on this computer, on every interface unless the
// player keeps it to this computer (`HostLoopbackOnly`), and only while this
// dialog or its game needs it. Gives the address for the other players;
// nothing when the port is taken (by this dialog's relay or another, which is
// then used as it is) or when the relay serves this computer alone.
std::optional<std::string> start_local_relay(MultiplayerDialog& dialog, std::uint16_t port, const Settings& settings) {
    bool loopback_only = false;
    settings_get_bool(settings, kMultiplayerSection, kHostLoopbackOnlyKey, loopback_only);
    auto hosted = host_here_start_relay(port, loopback_only ? loopback_host_options() : HostHereOptions{});
    if (!hosted) {
        // No new relay came up. If this dialog's own relay was started for the same port, it is
        // kept and used again; one on a different port is released. With a relay started on 9000,
        // asking for 9000 again keeps it, while asking for 9001 drops it.
        if (dialog.local_relay_at != port) dialog.local_relay.reset();
        return std::nullopt;
    }
    dialog.local_relay = std::move(hosted->running);
    // Remembered so that a later failed start can tell whether the port is held by this dialog's
    // own relay.
    dialog.local_relay_at = port;
    // The relay is running, but other computers cannot reach it, so there is no address to show to
    // the players.
    if (loopback_only) return std::nullopt;
    return std::move(hosted->address);
}

}  // namespace

// ---- the Multiplayer button and the opening ----

void add_multiplayer_button(ui::UiContext& ui, DialogStack& stack, std::size_t menu_index) {
    // In vanilla mode the menu stays as it is. Below, the button is also left out when the menu
    // lacks either the list or the Load button it is copied from.
    if (vanilla_mode() || menu_index >= stack.dialogs.size()) return;
    const ui::NodeId menu = stack.dialogs[menu_index].root;
    const auto list = ui::find_node_by_name(ui, menu, "buttonList");
    const auto load = ui::find_node_by_name(ui, menu, "buttonLoad");
    if (!list || !load) return;
    // Held as a separate string, not a reference into the node, because the instantiation below
    // adds nodes to the same container.
    const std::string source = ui.nodes[*load].source;
    const auto copy = ui::instantiate_element(ui, source);
    if (!copy) {
        const auto log = mp_log();
        HM_LOG(log, warn, "menu: no copy of {}", source);
        return;
    }
    ui.nodes[*copy].name = "buttonMultiplayer";
    // The copy starts with the Load button's label, so that label is renamed and given its own
    // caption.
    if (const auto label = ui::find_node_by_name(ui, *copy, "labelLoadGame")) {
        ui.nodes[*label].name = "labelMultiplayer";
        ui::set_node_text(ui, *label, "Multiplayer");
    }
    // This reference is taken after the copy exists, so creating the copy cannot disturb it. The
    // new button goes right behind Load: a list of New, Load, Quit becomes New, Load, Multiplayer,
    // Quit. If Load is not a direct child of the list, the button goes to the end.
    std::vector<ui::NodeId>& children = ui.nodes[*list].children;
    const auto at = std::find(children.begin(), children.end(), *load);
    children.insert(at == children.end() ? children.end() : at + 1, *copy);
    // The child list was changed directly, so the layout generation has to be raised by hand.
    ++ui.layout_generation;
}

// The name field becomes the room code, the seed field the relay address, and the terrain and size
// texts show the players and the status. Nodes missing from the layout are skipped; an empty
// result means that the underlying dialog did not open.
std::optional<MultiplayerDialog> map_params_dialog(ui::UiContext& ui, DialogStack& stack, const Settings& settings,
                                                   const formats::ResourceIndex& resources) {
    const auto root = open_map_params_root(ui, stack);
    if (!root) return std::nullopt;
    MultiplayerDialog d;
    d.root = *root;
    const auto named = [&](std::string_view name) { return ui::find_node_by_name(ui, d.root, name); };
    for (const auto& [name, text] : {std::pair{"labelTitle", "Multiplayer"}, std::pair{"descName", "Room Code"},
                                     std::pair{"descSeed", "Relay"}, std::pair{"descTerrain", "Players"},
                                     std::pair{"descTerrainSize", "Status"}})
        put_dialog_text(ui, named(name), text);
    // The rows with no use here are hidden instead of removed, which leaves the borrowed tree
    // intact.
    for (const char* name : {"buttonNewName", "descClimate", "textClimate", "descDisaster", "textDisaster",
                             "descCondition", "textCondition"})
        if (const auto node = named(name)) ui.nodes[*node].flags |= kHiddenFlag;

    d.code_edit = named("editName");
    if (d.code_edit) {
        ui::set_node_text(ui, *d.code_edit, "");
        if (auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*d.code_edit])) {
            edit->max_length = kRoomCodeLength;
            // Small letters may be typed too; connect_to_relay raises them to capitals before the
            // code is sent.
            edit->allowed_chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            edit->caret = 0;
        }
    }
    d.relay_edit = named("numberSeed");
    if (d.relay_edit) {
        if (auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*d.relay_edit])) {
            // This field was made for a numeric seed. The number mode and its range are cleared,
            // and the allowed characters become printable ASCII, from space to tilde, so that an
            // address can be typed.
            edit->numeric = false;
            edit->range_start = 0;
            edit->range_end = 0;
            edit->allowed_chars.clear();
            for (char c = ' '; c <= '~'; ++c) edit->allowed_chars.push_back(c);
            edit->max_length = kRelayAddressLength;
            const std::string address = settings_get_string(settings, kMultiplayerSection, kRelaySettingKey)
                                            .value_or(std::string(kDefaultRelayAddress));
            ui::set_node_text(ui, *d.relay_edit, address);
            // The control is fetched again instead of trusting the earlier pointer across
            // set_node_text. The caret goes behind the last character, counted in characters and
            // not in bytes.
            if (auto* again = ui::control_as<ui::EditControl>(ui.nodes[*d.relay_edit]))
                again->caret = ui::utf8_char_count(address);
        }
    }
    d.hello = hello_info(resources);
    d.players_label = named("textTerrain");
    d.status_label = named("textTerrainSize");
    d.ok_button = named("buttonOk");
    d.cancel_button = named("buttonCancel");
    d.status = "Leave the code empty to host a room.";
    refresh_multiplayer_dialog(d, ui);
    return d;
}

// ---- the look ----

std::string format_player_list(const std::set<std::uint8_t>& players) {
    // Slots count from zero but are shown from one, in ascending order because the set is sorted:
    // slots 0 and 2 give "2 (1, 3)".
    std::string numbers;
    for (const std::uint8_t slot : players) {
        if (!numbers.empty()) numbers += ", ";
        numbers += std::to_string(slot + 1u);
    }
    return fmt::format("{} ({})", players.size(), numbers);
}

// Derives the players text, the caption and the state of Ok afresh from the mode and the edit
// fields, so it has to run after a change to either for the dialog to show it.
void refresh_multiplayer_dialog(MultiplayerDialog& dialog, ui::UiContext& ui) {
    std::string players;
    std::string caption;
    bool enabled = false;
    std::visit(core::Overloaded{
                   [&](const mode::Entering&) {
                       caption = relay_edit_text(ui, dialog.code_edit).empty() ? "Host" : "Join";
                       enabled = !relay_edit_text(ui, dialog.relay_edit).empty();
                   },
                   [&](const mode::Hosting& h) {
                       players = format_player_list(h.players);
                       caption = "Start";
                       // The host is in the set as slot 0, so Start becomes available with the
                       // first guest.
                       enabled = h.players.size() >= 2;
                   },
                   [&](const mode::Guest& g) {
                       players = fmt::format("You are player {}", g.slot + 1u);
                       // Ok stays disabled for a guest, whose game begins when the host's start
                       // record arrives.
                       caption = "Ok";
                   },
               },
               dialog.mode);
    put_dialog_text(ui, dialog.players_label, std::move(players));
    put_dialog_text(ui, dialog.status_label, dialog.status);
    if (dialog.ok_button && ui.nodes.contains(*dialog.ok_button)) {
        ui::set_node_text(ui, *dialog.ok_button, std::move(caption));
        // More than looks: multiplayer_dialog_connect reads this flag and ignores a press on a
        // disabled Ok.
        ui.nodes[*dialog.ok_button].enabled = enabled;
    }
}

// ---- the buttons ----

namespace {

// Only sends the requests and returns without waiting for an answer. The mode stays at entering
// until multiplayer_room_status reads the relay's reply.
void connect_to_relay(MultiplayerDialog& dialog, ui::UiContext& ui, Settings& settings) {
    const std::string address = relay_edit_text(ui, dialog.relay_edit);
    const std::string room = room_code_upper(relay_edit_text(ui, dialog.code_edit));
    (void)settings_set_string(settings, kMultiplayerSection, kRelaySettingKey, address);
    (void)settings_store(settings);  // a failure is logged; the address is only a convenience
    const auto log = mp_log();
    HM_LOG(log, info, "multiplayer: connecting to {}", address);

    // Release the old connection first: its thread may still be opening it.
    dialog.session.reset();
    std::optional<std::string> server_address;
    // A relay is started here just for hosting, that is with an empty code and an address on this
    // computer. It must come before connect_relay, so that something is listening when the
    // connection opens.
    if (const auto port = local_relay_port(address); port && room.empty())
        server_address = start_local_relay(dialog, *port, settings);
    auto fresh = std::make_shared<MultiplayerSession>(net::connect_relay(address));
    // The session carries the relay along, which keeps a relay on this computer running for the
    // game after the dialog is gone.
    fresh->local_relay = dialog.local_relay;
    // The hello goes out ahead of the create or join request.
    fresh->link.send_relay(dialog.hello);
    MultiplayerEnvironment environment = multiplayer_environment();
    if (!room.empty()) {
        // The typed code decides which room is joined; the room name from the environment is used
        // for creating a room alone, while the password goes with both requests.
        fresh->link.send_relay(cm::JoinRoom{room, std::move(environment.room_password)});
        dialog.status = fmt::format("Joining {}...", room);
    } else {
        fresh->link.send_relay(cm::CreateRoom{std::move(environment.room), std::move(environment.room_password)});
        dialog.status = fmt::format("Opening a room on {}...", address);
        dialog.server_address = std::move(server_address);
    }
    dialog.session = std::move(fresh);
}

}  // namespace

// Ok depends on the mode. While entering it connects. For a host without a kept town it returns
// ChooseSave, so the caller has to supply the save; with a kept town it asks the relay for that
// town, and the game starts later, when multiplayer_room_status receives it.
MultiplayerDialogResult multiplayer_dialog_connect(MultiplayerDialog& dialog, ui::UiContext& ui, DialogStack& stack,
                                                   Settings& settings, ui::NodeId node) {
    if (button_activated(ui, dialog.cancel_button, node)) {
        close_multiplayer_dialog(dialog, ui, stack);
        return {MultiplayerDialogResult::Kind::Closed, nullptr};
    }
    if (button_activated(ui, dialog.ok_button, node) && ui.nodes[*dialog.ok_button].enabled) {
        if (std::holds_alternative<mode::Entering>(dialog.mode)) {
            connect_to_relay(dialog, ui, settings);
        } else if (std::holds_alternative<mode::Hosting>(dialog.mode)) {
            if (!dialog.kept_update) {
                const auto log = mp_log();
                HM_LOG(log, info, "multiplayer: choosing the save to play");
                return {MultiplayerDialogResult::Kind::ChooseSave, nullptr};
            }
            if (dialog.session) dialog.session->link.send_relay(cm::FetchKeptTown{});
            dialog.status = "Fetching the room's town...";
        }
    }
    refresh_multiplayer_dialog(dialog, ui);
    return {};
}

// ---- the room's traffic ----

MultiplayerDialogResult multiplayer_room_status(MultiplayerDialog& dialog, ui::UiContext& ui, DialogStack& stack,
                                                const mods::ModList& mods) {
    // Without a session there is still the refresh, which lets the caption change between Host and
    // Join as the code is typed.
    if (!dialog.session) {
        refresh_multiplayer_dialog(dialog, ui);
        return {};
    }
    // A second reference, because an Error event resets dialog.session in the middle of the loop
    // while the link is still in use below.
    const std::shared_ptr<MultiplayerSession> held = dialog.session;
    std::vector<session::ReceivedPeerMessage> items = session::relay_link_poll(held->link);
    // The town is set aside until the loop ends, so that the start sees the players as they are
    // after all events of this batch, including someone who joined or left behind the town's
    // message.
    std::optional<std::vector<std::uint8_t>> kept_town;
    for (net::RelayMessage& event : held->link.take_relay_events()) {
        std::visit(core::Overloaded{
                       [&](rm::Created& m) {
                           // Must be set before room_open_text, which words the status by it.
                           dialog.kept_update = m.kept_update;
                           dialog.status = room_open_text(dialog, m.room);
                           put_dialog_text(ui, dialog.code_edit, m.room);
                           // The host takes slot 0, which is also the sender a guest expects for
                           // the start record.
                           dialog.mode = mode::Hosting{{0}};
                       },
                       [&](rm::KeptTown& m) {
                           if (std::holds_alternative<mode::Hosting>(dialog.mode)) kept_town = std::move(m.save);
                       },
                       [&](rm::Joined& m) {
                           dialog.status = fmt::format("In room {}. Waiting for the host to start.", m.room);
                           dialog.mode = mode::Guest{m.you};
                       },
                       [&](rm::PlayerJoined& m) {
                           if (auto* h = std::get_if<mode::Hosting>(&dialog.mode)) h->players.insert(m.player);
                       },
                       [&](rm::PlayerLeft& m) {
                           if (auto* h = std::get_if<mode::Hosting>(&dialog.mode)) h->players.erase(m.player);
                       },
                       [&](rm::Error& m) { drop_relay_session(dialog, fmt::format("The relay: {}", m.text)); },
                       [](auto&) {},
                   },
                   event);
    }
    if (kept_town) return start_multiplayer_game(dialog, ui, stack, mods, std::move(*kept_town));
    // An Error event may already have dropped the session; the check keeps its message from being
    // replaced by the plainer one about the connection.
    if (dialog.session) {
        if (const auto* closed = std::get_if<net::relay_status::Closed>(&held->link.status()))
            drop_relay_session(dialog, fmt::format("No connection: {}", closed->reason.empty() ? "disconnected" : closed->reason));
    }
    // The mode is read after the events, so a guest whose Joined and start record arrive in the
    // same pass starts at once.
    if (const auto* guest = std::get_if<mode::Guest>(&dialog.mode)) {
        const std::uint8_t slot = guest->slot;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Only the host starts the game; the link drops other senders'
            // starts already, and a pending item never stands in for one.
            if (!std::holds_alternative<pm::Start>(items[i].message) || items[i].from != 0) {
                // Messages that arrive ahead of the start are kept across calls, in order, and
                // handed to the game.
                dialog.pending.push_back(std::move(items[i]));
                continue;
            }
            // The game gets the messages kept so far, then those behind the start, in order of
            // arrival. With P already kept and A, Start, B arriving, it receives P, A, B.
            std::vector<session::ReceivedPeerMessage> pending = std::exchange(dialog.pending, {});
            for (std::size_t j = i + 1; j < items.size(); ++j) pending.push_back(std::move(items[j]));
            auto game = enter_multiplayer_game(dialog, slot, std::move(items[i].message), std::move(pending), mods);
            if (game) {
                close_multiplayer_dialog(dialog, ui, stack);
                return {MultiplayerDialogResult::Kind::StartGame, std::move(*game)};
            }
            drop_relay_session(dialog, fmt::format("The host's save: {}", game.error()));
            break;
        }
    }
    refresh_multiplayer_dialog(dialog, ui);
    return {};
}

// ---- the start ----

MultiplayerDialogResult start_multiplayer_game(MultiplayerDialog& dialog, ui::UiContext& ui, DialogStack& stack,
                                               const mods::ModList& mods, std::vector<std::uint8_t> save) {
    // Serves both a save the player chose and a town fetched from the relay. It returns an empty
    // result when the dialog no longer hosts or has lost its session.
    const auto* hosting = std::get_if<mode::Hosting>(&dialog.mode);
    if (!hosting || !dialog.session) return {};
    pm::Start start;
    // The count reaches up to the highest slot in use instead of counting the players, so that
    // slot numbers stay valid when someone in between has left. Slots 0 and 2 give a count of 3,
    // with slot 1 listed as left. The cap of 255 keeps the result within one byte.
    const std::uint8_t count =
        hosting->players.empty() ? 1 : static_cast<std::uint8_t>(std::min<unsigned>(*hosting->players.rbegin() + 1u, 255u));
    start.players = count;
    for (unsigned s = 0; s < count; ++s)
        if (!hosting->players.contains(static_cast<std::uint8_t>(s))) start.left.push_back(static_cast<std::uint8_t>(s));
    start.input_delay = kMultiplayerInputDelay;
    start.digest_interval = multiplayer_environment().digest_interval;
    session::RelayLink& link = dialog.session->link;
    // Has to run before the save is moved into the start record, since the call is given a view of
    // these bytes. The town is filed under update 0, and the game starts whether or not it was
    // kept.
    if (link.keeps_towns()) (void)link.link_keep_town(0, net::Bytes(save.data(), save.size()));
    start.save = std::move(save);
    // No slot is named, because all guests need this record. The host then enters its own game
    // from the same record, so both sides begin from the same data.
    link.link_send(std::nullopt, start);
    auto game = enter_multiplayer_game(dialog, 0, std::move(start), {}, mods);
    if (!game) {
        drop_relay_session(dialog, fmt::format("The save: {}", game.error()));
        refresh_multiplayer_dialog(dialog, ui);
        return {};
    }
    close_multiplayer_dialog(dialog, ui, stack);
    return {MultiplayerDialogResult::Kind::StartGame, std::move(*game)};
}

// Shared by host and guest. The session leaves the dialog whether or not the game can be built, so
// after an error the dialog has no connection left and the callers put it back to entering.
std::expected<std::unique_ptr<GameScreen>, std::string> enter_multiplayer_game(
    MultiplayerDialog& dialog, std::uint8_t slot, net::PeerMessage start,
    std::vector<session::ReceivedPeerMessage> pending, const mods::ModList& mods) {
    std::shared_ptr<MultiplayerSession> taken = std::exchange(dialog.session, nullptr);
    if (!taken) return std::unexpected(std::string("no connection"));
    auto game = game_from_start_record(slot, std::move(start), std::make_unique<SessionGameLink>(std::move(taken)),
                                       std::move(pending), mods);
    if (!game) return std::unexpected(std::move(game.error()));
    const auto log = mp_log();
    HM_LOG(log, info, "multiplayer: player {} starts", slot + 1u);
    return game;
}

// ---- addresses and the environment ----

std::optional<std::uint16_t> local_relay_port(std::string_view address) {
    constexpr std::string_view scheme = "ws://";
    if (!address.starts_with(scheme)) return std::nullopt;
    std::string_view rest = address.substr(scheme.size());
    while (rest.ends_with('/')) rest.remove_suffix(1);
    // Splits at the last colon, because the IPv6 host "[::1]" contains colons of its own.
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, colon);
    std::string_view port = rest.substr(colon + 1);
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return std::nullopt;
    // from_chars does not take a leading plus sign, so one is removed first.
    if (port.starts_with('+')) port.remove_prefix(1);
    if (port.empty() || port.front() < '0' || port.front() > '9') return std::nullopt;
    std::uint16_t value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Rejects numbers above 65535, which do not fit the type, and text behind the digits.
    if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
    return value;
}

// The whole text has to be a number, with one leading plus allowed: "+500" gives 500, while
// "500ms", an empty text or a number too large for 64 bits gives the default. Zero is passed on as
// it is. The upper limit itself, 4294967296, is still accepted.
std::uint64_t parse_digest_interval(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return kDefaultDigestInterval;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return kDefaultDigestInterval;
    // A longer interval would reach the lockstep's update arithmetic near
    // its limit with a hostile start record; nobody compares that rarely.
    if (value > (std::uint64_t{1} << 32)) return kDefaultDigestInterval;
    return value;
}

// Reads the variables afresh at each call, once for connecting and once for the start. A variable
// with no text leaves the struct's own default in place.
MultiplayerEnvironment multiplayer_environment() {
    MultiplayerEnvironment out;
    // env_text points into the value, which must outlive the read.
    const core::EnvValue room = core::program_env_var("ROOM");
    if (const std::string* text = core::env_text(room)) out.room = *text;
    const core::EnvValue password = core::program_env_var("ROOM_PASSWORD");
    if (const std::string* text = core::env_text(password)) out.room_password = *text;
    const core::EnvValue check = core::program_env_var("NET_CHECK");
    if (const std::string* text = core::env_text(check)) out.digest_interval = parse_digest_interval(*text);
    return out;
}

}  // namespace hm::app
