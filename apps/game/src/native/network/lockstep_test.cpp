// The in-process lockstep run.
#include "hm/app/native/network/lockstep_test.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/network.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/session_commands/session_commands.hpp"
#include "hm/core/random.hpp"

namespace hm::app {

namespace {

namespace pm = net::peer_message;

// The game's own update step.
constexpr float kRunStep = kUpdateDt;

// The updates that the running players have reached, lowest and highest.
struct UpdateRange {
    std::uint64_t lowest = 0;
    std::uint64_t highest = 0;
};

// Players without a game are left out, so a missing one does not pull the lowest update to 0.
// Empty means that no player has a game.
std::optional<UpdateRange> running_range(const std::vector<Peer>& players) {
    std::optional<UpdateRange> range;
    for (const Peer& p : players) {
        if (!p.game) continue;
        const std::uint64_t u = p.game->update_count;
        if (!range) {
            range = UpdateRange{u, u};
        } else {
            range->lowest = std::min(range->lowest, u);
            range->highest = std::max(range->highest, u);
        }
    }
    return range;
}

bool town_to_share(const Peer& p) { return p.game && p.game->online && p.game->online->share_town; }

// The digest of update `u` into the player's list: a player rewound by a
// reload takes its later digests again, so those go first.
void keep_digest(std::vector<sim::Digest>& list, const sim::Digest& digest) {
    // Equal updates go as well, so each update stands at most once and the list stays ascending.
    // With 10, 20, 30 in the list, a new digest for 20 leaves 10, 20.
    std::erase_if(list, [&](const sim::Digest& d) { return d.update >= digest.update; });
    list.push_back(digest);
}

// One lockstep run over players that are already started. It keeps references to all it works on
// and moves its report out at the end, so an object serves for a single call of run.
class Run {
public:
    Run(AppContext& app, std::vector<Peer>& players, const LockstepTestSetup& setup, session::LocalNet& net,
        session::RecordedInput& input)
        : app_(app), ctx_(loop_context(app)), players_(players), setup_(setup), net_(net), input_(input),
          corrupt_(setup.corrupt) {
        // One list per player under the same index as in players_; take_digest writes by that
        // index.
        report_.digests.resize(players.size());
        for (Peer& p : players_) {
            if (!p.game) continue;
            p.game->autosave.reset();
            p.game->replaying = setup.compare;
        }
    }

    // Each pass has a fixed order: the stop question, the messages of all players, one step per
    // player, then one tick of the net. It ends when stopped, when finished, on an error, or when
    // nothing has moved for too long.
    std::expected<LockstepTestReport, std::string> run() {
        std::uint64_t stuck = 0;
        for (;;) {
            const UpdateRange now = running_range(players_).value_or(UpdateRange{});
            if (setup_.stop && setup_.stop(now.lowest)) {
                // A stopped run reports how far the slowest and fastest players came, and returns
                // without looking for a disagreement.
                report_.stopped_at = std::pair{now.lowest, now.highest};
                report_.desyncs = peer_differing_updates(players_.front());
                report_.resyncs = peer_shared_updates(players_.front());
                return std::move(report_);
            }
            // All players handle their messages before any of them steps, so the first player's
            // step cannot slip in between the others' polls.
            auto polled = poll_phase();
            if (!polled) return std::unexpected(std::move(polled.error()));
            bool progress = *polled;
            for (std::size_t k = 0; k < players_.size(); ++k) {
                auto stepped = step_player(k);
                if (!stepped) return std::unexpected(std::move(stepped.error()));
                progress = progress || *stepped;
            }
            // With no game running there is no update to measure: the spread
            // stays and the run is not over.
            const std::optional<UpdateRange> range = running_range(players_);
            if (range) report_.spread = std::max(report_.spread, range->highest - range->lowest);
            ++report_.ticks;
            session::local_net_tick(net_);
            const bool quiet = net_.in_flight.empty();
            // Being past the last update is not enough. Messages still under way, or a town the
            // first player owes the others, could yet send a player back. With last_update 100 the
            // slowest has to have reached 101.
            if (range && range->lowest > setup_.last_update && quiet && !town_to_share(players_.front())) break;
            // Counts passes in a row in which no message was under way and no player did anything;
            // any movement starts the count again. Passes lost to a random stall count too, so
            // kStuckTicks has to be larger than a likely row of them.
            stuck = quiet && !progress ? stuck + 1 : 0;
            if (stuck > kStuckTicks) {
                const UpdateRange r = range.value_or(UpdateRange{});
                return std::unexpected(fmt::format("stuck at updates {}..{}", r.lowest, r.highest));
            }
        }
        report_.desyncs = peer_differing_updates(players_.front());
        report_.resyncs = peer_shared_updates(players_.front());
        // Digests up to the last shared town are left out, since that town replaced the state in
        // which the players had differed.
        report_.disagreement =
            first_player_disagreement(report_.digests, report_.resyncs.empty() ? 0 : report_.resyncs.back());
        return std::move(report_);
    }

private:
    std::expected<bool, std::string> poll_phase() {
        bool any = false;
        for (Peer& p : players_) {
            auto handled = peer_session_events(p, ctx_);
            if (!handled) return handled;
            // The events are handled before this line, so every player is polled even when an
            // earlier one has already set the result.
            any = any || *handled;
        }
        return any;
    }

