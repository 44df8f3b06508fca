// Lockstep turns and session events of a running multiplayer game.
#include "hm/app/gameplay/network/turns.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

namespace {

namespace pm = net::peer_message;

// A slot that a start update can never reach: the announcement that a
// joiner does not take part after all.
constexpr std::uint64_t kNeverStarts = std::numeric_limits<std::uint64_t>::max();
// Updates at which the host hands its town to the relay to keep.
constexpr std::uint64_t kKeepTownEvery = 3600;

// Without a link the message is silently dropped. An empty recipient is used for messages to all
// the others, a slot number for one player.
void send(OnlineState& online, std::optional<std::uint8_t> to, const net::PeerMessage& message) {
    if (online.link) online.link->link_send(to, message);
}

// The host is slot 0 of a running lockstep. A true result also guarantees that game.lockstep may
// be dereferenced, which handle_joined_players relies on.
bool is_host(const GameScreen& game) { return game.lockstep && game.lockstep->local_player == 0; }

// A slot that the lockstep cannot count: dropped with a warning.
bool countable_slot(std::uint8_t slot, std::string_view what) {
    if (slot <= kLastPlayerSlot) return true;
    HM_LOG(HM_LOGGER(kTurnsLog), warn, "multiplayer: {} for slot {} dropped: no player has that slot", what, slot);
    return false;
}

// Applies one message to the lockstep or the online state. Without a lockstep, turns and digests
// are consumed with no effect on the game.
void handle_message(GameScreen& game, OnlineState& online, session::ReceivedPeerMessage& received) {
    std::visit(
        core::Overloaded{
            [&](pm::Turn& m) {
                if (game.lockstep) (void)session::lockstep_receive_turn(*game.lockstep, std::move(m));
            },
            [&](pm::Digest& m) {
                // Stays empty when there is no lockstep or the digests give no verdict;
                // apply_local_verdict then does nothing.
                std::optional<bool> verdict;
                if (game.lockstep)
                    verdict = session::lockstep_record_digest(*game.lockstep, m.player, m.epoch, m.update, m.crc);
                apply_local_verdict(online, m.update, verdict);
            },
            [&](pm::SendYourTown& m) {
                // The town is not saved here, between messages, but at the start of an update by
                // share_on_request.
                online.share_town = true;
                HM_LOG(HM_LOGGER(kTurnsLog), info, "multiplayer: the server keeps this game from update {}",
                       m.update);
            },
            [&](pm::DigestVerdict& m) { apply_relay_verdict(online, m.update, m.agree); },
            [&](pm::Resync&) {},  // the caller stops at a town
            [&](pm::Start&) { HM_LOG(HM_LOGGER(kTurnsLog), warn, "a start in a game already started"); },
            [&](pm::PlayerStart& m) {
                if (!countable_slot(m.slot, "a player start")) return;
                // Done before the test below, because the lockstep must also hear that a player
                // never starts: missing_players skips a slot whose start lies in the future.
                if (game.lockstep) session::lockstep_player_joined(*game.lockstep, m.slot, m.update);
                if (m.update == kNeverStarts) {
                    HM_LOG(HM_LOGGER(kTurnsLog), info, "multiplayer: player {} does not join", m.slot + 1);
                    return;
                }
                HM_LOG(HM_LOGGER(kTurnsLog), info, "multiplayer: player {} joins from update {}", m.slot + 1,
                       m.update);
            },
        },
        received.message);
}

void handle_left_players(GameScreen& game, OnlineState& online) {
    // The list is emptied even when there is no lockstep, so old departures are not handled later.
    std::vector<std::uint8_t> left = std::exchange(online.left_players, {});
    if (!game.lockstep) return;
    for (const std::uint8_t slot : left) {
        const session::PlayerLeft gone = session::lockstep_player_left(*game.lockstep, slot);
        HM_LOG(HM_LOGGER(kTurnsLog), info, "multiplayer: player {} left; the game goes on from update {}",
               slot + 1, gone.update);
        // A departure can settle comparisons that were still open, and each such verdict may in
        // turn ask for the town to be shared.
        for (const auto& [update, agree] : gone.verdicts) apply_local_verdict(online, update, agree);
    }
}

// Only the host schedules joiners. The link's list is taken before that test, so on other players
// it is emptied and ignored.
void handle_joined_players(GameScreen& game, OnlineState& online) {
    if (!online.link) return;
    const std::vector<std::uint8_t> joined = online.link->link_take_joined();
    if (!is_host(game)) return;
    session::Lockstep& ls = *game.lockstep;
    // The delay is the lockstep's, which a start record cannot raise past its
    // largest; the sum saturates all the same.
    const std::uint64_t lead = core::saturating_add<std::uint64_t>(2, core::saturating_mul<std::uint64_t>(2, ls.input_delay));
    for (const std::uint8_t slot : joined) {
        if (!countable_slot(slot, "a joined player")) continue;
        // With an input delay of 3 the lead is 2 + 2 * 3 = 8, so a player who joins while the host
        // is at update 100 starts at 108.
        const std::uint64_t start = core::saturating_add(game.update_count, lead);
        session::lockstep_player_joined(ls, slot, start);
        send(online, std::nullopt, pm::PlayerStart{slot, start});
        // The town is saved one update before the joiner's first turn: a start of 108 is served at
        // 107. The lead is at least 2, so the subtraction cannot wrap.
        online.joining_players.emplace_back(slot, start - 1);
        HM_LOG(HM_LOGGER(kTurnsLog), info, "multiplayer: player {} joins from update {}", slot + 1, start);
    }
}

// A joiner that cannot be started: the host marks it left and tells the
// others that it never starts, so nobody waits for its turns.
void give_up_joiner(GameScreen& game, OnlineState& online, std::uint8_t slot, std::string_view why) {
    if (game.lockstep) {
        session::lockstep_player_joined(*game.lockstep, slot, kNeverStarts);
        (void)session::lockstep_player_left(*game.lockstep, slot);
    }
    send(online, std::nullopt, pm::PlayerStart{slot, kNeverStarts});
    HM_LOG(HM_LOGGER(kTurnsLog), warn, "multiplayer: player {} is not started ({}); the game goes on without it",
           slot + 1, why);
}

// The reason for a failed save is logged here; callers see only an empty result and return a
// message of their own.
std::optional<std::vector<std::uint8_t>> save_for_network(const GameScreen& game, LoopContext& ctx) {
    SaveGameResult saved = save_game(game, *ctx.resources, ctx.mods.mods, std::nullopt, std::nullopt);
    if (saved) return std::move(*saved);
    HM_LOG(HM_LOGGER(kTurnsLog), err, "multiplayer: {}", saved.error());
    return std::nullopt;
}

using Duty = std::expected<std::optional<ResyncRequest>, std::string>;

// Sends this player's town to the others and asks the caller to reload from the same bytes, so the
// sender too goes on from the save and not from its live state.
Duty share_on_request(GameScreen& game, LoopContext& ctx, OnlineState& online, std::uint64_t update) {
    auto save = save_for_network(game, ctx);
    if (!save) return std::unexpected(std::string("this player could not save"));
    // Cleared only once a save exists, so a failed attempt leaves the request standing.
    online.share_town = false;
    online.shared_updates.push_back(update);
    send(online, std::nullopt, pm::Resync{update, *save});
    if (is_host(game) && online.link) (void)online.link->link_keep_town(update, *save);
    // The bytes are moved out last, after the message and the relay have been given them.
    return ResyncRequest{std::move(*save), update};
}

// The joiners due now, in list order; the list keeps only later ones. One
// whose update passed unserved is given up.
std::vector<std::uint8_t> take_due_joiners(GameScreen& game, OnlineState& online, std::uint64_t update) {
    std::vector<std::uint8_t> due;
    std::vector<std::uint8_t> missed;
    // At update 107 the list (2, 105), (3, 107), (4, 110) gives slot 3 as due and slot 2 as
    // missed, and keeps only slot 4.
    std::erase_if(online.joining_players, [&](const std::pair<std::uint8_t, std::uint64_t>& j) {
        if (j.second == update) due.push_back(j.first);
        if (j.second < update) missed.push_back(j.first);
        return j.second <= update;
    });
    for (const std::uint8_t slot : missed) give_up_joiner(game, online, slot, "its start update passed");
    return due;
}

// Stops the whole game at one town: the running players get it as a resync, each due joiner gets a
// start record with the same save, and the host reloads it through the returned request.
Duty start_joiners(GameScreen& game, LoopContext& ctx, OnlineState& online, std::uint64_t update,
                   const std::vector<std::uint8_t>& due) {
    auto save = save_for_network(game, ctx);
    if (!save) {
        // These slots are already off the joining list, so they have to be given up here;
        // otherwise the others would wait for their turns.
        for (const std::uint8_t slot : due) give_up_joiner(game, online, slot, "the host could not save");
        return std::unexpected(std::string("the host could not save for a joining player"));
    }
    if (!game.lockstep) return std::unexpected(std::string("no lockstep"));
    const session::Lockstep& ls = *game.lockstep;
    pm::Start record;
    record.players = ls.player_count;
    record.input_delay = ls.input_delay;
    record.digest_interval = online.digest_interval;
    // Only the slots of departed players go into the record, not the updates from which they are
    // gone.
    for (const auto& [slot, from] : ls.left) record.left.push_back(slot);
    record.save = *save;
    record.update = update;
    // One past the host's present epoch, because the host itself restarts its lockstep at this
    // update when the returned request is carried out.
    record.epoch = ls.epoch + 1;
    record.speed = game.speed_index;
    record.paused = game.paused;
    record.tools = started_tool_names(game);
    // If a joiner gets this resync as well, game_from_start_record drops it from the pending
    // messages, as it is no newer than the start record.
    send(online, std::nullopt, pm::Resync{update, *save});
    const net::PeerMessage start{std::move(record)};
    for (const std::uint8_t slot : due) {
        send(online, slot, start);
        HM_LOG(HM_LOGGER(kTurnsLog), info, "multiplayer: player {} starts at update {}", slot + 1, update);
    }
    if (online.link) (void)online.link->link_keep_town(update, *save);
    return ResyncRequest{std::move(*save), update};
}

std::expected<void, std::string> keep_town_at_relay(GameScreen& game, LoopContext& ctx, OnlineState& online,
                                                    std::uint64_t update) {
    auto save = save_for_network(game, ctx);
    if (!save) return std::unexpected(std::string("the host could not save its town to keep"));
    // If the relay does not take the town, the flag turns false and turns_player_start stops
    // offering one.
    online.keep_town = online.link && online.link->link_keep_town(update, *save);
    return {};
}

// A digest has three ways to go. If the link takes it, the verdict comes back later as a message;
// otherwise a guest sends it to slot 0, and the host records its own and may get a verdict at
// once.
std::expected<void, std::string> exchange_digest(GameScreen& game, LoopContext& ctx, OnlineState& online,
                                                 std::uint64_t update) {
    auto digest = game_state_digest(game, *ctx.resources, update);
    if (!digest) return std::unexpected(std::move(digest.error()));
    if (!game.lockstep) return std::unexpected(std::string("no lockstep"));
    session::Lockstep& ls = *game.lockstep;
    if (online.link && online.link->link_send_digest(ls.epoch, update, digest->crc)) return {};
    if (!is_host(game)) {
        send(online, std::uint8_t{0}, pm::Digest{ls.local_player, ls.epoch, update, digest->crc});
        return {};
    }
    // The 0 is the host's own slot. The result may still be empty, which apply_local_verdict
    // ignores.
    apply_local_verdict(online, update, session::lockstep_record_digest(ls, 0, ls.epoch, update, digest->crc));
    return {};
}

// Players are numbered from 1 in texts: slots 0 and 2 give "1, 3".
std::string slot_numbers(const std::vector<std::uint8_t>& slots) {
    std::vector<unsigned> numbers;
    for (const std::uint8_t s : slots) numbers.push_back(s + 1u);
    return fmt::format("{}", fmt::join(numbers, ", "));
}

// The players whose turn for the current update is missing.
std::vector<std::uint8_t> missing_players(const session::Lockstep& ls, std::uint64_t now) {
    std::vector<std::uint8_t> out;
    // No turns are expected for the first updates: with a delay of 3, nobody is missing at updates
    // 0, 1 and 2.
    if (now < ls.input_delay) return out;
    const auto turns = ls.turns.find(now);
    for (unsigned i = 0; i < ls.player_count; ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        // With no turns stored at all for this update, each slot still has to pass the two tests
        // below.
        if (turns != ls.turns.end() && turns->second.contains(slot)) continue;
        // The stored update is the first one without the player: gone from 50, the slot is still
        // waited for at 49 but not at 50.
        if (const auto l = ls.left.find(slot); l != ls.left.end() && l->second <= now) continue;
        // The stored update is the first one with the player: joined from 108, the slot is skipped
        // at 107 and waited for at 108.
        if (const auto j = ls.joined.find(slot); j != ls.joined.end() && j->second > now) continue;
        out.push_back(slot);
    }
    return out;
}

// Needs a lockstep, which network_status_text checks before the call. The line is one main
// sentence plus, if players have left, a list of them.
std::string status_line(const GameScreen& game, const OnlineState& online, bool waiting) {
    const session::Lockstep& ls = *game.lockstep;
    std::string line;
    // Short waits keep the ordinary line, so the text does not flicker with each late turn.
    if (waiting && online.waiting_updates >= kWaitingShownAfter) {
        const std::vector<std::uint8_t> missing = missing_players(ls, game.update_count);
        // network_status_text recognises a waiting line by its first word, so a change of
        // "Waiting" here needs the same change there.
        line = fmt::format("Waiting for {} {}", missing.size() == 1 ? "player" : "players", slot_numbers(missing));
    } else {
        // Slot 0 of three players gives "Player 1 of 3, the host".
        line = fmt::format("Player {} of {}{}", ls.local_player + 1u, ls.player_count,
                           ls.local_player == 0 ? ", the host" : "");
    }
    std::vector<std::uint8_t> left;
    for (const auto& [slot, from] : ls.left) left.push_back(slot);
    if (left.size() == 1) line += fmt::format(". Player {} has left", left.front() + 1u);
    if (left.size() > 1) line += fmt::format(". Players {} have left", slot_numbers(left));
    // Slot 0 is the host, to whom guests send their digests when the link does not take them.
    if (ls.left.contains(0)) line += "; without the host the games are not compared";
    return line;
}

}  // namespace

