// The follower of a room on a small saved town: its start, its updates and
// steps, its digests and its town, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "hm/formats/save_fields/fields.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/formats/save_tree/state.hpp"
#include "hm/session/watch.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::session {
namespace {

namespace pm = net::peer_message;
namespace pc = sim::player_command;

::testing::AssertionResult ok(const std::expected<void, std::string>& r) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.error();
}

// The new-game package with a climate: enough to load the small town.
std::shared_ptr<const WatchData> game_data() {
    static const auto data = [] {
        testkit::ResourceSet set;
        testkit::put_new_game(set, 32);
        set.put("Game/Climate/Temperate.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                    b.no_ref().str("Temperate").boolean(true);
                    for (int i = 0; i < 55; ++i) b.f32(0.5f * static_cast<float>(i));
                }));
        // One achievement of one goal, whose progress a saved town carries.
        set.put("Game/Goal/Settled.rsc", testkit::make_goal({std::nullopt, "settled", formats::PopulationGoal{1}}));
        formats::Achievement settlers;
        settlers.title = "First Settlers";
        settlers.goals = {"Game/Goal/Settled.rsc:resource"};
        set.put("Game/Achievement/Settlers.rsc", testkit::make_achievement(settlers));
        set.put(sim::kAchievementListKey, testkit::make_external_list({"Game/Achievement/Settlers.rsc:resource"}));
        auto d = std::make_shared<WatchData>();
        d->resources = set.mount();
        return std::shared_ptr<const WatchData>(std::move(d));
    }();
    return data;
}

// `settled`: the saved town has met the achievement's goal.
std::vector<std::uint8_t> town(std::int8_t open_page = -1, bool settled = false) {
    auto state = testkit::make_minimal_state();
    if (settled) {
        const sim::AchievementRecord record{.goals = {{"Game/Goal/Settled.rsc", "GoalInstance", 1, 0}},
                                            .name = "Game/Achievement/Settlers.rsc"};
        formats::fields_replace(state.achievements, "achievements.instances",
                                formats::SaveList{sim::collect_achievement_instances(state, std::span(&record, 1))});
    }
    state.header[1] = testkit::save_reference(state, testkit::kNewGameStartCondition);
    state.header[7] = 0;  // the generator's position within its words
    state.spawner_word = 2;
    state.spawners.assign(4, formats::SpawnerEntry{});
    if (open_page >= 0) {
        const auto ui = formats::save_new_object(state, "UIComponent");
        if (!ui) std::abort();
        *formats::fields_get_path(state.objects.at(*ui).fields, "ui.pages") =
            formats::SaveList{{formats::Fields{{"page", open_page}}}};
    }
    return testkit::make_save_file(state);
}

pm::Start start(std::uint64_t update = 0, std::uint8_t players = 3, std::uint64_t delay = 6,
                std::uint64_t interval = 600) {
    pm::Start s;
    s.players = players;
    s.input_delay = delay;
    s.digest_interval = interval;
    s.update = update;
    s.save = town();
    return s;
}

// Empty turns of every player of three for updates from..to (inclusive).
void turns(WatchSession& s, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t u = from; u <= to; ++u)
        for (std::uint8_t p = 0; p < 3; ++p) ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{p, u, {}})));
}

// Calls until a call advances nothing; the reports of all calls.
std::vector<WatchReport> run(WatchSession& s) {
    std::vector<WatchReport> all;
    for (;;) {
        const auto before = s.game ? s.game->update : 0;
        auto r = watch_apply_turn(s);
        EXPECT_TRUE(r) << r.error();
        if (!r) return all;
        all.insert(all.end(), r->begin(), r->end());
        if (!s.game || (s.game->update == before && r->empty())) return all;
    }
}

std::vector<std::uint64_t> digest_updates(const std::vector<WatchReport>& reports) {
    std::vector<std::uint64_t> out;
    for (const auto& r : reports)
        if (const auto* d = std::get_if<watch_report::Digest>(&r)) out.push_back(d->update);
    return out;
}