    // One player's part of the step phase; true when its game ran an update.
    std::expected<bool, std::string> step_player(std::size_t k) {
        Peer& p = players_[k];
        // Drawn before the early returns, so each player uses one draw per pass and the sequence
        // does not depend on who has a game or has finished.
        const std::uint64_t draw = session::local_net_draw(net_);
        if (!p.game) return false;
        if (p.game->update_count > setup_.last_update) {
            // Past the end a host still owes the others the town that a
            // late verdict asked for; without it the run could never end.
            if (!town_to_share(p)) return false;
            if (auto duties = peer_update_duties(p, ctx_, p.game->update_count); !duties)
                return std::unexpected(std::move(duties.error()));
            return true;
        }
        // The stall is a percentage: with 20, remainders 0 to 19 skip this player's step; 0 never
        // skips and 100 always does.
        if (draw % 100 < setup_.stall) return false;
        // Recorded entries go in before the commands are applied, so that they are there when this
        // step decides whether the update is due.
        feed_recorded_entries(input_, p.slot, *p.game, app_);
        const bool due = apply_session_commands(*p.game, ctx_);
        take_online_items(*p.game);
        // Without a due update the step ends with no progress, and update_count stays for the next
        // pass. The online items above were taken all the same.
        if (!due) return false;
        const std::uint64_t u = p.game->update_count;
        // Replaces one player's random state a single time, to make the players differ on purpose.
        // The test is >=, so it also strikes if that exact update was not stepped here, and it
        // comes before the digest, which can then show the change.
        if (corrupt_ && corrupt_->player == k && u >= corrupt_->update) {
            p.game->sim.rng = core::rand_seed(kCorruptSeed);
            corrupt_.reset();
        }
        // The duties and the digest both come before the update runs, so the digest for u
        // describes the town as it stands ahead of update u.
        if (auto duties = peer_update_duties(p, ctx_, u); !duties) return std::unexpected(std::move(duties.error()));
        if (auto taken = take_digest(k, u); !taken) return std::unexpected(std::move(taken.error()));
        (void)game_frame_update(*p.game, ctx_, kRunStep);
        return true;
    }