void install_lockstep_link(GameScreen& game, std::unique_ptr<session::GameLink> link, std::uint64_t digest_interval) {
    // Joins gathered before this game had the link are thrown away, so handle_joined_players
    // schedules only players who come later.
    if (link) (void)link->link_take_joined();
    // Starts from a fresh online state; flags and lists of an earlier one do not survive.
    game.online.emplace();
    game.online->link = std::move(link);
    game.online->digest_interval = digest_interval;
}

// Takes in what the network brought: messages in order of arrival, then departures, then joins. A
// shared town ends the call at once, because the caller has to replace the game before anything
// after it can be applied.
SessionEvents turns_session_event(GameScreen& game) {
    if (!game.online) return {};
    OnlineState& online = *game.online;
    // Messages kept from an earlier call go ahead of newly polled ones, which preserves their
    // order.
    std::deque<session::ReceivedPeerMessage> queue = std::exchange(online.pending, {});
    if (online.link) {
        for (session::ReceivedPeerMessage& m : online.link->link_poll()) queue.push_back(std::move(m));
        // Departures are collected in the online state and not handled yet: if a town ends this
        // call, they move with that state into the rebuilt game.
        for (const std::uint8_t slot : online.link->link_take_left()) online.left_players.push_back(slot);
    }
    SessionEvents out;
    // Has to be read before the loop empties the queue.
    out.had_messages = !queue.empty();
    while (!queue.empty()) {
        session::ReceivedPeerMessage m = std::move(queue.front());
        queue.pop_front();
        if (auto* town = std::get_if<pm::Resync>(&m.message)) {
            // What came after the town is meant for the game rebuilt from it.
            // rebuild_game_from_save moves the online state over, and the next call takes these
            // messages first.
            online.pending = std::move(queue);
            out.resync = ResyncRequest{std::move(town->save), town->update};
            return out;
        }
        handle_message(game, online, m);
    }
    // Comes after the messages, so turns that arrived from a player before the departure are
    // already recorded.
    handle_left_players(game, online);
    handle_joined_players(game, online);
    return out;
}