TEST(WatchSession, AStartAtUpdateZeroIsTakenAndALaterOneIgnored) {
    testkit::LogCapture log(kWatchLog);
    auto s = watch_new(game_data());
    ASSERT_TRUE(ok(watch_handle_message(s, start(1200))));
    EXPECT_FALSE(s.game);
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{0, 0, {}})));  // before the start: dropped
    ASSERT_TRUE(ok(watch_handle_message(s, start(0))));
    ASSERT_TRUE(s.game);
    EXPECT_NE(log.text().find("watching a game of 3 players"), std::string::npos) << log.text();
    auto second = start(0, 2);
    second.digest_interval = 60;
    ASSERT_TRUE(ok(watch_handle_message(s, second)));
    EXPECT_EQ(s.game->digest_interval, 600u);
}

// Each row acts on the session left by the rows before it.
TEST(WatchSession, UpdatesStepsDigestsAndTownsFollowTheTurns) {
    auto s = watch_new(game_data());
    ASSERT_TRUE(ok(watch_handle_message(s, start())));
    const auto step = sim::step_micros(std::bit_cast<float>(0x3C888723u));
    std::int64_t time = 0;

    // With delay 6 the updates 0 to 5 need no turns.
    auto r = watch_apply_turn(s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(s.game->update, 6u);
    // Two of three turns for 6: it waits.
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{0, 6, {}})));
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{1, 6, {}})));
    ASSERT_TRUE(watch_apply_turn(s));
    EXPECT_EQ(s.game->update, 6u);

    // SetSpeed 7 is the top speed: 10 steps an update.
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{2, 6, {pc::SetSpeed{7}}})));
    time = s.game->simulation.calendar.time;
    ASSERT_TRUE(watch_apply_turn(s));
    EXPECT_EQ(s.game->update, 7u);
    EXPECT_EQ(s.game->speed, 3);
    EXPECT_EQ(s.game->simulation.calendar.time - time, 10 * step);

    // Paused: the updates go on, the steps do not.
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{0, 7, {pc::SetPaused{true}}})));
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{1, 7, {}})));
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{2, 7, {}})));
    turns(s, 8, 20);
    time = s.game->simulation.calendar.time;
    ASSERT_TRUE(watch_apply_turn(s));
    EXPECT_EQ(s.game->update, 21u);
    EXPECT_EQ(s.game->simulation.calendar.time, time);

    // One call advances a bounded number of updates, however many are due.
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{0, 21, {pc::SetPaused{false}, pc::SetSpeed{0}}})));
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{1, 21, {}})));
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Turn{2, 21, {}})));
    turns(s, 22, 1199);
    r = watch_apply_turn(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(s.game->update, 21 + kWatchUpdatesPerCall);

    // Digests at 600 and 1200, never at 0; then it waits for the turns of 1200.
    auto reports = run(s);
    EXPECT_EQ(digest_updates(reports), (std::vector<std::uint64_t>{600}));
    EXPECT_EQ(s.game->update, 1200u);
    turns(s, 1200, 1200);
    reports = run(s);
    ASSERT_EQ(digest_updates(reports), (std::vector<std::uint64_t>{1200}));
    const auto first = std::get<watch_report::Digest>(reports[0]);
    EXPECT_EQ(first.epoch, 0u);
}

TEST(WatchSession, ATownRequestGivesTheTownInsteadOfTheDigestAndANewEpoch) {
    auto s = watch_new(game_data());
    ASSERT_TRUE(ok(watch_handle_message(s, start())));
    turns(s, 6, 1199);
    (void)run(s);
    ASSERT_EQ(s.game->update, 1200u);
    s.game->town_request = true;
    turns(s, 1200, 1800);
    const auto reports = run(s);
    ASSERT_GE(reports.size(), 2u);
    const auto* town = std::get_if<watch_report::Town>(&reports[0]);
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->update, 1200u);
    EXPECT_FALSE(town->save.empty());
    const auto* next = std::get_if<watch_report::Digest>(&reports[1]);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->update, 1800u);
    EXPECT_EQ(next->epoch, 1u);
    EXPECT_FALSE(s.game->town_request);

    // The town is one the players can load, and it digests as the session.
    auto other = watch_new(game_data());
    auto from_town = start();
    from_town.save = town->save;
    ASSERT_TRUE(ok(watch_handle_message(other, from_town)));
    EXPECT_TRUE(watch_state_digest(other));
}

