// The multiplayer dialog of the main menu: the player types a room code
// (empty to host) and a relay address, presses Host or Join, watches the
// players arrive and a status line, and the host presses Start. The dialog
// is the map parameters dialog relabelled. Behind its buttons runs the
// conversation with the relay: Hello, creating or joining the room, the
// room's traffic polled once per menu update, and the start of the game from
// the host's start record, for the host and for every guest.
//
// A host whose relay address names this computer (ws://127.0.0.1:PORT,
// ws://localhost:PORT, ws://[::1]:PORT) runs the relay inside its own
// process until neither the dialog nor the game it started needs it: on
// every interface, so that other computers join, or on the loopback
// addresses alone with the setting `MultiplayerHostLoopbackOnly`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/session/link.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::formats {
class ResourceIndex;
}  // namespace hm::formats

namespace hm::mods {
struct ModList;
}  // namespace hm::mods

namespace hm::app {

struct GameScreen;
struct Settings;

inline constexpr std::string_view kMultiplayerLog = "hollenmark::ui::multiplayer";
inline constexpr std::string_view kDefaultRelayAddress = "ws://127.0.0.1:7780";
inline constexpr std::string_view kMultiplayerSection = "Multiplayer";
inline constexpr std::string_view kRelaySettingKey = "Relay";
inline constexpr std::string_view kHostLoopbackOnlyKey = "HostLoopbackOnly";
inline constexpr std::size_t kRoomCodeLength = 12;
inline constexpr std::size_t kRelayAddressLength = 120;
inline constexpr std::uint64_t kDefaultDigestInterval = 600;
inline constexpr std::uint64_t kMultiplayerInputDelay = 6;

// One connection to the relay, shared by the dialog and, once the game
// starts, by the game as its link. The connection ends with the last holder.
struct MultiplayerSession {
    explicit MultiplayerSession(std::unique_ptr<net::RelayConnection> connection) : link(std::move(connection)) {}
    session::RelayLink link;
    // The relay that this process started for the dialog, if any: it stops
    // taking players once neither the dialog nor the game holds it.
    std::shared_ptr<void> local_relay;
};

namespace multiplayer_mode {
struct Entering {
    friend bool operator==(const Entering&, const Entering&) = default;
};
struct Hosting {
    std::set<std::uint8_t> players;  // the present slots; the host is 0
    friend bool operator==(const Hosting&, const Hosting&) = default;
};
struct Guest {
    std::uint8_t slot = 0;
    friend bool operator==(const Guest&, const Guest&) = default;
};
}  // namespace multiplayer_mode
using MultiplayerMode = std::variant<multiplayer_mode::Entering, multiplayer_mode::Hosting, multiplayer_mode::Guest>;

// What the dialog asks of the main menu after an operation.
struct MultiplayerDialogResult {
    enum class Kind : std::uint8_t { KeepOpen, Closed, ChooseSave, StartGame };
    Kind kind = Kind::KeepOpen;
    std::unique_ptr<ScreenLoop> game;  // StartGame only; the dialog is already closed
};

struct MultiplayerDialog {
    std::optional<ui::NodeId> code_edit;      // editName
    std::optional<ui::NodeId> relay_edit;     // numberSeed
    std::optional<ui::NodeId> players_label;  // textTerrain
    std::optional<ui::NodeId> status_label;   // textTerrainSize
    std::optional<ui::NodeId> ok_button;
    std::optional<ui::NodeId> cancel_button;
    std::optional<std::uint64_t> kept_update;  // of the town the relay keeps for the room
    net::client_message::Hello hello;
    std::vector<session::ReceivedPeerMessage> pending;  // a guest's, before the start record
    std::string status;
    std::optional<std::string> server_address;
    MultiplayerMode mode;
    ui::NodeId root = 0;
    std::shared_ptr<MultiplayerSession> session;
    // The relay this dialog started, and its port.
    std::shared_ptr<void> local_relay;
    std::uint16_t local_relay_at = 0;
};

// Adds the Multiplayer button (a copy of Load) to the main menu dialog at
// `menu_index`, after Load in its button list; nothing in vanilla mode or
// without the list or Load.
void add_multiplayer_button(ui::UiContext& ui, DialogStack& stack, std::size_t menu_index);

// Opens the map parameters dialog as the multiplayer dialog and fills it:
// the relay address from the settings (the default address without one), an
// empty room code, the opening status. None when the dialog does not open.
std::optional<MultiplayerDialog> map_params_dialog(ui::UiContext& ui, DialogStack& stack, const Settings& settings,
                                                   const formats::ResourceIndex& resources);

// "2 (1, 3)" for slots 0 and 2.
std::string format_player_list(const std::set<std::uint8_t>& players);

// Writes the players line, the status and the Ok button's caption and state.
void refresh_multiplayer_dialog(MultiplayerDialog& dialog, ui::UiContext& ui);

// One button activation in the dialog: Cancel closes it; Ok connects (Host
// or Join), starts (the host; ChooseSave without a kept town) or does nothing.
MultiplayerDialogResult multiplayer_dialog_connect(MultiplayerDialog& dialog, ui::UiContext& ui, DialogStack& stack,
                                                   Settings& settings, ui::NodeId node);

// Once per menu update: the relay's answers turned into the dialog's mode and
// status; a guest's game starts when the host's start record arrives, the
// host's when the kept town it asked for arrives.
MultiplayerDialogResult multiplayer_room_status(MultiplayerDialog& dialog, ui::UiContext& ui, DialogStack& stack,
                                                const mods::ModList& mods);

// The host starts the game from `save`: kept at the relay when it keeps
// towns, sent as the start record to every other player, and built here.
MultiplayerDialogResult start_multiplayer_game(MultiplayerDialog& dialog, ui::UiContext& ui, DialogStack& stack,
                                               const mods::ModList& mods, std::vector<std::uint8_t> save);

// Moves the session into the game built from the start record; the dialog is
// left without a session either way.
std::expected<std::unique_ptr<GameScreen>, std::string> enter_multiplayer_game(
    MultiplayerDialog& dialog, std::uint8_t slot, net::PeerMessage start,
    std::vector<session::ReceivedPeerMessage> pending, const mods::ModList& mods);

// The port of a relay address on this computer: "ws://" followed by exactly
// "127.0.0.1", "localhost" or "[::1]", a colon and a decimal port (one
// leading "+" allowed), trailing slashes ignored.
std::optional<std::uint16_t> local_relay_port(std::string_view address);

// HOLLENMARK_ROOM (the room name a host asks for), HOLLENMARK_ROOM_PASSWORD
// (the password a host gives its room and a guest joins with; a relay keeps
// the towns of rooms with a password) and HOLLENMARK_NET_CHECK (the digest
// interval, 600 unless an unsigned decimal up to 2^32).
struct MultiplayerEnvironment {
    std::optional<std::string> room;
    std::optional<std::string> room_password;
    std::uint64_t digest_interval = kDefaultDigestInterval;
};
MultiplayerEnvironment multiplayer_environment();
std::uint64_t parse_digest_interval(std::string_view text);

}  // namespace hm::app
