// A player's game without a window, as the headless multiplayer runs play it:
// the peer waits for the host's start record, builds its game from it, and
// then runs the network steps of each update itself (its game frame only
// applies the due commands and steps the town). A reload from a shared save
// replaces the peer's game in place.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/session/link.hpp"

namespace hm::app {

struct LoopContext;

inline constexpr std::string_view kPeerLog = "hollenmark::gameplay::network::peer";

// One headless player. It starts with a link and no game; its start record
// turns it into a peer with a game (which owns the link from then on) and no
// link. A reload that fails leaves it with neither.
struct Peer {
    std::unique_ptr<GameScreen> game{};
    std::unique_ptr<session::GameLink> link{};
    // What arrived before the start record, handed to the game it starts.
    std::vector<session::ReceivedPeerMessage> pending{};
    std::uint8_t slot = 0;
    // The game is built in replay mode (before it is entered, so that it
    // opens no command recording): it takes its menu pauses from a recording.
    bool replaying = false;
};

// Handles what the link delivered. Without a game: the messages before the
// first `Start` are kept, and the first `Start` starts the game with them and
// the rest of the batch (false when nothing came). With a game: the game's
// session events, a reload from a shared town included. The answer is
// whether anything arrived; a failed start or reload is the error.
std::expected<bool, std::string> peer_session_events(Peer& peer, LoopContext& ctx);

// Starts the peer's game from the `Start` message with the messages that came
// before it: built, loaded and entered, no autosave, its network steps left
// to the peer. "no link" once the link has gone into a game; the start
// record's own error texts.
std::expected<void, std::string> peer_start(Peer& peer, LoopContext& ctx, net::PeerMessage start,
                                            std::vector<session::ReceivedPeerMessage> pending);

// The network duties of `update` (sharing, joiners, kept towns, digests),
// with the reload that they may bring. "no game" without a game.
std::expected<void, std::string> peer_update_duties(Peer& peer, LoopContext& ctx, std::uint64_t update);

// The game's updates whose digests differed, and those at which it shared its
// town; empty without a game or outside multiplayer.
std::vector<std::uint64_t> peer_differing_updates(const Peer& peer);
std::vector<std::uint64_t> peer_shared_updates(const Peer& peer);

}  // namespace hm::app