TEST(WatchSession, AResyncReplaysTheLaterTurnsFromTheHistory) {
    auto s = watch_new(game_data());
    // Before the start: a valid save changes nothing, a damaged one is an error.
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Resync{1200, town()})));
    EXPECT_FALSE(s.game);
    const auto damaged = watch_handle_message(s, pm::Resync{1200, {1, 2, 3}});
    ASSERT_FALSE(damaged);
    EXPECT_FALSE(damaged.error().empty());

    ASSERT_TRUE(ok(watch_handle_message(s, start())));
    turns(s, 6, 1300);
    (void)run(s);
    ASSERT_EQ(s.game->update, 1301u);
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Resync{1200, town()})));
    EXPECT_EQ(s.game->update, 1200u);
    EXPECT_EQ(s.game->lockstep.epoch, 1u);
    // The turns after 1200 come back from the history: it runs up to 1301 again.
    (void)run(s);
    EXPECT_EQ(s.game->update, 1301u);
    // A damaged resync leaves the game as it was.
    EXPECT_FALSE(watch_handle_message(s, pm::Resync{1301, {9}}));
    EXPECT_EQ(s.game->update, 1301u);
}

// A resync the lockstep cannot restart at (a host's update far ahead) would
// set the session's update while its lockstep stayed behind: the session
// would never advance again and the room's digest checks would wait on it
// for ever. It is refused with an error line, and the game goes on.
TEST(WatchSession, AResyncBeyondTheLockstepsWindowIsRefusedAndTheGameGoesOn) {
    auto s = watch_new(game_data());
    ASSERT_TRUE(ok(watch_handle_message(s, start())));
    turns(s, 6, 1300);
    (void)run(s);
    ASSERT_EQ(s.game->update, 1301u);
    const std::uint64_t last = lockstep_restart_limit(s.game->lockstep);
    for (const std::uint64_t far : {last + 1, std::uint64_t{1} << 60}) {
        SCOPED_TRACE(far);
        testkit::LogCapture log(kWatchLog);
        const std::uint32_t digest = *watch_state_digest(s);
        const auto refused = watch_handle_message(s, pm::Resync{far, town()});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), fmt::format("a resync at update {} lies beyond update {}", far, last));
        EXPECT_EQ(log.text(), fmt::format("error a resync at update {} lies beyond update {}; refused\n", far, last));
        EXPECT_EQ(s.game->update, 1301u);
        EXPECT_EQ(s.game->last_update, 1300u);
        EXPECT_EQ(s.game->lockstep.epoch, 0u);
        EXPECT_EQ(*watch_state_digest(s), digest);
    }
    // The turns still move it on, and a resync within the window is taken.
    turns(s, 1301, 1310);
    (void)run(s);
    EXPECT_EQ(s.game->update, 1311u);
    ASSERT_TRUE(ok(watch_handle_message(s, pm::Resync{last, town()})));
    EXPECT_EQ(s.game->update, last);
}

TEST(WatchSession, OpenPagesAreNoPartOfTheDigest) {
    const auto digest_of = [](std::vector<std::uint8_t> save) {
        auto s = watch_new(game_data());
        auto st = start();
        st.save = std::move(save);
        EXPECT_TRUE(ok(watch_handle_message(s, st)));
        return watch_state_digest(s).value_or(0);
    };
    const auto closed = digest_of(town(0));
    EXPECT_NE(closed, 0u);
    EXPECT_EQ(digest_of(town(3)), closed);
}

