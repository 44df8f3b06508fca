// The lockstep state's operations.
#include "hm/session/lockstep.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/net/command_wire.hpp"

namespace hm::session {
namespace {

namespace pm = net::peer_message;

std::shared_ptr<spdlog::logger> lockstep_log() {
    static const auto log = core::logger("hollenmark_session::lockstep");
    return log;
}

// Stops at the largest value instead of wrapping, so a sum near the top of the range cannot come
// out as a small, long past update.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The update around which peers' turns and digests are kept: the furthest
// this participant has gone.
std::uint64_t reference_update(const Lockstep& ls) {
    const auto taken = ls.last_taken.value_or(0);
    // current_update means something only once running is set; before that the last taken update
    // alone counts.
    return ls.running ? std::max(ls.current_update, taken) : taken;
}

// The newest update for which a peer's turn or digest is still accepted; it bounds how far ahead
// of this participant a peer can fill the maps.
std::uint64_t window_end(const Lockstep& ls) { return saturating_add(reference_update(ls), kLockstepWindow); }

// Digests of updates already taken still come in from players behind.
std::uint64_t digest_window_start(const Lockstep& ls) {
    const auto taken = ls.last_taken.value_or(0);
    return taken > kLockstepWindow ? taken - kLockstepWindow : 0;
}

// Logged at the first drop and then at every doubling, so that a flood of
// them costs a few lines.
void note_dropped(Lockstep& ls, std::uint8_t player, const char* what, std::uint64_t update, std::uint64_t first,
                  std::uint64_t last) {
    ++ls.dropped;
    if (std::has_single_bit(ls.dropped))
        HM_LOG(lockstep_log(), warn, "player {}: a {} for update {} lies outside updates {}..{}; dropped ({} so far)",
               player, what, update, first, last, ls.dropped);
}

// Applies the same limits to a peer's turn as close_local_turns does to a local one. A second turn
// for the same player and update replaces the first.
void store_turn(Lockstep& ls, std::uint8_t player, std::uint64_t update, std::vector<PlayerCommand> commands) {
    if (cut_turn_commands(commands))
        HM_LOG(lockstep_log(), warn, "player {}: the turn of update {} is cut to {} commands", player, update,
               commands.size());
    ls.turns[update][player] = std::move(commands);
}

// Closes the local turns from the next unclosed update up to `update` and
// moves the running marks on.
void close_local_turns(Lockstep& ls, std::uint64_t update) {
    // Starting after the last closed update makes a repeated call for the same update close
    // nothing, so no turn is sent twice.
    const std::uint64_t first = ls.running ? ls.current_update + 1 : 0;
    // A participant without a local player has no turns to close.
    if (ls.local_player != kNoLocalPlayer) {
        for (std::uint64_t w = first; w <= update && w >= first; ++w) {
            // The turn closed at update w takes effect input_delay later: with a delay of 3,
            // closing update 10 produces the turn of update 13.
            const auto t = saturating_add(w, ls.input_delay);
            std::vector<PlayerCommand> commands;
            if (const auto it = ls.local_commands.find(t); it != ls.local_commands.end()) {
                commands = std::move(it->second);
                ls.local_commands.erase(it);
            }
            // Cut before the copy is made, so that the turn kept here and the one sent hold the
            // same commands.
            cut_turn_commands(commands);
            ls.turns[t][ls.local_player] = commands;
            // A turn without commands is sent too, since peers wait for a turn from each player
            // and not for a command.
            ls.outbox.push_back(pm::Turn{ls.local_player, t, std::move(commands)});
            // Without this, ++w would wrap to 0 and, when first is 0, the loop would never end.
            if (w == std::numeric_limits<std::uint64_t>::max()) break;
        }
    }
    // An update behind the mark must not pull it back, or turns already sent would be closed
    // again.
    ls.current_update = ls.running ? std::max(ls.current_update, update) : update;
    ls.running = true;
}

bool update_complete(const Lockstep& ls, std::uint64_t u) {
    // The first turn closed from a fresh start is that of update input_delay, so no turns are
    // awaited for the updates before it.
    if (u < ls.input_delay || ls.player_count == 0) return true;
    const auto it = ls.turns.find(u);
    for (unsigned i = 0; i < ls.player_count; ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        if (it != ls.turns.end() && it->second.contains(slot)) continue;
        // Both marks are inclusive: a player who left from update 13 is still needed for 12 but
        // not for 13, and one who joined at 13 is needed from 13 on.
        if (const auto l = ls.left.find(slot); l != ls.left.end() && l->second <= u) continue;
        if (const auto j = ls.joined.find(slot); j != ls.joined.end() && j->second > u) continue;
        return false;
    }
    return true;
}

DueCommands take_turns(Lockstep& ls, std::uint64_t u) {
    PlayerCommands taken;
    if (const auto it = ls.turns.find(u); it != ls.turns.end()) {
        taken = std::move(it->second);
        ls.turns.erase(it);
    }
    // Turns at or after a player's leaving update are discarded even if they arrived, in keeping
    // with update_complete, which does not wait for them.
    for (auto it = taken.begin(); it != taken.end();) {
        const auto l = ls.left.find(it->first);
        it = l != ls.left.end() && l->second <= u ? taken.erase(it) : std::next(it);
    }
    DueCommands out;
    for (const auto& [player, commands] : taken) {
        for (const auto& c : commands) out.emplace_back(player, c);
    }
    // Kept after being taken so that lockstep_restart_at can put the turns back.
    ls.history[u] = std::move(taken);
    if (u >= kHistorySpan) ls.history.erase(ls.history.begin(), ls.history.lower_bound(u - kHistorySpan));
    return out;
}

// Unlike update_complete, this stops waiting for a player who left whatever the update, as the
// missing report may never come. A report such a player did send is still compared.
bool digests_complete(const Lockstep& ls, std::uint64_t update, const std::map<std::uint8_t, std::uint32_t>& reports) {
    for (unsigned i = 0; i < ls.player_count; ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        if (reports.contains(slot) || ls.left.contains(slot)) continue;
        if (const auto j = ls.joined.find(slot); j != ls.joined.end() && j->second > update) continue;
        return false;
    }
    return true;
}

bool all_agree(const std::map<std::uint8_t, std::uint32_t>& reports) {
    return reports.empty() || std::all_of(reports.begin(), reports.end(), [&](const auto& r) {
               return r.second == reports.begin()->second;
           });
}

}  // namespace

Lockstep lockstep_new(std::uint64_t input_delay, std::uint8_t local_player, std::uint8_t player_count) {
    Lockstep ls;
    if (input_delay > kMaxInputDelay) {
        HM_LOG(lockstep_log(), warn, "an input delay of {} updates is lowered to {}", input_delay, kMaxInputDelay);
        input_delay = kMaxInputDelay;
    }
    ls.input_delay = input_delay;
    ls.local_player = local_player;
    ls.player_count = player_count;
    return ls;
}

void lockstep_resume(Lockstep& ls, std::uint64_t update, std::uint32_t epoch) {
    // Marks the turns up to `update` as closed. Resuming at 100 with a delay of 3 sets
    // current_update to 97, so the next close starts at 98 and yields the turn of 101. When
    // `update` is below the delay, closing starts from 0, whose turn is still ahead.
    ls.running = update >= ls.input_delay;
    if (ls.running) ls.current_update = update - ls.input_delay;
    ls.epoch = epoch;
    ls.last_taken = update;
}

Lockstep lockstep_from_start(const pm::Start& start, std::uint8_t local_player) {
    auto ls = lockstep_new(start.input_delay, local_player, start.players);
    // No turns are held yet, so each of these players is marked as left from update 0 and is never
    // waited for.
    for (const auto slot : start.left) lockstep_player_left(ls, slot);
    if (start.update != 0) lockstep_resume(ls, start.update, start.epoch);
    return ls;
}

void lockstep_schedule_command(Lockstep& ls, std::uint64_t requested_update, PlayerCommand command) {
    // A command cannot join a turn already closed. With current_update 9 and a delay of 3, a
    // request for update 5 moves to 10 and is filed under 13, the turn that closing update 10
    // sends.
    auto target = ls.running ? std::max(requested_update, saturating_add(ls.current_update, 1)) : requested_update;
    target = saturating_add(target, ls.input_delay);
    ls.local_commands[target].push_back(std::move(command));
}

bool lockstep_receive_turn(Lockstep& ls, pm::Turn turn) {
    const auto first = ls.last_taken ? saturating_add(*ls.last_taken, 1) : 0;
    const auto last = window_end(ls);
    // Compared with last_taken and not with `first`, because at the largest update the saturated
    // `first` equals last_taken and would let a taken update through.
    if ((ls.last_taken && turn.update <= *ls.last_taken) || turn.update > last) {
        note_dropped(ls, turn.player, "turn", turn.update, first, last);
        return false;
    }
    store_turn(ls, turn.player, turn.update, std::move(turn.commands));
    return true;
}

// Returns nothing while a turn is missing, and the caller can ask again for the same update. Once
// it succeeds, asking again gives an empty list, so no command is applied twice.
std::optional<DueCommands> lockstep_take_due(Lockstep& ls, std::uint64_t update) {
    if (ls.last_taken == update) return DueCommands{};
    // Must come before the completeness check: with a delay of 0, this update's own local turn is
    // made here.
    close_local_turns(ls, update);
    if (!update_complete(ls, update)) return std::nullopt;
    auto out = take_turns(ls, update);
    ls.last_taken = update;
    ls.digests.erase(ls.digests.begin(), ls.digests.lower_bound(digest_window_start(ls)));
    return out;
}

std::uint64_t lockstep_restart_limit(const Lockstep& ls) {
    return ls.running ? saturating_add(ls.current_update, kLockstepWindow) : kLockstepWindow;
}

bool lockstep_restart_at(Lockstep& ls, std::uint64_t update) {
    const auto last = lockstep_restart_limit(ls);
    if (update > last) {
        HM_LOG(lockstep_log(), warn, "a restart at update {} lies beyond update {}; refused", update, last);
        return false;
    }
    // After taking up to 12, a restart at 10 moves the turns of 11 and 12 back to be taken again.
    // try_emplace keeps a turn that is already pending.
    for (auto it = ls.history.upper_bound(update); it != ls.history.end(); it = ls.history.erase(it)) {
        auto& pending = ls.turns[it->first];
        for (auto& [player, commands] : it->second) pending.try_emplace(player, std::move(commands));
    }
    ls.turns.erase(ls.turns.begin(), ls.turns.upper_bound(update));
    // lockstep_record_digest ignores reports of another epoch, so digests computed before the
    // restart are not compared with those after it.
    ++ls.epoch;
    ls.digests.clear();
    close_local_turns(ls, update);
    ls.last_taken = update;
    return true;
}

// Gives a verdict only when the last awaited report arrives: true if the checksums match, false if
// they differ. Nothing is returned while reports are missing, or for a dropped report.
std::optional<bool> lockstep_record_digest(Lockstep& ls, std::uint8_t player, std::uint32_t epoch,
                                           std::uint64_t update, std::uint32_t crc) {
    if (epoch != ls.epoch) return std::nullopt;
    const auto first = digest_window_start(ls);
    const auto last = window_end(ls);
    if (update < first || update > last) {
        note_dropped(ls, player, "digest", update, first, last);
        return std::nullopt;
    }
    auto& reports = ls.digests[update];
    reports[player] = crc;
    if (!digests_complete(ls, update, reports)) return std::nullopt;
    // Worked out before the erase, since `reports` refers into the entry being removed.
    const bool agree = all_agree(reports);
    ls.digests.erase(update);
    return agree;
}

PlayerLeft lockstep_player_left(Lockstep& ls, std::uint8_t player) {
    if (const auto it = ls.left.find(player); it != ls.left.end()) return {it->second, {}};
    // The player is left from the update after the newest turn held, pending or taken: with turns
    // up to 12, that is 13. Without any turn it is 0.
    std::uint64_t from = 0;
    for (const auto* map : {&ls.turns, &ls.history}) {
        for (auto it = map->rbegin(); it != map->rend(); ++it) {
            if (it->second.contains(player)) {
                from = std::max(from, saturating_add(it->first, 1));
                break;
            }
        }
    }
    ls.left[player] = from;
    PlayerLeft out{from, {}};
    // Some digests may have been waiting for this player alone, so their verdicts are due now.
    // This relies on the player already being in `left`.
    for (auto it = ls.digests.begin(); it != ls.digests.end();) {
        if (digests_complete(ls, it->first, it->second)) {
            out.verdicts.emplace_back(it->first, all_agree(it->second));
            it = ls.digests.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

void lockstep_player_joined(Lockstep& ls, std::uint8_t player, std::uint64_t update) {
    const auto count = static_cast<std::uint8_t>(player + 1);
    if (count > ls.player_count) ls.player_count = count;
    ls.joined[player] = update;
    // The relay gives a left slot to the next joiner: that player is expected
    // from its start on, not left out for good.
    ls.left.erase(player);
}

// Leaves the outbox empty, so each message is handed over once.
std::vector<net::PeerMessage> lockstep_take_outbox(Lockstep& ls) { return std::exchange(ls.outbox, {}); }

// Keeps the longest run of commands from the front that fits both the count and the encoded size,
// and returns whether any were removed.
bool cut_turn_commands(std::vector<PlayerCommand>& commands) {
    net::ByteVec scratch;
    std::size_t bytes = 0;
    std::size_t keep = 0;
    for (; keep < commands.size() && keep < kMaxTurnCommands; ++keep) {
        scratch.clear();
        net::WireWriter w(scratch);
        net::encode_player_command(w, commands[keep]);
        // bytes never exceeds kMaxTurnBytes, so the subtraction cannot wrap. With a limit of 100
        // and sizes 60, 30 and 20, two commands stay, as only 10 bytes remain for the third.
        if (scratch.size() > kMaxTurnBytes - bytes) break;
        bytes += scratch.size();
    }
    if (keep == commands.size()) return false;
    commands.erase(commands.begin() + static_cast<std::ptrdiff_t>(keep), commands.end());
    return true;
}

}  // namespace hm::session
