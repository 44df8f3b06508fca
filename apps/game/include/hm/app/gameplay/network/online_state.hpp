// What a game that takes part in multiplayer keeps of it: the link to the
// other players and the bookkeeping of messages, joining and leaving players,
// town sharing, digests and the in-game status line. The game screen holds
// one (`GameScreen::online`) exactly while it plays with others; a reload from
// a shared save moves it into the new game.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/session/link.hpp"
#include "hm/ui/tree/nodes.hpp"

namespace hm::app {

struct OnlineState {
    // The HUD's status line (the build panel's `textBuildNotice`), set when
    // the game screen is entered; none in a headless game.
    std::optional<ui::NodeId> status_node;
    // Updates at which the players' digests differed, in the order learned.
    std::vector<std::uint64_t> differing_updates;
    // Updates at which this player shared its town because it was asked to.
    std::vector<std::uint64_t> shared_updates;
    // Received messages not yet handled, with their senders.
    std::deque<session::ReceivedPeerMessage> pending;
    // The status line as last written.
    std::string shown_status;
    // Players the link reported gone, not yet handled.
    std::vector<std::uint8_t> left_players;
    // Host only: players who joined a running game, with the update at which
    // the host shares its town with them (their start update less one).
    std::vector<std::pair<std::uint8_t, std::uint64_t>> joining_players;
    std::unique_ptr<session::GameLink> link;
    // Digests are exchanged at every nonzero multiple; 0: never.
    std::uint64_t digest_interval = 0;
    // Consecutive updates that waited for turns; stops at its maximum.
    std::uint32_t waiting_updates = 0;
    // This player shares its town at its next duty update.
    bool share_town = false;
    // The headless peer runs the network steps itself; the game frame leaves them out.
    bool peer_driven = false;
    // The relay takes kept towns; once refused, never offered again.
    bool keep_town = true;
};

}  // namespace hm::app