// A follower whose saved tree cannot be encoded must not hand out an empty
// town. (Its digest is the players' own, of the running town, which needs
// nothing of that tree.)
TEST(WatchSession, ATownThatCannotBeEncodedIsAnErrorNotAnEmptyTown) {
    testkit::LogCapture log(kWatchLog);
    auto s = watch_new(game_data());
    ASSERT_TRUE(ok(watch_handle_message(s, start())));
    s.game->loaded_save.state.camera.reset();
    turns(s, 6, 600);
    std::vector<WatchReport> reports;
    std::optional<std::string> error;
    s.game->town_request = true;
    for (int call = 0; call < 20 && !error; ++call) {
        auto r = watch_apply_turn(s);
        if (!r) error = r.error();
        else reports.insert(reports.end(), r->begin(), r->end());
    }
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("cannot be encoded"), std::string::npos) << *error;
    EXPECT_TRUE(reports.empty());
    EXPECT_NE(log.text().find("the town of update 0 cannot be sent"), std::string::npos) << log.text();
}

// The follower loads a town as the players' games of a game of several
// players do: the data's achievements are tracked with none unlocked before
// the game (a player's own earlier unlocks would set the peers apart), a
// settled goal of the save is taken back, and the town handed out again
// loads to the same digest.
TEST(WatchSession, TracksAchievementsAsThePlayersGamesDo) {
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled);
        auto s = watch_new(game_data());
        auto st = start();
        st.save = town(-1, settled);
        ASSERT_TRUE(ok(watch_handle_message(s, st)));
        const sim::SimState& sim = s.game->simulation;
        EXPECT_FALSE(sim.achievement_definitions.empty());
        EXPECT_EQ(sim.achievement_tracker.goal_states.size(), sim.achievement_definitions.size());
        EXPECT_EQ(std::count(sim.achievement_tracker.unlocked_before.begin(),
                             sim.achievement_tracker.unlocked_before.end(), 0),
                  static_cast<std::ptrdiff_t>(sim.achievement_definitions.size()));
        ASSERT_EQ(sim.achievement_tracker.goal_states.size(), 1u);
        ASSERT_EQ(sim.achievement_tracker.goal_states[0].size(), 1u);
        EXPECT_EQ(sim.achievement_tracker.goal_states[0][0].complete, settled);
        ASSERT_TRUE(watch_state_digest(s));
        const auto saved = watch_save_town(s);
        ASSERT_TRUE(saved) << saved.error();
        auto again = watch_new(game_data());
        auto from_town = start();
        from_town.save = *saved;
        ASSERT_TRUE(ok(watch_handle_message(again, from_town)));
        EXPECT_EQ(watch_state_digest(again), watch_state_digest(s));
    }
}

TEST(WatchSession, StartRecordsOutsideTheBoundsAreRefused) {
    const struct {
        std::uint64_t delay;
        std::uint64_t interval;
        bool taken;
    } cases[] = {
        {kWatchMaxInputDelay, kWatchMaxDigestInterval, true},
        {kWatchMaxInputDelay + 1, 600, false},
        {~std::uint64_t{0}, 600, false},
        {6, kWatchMaxDigestInterval + 1, false},
    };
    for (const auto& c : cases) {
        auto s = watch_new(game_data());
        const auto r = watch_handle_message(s, start(0, 2, c.delay, c.interval));
        EXPECT_EQ(r.has_value(), c.taken) << c.delay << " " << c.interval;
        EXPECT_EQ(s.game.has_value(), c.taken);
    }
    // A damaged save: an error, no game; a later valid start is taken.
    auto s = watch_new(game_data());
    auto damaged = start();
    damaged.save = {0, 1, 2};
    EXPECT_FALSE(watch_handle_message(s, damaged));
    EXPECT_FALSE(s.game);
    EXPECT_TRUE(ok(watch_handle_message(s, start())));
    EXPECT_TRUE(s.game);
}

}  // namespace
}  // namespace hm::session
