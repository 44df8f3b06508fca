/*
 * Checks the lockstep record that lets players run the same commands at the same updates. A local
 * command is scheduled some updates ahead; taking an update closes the local turns up to that
 * point into the outbox, and peers' turns come in through lockstep_receive_turn. An update is
 * handed out once the turn of each expected player is in. Around this path the tests cover joining
 * and leaving, digest verdicts, restarts from a history, and the limits on what peers can make a
 * participant store. The tests also set fields of the record directly to reach a state quickly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "hm/session/lockstep.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::session {
namespace {

namespace pm = net::peer_message;
namespace pc = sim::player_command;

// The number serves as a tag that tells one command from another in the expected lists.
PlayerCommand turn_cmd(int n) { return pc::RandomTownName{n}; }

pm::Turn lockstep_turn(std::uint8_t player, std::uint64_t update, std::vector<PlayerCommand> commands = {}) {
    return {player, update, std::move(commands)};
}

// The updates of the turn messages in the outbox, taken out.
std::vector<std::uint64_t> outbox_updates(Lockstep& ls) {
    std::vector<std::uint64_t> out;
    // std::get throws on another kind of message, so this also checks that the outbox holds
    // nothing but turns.
    for (const auto& m : lockstep_take_outbox(ls)) out.push_back(std::get<pm::Turn>(m).update);
    return out;
}

// A running record of `players` at last_taken = current_update = `at`, every
// turn up to there handed out.
Lockstep running_at(std::uint64_t at, std::uint8_t players = 2, std::uint8_t local = 0) {
    auto ls = lockstep_new(6, local, players);
    lockstep_resume(ls, at, 0);
    // A resume leaves current_update one delay behind, for example 1194 for 1200. Setting it to
    // `at` means the next take closes the local turn for `at` + 7, so tests fill in the local
    // turns before that by hand.
    ls.current_update = at;
    return ls;
}

// A command lands at the later of its requested update and the next update to run, plus the delay
// of 6. At update 10 a request for 3 counts as 11 and lands at 17, while one for 20 lands at 26.
// Before the start, update 0 itself can still be requested and lands at 6.
TEST(Lockstep, ACommandLandsAtItsUpdatePlusTheDelay) {
    const struct {
        bool running;
        std::uint64_t current;
        std::uint64_t requested;
        std::uint64_t lands;
    } cases[] = {
        {false, 0, 0, 6},
        {true, 10, 3, 17},
        {true, 10, 20, 26},
        {true, 10, 11, 17},
    };
    for (const auto& c : cases) {
        auto ls = lockstep_new(6, 0, 1);
        ls.running = c.running;
        ls.current_update = c.current;
        lockstep_schedule_command(ls, c.requested, turn_cmd(1));
        ASSERT_EQ(ls.local_commands.size(), 1u);
        EXPECT_EQ(ls.local_commands.begin()->first, c.lands) << c.requested;
    }
}

TEST(Lockstep, TheFirstTakeClosesTheLocalTurnsFromUpdateZero) {
    auto ls = lockstep_new(6, 1, 2);
    lockstep_schedule_command(ls, 2, turn_cmd(5));
    // Updates below the delay need nobody's turn.
    for (std::uint64_t u = 0; u < 3; ++u) EXPECT_TRUE(lockstep_take_due(ls, u)) << u;
    // Taking updates 0, 1 and 2 closed the local turns for 6, 7 and 8, and the command requested
    // for 2 went into the last of them.
    EXPECT_EQ(outbox_updates(ls), (std::vector<std::uint64_t>{6, 7, 8}));
    ls = lockstep_new(6, 1, 2);
    // Jumping straight to 3 must close the turns of the skipped updates too. A gap would leave the
    // other players waiting for a turn that never comes.
    ASSERT_TRUE(lockstep_take_due(ls, 3));
    const auto out = lockstep_take_outbox(ls);
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], net::PeerMessage(lockstep_turn(1, 6 + i))) << i;
    EXPECT_TRUE(lockstep_take_due(ls, 5));
    EXPECT_FALSE(lockstep_take_due(ls, 6));  // player 0's turn is missing
    // The refused take of 6 still closed the local turn for 12. Otherwise two players waiting for
    // each other would both hold back turns.
    EXPECT_EQ(outbox_updates(ls), (std::vector<std::uint64_t>{10, 11, 12}));
}

TEST(Lockstep, AnUpdateRunsWhenEveryExpectedTurnIsInAndHandsItOutOnce) {
    auto ls = lockstep_new(6, 0, 3);
    lockstep_schedule_command(ls, 0, turn_cmd(1));
    lockstep_schedule_command(ls, 0, turn_cmd(2));
    ASSERT_TRUE(lockstep_take_due(ls, 5));
    EXPECT_FALSE(lockstep_take_due(ls, 6));
    lockstep_receive_turn(ls, lockstep_turn(2, 6, {turn_cmd(3)}));
    EXPECT_FALSE(lockstep_take_due(ls, 6));
    lockstep_receive_turn(ls, lockstep_turn(1, 6));
    const auto due = lockstep_take_due(ls, 6);
    ASSERT_TRUE(due);
    // The commands are ordered by player slot and, within a player, by the order given, although
    // player 2's turn came in before player 1's. Every participant has to apply them in one order.
    EXPECT_EQ(*due, (DueCommands{{0, turn_cmd(1)}, {0, turn_cmd(2)}, {2, turn_cmd(3)}}));
    // An update already handed out gives an empty list, not a missing value, so asking again
    // neither blocks nor repeats commands.
    EXPECT_EQ(lockstep_take_due(ls, 6), DueCommands{});
}

TEST(Lockstep, JoinedAndLeftSlotsAreExpectedOnlyInTheirUpdates) {
    auto ls = running_at(98, 2);
    lockstep_player_joined(ls, 1, 100);
    // These are the local player's turns, set by hand because the next take closes the one for
    // 105.
    ls.turns[99][0] = {};
    ls.turns[100][0] = {};
    EXPECT_TRUE(lockstep_take_due(ls, 99));
    EXPECT_FALSE(lockstep_take_due(ls, 100));
    // Slot 255 never raises the count.
    lockstep_player_joined(ls, 255, 0);
    EXPECT_EQ(ls.player_count, 2);

    // A player whose last turn was for 57 leaves from 58.
    ls = running_at(55, 2);
    for (std::uint64_t u = 56; u <= 59; ++u) ls.turns[u][0] = {};
    lockstep_receive_turn(ls, lockstep_turn(1, 56));
    lockstep_receive_turn(ls, lockstep_turn(1, 57, {turn_cmd(7)}));
    const auto left = lockstep_player_left(ls, 1);
    EXPECT_EQ(left, (PlayerLeft{58, {}}));
    // A second report of the same departure gives the same update and changes nothing.
    EXPECT_EQ(lockstep_player_left(ls, 1), (PlayerLeft{58, {}}));
    EXPECT_TRUE(lockstep_take_due(ls, 56));
    EXPECT_EQ(lockstep_take_due(ls, 57), (DueCommands{{1, turn_cmd(7)}}));
    // The slot counts as left from 58, so a late turn for that update must have no effect on the
    // commands handed out.
    lockstep_receive_turn(ls, lockstep_turn(1, 58, {turn_cmd(8)}));
    EXPECT_EQ(lockstep_take_due(ls, 58), DueCommands{});
    EXPECT_EQ(lockstep_take_due(ls, 59), DueCommands{});
    // The relay gives the slot to a new player, expected from its start on.
    lockstep_player_joined(ls, 1, 70);
    for (std::uint64_t u = 60; u <= 70; ++u) ls.turns[u][0] = {};
    // Updates 60 to 69 lie between the departure and the new start and run without slot 1.
    for (std::uint64_t u = 60; u < 70; ++u) EXPECT_TRUE(lockstep_take_due(ls, u)) << u;
    EXPECT_FALSE(lockstep_take_due(ls, 70));
    lockstep_receive_turn(ls, lockstep_turn(1, 70, {turn_cmd(70)}));
    EXPECT_EQ(lockstep_take_due(ls, 70), (DueCommands{{1, turn_cmd(70)}}));
}

TEST(Lockstep, DigestsGiveAVerdictWithTheLastExpectedReport) {
    const struct {
        std::vector<std::uint32_t> crcs;  // players 0, 1, 2
        bool agree;
    } cases[] = {{{7, 7, 7}, true}, {{7, 7, 8}, false}, {{8, 7, 7}, false}};
    for (const auto& c : cases) {
        auto ls = running_at(600, 3);
        // No verdict yet, as players 1 and 2 have not reported.
        EXPECT_FALSE(lockstep_record_digest(ls, 0, 0, 600, c.crcs[0]));
        // Were this 99 stored, the case with three equal checksums could not end in agreement.
        EXPECT_FALSE(lockstep_record_digest(ls, 1, 1, 600, 99));  // another epoch: not stored
        EXPECT_FALSE(lockstep_record_digest(ls, 1, 0, 600, c.crcs[1]));
        // The comparison is with an optional, so a missing verdict does not pass for `false`.
        EXPECT_EQ(lockstep_record_digest(ls, 2, 0, 600, c.crcs[2]), c.agree);
        // A verdict removes the reports it was made from.
        EXPECT_TRUE(ls.digests.empty());
    }
    // A departure completes what waited for the player, and left players are
    // never awaited for digests.
    auto ls = running_at(1200, 3);
    lockstep_record_digest(ls, 0, 0, 600, 1);
    lockstep_record_digest(ls, 1, 0, 600, 1);
    lockstep_record_digest(ls, 0, 0, 1200, 1);
    lockstep_record_digest(ls, 1, 0, 1200, 2);
    // Player 2 was the last one awaited for both updates. The two others gave 1 and 1 for 600 and
    // 1 and 2 for 1200, so the departure yields one agreement and one disagreement, in update
    // order.
    EXPECT_EQ(lockstep_player_left(ls, 2).verdicts,
              (std::vector<std::pair<std::uint64_t, bool>>{{600, true}, {1200, false}}));
}

TEST(Lockstep, ARestartAppliesTheTurnsAfterItsPointAgain) {
    auto ls = lockstep_new(6, 0, 2);
    for (std::uint64_t u = 0; u <= 1000; ++u) {
        lockstep_receive_turn(ls, lockstep_turn(1, u, {turn_cmd(static_cast<int>(u))}));
        ASSERT_TRUE(lockstep_take_due(ls, u)) << u;
    }
    // Empties the outbox so that the check after the restart sees only what the restart itself
    // would add.
    lockstep_take_outbox(ls);
    ASSERT_TRUE(lockstep_restart_at(ls, 900));
    EXPECT_EQ(ls.epoch, 1u);
    EXPECT_TRUE(lockstep_take_outbox(ls).empty());  // nothing closed twice
    // The restart point counts as taken, so its commands do not come out again; the replay begins
    // at 901.
    EXPECT_EQ(lockstep_take_due(ls, 900), DueCommands{});
    ASSERT_EQ(ls.turns.begin()->first, 901u);
    for (std::uint64_t u = 901; u <= 1000; ++u) {
        const auto due = lockstep_take_due(ls, u);
        ASSERT_TRUE(due) << u;
        // The turns come back from the history with their commands, so the peers need not send
        // them again.
        EXPECT_EQ(*due, (DueCommands{{1, turn_cmd(static_cast<int>(u))}})) << u;
    }
    // The history keeps the last 4097 updates.
    for (std::uint64_t u = 1001; u <= 5000; ++u) {
        lockstep_receive_turn(ls, lockstep_turn(1, u));
        ASSERT_TRUE(lockstep_take_due(ls, u)) << u;
    }
    // 5000 - 4096 is 904, and both ends are kept, which makes 4097 entries.
    EXPECT_EQ(ls.history.begin()->first, 904u);
    EXPECT_EQ(ls.history.rbegin()->first, 5000u);
    EXPECT_EQ(ls.history.size(), 4097u);
}

TEST(Lockstep, AStartRecordSetsUpDelayPlayersLeftSlotsAndTheResume) {
    pm::Start start;
    start.players = 4;
    start.input_delay = 6;
    start.left = {1, 2};
    start.update = 1200;
    start.epoch = 3;
    const auto ls = lockstep_from_start(start, 3);
    EXPECT_EQ(ls.player_count, 4);
    // Slots listed as left are taken as gone from update 0, so no update waits for them.
    EXPECT_EQ(ls.left, (std::map<std::uint8_t, std::uint64_t>{{1, 0}, {2, 0}}));
    EXPECT_TRUE(ls.running);
    // 1200 less the delay of 6. The next take then closes the local turns from 1201 on, the first
    // update still to run.
    EXPECT_EQ(ls.current_update, 1194u);
    EXPECT_EQ(ls.last_taken, 1200u);
    EXPECT_EQ(ls.epoch, 3u);
    // A resume below the delay is not running yet.
    auto early = lockstep_new(6, 0, 1);
    lockstep_resume(early, 4, 1);
    // Update 4 is less than the delay of 6, so there is no update one delay back to continue from.
    EXPECT_FALSE(early.running);
    EXPECT_EQ(early.last_taken, 4u);
}

// Peers cannot make a participant keep what no honest peer sends.

TEST(LockstepBounds, TurnsAndDigestsOutsideTheWindowAreDroppedAndLogged) {
    testkit::LogCapture log("hollenmark_session::lockstep");
    auto ls = running_at(1000, 3);
    const auto top = 1000 + kLockstepWindow;
    const struct {
        std::uint64_t update;
        bool kept;
    } turns[] = {{999, false}, {1000, false}, {1001, true}, {top, true}, {top + 1, false},
                 {std::numeric_limits<std::uint64_t>::max(), false}};
    // After update 1000 a turn fits from 1001 up to 1000 + 4096. Updates already taken are refused
    // because a late turn could no longer be applied.
    for (const auto& t : turns) EXPECT_EQ(lockstep_receive_turn(ls, lockstep_turn(1, t.update)), t.kept) << t.update;
    EXPECT_EQ(ls.turns.size(), 2u);
    // Digests of updates already taken still come from players behind.
    ls = running_at(5000, 3);
    const struct {
        std::uint64_t update;
        bool kept;
    } digests[] = {{903, false}, {904, true}, {5000, true}, {9096, true}, {9097, false}};
    // Digests have a window on both sides: 5000 - 4096 gives 904 and 5000 + 4096 gives 9096, both
    // included.
    for (const auto& d : digests) {
        lockstep_record_digest(ls, 1, 0, d.update, 5);
        EXPECT_EQ(ls.digests.contains(d.update), d.kept) << d.update;
    }
    EXPECT_NE(log.text().find("player 1: a turn for update 999 lies outside updates 1001..5096; dropped (1 so far)"),
              std::string::npos)
        << log.text();

    // A flood of distinct updates leaves the maps within the window, and
    // the digests left behind go as the game moves on.
    ls = running_at(0, 3);
    for (std::uint64_t i = 0; i < 200'000; ++i) {
        // Multiplying by an odd constant modulo 2^64 gives a different update for each i, spread
        // over the whole range, and unsigned overflow is well defined.
        const auto u = i * 0x9E3779B97F4A7C15ull;
        lockstep_receive_turn(ls, lockstep_turn(1, u));
        lockstep_record_digest(ls, 1, 0, u, 1);
    }
    EXPECT_LE(ls.turns.size(), kLockstepWindow + 1);
    EXPECT_LE(ls.digests.size(), kLockstepWindow + 1);
    // A stored digest can be for update 4096 at the highest, and it falls out of the window once
    // 8193 is taken. The loop runs to 8202 and so passes that point.
    for (std::uint64_t u = 1; u <= 2 * kLockstepWindow + 10; ++u) {
        ls.turns[u][1] = {};
        ls.turns[u][2] = {};
        ASSERT_TRUE(lockstep_take_due(ls, u)) << u;
    }
    EXPECT_TRUE(ls.digests.empty());
}

TEST(LockstepBounds, ATurnIsCutAlikeOnEveryParticipantOwnTurnIncluded) {
    std::vector<PlayerCommand> many;
    for (int i = 0; i < 100; ++i) many.push_back(turn_cmd(i));
    const std::vector<PlayerCommand> kept(many.begin(), many.begin() + kMaxTurnCommands);
    // Three such names come close to the byte limit by their text alone, and what a command takes
    // besides its text pushes the third one over. The cut drops everything from there on, so the
    // small command behind it goes as well.
    const PlayerCommand big = pc::RenameTown{std::string(kMaxTurnBytes / 3, 'x')};
    const struct {
        std::vector<PlayerCommand> sent;
        std::vector<PlayerCommand> kept;
    } cases[] = {
        {many, kept},
        {{big, big, big, turn_cmd(1)}, {big, big}},
        {{pc::RenameTown{std::string(kMaxTurnBytes, 'x')}, turn_cmd(1)}, {}},
    };
    for (const auto& c : cases) {
        // The same commands from a peer and from the local player.
        auto receiver = lockstep_new(6, 0, 2);
        auto sender = lockstep_new(6, 1, 2);
        for (const auto& command : c.sent) lockstep_schedule_command(sender, 0, command);
        lockstep_receive_turn(receiver, lockstep_turn(1, 6, c.sent));
        lockstep_take_due(sender, 0);
        const auto out = lockstep_take_outbox(sender);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(std::get<pm::Turn>(out.front()).commands, c.kept);
        // The sender keeps the cut turn for itself too. If it applied the full list while others
        // applied the cut one, their games would drift apart.
        EXPECT_EQ(sender.turns.at(6).at(1), c.kept);
        EXPECT_EQ(receiver.turns.at(6).at(1), c.kept);
    }
}

TEST(LockstepBounds, ARestartBeyondTheWindowIsRefusedAndTheDelayIsHeld) {
    testkit::LogCapture log("hollenmark_session::lockstep");
    auto ls = running_at(1000, 2);
    EXPECT_FALSE(lockstep_restart_at(ls, std::uint64_t{1} << 60));
    // 5097 is one update past the window that starts after 1000.
    EXPECT_FALSE(lockstep_restart_at(ls, 1001 + kLockstepWindow));
    // A refusal leaves the record as it was, with the epoch unchanged and no turn closed.
    EXPECT_EQ(ls.epoch, 0u);
    EXPECT_TRUE(ls.outbox.empty());
    EXPECT_NE(log.text().find("a restart at update 1152921504606846976 lies beyond update 5096; refused"),
              std::string::npos);
    EXPECT_TRUE(lockstep_restart_at(ls, 1000 + kLockstepWindow));
    // A restart ahead of the current update closes the local turns on the way, one for each update
    // from 1001 to 5096.
    EXPECT_EQ(ls.outbox.size(), kLockstepWindow);

    // A delay too large is cut to the maximum, and the maximum itself passes unchanged.
    EXPECT_EQ(lockstep_new(std::numeric_limits<std::uint64_t>::max(), 0, 2).input_delay, kMaxInputDelay);
    EXPECT_EQ(lockstep_new(kMaxInputDelay, 0, 2).input_delay, kMaxInputDelay);
}

TEST(LockstepBounds, AParticipantWithoutALocalPlayerClosesNothing) {
    auto ls = lockstep_new(6, kNoLocalPlayer, 1);
    // Updates below the delay run here as well, but no turn is closed for them.
    ASSERT_TRUE(lockstep_take_due(ls, 3));
    lockstep_receive_turn(ls, lockstep_turn(0, 6, {turn_cmd(1)}));
    EXPECT_EQ(lockstep_take_due(ls, 6), (DueCommands{{0, turn_cmd(1)}}));
    EXPECT_TRUE(lockstep_restart_at(ls, 2000));
    // With a local player the jump from 6 to 2000 would have filled the outbox; here the record
    // just moves on.
    EXPECT_TRUE(ls.outbox.empty());
    EXPECT_TRUE(ls.turns.empty());
    EXPECT_EQ(ls.current_update, 2000u);
}

}  // namespace
}  // namespace hm::session
