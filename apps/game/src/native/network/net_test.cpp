// The relay run.
#include "hm/app/native/network/net_test.hpp"

#include <thread>
#include <utility>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/network.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/session_commands/session_commands.hpp"
#include "hm/app/native/network/lockstep_test.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/core/random.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/session/command_json.hpp"

namespace hm::app {

namespace {

namespace cm = net::client_message;
namespace rm = net::relay_message;
namespace pm = net::peer_message;

// Plays one player's part of a game over a relay, feeding it recorded commands and collecting
// state digests. net_test_enter_room gets the player into a room; net_test_play then builds the
// peer, lets the host find the town and send the start, and drives Play::run and, unless stopped,
// Play::linger. Peer messages that arrive during the early waits are kept in order and handed to
// the peer afterwards. Waits are timed through a WaitClock, of which this class is the real one,
// so a caller can supply another. Failures come back as strings.
class SystemWaitClock final : public WaitClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::microseconds span) override { std::this_thread::sleep_for(span); }
};

template <class... Args>
void log_net_test(fmt::format_string<Args...> format, Args&&... args) {
    const auto& log = HM_LOGGER(kNativeNetworkLog);
    HM_LOG(log, info, format, std::forward<Args>(args)...);
}

// The caller chooses the starting point: a fixed one for a single wait, or the last progress for a
// running game.
bool waited_too_long(WaitClock& clock, WaitClock::TimePoint since) {
    return clock.now() - since > kNetTestWaitLimit;
}

std::string too_long(std::string_view what) { return fmt::format("waited too long for {}", what); }

// Returned in the error slot when a stop is asked for before the game runs. net_test_run
// recognises a stop by its StopCheck, not by this text.
constexpr std::string_view kStopped = "stopped";

// The host's wait for the players and the town it starts from.
std::expected<std::vector<std::uint8_t>, std::string> host_town(session::RelayLink& link, WaitClock& clock,
                                                                const NetTestInputs& in,
                                                                std::vector<session::ReceivedPeerMessage>& kept) {
    // The host counts itself; alone it has no one to wait for.
    unsigned present = 1;
    // In a game of 3 the count starts at 1, so the second PlayerJoined ends the wait.
    if (present < in.players) {
        auto joined = net_test_wait_for(link, clock, "the players", [&](const net::RelayMessage& event) {
            if (std::holds_alternative<rm::PlayerJoined>(event)) ++present;
            return present >= in.players;
        }, kept, in.stop);
        if (!joined) return std::unexpected(std::move(joined.error()));
    }
    // Both are needed: kept_update means the relay reported a kept town when the room was created,
    // resume that this run wants it. Otherwise the town comes from save_path.
    if (in.kept_update && in.resume) {
        link.send_relay(cm::FetchKeptTown{});
        std::vector<std::uint8_t> save;
        auto fetched = net_test_wait_for(link, clock, "the kept town", [&](const net::RelayMessage& event) {
            const auto* town = std::get_if<rm::KeptTown>(&event);
            // Copied out because the event belongs to the list of the current polling round and is
            // gone once the wait returns.
            if (town) save = town->save;
            return town != nullptr;
        }, kept, in.stop);
        if (!fetched) return std::unexpected(std::move(fetched.error()));
        log_net_test("resuming the room's town kept at update {}", *in.kept_update);
        return save;
    }
    // A regular file under the save cap: a FIFO would block the run, and a
    // huge file take its memory.
    auto read = read_regular_file(in.save_path, kSaveFileLimit);
    if (!read) return std::unexpected(fmt::format("{}: {}", in.save_path.string(), read.error().message()));
    return std::move(*read);
}

// The player's part of one loop round once its game runs.
class Play {
public:
    // Keeps references to the clock, inputs, peer and printer, so all of them must outlive this
    // object. corrupt_ is a copy, because run() clears it once it has been used.
    Play(AppContext& app, WaitClock& clock, NetTestInputs& in, Peer& peer,
         const std::function<void(const std::string&)>& print)
        : app_(app), ctx_(loop_context(app)), clock_(clock), in_(in), peer_(peer), print_(print),
          corrupt_(in.corrupt) {}

    LoopContext& ctx() { return ctx_; }

