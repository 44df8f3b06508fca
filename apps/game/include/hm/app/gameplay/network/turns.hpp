// A game in deterministic lockstep with other players: the game-side glue
// around the lockstep state. Each update the game frame takes in what the
// others sent (`turns_session_event`), applies the due commands, sends this
// player's turns (`take_online_items`), updates the status line
// (`network_status_text`) and, when no turn is missing, runs the update's
// network duties (`turns_player_start`): sharing its town when asked,
// starting players who join a running game, letting the relay keep the
// host's town, and exchanging state digests. A player's game is built from
// the host's start record with `game_from_start_record`.
//
// Every player is named to people as its slot + 1 ("player 1" is the host).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/net/peer_message.hpp"
#include "hm/session/link.hpp"

namespace hm::mods {
struct ModList;
}  // namespace hm::mods

namespace hm::ui {
struct UiContext;
}  // namespace hm::ui

namespace hm::app {

struct GameScreen;
struct LoopContext;

inline constexpr std::string_view kNetworkLog = "hollenmark::gameplay::network";
inline constexpr std::string_view kTurnsLog = "hollenmark::gameplay::network::turns";

// The highest player slot: the lockstep counts players in 8 bits as the
// highest slot + 1, so slot 255 would make that count 0.
inline constexpr std::uint8_t kLastPlayerSlot = 254;

// Waiting updates after which the status line names the missing players.
inline constexpr std::uint32_t kWaitingShownAfter = 30;

// Every player reloads the whole game from `save`, taken at `update`.
struct ResyncRequest {
    std::vector<std::uint8_t> save;
    std::uint64_t update = 0;
};

// What `turns_session_event` handled: whether anything arrived, and a reload
// that a `Town` message asks for.
struct SessionEvents {
    bool had_messages = false;
    std::optional<ResyncRequest> resync;
};

// Gives the game a fresh `OnlineState` that owns the link (dropping any old
// one): every list empty, keep_town on, the digest interval given. Players
// the link reported joined before are forgotten, so that they are not taken
// for players joining a running game.
void install_lockstep_link(GameScreen& game, std::unique_ptr<session::GameLink> link, std::uint64_t digest_interval);

// Handles what arrived since the last call: the messages kept from before and
// the link's new ones in order (turns and digests to the lockstep, verdicts,
// town requests, join notices), then the players who left (marked so in the
// lockstep, with the digest verdicts their leaving completes), then, on the
// host, the players who joined a running game (announced to start at the
// current update + 2 + 2 × the lockstep's input delay). A `Town` stops the
// batch: the messages behind it wait in `pending` for the reloaded game, and
// the reload comes back. A game without `online` answers (false, none).
SessionEvents turns_session_event(GameScreen& game);

// The network duties of `update`, at most once per update number: share the
// town when asked (then the resync of this player's own save comes back);
// start the joining players due now (a `Town` to all, a `Start` to each of
// them, the save offered for keeping; the resync comes back); on the host,
// offer the town for keeping at every nonzero multiple of 3600; exchange the
// digest at every nonzero multiple of the digest interval (through the relay,
// or as a peer message judged by the host). A failed step ends the duties
// with its text. A joiner whose start update passed without a start, or whose
// save failed, is marked left and announced as never starting, so nobody
// waits for its turns. Nothing without `online`.
std::expected<std::optional<ResyncRequest>, std::string> turns_player_start(GameScreen& game, LoopContext& ctx,
                                                                           std::uint64_t update);

// The game of the player in `slot`, built from the host's `Start` message:
// the record's save, a new lockstep of its delay (lowered to the largest
// allowed), players, left slots and epoch, and, for a record taken at a
// nonzero update U, the game's update, speed, pause and tools from it. The
// link goes into a fresh `OnlineState` with the messages that came before
// the record, less the `Town`s not newer than U. "not a start" for any other
// message, for slot 255 or a left slot 255; the save's parse error text. The
// caller loads and enters the game.
std::expected<std::unique_ptr<GameScreen>, std::string> game_from_start_record(
    std::uint8_t slot, net::PeerMessage message, std::unique_ptr<session::GameLink> link,
    std::vector<session::ReceivedPeerMessage> pending, const mods::ModList& mods);

// The names of the game's started tools, in name order.
std::vector<std::string> started_tool_names(const GameScreen& game);

// Sends the lockstep's outgoing messages to every other player, in order;
// without a link they are dropped.
void take_online_items(GameScreen& game);

// The in-game status line, once per update (`waiting`: the update is held
// for missing turns): "Player 2 of 3", "Player 1 of 3, the host", from the
// 30th waiting update on "Waiting for players 2, 3", then who has left. The
// node is written only when the line changes. A link whose connection ended
// makes the game leave multiplayer ("No connection: {why}").
void network_status_text(GameScreen& game, ui::UiContext& ui, bool waiting);

// The game leaves the multiplayer session for good and goes on alone: the
// line is logged at error level and written into the status line, and the
// online state and the lockstep are dropped, so the game never again waits
// for turns it cannot get.
void leave_multiplayer(GameScreen& game, ui::UiContext& ui, const std::string& line);

}  // namespace hm::app
