// The headless player of the multiplayer runs.
#include "hm/app/gameplay/network/peer.hpp"

#include <utility>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

namespace pm = net::peer_message;

// The reload that a shared town asks for: the peer's game is replaced, or
// gone when the reload fails.
std::expected<void, std::string> resync_peer(Peer& peer, LoopContext& ctx, const ResyncRequest& request) {
    auto rebuilt = resync_game_headless(std::move(peer.game), ctx, request.save, request.update);
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    peer.game = std::move(*rebuilt);
    // The online state moved over with its flag; a game reloaded without one
    // (it had left multiplayer) has nothing to drive.
    if (peer.game->online) peer.game->online->peer_driven = true;
    return {};
}

}  // namespace

std::expected<bool, std::string> peer_session_events(Peer& peer, LoopContext& ctx) {
    if (!peer.game) {
        if (!peer.link) return false;
        // What came before this call (a relay run keeps what arrived with the
        // room's answer) may hold the start record itself: it goes first.
        std::vector<session::ReceivedPeerMessage> batch = std::exchange(peer.pending, {});
        const std::size_t kept = batch.size();
        for (session::ReceivedPeerMessage& m : peer.link->link_poll()) batch.push_back(std::move(m));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!std::holds_alternative<pm::Start>(batch[i].message)) {
                peer.pending.push_back(std::move(batch[i]));
                continue;
            }
            net::PeerMessage start = std::move(batch[i].message);
            std::vector<session::ReceivedPeerMessage> pending = std::exchange(peer.pending, {});
            for (std::size_t j = i + 1; j < batch.size(); ++j) pending.push_back(std::move(batch[j]));
            if (auto started = peer_start(peer, ctx, std::move(start), std::move(pending)); !started)
                return std::unexpected(std::move(started.error()));
            return true;
        }
        return batch.size() > kept;
    }
    SessionEvents events = turns_session_event(*peer.game);
    if (events.resync) {
        if (auto done = resync_peer(peer, ctx, *events.resync); !done) return std::unexpected(std::move(done.error()));
    }
    return events.had_messages;
}

std::expected<void, std::string> peer_start(Peer& peer, LoopContext& ctx, net::PeerMessage start,
                                            std::vector<session::ReceivedPeerMessage> pending) {
    if (!peer.link) return std::unexpected(std::string("no link"));
    auto built = game_from_start_record(peer.slot, std::move(start), std::move(peer.link), std::move(pending), ctx.mods);
    if (!built) return std::unexpected(std::move(built.error()));
    GameScreen& game = **built;
    game.replaying = peer.replaying;
    load_world(game, ctx);
    enter_game_session_ui(game, ctx);
    game.autosave.reset();
    if (game.online) game.online->peer_driven = true;
    peer.game = std::move(*built);
    const auto& log = HM_LOGGER(kPeerLog);
    HM_LOG(log, info, "player {} started", peer.slot);
    return {};
}

std::expected<void, std::string> peer_update_duties(Peer& peer, LoopContext& ctx, std::uint64_t update) {
    if (!peer.game) return std::unexpected(std::string("no game"));
    auto duties = turns_player_start(*peer.game, ctx, update);
    if (!duties) return std::unexpected(std::move(duties.error()));
    if (*duties) return resync_peer(peer, ctx, **duties);
    return {};
}

std::vector<std::uint64_t> peer_differing_updates(const Peer& peer) {
    if (!peer.game || !peer.game->online) return {};
    return peer.game->online->differing_updates;
}

std::vector<std::uint64_t> peer_shared_updates(const Peer& peer) {
    if (!peer.game || !peer.game->online) return {};
    return peer.game->online->shared_updates;
}

}  // namespace hm::app
