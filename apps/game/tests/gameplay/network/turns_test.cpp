// Lockstep turns of a running game: session events, the duties of each
// update, joining players, games built from start records, and the status
// line, each on the demo town with a scripted link.
#include <gtest/gtest.h>

#include <limits>

#include "hm/app/gameplay/network/resync.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/tree/tree.hpp"
#include "network_support.hpp"

namespace hm::app::turns_tests {
namespace {

using namespace network_support;
using testkit::LogCapture;

struct Seat {
    AppContext app = demo_context();
    std::shared_ptr<LinkScript> link = std::make_shared<LinkScript>();
    std::unique_ptr<GameScreen> game;
    Seat(std::uint8_t slot, std::uint8_t players, std::uint64_t interval) {
        game = player_game(app, slot, start_record(players, interval), std::make_unique<ScriptedLink>(link));
    }
    LoopContext ctx() { return loop_context(app); }
    auto duties(std::uint64_t update) {
        LoopContext c = ctx();
        return turns_player_start(*game, c, update);
    }
};

session::ReceivedPeerMessage from(std::uint8_t slot, net::PeerMessage m) { return {slot, std::move(m)}; }


TEST(TurnsSessionEvent, AGameWithoutOnlineDoesNothing) {
    AppContext app = demo_context();
    auto game = demo_game(app);
    LoopContext ctx = loop_context(app);
    const SessionEvents events = turns_session_event(*game);
    EXPECT_FALSE(events.had_messages);
    EXPECT_FALSE(events.resync);
    auto duties = turns_player_start(*game, ctx, 600);
    ASSERT_TRUE(duties);
    EXPECT_FALSE(*duties);
    EXPECT_FALSE(game->last_duty_update);
}

// The duties of one update, by what the link does with digests and kept towns.
TEST(TurnsPlayerStart, DutiesRunOncePerUpdateAtTheirMultiples) {
    struct Case {
        const char* what;
        std::uint8_t slot;
        std::uint64_t interval;
        bool judges;
        std::vector<std::uint64_t> updates;
        std::vector<std::string> uses;
    };
    const Case cases[] = {
        {"update 0 neither keeps nor digests", 0, 600, true, {0}, {}},
        {"interval 0 never digests", 0, 0, true, {600, 1200}, {}},
        {"digests at 600 and 1200 once each", 0, 600, true, {600, 600, 601, 1200}, {"digest 0 600", "digest 0 1200"}},
        {"the host keeps its town at 3600, then digests", 0, 600, true, {3600}, {"keep 3600", "digest 0 3600"}},
        {"a guest keeps nothing", 1, 600, true, {3600}, {"digest 0 3600"}},
        {"a guest sends its digest to the host", 1, 600, false, {600}, {"digest 0 600", "send 0 digest"}},
        {"the host judges its own", 0, 600, false, {600}, {"digest 0 600"}},
    };
    for (const Case& c : cases) {
        Seat seat(c.slot, 2, c.interval);
        for (const std::uint64_t u : c.updates) {
            seat.link->judges_digests = c.judges;
            auto duties = seat.duties(u);
            ASSERT_TRUE(duties) << c.what << ": " << duties.error();
            EXPECT_FALSE(*duties) << c.what;
        }
        EXPECT_EQ(seat.link->uses, c.uses) << c.what;
        EXPECT_EQ(seat.game->last_duty_update, c.updates.back()) << c.what;
    }
}

TEST(TurnsPlayerStart, ARelayThatKeepsNoTownsIsNeverOfferedOneAgain) {
    Seat seat(0, 2, 0);
    seat.link->keeps_towns = false;
    ASSERT_TRUE(seat.duties(3600));
    ASSERT_TRUE(seat.duties(7200));
    EXPECT_EQ(seat.link->uses, std::vector<std::string>{"keep 3600"});
    EXPECT_FALSE(seat.game->online->keep_town);
}

// A town in the middle of a batch: what came before it is handled, what
// follows waits for the reloaded game.
TEST(TurnsSessionEvent, ATownStopsTheBatchAndTheRestWaits) {
    Seat seat(1, 3, 600);
    seat.link->arriving = {from(0, pm::Turn{0, 7, {}}), from(0, pm::Resync{5, {1, 2, 3}}),
                           from(2, pm::Turn{2, 8, {}}), from(0, pm::PlayerStart{3, 40})};
    seat.link->left = {2};
    SessionEvents events = turns_session_event(*seat.game);
    EXPECT_TRUE(events.had_messages);
    ASSERT_TRUE(events.resync);
    EXPECT_EQ(events.resync->update, 5u);
    EXPECT_EQ(events.resync->save, (std::vector<std::uint8_t>{1, 2, 3}));
    const session::Lockstep& ls = *seat.game->lockstep;
    EXPECT_TRUE(ls.turns.at(7).contains(0));
    EXPECT_FALSE(ls.turns.contains(8));
    ASSERT_EQ(seat.game->online->pending.size(), 2u);
    EXPECT_EQ(seat.game->online->left_players, std::vector<std::uint8_t>{2});  // handled after the reload
    // The next call handles the rest.
    events = turns_session_event(*seat.game);
    EXPECT_TRUE(events.had_messages);
    EXPECT_FALSE(events.resync);
    EXPECT_TRUE(ls.turns.at(8).contains(2));
    EXPECT_EQ(ls.joined.at(3), 40u);
    EXPECT_EQ(ls.player_count, 4u);
    EXPECT_TRUE(ls.left.contains(2));
    EXPECT_TRUE(seat.game->online->pending.empty());
}

// The host sees a join at update 1000: the player starts at 1014 (delay 6),
// the host shares its town with everyone at 1013 and the new player gets the
// start record of that update, in the next epoch.
TEST(TurnsSessionEvent, AJoinSeenAt1000StartsAt1014AndIsSharedAt1013) {
    Seat seat(0, 2, 600);
    seat.game->update_count = 1000;
    seat.link->joined = {2};
    LogCapture log(kTurnsLog);
    (void)turns_session_event(*seat.game);
    const session::Lockstep& ls = *seat.game->lockstep;
    EXPECT_EQ(ls.player_count, 3u);
    EXPECT_EQ(ls.joined.at(2), 1014u);
    EXPECT_EQ(seat.link->uses, std::vector<std::string>{"send all player-start"});
    EXPECT_EQ(std::get<pm::PlayerStart>(seat.link->sent.at(0).second), (pm::PlayerStart{2, 1014}));
    EXPECT_NE(log.text().find("multiplayer: player 3 joins from update 1014"), std::string::npos) << log.text();
    ASSERT_TRUE(seat.duties(1012));
    auto duties = seat.duties(1013);
    ASSERT_TRUE(duties) << duties.error();
    ASSERT_TRUE(*duties);
    EXPECT_EQ((*duties)->update, 1013u);
    EXPECT_EQ(seat.link->uses,
              (std::vector<std::string>{"send all player-start", "send all town", "send 2 start", "keep 1013"}));
    const auto& start = std::get<pm::Start>(seat.link->sent.at(2).second);
    EXPECT_EQ(start.update, 1013u);
    EXPECT_EQ(start.epoch, ls.epoch + 1);
    EXPECT_EQ(start.players, 3u);
    EXPECT_EQ(start.input_delay, 6u);
    EXPECT_EQ(start.digest_interval, 600u);
    EXPECT_EQ(start.save, (*duties)->save);
    EXPECT_EQ(std::get<pm::Resync>(seat.link->sent.at(1).second).save, (*duties)->save);
    EXPECT_TRUE(seat.game->online->joining_players.empty());
}

// Slots the lockstep cannot count, joins a guest hears of, and a joiner whose
// start update passed unserved.
TEST(TurnsSessionEvent, JoinsThatCannotBeServedLeaveNobodyWaiting) {
    {
        Seat guest(1, 2, 600);
        guest.link->joined = {2};
        guest.link->arriving = {from(0, pm::PlayerStart{255, 30})};
        (void)turns_session_event(*guest.game);
        EXPECT_TRUE(guest.link->uses.empty());
        EXPECT_EQ(guest.game->lockstep->player_count, 2u);
        EXPECT_TRUE(guest.game->online->joining_players.empty());
    }
    Seat host(0, 2, 600);
    host.link->joined = {255, 2};
    (void)turns_session_event(*host.game);
    EXPECT_EQ(host.game->lockstep->player_count, 3u);
    ASSERT_EQ(host.game->online->joining_players.size(), 1u);
    // The share of update 14 (its start less one) never ran: at 15 the joiner
    // is given up, and the others are told it never starts.
    ASSERT_TRUE(host.duties(15));
    EXPECT_TRUE(host.game->online->joining_players.empty());
    EXPECT_TRUE(host.game->lockstep->left.contains(2));
    const auto& never = std::get<pm::PlayerStart>(host.link->sent.back().second);
    EXPECT_EQ(never, (pm::PlayerStart{2, std::numeric_limits<std::uint64_t>::max()}));
    // A guest told so stops waiting for that player.
    Seat guest(1, 2, 600);
    guest.link->arriving = {from(0, pm::PlayerStart{2, 14}), from(0, never)};
    (void)turns_session_event(*guest.game);
    EXPECT_EQ(guest.game->lockstep->joined.at(2), std::numeric_limits<std::uint64_t>::max());
}

TEST(GameFromStartRecord, BuildsThePlayersGameFromTheRecord) {
    AppContext app = demo_context();
    auto link = [] { return std::make_unique<ScriptedLink>(std::make_shared<LinkScript>()); };
    struct Refused {
        const char* what;
        std::uint8_t slot;
        net::PeerMessage message;
    };
    pm::Start left_255 = start_record(2, 600);
    left_255.left = {255};
    pm::Start garbage = start_record(2, 600);
    garbage.save = {1, 2, 3, 4};
    const Refused refused[] = {
        {"a turn", 1, pm::Turn{0, 1, {}}},
        {"slot 255", 255, start_record(2, 600)},
        {"a left slot 255", 1, left_255},
        {"a save that is none", 1, garbage},
    };
    for (const Refused& r : refused) {
        auto built = game_from_start_record(r.slot, r.message, link(), {}, app.mods);
        ASSERT_FALSE(built) << r.what;
        if (std::string_view(r.what) != "a save that is none") {
            EXPECT_EQ(built.error(), "not a start") << r.what;
        }
    }

    // A fresh game: nothing of the record's pace applies.
    pm::Start fresh = start_record(3, 600);
    fresh.speed = 2;
    fresh.paused = true;
    fresh.tools = {"Template/House.rsc:resource"};
    fresh.left = {2};
    auto game = game_from_start_record(1, fresh, link(), {}, app.mods);
    ASSERT_TRUE(game) << game.error();
    EXPECT_FALSE((*game)->lockstep->running);
    EXPECT_EQ((*game)->lockstep->local_player, 1u);
    EXPECT_EQ((*game)->lockstep->player_count, 3u);
    EXPECT_TRUE((*game)->lockstep->left.contains(2));
    EXPECT_EQ((*game)->local_slot, 1u);
    EXPECT_EQ((*game)->update_count, 0u);
    EXPECT_FALSE((*game)->last_duty_update);
    EXPECT_EQ((*game)->speed_index, 0u);
    EXPECT_FALSE((*game)->paused);
    EXPECT_TRUE((*game)->tools_to_restart.empty());
    EXPECT_EQ((*game)->online->digest_interval, 600u);

    // A game under way at 1000, from a record with a hostile delay: the
    // lockstep's largest delay, the record's pace, and only the messages that
    // are newer than the record.
    pm::Start under_way = fresh;
    under_way.update = 1000;
    under_way.epoch = 3;
    under_way.input_delay = std::uint64_t{1} << 63;
    std::vector<session::ReceivedPeerMessage> early = {from(0, pm::Resync{999, {}}), from(0, pm::Turn{0, 1001, {}}),
                                                       from(0, pm::Resync{1000, {}}), from(0, pm::Resync{1001, {}})};
    game = game_from_start_record(1, under_way, link(), early, app.mods);
    ASSERT_TRUE(game) << game.error();
    const session::Lockstep& ls = *(*game)->lockstep;
    EXPECT_EQ(ls.input_delay, session::kMaxInputDelay);
    EXPECT_TRUE(ls.running);
    EXPECT_EQ(ls.current_update, 1000u - session::kMaxInputDelay);
    EXPECT_EQ(ls.epoch, 3u);
    EXPECT_EQ((*game)->update_count, 1000u);
    EXPECT_EQ((*game)->last_duty_update, 1000u);
    EXPECT_EQ((*game)->speed_index, 2u);
    EXPECT_TRUE((*game)->paused);
    EXPECT_EQ((*game)->tools_to_restart, fresh.tools);
    ASSERT_EQ((*game)->online->pending.size(), 2u);
    EXPECT_EQ((*game)->online->pending[0].message, early[1].message);
    EXPECT_EQ((*game)->online->pending[1].message, early[3].message);
}

// A player who leaves while a digest check waits only for it completes the
// check, which is handled as one judged here.
TEST(TurnsSessionEvent, ADepartureCompletesTheChecksThatWaitedForIt) {
    Seat host(0, 3, 600);
    ASSERT_TRUE(host.duties(600));  // the host's own digest: the others' are missing
    const std::uint32_t own = game_state_digest(*host.game, *host.app.resources, 600)->crc;
    host.link->arriving = {from(1, pm::Digest{1, 0, 600, own + 1})};
    LogCapture log(kNetworkLog);
    (void)turns_session_event(*host.game);
    EXPECT_TRUE(host.game->online->differing_updates.empty());
    host.link->left = {2};
    (void)turns_session_event(*host.game);
    EXPECT_EQ(host.game->online->differing_updates, std::vector<std::uint64_t>{600});
    EXPECT_TRUE(host.game->online->share_town);
    EXPECT_NE(log.text().find("multiplayer: the players differ at update 600"), std::string::npos) << log.text();
    // The host shares at its next duty and reloads its own save.
    auto duties = host.duties(601);
    ASSERT_TRUE(duties && *duties);
    EXPECT_EQ(host.game->online->shared_updates, std::vector<std::uint64_t>{601});
    EXPECT_FALSE(host.game->online->share_town);
}

TEST(NetworkStatusText, TheLineSaysWhoPlaysWhoIsAwaitedAndWhoLeft) {
    Seat host(0, 3, 600);
    ui::UiContext& ui = host.app.ui;
    GameScreen& game = *host.game;
    ASSERT_TRUE(game.online->status_node);
    const ui::NodeId node = *game.online->status_node;
    EXPECT_EQ(line_text(ui, node), "Player 1 of 3, the host");
    // Update 10 waits for players 2 and 3: named from the 30th waiting update.
    game.update_count = 10;
    EXPECT_FALSE(session::lockstep_take_due(*game.lockstep, 10));  // closes this player's own turns
    LogCapture log(kNetworkLog);
    for (int i = 0; i < 29; ++i) network_status_text(game, ui, true);
    EXPECT_EQ(line_text(ui, node), "Player 1 of 3, the host");
    EXPECT_EQ(log.text(), "");
    network_status_text(game, ui, true);
    EXPECT_EQ(line_text(ui, node), "Waiting for players 2, 3");
    EXPECT_NE(log.text().find("multiplayer: update 10: Waiting for players 2, 3"), std::string::npos) << log.text();
    (void)session::lockstep_receive_turn(*game.lockstep, pm::Turn{1, 10, {}});
    network_status_text(game, ui, true);
    EXPECT_EQ(line_text(ui, node), "Waiting for player 3");
    // The same line is not written again.
    ui::set_node_text(ui, node, "sentinel");
    network_status_text(game, ui, true);
    EXPECT_EQ(line_text(ui, node), "sentinel");
    network_status_text(game, ui, false);
    EXPECT_EQ(line_text(ui, node), "Player 1 of 3, the host");
    EXPECT_NE(log.text().find("multiplayer: update 10: Player 1 of 3, the host"), std::string::npos) << log.text();
    EXPECT_EQ(game.online->waiting_updates, 0u);

    // A guest after the host left.
    Seat guest(1, 3, 600);
    (void)session::lockstep_player_left(*guest.game->lockstep, 0);
    network_status_text(*guest.game, guest.app.ui, false);
    EXPECT_EQ(line_text(guest.app.ui, *guest.game->online->status_node),
              "Player 2 of 3. Player 1 has left; without the host the games are not compared");
    (void)session::lockstep_player_left(*guest.game->lockstep, 2);
    network_status_text(*guest.game, guest.app.ui, false);
    EXPECT_EQ(line_text(guest.app.ui, *guest.game->online->status_node),
              "Player 2 of 3. Players 1, 3 have left; without the host the games are not compared");

    // Without the line the count goes on, and nothing shows.
    game.online->status_node.reset();
    for (int i = 0; i < 40; ++i) network_status_text(game, ui, true);
    EXPECT_EQ(game.online->waiting_updates, 40u);
    EXPECT_EQ(line_text(ui, node), "Player 1 of 3, the host");
}

// Before the first turns are due nobody can be missing.
TEST(NetworkStatusText, EarlyWaitingNamesNobody) {
    Seat host(0, 2, 600);
    host.game->update_count = 3;
    for (int i = 0; i < 30; ++i) network_status_text(*host.game, host.app.ui, true);
    EXPECT_EQ(line_text(host.app.ui, *host.game->online->status_node), "Waiting for players ");
}

// A connection that ended ends the session: the line says so and the game
// goes on alone instead of waiting for turns that cannot come.
TEST(NetworkStatusText, ALostConnectionIsShownAndTheGameGoesOnAlone) {
    Seat guest(1, 2, 600);
    const ui::NodeId node = *guest.game->online->status_node;
    guest.link->closed = "disconnected";
    LogCapture log(kNetworkLog);
    LoopContext ctx = guest.ctx();
    const std::uint64_t before = guest.game->update_count;
    for (int i = 0; i < 3; ++i) (void)game_frame_update(*guest.game, ctx, kDt);
    EXPECT_EQ(line_text(guest.app.ui, node), "No connection: disconnected");
    EXPECT_FALSE(guest.game->online);
    EXPECT_FALSE(guest.game->lockstep);
    EXPECT_GT(guest.game->update_count, before);
    EXPECT_NE(log.text().find("No connection: disconnected"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace hm::app::turns_tests