// Does what is due before an update runs. A returned request means that the caller must reload the
// game from that save; an empty result lets the update go on. Sharing the town and starting
// joiners both end in a reload, so they come first and skip the relay copy and the digest.
std::expected<std::optional<ResyncRequest>, std::string> turns_player_start(GameScreen& game, LoopContext& ctx,
                                                                           std::uint64_t update) {
    // The duties run once per update: repeated calls while the game waits for turns return here,
    // and so does the first call after a resync at this update.
    if (!game.online || game.last_duty_update == update) return std::nullopt;
    game.last_duty_update = update;
    OnlineState& online = *game.online;
    if (online.share_town) return share_on_request(game, ctx, online, update);
    if (const std::vector<std::uint8_t> due = take_due_joiners(game, online, update); !due.empty())
        return start_joiners(game, ctx, online, update, due);
    // Update 0 is excluded explicitly because 0 % 3600 is 0 too; the first copy is made at update
    // 3600, the next at 7200.
    if (is_host(game) && update != 0 && update % kKeepTownEvery == 0 && online.keep_town) {
        if (auto kept = keep_town_at_relay(game, ctx, online, update); !kept) return std::unexpected(kept.error());
    }
    // An interval of 0 turns the comparison off and must be tested before the modulo. An interval
    // of 50 compares at updates 50, 100 and so on.
    if (online.digest_interval != 0 && update != 0 && update % online.digest_interval == 0) {
        if (auto sent = exchange_digest(game, ctx, online, update); !sent) return std::unexpected(sent.error());
    }
    return std::nullopt;
}

