// The turn bookkeeping of one participant in a multiplayer game: local
// commands are scheduled a fixed number of updates ahead and sent as the local
// player's turn; an update may run once every expected player's turn for it is
// in, and its commands are handed out player by player in slot order, so that
// every participant applies the same commands at the same update. A window of
// applied turns lets a resync apply the turns after its point again, and the
// players' digests are collected per update for a verdict.
//
// Everything here is fed by peers, so what a peer can make it hold is bounded:
// turns and digests are kept only for updates within a window around the
// updates in play, a turn holds at most so many commands, and a restart never
// reaches past the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hm/net/peer_message.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::session {

using sim::PlayerCommand;

// The local player of a participant that plays none (a spectator, the relay's game).
inline constexpr std::uint8_t kNoLocalPlayer = 255;
// Turns applied more than this many updates ago leave the history.
inline constexpr std::uint64_t kHistorySpan = 4096;
// How far from the updates in play a peer's turn or digest may be: honest
// peers stay within an input delay or two of each other (the delay is held
// far below this), so nothing outside it is kept.
inline constexpr std::uint64_t kLockstepWindow = 4096;
// The largest input delay a start record may set; a larger one is lowered.
inline constexpr std::uint64_t kMaxInputDelay = 600;
// One turn keeps at most this many commands, and its commands at most this
// many bytes in their wire form; the rest is cut, alike on every participant.
inline constexpr std::size_t kMaxTurnCommands = 64;
inline constexpr std::size_t kMaxTurnBytes = 32 * 1024;

using PlayerCommands = std::map<std::uint8_t, std::vector<PlayerCommand>>;
using DueCommands = std::vector<std::pair<std::uint8_t, PlayerCommand>>;

struct Lockstep {
    bool running = false;
    std::uint64_t current_update = 0;  // meaningful only while running
    std::uint64_t input_delay = 0;
    std::map<std::uint64_t, std::vector<PlayerCommand>> local_commands;
    std::map<std::uint64_t, PlayerCommands> turns;
    std::map<std::uint64_t, PlayerCommands> history;
    std::map<std::uint64_t, std::map<std::uint8_t, std::uint32_t>> digests;
    std::map<std::uint8_t, std::uint64_t> left;
    std::map<std::uint8_t, std::uint64_t> joined;
    std::uint32_t epoch = 0;
    std::uint8_t local_player = kNoLocalPlayer;
    std::uint8_t player_count = 0;
    std::optional<std::uint64_t> last_taken;
    std::vector<net::PeerMessage> outbox;
    // Peer data dropped for lying outside the window, for the log.
    std::uint64_t dropped = 0;
};

// Not running, epoch 0, nothing stored; an input delay above the largest is lowered to it.
Lockstep lockstep_new(std::uint64_t input_delay, std::uint8_t local_player, std::uint8_t player_count);
// For a player who joins a game under way at update R (> 0): the first update taken is R + 1.
void lockstep_resume(Lockstep& ls, std::uint64_t update, std::uint32_t epoch);
// Set up from a start record: new, the left slots, and a resume when the record's update is not 0.
Lockstep lockstep_from_start(const net::peer_message::Start& start, std::uint8_t local_player);

void lockstep_schedule_command(Lockstep& ls, std::uint64_t requested_update, PlayerCommand command);
// Stores a player's turn; one outside the window is dropped (false).
bool lockstep_receive_turn(Lockstep& ls, net::peer_message::Turn turn);
// The commands of an update in slot order, or nothing while a turn is missing.
std::optional<DueCommands> lockstep_take_due(Lockstep& ls, std::uint64_t update);
// The last update a restart may lie at: the window past the updates in play.
std::uint64_t lockstep_restart_limit(const Lockstep& ls);
// After the town was reloaded from a save of `update`; false (and nothing
// changes) when the update lies beyond `lockstep_restart_limit`.
bool lockstep_restart_at(Lockstep& ls, std::uint64_t update);
// The verdict of the update once every expected player reported (true: all agree).
std::optional<bool> lockstep_record_digest(Lockstep& ls, std::uint8_t player, std::uint32_t epoch,
                                           std::uint64_t update, std::uint32_t crc);

struct PlayerLeft {
    std::uint64_t update = 0;  // the first update without the player's turn
    std::vector<std::pair<std::uint64_t, bool>> verdicts;
    friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
};
PlayerLeft lockstep_player_left(Lockstep& ls, std::uint8_t player);
void lockstep_player_joined(Lockstep& ls, std::uint8_t player, std::uint64_t update);

// Moves the outbox out for sending, leaving it empty.
std::vector<net::PeerMessage> lockstep_take_outbox(Lockstep& ls);

// Cuts a turn's commands to the turn bounds; true when something was cut.
bool cut_turn_commands(std::vector<PlayerCommand>& commands);

}  // namespace hm::session
