// Keeping the players' towns identical: the state digest (checked against
// Python's zlib), verdicts, the reload from a shared save on screen, and
// three games over the in-process test network that find and heal a
// difference. The relay's own game digests as the players do.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/core/random.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/session/watch.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/python_crc.hpp"
#include "hm/ui/tree/tree.hpp"
#include "network_support.hpp"

namespace hm::app::resync_tests {
namespace {

using namespace network_support;
using testkit::LogCapture;
namespace fs = std::filesystem;


TEST(GameStateDigest, TheCrcIsZlibsOfTheEncodedTown) {
    AppContext app = demo_context();
    auto game = demo_game(app);
    sim::SimStringTables texts(*app.resources);
    const auto bytes = sim::town_digest_state(game->sim, *app.resources, texts, game_digest_input(*game));
    ASSERT_TRUE(bytes) << bytes.error();
    const auto digest = game_state_digest(*game, *app.resources, 7);
    ASSERT_TRUE(digest) << digest.error();
    const auto reference = testkit::python_zlib_crc32(*bytes);
    ASSERT_TRUE(reference) << "python3 did not answer";
    EXPECT_EQ(digest->crc, *reference);
    EXPECT_EQ(digest->update, 7u);
    EXPECT_EQ(digest->citizens, game->sim.town->citizens.size());
}

// The pages a player has open are no part of the town; the town's generator is.
TEST(GameStateDigest, OnlyTheTownCounts) {
    AppContext app = demo_context();
    auto game = demo_game(app);
    const auto before = game_state_digest(*game, *app.resources, 0);
    ASSERT_TRUE(before) << before.error();
    ASSERT_FALSE(game->sim.town->sites.empty());
    for (auto& [id, site] : game->sim.town->sites) site.view_bytes = {1, 4, 2};
    EXPECT_EQ(game_state_digest(*game, *app.resources, 0), before);
    game->sim.rng = core::rand_seed(0xBADu);
    EXPECT_NE(game_state_digest(*game, *app.resources, 0)->crc, before->crc);

    auto empty = game_screen_new(sim::new_game_params_default());
    const auto none = game_state_digest(*empty, *app.resources, 0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no town");
}

TEST(DigestVerdicts, OnlyALocalDifferenceMakesThisPlayerShare) {
    struct Case {
        const char* what;
        bool relay;
        std::optional<bool> agree;
        std::vector<std::uint64_t> differing;
        bool share;
        const char* logged;
    };
    const Case cases[] = {
        {"relay agrees", true, true, {}, false, "multiplayer: the players agree at update 600"},
        {"relay differs", true, false, {600}, false, "multiplayer: the players differ at update 600"},
        {"local agrees", false, true, {}, false, "multiplayer: the players agree at update 600"},
        {"local differs", false, false, {600}, true, "multiplayer: the players differ at update 600"},
        {"nothing yet", false, std::nullopt, {}, false, ""},
    };
    for (const Case& c : cases) {
        OnlineState online;
        LogCapture log(kNetworkLog);
        if (c.relay)
            apply_relay_verdict(online, 600, *c.agree);
        else
            apply_local_verdict(online, 600, c.agree);
        EXPECT_EQ(online.differing_updates, c.differing) << c.what;
        EXPECT_EQ(online.share_town, c.share) << c.what;
        if (*c.logged == 0)
            EXPECT_EQ(log.text(), "") << c.what;
        else
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << ": " << log.text();
    }
}

// A reload at U: the game goes on at U in the next epoch with the old game's
// multiplayer content and pace, without running the duties of U again.
TEST(RebuildGameFromSave, TheReloadedGameGoesOnAtTheUpdateInTheNextEpoch) {
    AppContext app = demo_context();
    auto link = std::make_shared<LinkScript>();
    link->judges_digests = true;
    auto old = player_game(app, 1, start_record(2, 40), std::make_unique<ScriptedLink>(link));
    LoopContext ctx = loop_context(app);
    for (int i = 0; i < 50; ++i) (void)session::lockstep_receive_turn(*old->lockstep, pm::Turn{0, std::uint64_t(i), {}});
    for (int i = 0; i < 45; ++i) (void)game_frame_update(*old, ctx, kDt);
    ASSERT_EQ(old->update_count, 45u);
    old->speed_index = 2;
    old->online->differing_updates = {40};
    const std::uint32_t epoch = old->lockstep->epoch;

    // A save that is none, and one beyond the lockstep's reach: nothing changes.
    EXPECT_FALSE(rebuild_game_from_save(*old, std::vector<std::uint8_t>{1, 2, 3}, 40, app.mods));
    const auto far = rebuild_game_from_save(*old, demo_town_save(), std::uint64_t{1} << 62, app.mods);
    ASSERT_FALSE(far);
    EXPECT_NE(far.error().find("lies beyond update"), std::string::npos) << far.error();
    ASSERT_TRUE(old->online);
    EXPECT_FALSE(old->moved_out);

    auto rebuilt = rebuild_game_from_save(*old, demo_town_save(), 40, app.mods);
    ASSERT_TRUE(rebuilt) << rebuilt.error();
    GameScreen& game = **rebuilt;
    EXPECT_TRUE(old->moved_out);
    EXPECT_FALSE(old->online);
    EXPECT_FALSE(old->lockstep);
    EXPECT_EQ(game.update_count, 40u);
    EXPECT_EQ(game.last_duty_update, 40u);
    EXPECT_EQ(game.lockstep->epoch, epoch + 1);
    EXPECT_EQ(game.speed_index, 2u);
    EXPECT_EQ(game.local_slot, 1u);
    EXPECT_FALSE(game.autosave);
    EXPECT_FALSE(game.online->status_node);
    EXPECT_EQ(game.online->differing_updates, std::vector<std::uint64_t>{40});
    link->uses.clear();
    auto duties = turns_player_start(game, ctx, 40);
    ASSERT_TRUE(duties);
    EXPECT_FALSE(*duties);
    EXPECT_TRUE(link->uses.empty());
    // A moved-out game does nothing more.
    const auto calendar = old->sim.calendar;
    EXPECT_EQ(game_frame_update(*old, ctx, kDt).kind, Transition::Kind::Stay);
    EXPECT_EQ(old->sim.calendar, calendar);
}

// On screen: a good save switches to one of the twelve loading dialogs; a bad
// one keeps the game and takes it out of the session visibly.
TEST(LockstepResync, ABadSaveKeepsTheGameOutOfTheSession) {
    AppContext app = demo_context();
    auto game = player_game(app, 1, start_record(2, 600), std::make_unique<ScriptedLink>(std::make_shared<LinkScript>()));
    LoopContext ctx = loop_context(app);
    const ui::NodeId node = *game->online->status_node;
    LogCapture log(kLockstepLog);
    const auto calendar = game->sim.calendar;
    EXPECT_EQ(lockstep_resync(*game, ctx, std::vector<std::uint8_t>{0, 1, 2}, 30).kind, Transition::Kind::Stay);
    EXPECT_NE(log.text().find("multiplayer: the host's save: "), std::string::npos) << log.text();
    EXPECT_TRUE(line_text(app.ui, node).starts_with("Out of step with the host: ")) << line_text(app.ui, node);
    EXPECT_FALSE(game->online);
    EXPECT_FALSE(game->lockstep);
    EXPECT_FALSE(game->moved_out);
    EXPECT_EQ(game->sim.calendar, calendar);
    // It goes on alone.
    (void)game_frame_update(*game, ctx, kDt);
    EXPECT_EQ(game->update_count, 1u);

    for (int i = 0; i < 4; ++i) {
        auto other = player_game(app, 1, start_record(2, 600), std::make_unique<ScriptedLink>(std::make_shared<LinkScript>()));
        Transition t = lockstep_resync(*other, ctx, demo_town_save(), 0);
        ASSERT_EQ(t.kind, Transition::Kind::Switch);
        const auto* loader = dynamic_cast<const DialogLoaderLoop*>(t.next.get());
        ASSERT_NE(loader, nullptr);
        const std::string& resource = loader->resource();
        ASSERT_TRUE(resource.starts_with("Dialog/Loading.rsc:gameLoad")) << resource;
        const int n = std::stoi(resource.substr(std::string_view("Dialog/Loading.rsc:gameLoad").size()));
        EXPECT_TRUE(n >= 0 && n <= 11) << resource;
        EXPECT_TRUE(other->moved_out);
    }
}

// Three games over the in-process network. Player 3's generator is reseeded
// at update 100: the host finds the difference at the check of 120, shares
// its town at its next update, every game reloads from it through a loading
// screen, and the later checks agree.
TEST(LocalNetGames, ThreeGamesFindAndHealADifference) {
    AppContext app = demo_context();
    auto net = session::local_net_new(2, 7);
    const pm::Start start = start_record(3, 60);
    std::vector<ScreenSeat> seats;
    for (std::uint8_t slot = 0; slot < 3; ++slot)
        seats.push_back({player_game(app, slot, start, std::make_unique<session::LocalNetEndpoint>(net, slot, 3))});
    constexpr std::uint64_t kEnd = 300;
    bool reseeded = false;
    LogCapture log(kNetworkLog);
    for (int round = 0; round < 4000; ++round) {
        bool all_done = true;
        for (ScreenSeat& seat : seats) {
            GameScreen* game = seat.game();
            if (game && game->update_count >= kEnd) continue;
            all_done = false;
            if (game && &seat == &seats[2] && game->update_count == 100 && !reseeded) {
                game->sim.rng = core::rand_seed(0xBADu);
                reseeded = true;
            }
            seat.update(app);
        }
        session::local_net_tick(*net);
        if (all_done) break;
    }
    std::vector<std::uint32_t> crcs;
    for (ScreenSeat& seat : seats) {
        GameScreen* game = seat.game();
        ASSERT_NE(game, nullptr);
        ASSERT_EQ(game->update_count, kEnd);
        ASSERT_TRUE(game->online && game->lockstep);
        EXPECT_EQ(game->lockstep->epoch, 1u) << int(game->local_slot);
        crcs.push_back(game_state_digest(*game, *app.resources, kEnd)->crc);
    }
    EXPECT_EQ(crcs[0], crcs[1]);
    EXPECT_EQ(crcs[0], crcs[2]);
    const OnlineState& host = *seats[0].game()->online;
    EXPECT_EQ(host.differing_updates, std::vector<std::uint64_t>{120});
    ASSERT_EQ(host.shared_updates.size(), 1u);  // at its first update after the last digest came in
    EXPECT_GT(host.shared_updates.front(), 120u);
    for (const std::uint64_t u : {60, 180, 240})
        EXPECT_NE(log.text().find(fmt::format("the players agree at update {}", u)), std::string::npos) << u;
}

// The relay's own game follows a player's game and gives the same digest at
// every check of an hour of game time.
TEST(WatchDigest, TheSpectatorDigestsAsThePlayerDoes) {
    AppContext app = demo_context();
    auto data = std::make_shared<session::WatchData>();
    for (auto& [name, bytes] : demo_packages()) {
        auto package = formats::pkg_parse_header(std::move(bytes));
        ASSERT_TRUE(package) << name;
        formats::pkg_mount(data->resources, std::move(*package));
    }
    data->mods = app.registry;
    session::WatchSession watch = session::watch_new(data);
    auto link = std::make_shared<LinkScript>();
    link->judges_digests = true;
    const pm::Start start = start_record(1, 600);
    ASSERT_TRUE(session::watch_handle_message(watch, start));
    auto game = player_game(app, 0, start, std::make_unique<ScriptedLink>(link));
    LoopContext ctx = loop_context(app);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> spectator;
    while (game->update_count <= 3600) {
        (void)game_frame_update(*game, ctx, kDt);
        for (const auto& [to, message] : std::exchange(link->sent, {}))
            ASSERT_TRUE(session::watch_handle_message(watch, message));
        auto reports = session::watch_apply_turn(watch);
        ASSERT_TRUE(reports) << reports.error();
        for (const session::WatchReport& r : *reports)
            if (const auto* d = std::get_if<session::watch_report::Digest>(&r)) spectator.emplace_back(d->update, d->crc);
    }
    ASSERT_EQ(link->digests.size(), 6u);
    EXPECT_EQ(spectator, link->digests);
}

}  // namespace
}  // namespace hm::app::resync_tests