    // Each round takes in the peer's events, then applies the commands due, and moves the game by
    // one update only if its turn is complete. Passing last_update, a stop during the game and
    // leaving all end it successfully; a link failure, a wait that is too long or a stop before
    // the game is an error.
    std::expected<void, std::string> run() {
        const WaitClock::TimePoint started = clock_.now();
        std::optional<std::uint64_t> seen_update;
        WaitClock::TimePoint progressed = started;
        for (;;) {
            auto events = peer_session_events(peer_, ctx_);
            if (!events) return std::unexpected(std::move(events.error()));
            // Until the start has arrived there is no game to step. The limit is measured from the
            // beginning of run(), and the sleep is skipped after a round that brought events, so a
            // burst is worked through without pauses.
            if (!peer_.game) {
                if (asked_to_stop(0)) return std::unexpected(std::string(kStopped));
                if (waited_too_long(clock_, started)) return std::unexpected(too_long("the start"));
                if (!*events) clock_.sleep(kNetTestStartPoll);
                continue;
            }
            GameScreen& game = *peer_.game;
            const std::uint64_t u = game.update_count;
            // Being empty at first, seen_update differs from any number, so the first round with a
            // game counts as progress. The time limit below thus measures how long one update
            // stands still, not how long the whole game takes.
            if (seen_update != u) {
                seen_update = u;
                progressed = clock_.now();
            }
            // The comparison is strict, so last_update itself is still played: with 104, the loop
            // ends when the count reaches 105.
            if (u > in_.last_update) return {};
            // Unlike a stop before the game, this one is no error: the digests gathered so far are
            // kept, and stopped_ makes net_test_play skip the linger.
            if (asked_to_stop(u)) {
                stopped_ = true;
                return {};
            }
            feed_recorded_entries(in_.recorded, in_.slot, game, app_);
            const bool due = apply_session_commands(game, ctx_);
            take_online_items(game);
            // The update cannot run yet, so the round ends without moving the game, and later
            // rounds try the same update again after polling for events.
            if (!due) {
                if (waited_too_long(clock_, progressed)) return std::unexpected(too_long("the other players"));
                if (!*events) clock_.sleep(kNetTestTurnPoll);
                continue;
            }
            // Leaves before this update's digest and step. stopped_ stays false, so the player
            // still lingers for the others.
            if (in_.leave_at && u >= *in_.leave_at) {
                log_net_test("player {} leaves at update {}", in_.slot, u);
                return {};
            }
            // Happens once: without the reset, the >= would set the generator again at every later
            // update and undo any repair. The >= also catches the case where the count steps past
            // the chosen update. It stands before the digest, which is thus taken from the changed
            // state.
            if (corrupt_ && u >= *corrupt_) {
                game.sim.rng = core::rand_seed(kCorruptSeed);
                corrupt_.reset();
            }
            if (auto duties = peer_update_duties(peer_, ctx_, u); !duties)
                return std::unexpected(std::move(duties.error()));
            // Update 0 is a multiple as well and gets a line. The game is reached through peer_
            // again, since `game` was bound before peer_update_duties was given the whole peer to
            // work on.
            if (u % kNetTestDigestEvery == 0) {
                auto digest = game_state_digest(*peer_.game, *app_.resources, u);
                if (!digest) return std::unexpected(std::move(digest.error()));
                std::string line = session::format_digest(*digest);
                if (print_) print_(line);
                lines_.push_back(std::move(line));
            }
            (void)game_frame_update(*peer_.game, ctx_, kUpdateDt);
        }
    }

    // The others still get this player's last turns and answers; the game
    // itself no longer moves.
    std::expected<void, std::string> linger() {
        const WaitClock::TimePoint started = clock_.now();
        // Runs for its full span whatever the others send; only a failing link ends it sooner.
        while (clock_.now() - started < kNetTestLinger) {
            auto events = peer_session_events(peer_, ctx_);
            if (!events) return std::unexpected(std::move(events.error()));
            if (peer_.game) {
                (void)apply_session_commands(*peer_.game, ctx_);
                take_online_items(*peer_.game);
            }
            clock_.sleep(kNetTestEventPoll);
        }
        return {};
    }

    // Moves the lines out, so it is meant to be called once, after run() and linger().
    std::vector<std::string> take_lines() { return std::move(lines_); }
    bool stopped() const { return stopped_; }

private:
    // The callback is optional, and an empty one must not be called, so it is tested first.
    bool asked_to_stop(std::uint64_t update) const { return in_.stop && in_.stop(update); }

    AppContext& app_;
    LoopContext ctx_;
    WaitClock& clock_;
    NetTestInputs& in_;
    Peer& peer_;
    const std::function<void(const std::string&)>& print_;
    std::optional<std::uint64_t> corrupt_;
    std::vector<std::string> lines_;
    bool stopped_ = false;
};

}  // namespace

// One clock serves the whole program. It is built on the first call, and the reference stays valid
// until the program exits.
WaitClock& system_wait_clock() {
    static SystemWaitClock clock;
    return clock;
}