// Builds the game of a player from the host's record. The record is checked and its save parsed
// before a screen is made. The link is taken by value, so on an error it is gone together with the
// call.
std::expected<std::unique_ptr<GameScreen>, std::string> game_from_start_record(
    std::uint8_t slot, net::PeerMessage message, std::unique_ptr<session::GameLink> link,
    std::vector<session::ReceivedPeerMessage> pending, const mods::ModList& mods) {
    auto* start = std::get_if<pm::Start>(&message);
    // Slot 255 would give the lockstep a player count of 0.
    if (!start || slot > kLastPlayerSlot ||
        std::any_of(start->left.begin(), start->left.end(), [](std::uint8_t s) { return s > kLastPlayerSlot; }))
        return std::unexpected(std::string("not a start"));
    auto file = sim::parse_save_file(core::Bytes(start->save.data(), start->save.size()));
    if (!file) return std::unexpected(file.error().to_string());
    std::unique_ptr<GameScreen> game = check_save_mods(std::make_shared<const sim::SaveFile>(std::move(*file)), mods);
    game->lockstep = session::lockstep_from_start(*start, slot);
    game->local_slot = slot;
    const std::uint64_t update = start->update;
    // Update 0 is a game from its beginning and keeps the new screen's own counters and speed; a
    // later update means joining a town that is already running.
    if (update != 0) {
        game->update_count = update;
        // The host did this update's duties when it made the record, so they are not repeated
        // here.
        game->last_duty_update = update;
        // The speed comes from another player and is used as an index, so it is held to at most 3:
        // a received 9 becomes 3.
        game->speed_index = std::min<std::uint8_t>(start->speed, 3);
        game->paused = start->paused;
        game->tools_to_restart = std::move(start->tools);
    }
    install_lockstep_link(*game, std::move(link), start->digest_interval);
    // With a record for update 107, a pending town for 107 is skipped and one for 110 is kept. The
    // rest stay in order and are handled before anything newly polled.
    for (session::ReceivedPeerMessage& m : pending) {
        // The record's save is newer than any town that came before it.
        if (const auto* town = std::get_if<pm::Resync>(&m.message); town && town->update <= update) continue;
        game->online->pending.push_back(std::move(m));
    }
    return game;
}