    // Takes a digest at the set interval, and also at any update for which the recording holds
    // one, so that those can be compared whatever the interval is.
    std::expected<void, std::string> take_digest(std::size_t k, std::uint64_t u) {
        const auto recorded = input_.digests.find(u);
        // The test for 0 switches the interval off and keeps the remainder from dividing by zero.
        // With 50, updates 0, 50 and 100 are due.
        const bool periodic = setup_.every != 0 && u % setup_.every == 0;
        if (!periodic && recorded == input_.digests.end()) return {};
        auto digest = game_state_digest(*players_[k].game, *app_.resources, u);
        if (!digest) return std::unexpected(std::move(digest.error()));
        // The recording is compared by its crc alone: year, time and
        // citizens follow from the town.
        if (setup_.compare && recorded != input_.digests.end() && k == 0) {
            ++report_.compared;
            // Keeps the first mismatch only; later ones are still counted in compared.
            if (recorded->second.crc != digest->crc && !report_.recording_mismatch)
                report_.recording_mismatch = std::pair{recorded->second, *digest};
        }
        keep_digest(report_.digests[k], *digest);
        return {};
    }

    AppContext& app_;
    LoopContext ctx_;
    std::vector<Peer>& players_;
    const LockstepTestSetup& setup_;
    session::LocalNet& net_;
    session::RecordedInput& input_;
    // A copy of the setup's value, because it is cleared once used and the setup is const.
    std::optional<Corruption> corrupt_;
    LockstepTestReport report_;
};

}  // namespace

// Starts all players from one identical message with the same save, so they differ only in slot
// and link. If one fails to start, the whole list is dropped and its error returned.
std::expected<std::vector<Peer>, std::string> lockstep_test_players(AppContext& app, std::span<const std::uint8_t> save,
                                                                    std::uint8_t players, std::uint64_t delay,
                                                                    std::uint64_t check, bool compare,
                                                                    const std::shared_ptr<session::LocalNet>& net) {
    // A request for 0 players still gives one.
    const std::uint8_t count = std::max<std::uint8_t>(players, 1);
    pm::Start start;
    start.players = count;
    start.input_delay = delay;
    start.digest_interval = check;
    start.save.assign(save.begin(), save.end());
    LoopContext ctx = loop_context(app);
    // Sized in full at once, so the references taken in the loop are not invalidated by growth.
    std::vector<Peer> out(count);
    for (std::uint8_t slot = 0; slot < count; ++slot) {
        Peer& p = out[slot];
        p.slot = slot;
        p.replaying = compare;
        // All endpoints share the one net, which is also the one that has to be passed to
        // lockstep_test_run.
        p.link = std::make_unique<session::LocalNetEndpoint>(net, slot, count);
        if (auto started = peer_start(p, ctx, start, {}); !started) return std::unexpected(std::move(started.error()));
    }
    return out;
}

std::expected<LockstepTestReport, std::string> lockstep_test_run(AppContext& app, std::vector<Peer>& players,
                                                                 const LockstepTestSetup& setup,
                                                                 session::LocalNet& net,
                                                                 session::RecordedInput& input) {
    // The run reads players.front() without a test of its own, so an empty list has to stop here.
    if (players.empty()) return std::unexpected(std::string("no players"));
    return Run(app, players, setup, net, input).run();
}

// Compares every other player with player 0 and returns the first difference found. Players are
// gone through in order, so a difference of player 1 is returned even if player 2 differs at an
// earlier update.
std::optional<PlayerDisagreement> first_player_disagreement(const std::vector<std::vector<sim::Digest>>& digests,
                                                            std::uint64_t after) {
    if (digests.size() < 2) return std::nullopt;
    for (std::size_t p = 1; p < digests.size(); ++p) {
        // Looked up by update and not by position, because the lists can hold different updates,
        // for instance when one player has not got as far.
        std::map<std::uint64_t, sim::Digest> theirs;
        for (const sim::Digest& d : digests[p]) theirs.insert_or_assign(d.update, d);
        for (const sim::Digest& d : digests.front()) {
            if (d.update <= after) continue;
            const auto it = theirs.find(d.update);
            // An update that only one of the two has is no disagreement. Here the whole digest
            // counts, unlike the comparison with the recording, which uses the crc alone.
            if (it != theirs.end() && it->second != d)
                return PlayerDisagreement{d, static_cast<std::uint8_t>(p), it->second};
        }
    }
    return std::nullopt;
}

}  // namespace hm::app