// Polls until `accept` returns true for a relay event. Peer messages found meanwhile are appended
// to `kept`, because no game exists yet to take them. An error from the relay, a closed link, a
// stop or the time limit ends the wait with a text, and `what` names the thing waited for in the
// last case.
std::expected<void, std::string> net_test_wait_for(session::RelayLink& link, WaitClock& clock, std::string_view what,
                                                   const RelayEventCondition& accept,
                                                   std::vector<session::ReceivedPeerMessage>& kept,
                                                   const StopAsked& stop) {
    const WaitClock::TimePoint started = clock.now();
    for (;;) {
        if (stop && stop(0)) return std::unexpected(std::string(kStopped));
        for (session::ReceivedPeerMessage& m : link.link_poll()) kept.push_back(std::move(m));
        for (const net::RelayMessage& event : link.take_relay_events()) {
            // Tested before `accept`, so the conditions passed in need not deal with relay errors.
            if (const auto* error = std::get_if<rm::Error>(&event))
                return std::unexpected(fmt::format("relay: {}", error->text));
            if (accept(event)) return {};
        }
        // Looked at after the events, so that an answer or an error received just before the link
        // closed still counts.
        if (auto closed = link.link_closed()) return std::unexpected(fmt::format("relay: {}", *closed));
        if (waited_too_long(clock, started)) return std::unexpected(too_long(what));
        clock.sleep(kNetTestEventPoll);
    }
}

// Greets the relay first, then creates or joins the room. The answer fills one field only: Created
// brings the update of a kept town and leaves the slot at its default, Joined brings the slot.
// Peer messages that come in during the wait end up in `early`.
std::expected<NetTestRoom, std::string> net_test_enter_room(session::RelayLink& link, WaitClock& clock,
                                                            const cm::Hello& hello, bool host,
                                                            const std::string& room, const StopAsked& stop) {
    link.send_relay(hello);
    if (host)
        link.send_relay(cm::CreateRoom{room, std::nullopt});
    else
        link.send_relay(cm::JoinRoom{room, std::nullopt});
    NetTestRoom out;
    auto answered = net_test_wait_for(link, clock, "the room", [&](const net::RelayMessage& event) {
        if (const auto* created = std::get_if<rm::Created>(&event)) {
            out.kept_update = created->kept_update;
            return true;
        }
        if (const auto* joined = std::get_if<rm::Joined>(&event)) {
            out.slot = joined->you;
            return true;
        }
        return false;
    }, out.early, stop);
    if (!answered) return std::unexpected(std::move(answered.error()));
    return out;
}

// 100 with a delay of 3 gives 104. The additions saturate, because a sum that wrapped round to a
// small number would end the run almost at once.
std::uint64_t net_test_last_update(std::uint64_t recording_last, std::uint64_t delay) {
    return core::saturating_add<std::uint64_t>(core::saturating_add<std::uint64_t>(recording_last, delay), 1);
}

// Gives the other players and the host's own game the same Start, so that they begin from the same
// town and settings. The town is also left with the relay under update 0. Without a link both
// sends are skipped and only the own game starts.
std::expected<void, std::string> net_test_host_start(Peer& peer, LoopContext& ctx, std::span<const std::uint8_t> save,
                                                     std::uint8_t players, std::uint64_t delay, std::uint64_t check) {
    if (peer.link) (void)peer.link->link_keep_town(0, net::Bytes(save.data(), save.size()));
    pm::Start start;
    start.players = players;
    start.input_delay = delay;
    start.digest_interval = check;
    start.save.assign(save.begin(), save.end());
    // Sent before the start is moved into peer_start below; afterwards its save could be empty.
    if (peer.link) peer.link->link_send(std::nullopt, start);
    // The exchange leaves pending empty, so the messages kept during the waits are handed over
    // exactly once.
    return peer_start(peer, ctx, std::move(start), std::exchange(peer.pending, {}));
}

std::expected<NetTestResult, std::string> net_test_play(AppContext& app, std::unique_ptr<session::RelayLink> link,
                                                        NetTestInputs inputs, WaitClock& clock,
                                                        const std::function<void(const std::string&)>& print) {
    // Moving the unique_ptr does not move the link itself. host_town works through this reference
    // while `link` still owns the object, and peer.link takes over only afterwards.
    session::RelayLink& relay = *link;
    Peer peer;
    peer.slot = inputs.slot;
    // Must come before host_town, which appends to the same list; this keeps the messages in order
    // of arrival.
    peer.pending = std::move(inputs.early);
    Play play(app, clock, inputs, peer, print);
    if (inputs.host) {
        // The waits use the relay link while the peer still holds it.
        auto save = host_town(relay, clock, inputs, peer.pending);
        if (!save) return std::unexpected(std::move(save.error()));
        peer.link = std::move(link);
        auto started = net_test_host_start(peer, play.ctx(), *save, inputs.players, inputs.delay, inputs.check);
        if (!started) return std::unexpected(std::move(started.error()));
    } else {
        // A player who joins has nothing to prepare: its start comes in through the events that
        // run() polls.
        peer.link = std::move(link);
    }
    if (auto played = play.run(); !played) return std::unexpected(std::move(played.error()));
    if (!play.stopped())
        if (auto lingered = play.linger(); !lingered) return std::unexpected(std::move(lingered.error()));
    // Gathered after the linger, so what the peer learned during it is included.
    NetTestResult result;
    result.lines = play.take_lines();
    result.desyncs = peer_differing_updates(peer);
    result.resyncs = peer_shared_updates(peer);
    return result;
}

}  // namespace hm::app