// Only names are passed on. The receiving game gets them as tools_to_restart, so a tool's running
// state does not travel this way.
std::vector<std::string> started_tool_names(const GameScreen& game) {
    std::vector<std::string> names;
    for (const auto& [name, tool] : game.sim.tools.entries) names.push_back(name);
    return names;
}

void take_online_items(GameScreen& game) {
    if (!game.lockstep) return;
    // The outbox is emptied even when there is no online state, so turns do not pile up in a
    // lockstep that has nobody to send to.
    std::vector<net::PeerMessage> outgoing = session::lockstep_take_outbox(*game.lockstep);
    if (!game.online) return;
    for (const net::PeerMessage& m : outgoing) send(*game.online, std::nullopt, m);
}

// Called with whether the game is held up by missing turns. It also notices a closed link, which
// ends multiplayer for this game.
void network_status_text(GameScreen& game, ui::UiContext& ui, bool waiting) {
    if (!game.online || !game.lockstep) return;
    OnlineState& online = *game.online;
    if (online.link) {
        if (auto closed = online.link->link_closed()) {
            leave_multiplayer(game, ui, fmt::format("No connection: {}", *closed));
            // Must return at once: leave_multiplayer has destroyed the state that online refers
            // to.
            return;
        }
    }
    // Counts waits in a row, as one call without waiting sets it back to 0. It is updated before
    // the node test, so it also counts in a game that shows no status line.
    online.waiting_updates = waiting ? core::saturating_add<std::uint32_t>(online.waiting_updates, 1) : 0;
    if (!online.status_node) return;
    std::string line = status_line(game, online, waiting);
    // Logs only when waiting begins or ends, not for each change of the text.
    if (line.starts_with("Waiting") != online.shown_status.starts_with("Waiting"))
        HM_LOG(HM_LOGGER(kNetworkLog), info, "multiplayer: update {}: {}", game.update_count, line);
    // Spares the interface a write when the text is the same as last time.
    if (line == online.shown_status) return;
    ui::set_node_text(ui, *online.status_node, line);
    online.shown_status = std::move(line);
}

// Ends multiplayer but keeps the town. The line must not point into the online state, which is
// destroyed before this returns.
void leave_multiplayer(GameScreen& game, ui::UiContext& ui, const std::string& line) {
    HM_LOG(HM_LOGGER(kNetworkLog), err, "multiplayer: update {}: {}; the game goes on alone", game.update_count,
           line);
    // The text is written before the reset because the node's id is stored in the online state.
    // The node may already be gone from the tree, so it is looked up first.
    if (game.online && game.online->status_node && ui.nodes.contains(*game.online->status_node))
        ui::set_node_text(ui, *game.online->status_node, line);
    game.online.reset();
    // Without a lockstep there are no turns to wait for, is_host gives false and
    // turns_player_start returns early, so the game runs as a single player's.
    game.lockstep.reset();
}

}  // namespace hm::app
